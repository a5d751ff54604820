/*
 * Answers the display windows' questions by asking the application object on every call. Nothing
 * is cached here, so a changed channel count or permittivity shows at the next query.
 */
#include "viewerdisplayhost.h"

#include "application.h"

// Only the pointer is kept and it is never checked for null, so the application must outlive this
// host.
ViewerDisplayHost::ViewerDisplayHost(CApplication *app)
    : app(app)
{
}

SettingsFile *ViewerDisplayHost::settings() const { return app->settings(); }
QString ViewerDisplayHost::programFolder() const { return app->appDirPath(); }
QString ViewerDisplayHost::dataFolder() const { return app->dataStorageDir(); }
int ViewerDisplayHost::channelCount() const { return app->m_channelCount; }
int ViewerDisplayHost::shownChannel() const { return app->shownChannel(); }
int ViewerDisplayHost::sampleCount() const { return app->m_sampleCount; }
int ViewerDisplayHost::channelTall(int channel, bool zeroBased) const { return app->channelTall(channel, zeroBased); }
double ViewerDisplayHost::permittivity() const { return app->m_epsilon; }
QString ViewerDisplayHost::antennaName(int channel) const { return app->antennaName(channel); }
CGainProfile *ViewerDisplayHost::gainProfile(int index) const { return app->gainProfile(index); }
