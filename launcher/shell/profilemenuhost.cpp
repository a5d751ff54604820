/*
 * Relays what the menus and dialogs ask for to the one application object held by reference, which
 * must outlive this host. The host keeps no state of its own, so callers see the application's
 * current settings and status table. A few calls go beyond a plain relay: the folder and directory
 * questions, the about box and the change of map mode.
 */
#include "profilemenuhost.h"

#include "aboutform.h"
#include "application.h"
#include "statusids.h"
#include "statustable.h"

#include <QCoreApplication>

CStatusTable *ApplicationMenuHost::statusTable() { return m_app.statusTable(); }
SettingsFile *ApplicationMenuHost::settings() { return m_app.settings(); }
bool ApplicationMenuHost::simulationMode() const { return m_app.simulationMode(); }
bool ApplicationMenuHost::noRs485() const { return m_app.noRs485(); }
void ApplicationMenuHost::writeInfoLog(const QString &text) { m_app.writeInfoLog(text); }
void ApplicationMenuHost::writeDebugLog(const QString &text, int module) { m_app.writeDebugLog(text, module); }
void ApplicationMenuHost::writeErrorLog(const QString &text) { m_app.writeErrorLog(text); }
void ApplicationMenuHost::processAccLevels(int value, int battery1, int battery2)
{
    m_app.processAccLevels(value, battery1, battery2);
}
void ApplicationMenuHost::setActiveProfile(int profile) { m_app.setActiveProfile(profile); }
void ApplicationMenuHost::toggleGPIO(int pin) { m_app.toggleGPIO(pin); }
void ApplicationMenuHost::brightnessUp() { m_app.brightnessUp(); }
void ApplicationMenuHost::brightnessDown() { m_app.brightnessDown(); }
bool ApplicationMenuHost::returnToDefaults() { return m_app.returnToDefaults(); }
QString ApplicationMenuHost::programFolder() const { return QCoreApplication::applicationDirPath(); }
QString ApplicationMenuHost::chooseDirectory(QWidget *parent, const QString &caption, const QString &startFolder)
{
    // The leading :: picks the free function; without it the call would find this method again and
    // recurse without end.
    return ::chooseDirectory(parent, caption, startFolder);
}
void ApplicationMenuHost::showAbout(QWidget *parent)
{
    AboutForm about(parent);
    about.exec();
}
void ApplicationMenuHost::applyMapMode(int mode)
{
    m_app.setMapMode(mode);
    // The mode goes into the status table as decimal text before testMapMode() runs, which happens
    // for mode 0 alone.
    m_app.statusTable()->setValue(LauncherStatus::MapMode, QString::number(mode));
    if (mode == 0)
        m_app.testMapMode();
}
void ApplicationMenuHost::applyLanguage(const QString &code) { m_app.setLanguage(code); }
QString ApplicationMenuHost::version() const { return m_app.version(); }
