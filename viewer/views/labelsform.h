#pragma once

#include <QDialog>
#include <QRgb>

class QCheckBox;
class QComboBox;
class QGraphicsScene;
class QGraphicsView;
class QLineEdit;
class QPushButton;

// The small label dialog of the radargram view: text, colour, whether the label keeps its depth,
// and whether it is a local object with which marker; when editing, a delete request. The
// position comes from the click, and the caller changes the label store from what the accepted
// dialog holds.
class LabelsForm : public QDialog
{
    Q_OBJECT

public:
    LabelsForm(const QString &text, QRgb colour, bool useDepth, bool isNew, int objectType,
               QWidget *parent = nullptr, Qt::WindowFlags f = {});

    bool deleteRequested() const { return m_deleteRequested; }
    QString labelText() const;
    bool useDepth() const;
    QRgb labelColor() const { return m_colour; }
    // 0 while "Local object" is unchecked, else the marker's type (1 to 6).
    uchar localObjectType() const;

public slots:
    void slotAccepted();
    void btDeleteClicked(bool checked = false);
    void btColorClicked(bool checked = false);
    void localObjectStateChanged(int state);

private:
    void showColour();

    QLineEdit *leLabelName;
    QCheckBox *ckUseDepth;
    QGraphicsView *graphicsView;
    QPushButton *btColor;
    QCheckBox *ckLocalObject;
    QComboBox *cbLocalObjecjType;
    QPushButton *btDelete;
    QPushButton *btOk;
    QPushButton *btCancel;
    QGraphicsScene *m_scene;
    QRgb m_colour;
    bool m_deleteRequested = false;
};
