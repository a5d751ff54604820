#pragma once

#include <QDialog>
#include <QRgb>

class ColorWidget;
class QCheckBox;
class QComboBox;
class QLineEdit;

// The label dialog of the radargram view: text, colour, whether the label marks a depth, and
// whether it is a local object of one of six kinds; when editing, a delete request. The label
// store itself is changed by the caller from what the accepted dialog holds.
class LabelsForm : public QDialog
{
    Q_OBJECT

public:
    LabelsForm(const QString &text, QRgb colour, bool hasPosition, bool newLabel, bool localObject,
               QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    QString text() const;
    QRgb color() const;
    bool positionChecked() const;
    bool deleteRequested() const { return m_delete; }
    // 1 to 6 from the type list when the local-object box is checked, else 0.
    int localObjectType() const;
    // Preselects the type list (1 to 6) when an existing local object is edited.
    void setLocalObjectType(int type);

private:
    QLineEdit *m_text;
    ColorWidget *m_colour;
    QCheckBox *m_position;
    QCheckBox *m_localObject;
    QComboBox *m_type;
    bool m_delete = false;
};
