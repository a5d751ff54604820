#pragma once

#include "logsink.h"

#include <QPointer>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

class CNetworkAccessManager;
class QWebEngineProfile;

// WebEngine loads on its own, past any QNetworkAccessManager. To give the map pages the
// manager's cache and offline mode, every http(s) request of a page is redirected to a scheme
// of our own whose handler fetches the original address through the manager.
namespace mapurlscheme {

// Must run before the application object is built.
void registerSchemes();

// The address the handler fetches for a redirected one, and back.
QUrl toScheme(const QUrl &url);
QUrl fromScheme(const QUrl &url);

// Installs the interceptor and handler on the profile, serving through the manager.
void install(QWebEngineProfile *profile, CNetworkAccessManager *manager, const LogSink &log = {});

} // namespace mapurlscheme

class MapRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
};

class MapSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    MapSchemeHandler(CNetworkAccessManager *manager, const LogSink &log, QObject *parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    QPointer<CNetworkAccessManager> manager;
    LogSink log;
};
