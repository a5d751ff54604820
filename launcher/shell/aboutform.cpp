/*
 * Fills in the version text once, in the constructor; without an application object the version
 * and the build date are left empty.
 */
#include "aboutform.h"

#include "application.h"

AboutForm::AboutForm(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    ui.setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    const CApplication *app = launcherApp();
    ui.lbVersion->setText(tr("Trakmore version %1 build date %2")
                              .arg(app ? app->version() : QString(), app ? app->buildDate() : QString()));
}

AboutForm::~AboutForm() = default;
