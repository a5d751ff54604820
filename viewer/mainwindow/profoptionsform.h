#pragma once

#include "abtypes.h"
#include "ui_profoptionsformbase.h"

#include <QDialog>
#include <QStringList>

struct GprFileHeader;
class QLineEdit;

// Shows the properties of the loaded radargram and edits its permittivity, start point and the
// five texts of its header. It works on the caller's copy of the header: an accepted dialog with
// an edit writes the values into the copy, hands it to the application object, and sets the
// application's permittivity and start point; a rejected one changes nothing.
class ProfOptionsForm : public QDialog, public Ui::ProfOptionsFormBase
{
    Q_OBJECT

public:
    ProfOptionsForm(QWidget *parent, GprFileHeader *header, Qt::WindowFlags flags = {});

    // True when an editable text differs from what the dialog showed at opening.
    bool isModified() const;

    // Edit style sheets of the checked fields.
    static const char kValidStyle[];
    static const char kInvalidStyle[];

public slots:
    void fieldsChanged(const QString &text = QString());
    void slotAccepted();

private:
    void fill();
    QList<QLineEdit *> editableFields() const;
    // Whether the field's text differs from its text at opening (numbers are written back only
    // then, so an untouched value keeps every bit it had).
    bool fieldEdited(QLineEdit *edit) const;

    GprFileHeader *m_header;
    QStringList m_reference;
    bool m_changed = false;
    CABTypes m_abTypes;
};
