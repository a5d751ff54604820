/*
 * Sends requests through a disk cache, with tile addresses brought to one form first.
 * createRequest counts the request, rewrites its address and picks the cache rule from
 * offlineMode; replyFinished takes the count back, logs a failure and frees the reply. The cache
 * takes part once installCache has been called, usually with the folder that prepareCacheDirectory
 * returned.
 */
#include "networkaccessmanager.h"

#include <QDir>
#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <limits>

CNetworkAccessManager::CNetworkAccessManager(QObject *parent, const QString &proxyHost,
                                             int proxyPort, const LogSink &log)
    : QNetworkAccessManager(parent)
    , log(log)
{
    connect(this, &QNetworkAccessManager::finished, this, &CNetworkAccessManager::replyFinished);
    // A port without a host sets no proxy.
    if (!proxyHost.isEmpty()) {
        setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxyHost, quint16(proxyPort)));
        log.writeDebug(QStringLiteral("Proxy has been set"));
    }
}

QString CNetworkAccessManager::normalizedUrlText(const QString &url)
{
    // Versions that share their first character fall together: "m@338000000" and "m@312345678"
    // both become "m@300000000".
    static const QString marker = QStringLiteral("?lyrs=m@");
    const qsizetype i = url.indexOf(marker);
    if (i < 0)
        return url;
    QString text = url;
    // Fewer than eight characters after the version's first one: zero what is there.
    const qsizetype from = i + marker.size() + 1;
    if (from < text.size()) {
        const qsizetype n = std::min<qsizetype>(8, text.size() - from);
        text.replace(from, n, QString(n, QLatin1Char('0')));
    }
    return text;
}

QNetworkReply *CNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                    QIODevice *outgoingData)
{
    ++pendingRequests;
    QNetworkRequest copy(request);
    const QString text = copy.url().toString();
    const QString normal = normalizedUrlText(text);
    // An address that needs no change keeps its own QUrl, which spares it the way through text and
    // back.
    if (normal != text)
        copy.setUrl(QUrl(normal));
    // PreferCache takes a stored copy even when it is stale; AlwaysCache does not go to the
    // network at all. replyFinished reads this attribute back from the reply's request.
    copy.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                      offlineMode ? QNetworkRequest::AlwaysCache : QNetworkRequest::PreferCache);
    return QNetworkAccessManager::createRequest(op, copy, outgoingData);
}

void CNetworkAccessManager::replyFinished(QNetworkReply *reply)
{
    // Lowered before the log line is built, so the logged count leaves out this reply: the last
    // one outstanding shows "(0)".
    --pendingRequests;
    if (reply->error() != QNetworkReply::NoError) {
        // A request that may only be answered from the cache failed there, whatever the reply says.
        const bool fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool()
                               || reply->request().attribute(QNetworkRequest::CacheLoadControlAttribute).toInt()
                                      == QNetworkRequest::AlwaysCache;
        QString source = fromCache ? QStringLiteral("From cache") : QStringLiteral("From network");
        if (logPendingCount)
            source += QStringLiteral(" (%1)").arg(pendingRequests);
        log.writeDebug(QStringLiteral("%1 error=%2 URL=%3")
                           .arg(source)
                           .arg(int(reply->error()))
                           .arg(reply->url().toString()));
    }
    // Whoever reads the reply does so on its own finished signal, before this deferred delete.
    reply->deleteLater();
}

QString CNetworkAccessManager::prepareCacheDirectory(const QString &configured,
                                                     const QString &programDir, const LogSink &log)
{
    log.writeDebug(QStringLiteral("Cache directory: %1").arg(configured));
    const QString dir = configured.startsWith(QLatin1Char('/'))
                            ? configured
                            : programDir + QLatin1Char('/') + configured;
    if (QDir(dir).exists()) {
        log.writeDebug(QStringLiteral("Cache directory already exists"));
    } else if (QDir().mkpath(dir)) {
        log.writeDebug(QStringLiteral("Cache directory has been created"));
    } else {
        log.writeError(QStringLiteral("Cannot create cache directory: %1").arg(dir));
    }
    return dir;
}

qint64 CNetworkAccessManager::cacheBytes(qint64 megabytes)
{
    constexpr qint64 mb = 1048576;
    if (megabytes <= 0)
        return 0;
    // Dividing the limit avoids the overflow that a test on the product would cause. The largest
    // value still multiplied is 8796093022207.
    if (megabytes > std::numeric_limits<qint64>::max() / mb)
        return std::numeric_limits<qint64>::max();
    return megabytes * mb;
}

QNetworkDiskCache *CNetworkAccessManager::installCache(const QString &directory, qint64 megabytes)
{
    auto *cache = new QNetworkDiskCache;
    cache->setCacheDirectory(directory);
    cache->setMaximumCacheSize(cacheBytes(megabytes));
    // The manager takes ownership and deletes the cache it had before, so pointers from an earlier
    // call become invalid.
    setCache(cache);
    return cache;
}
