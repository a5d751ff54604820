/*
 * Shows the given texts in a list widget; each setMacroTexts() call replaces the earlier ones.
 */
#include "macroviewform.h"

MacroViewForm::MacroViewForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint)
{
    setupUi(this);
    connect(this, &QDialog::accepted, this, &MacroViewForm::slotAccepted);
}

void MacroViewForm::setMacroTexts(const QStringList &texts)
{
    lwMacro->clear();
    lwMacro->addItems(texts);
}
