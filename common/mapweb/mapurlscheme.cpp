/*
 * Carries the page's web requests over to the network manager. The interceptor redirects http and
 * https addresses to two private schemes; the handler for those schemes restores the address,
 * fetches it through the manager and answers the job when the reply has finished. The schemes have
 * to be registered before install puts their handlers on a profile.
 */
#include "mapurlscheme.h"

#include "networkaccessmanager.h"

#include <QBuffer>
#include <QNetworkReply>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace {

constexpr char kHttp[] = "vxmap";
constexpr char kHttps[] = "vxmaps";

} // namespace

namespace mapurlscheme {

void registerSchemes()
{
    for (const char *name : {kHttp, kHttps}) {
        QWebEngineUrlScheme scheme(name);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::HostAndPort);
        // The loop runs over these same two arrays, so comparing the pointers is enough to tell
        // them apart.
        scheme.setDefaultPort(name == kHttp ? 80 : 443);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled
                        | QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

QUrl toScheme(const QUrl &url)
{
    QUrl out(url);
    if (url.scheme() == QLatin1String("http"))
        out.setScheme(QLatin1String(kHttp));
    else if (url.scheme() == QLatin1String("https"))
        out.setScheme(QLatin1String(kHttps));
    return out;
}

QUrl fromScheme(const QUrl &url)
{
    QUrl out(url);
    if (url.scheme() == QLatin1String(kHttp))
        out.setScheme(QStringLiteral("http"));
    else if (url.scheme() == QLatin1String(kHttps))
        out.setScheme(QStringLiteral("https"));
    return out;
}

void install(QWebEngineProfile *profile, CNetworkAccessManager *manager, const LogSink &log)
{
    profile->setUrlRequestInterceptor(new MapRequestInterceptor(profile));
    for (const char *name : {kHttp, kHttps}) {
        // Removing a handler does not delete it, so a repeated install frees the old one here.
        if (const QWebEngineUrlSchemeHandler *old = profile->urlSchemeHandler(name)) {
            profile->removeUrlSchemeHandler(const_cast<QWebEngineUrlSchemeHandler *>(old));
            delete old;
        }
        profile->installUrlSchemeHandler(name, new MapSchemeHandler(manager, log, profile));
    }
}

} // namespace mapurlscheme

void MapRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QUrl url = info.requestUrl();
    // Addresses already in a private scheme pass unchanged, so a redirected request is not
    // redirected again.
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        info.redirect(mapurlscheme::toScheme(url));
}

MapSchemeHandler::MapSchemeHandler(CNetworkAccessManager *manager, const LogSink &log, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
    , manager(manager)
    , log(log)
{
}

void MapSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    // The pointer to the manager turns null when the manager is destroyed; requests after that are
    // denied, as are methods other than GET.
    if (!manager || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    QNetworkRequest request(mapurlscheme::fromScheme(job->requestUrl()));
    const auto headers = job->requestHeaders();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key(), it.value());
    QNetworkReply *reply = manager->get(request);
    QPointer<QWebEngineUrlRequestJob> guard(job);
    // The page may go away first: then the reply is only dropped (the manager frees it).
    connect(reply, &QNetworkReply::finished, this, [reply, guard] {
        if (!guard)
            return;
        // An error page such as a 404 has a status, and its body still goes to the page. A failure
        // without a status, such as a refused connection, fails the job.
        if (reply->error() != QNetworkReply::NoError
            && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 0) {
            guard->fail(QWebEngineUrlRequestJob::RequestFailed);
            return;
        }
        auto *buffer = new QBuffer;
        buffer->setData(reply->readAll());
        buffer->open(QIODevice::ReadOnly);
        // The job reads the buffer after this function has returned, so the buffer has to live as
        // long as the job.
        QObject::connect(guard.data(), &QObject::destroyed, buffer, &QObject::deleteLater);
        QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        if (type.isEmpty())
            type = "application/octet-stream";
        // The job wants the bare type: "text/html; charset=UTF-8" is passed on as "text/html".
        const int semicolon = int(type.indexOf(';'));
        guard->reply(semicolon > 0 ? type.left(semicolon).trimmed() : type, buffer);
    });
}
