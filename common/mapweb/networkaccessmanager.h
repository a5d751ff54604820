#pragma once

#include "logsink.h"

#include <QNetworkAccessManager>

class QNetworkDiskCache;

// The map windows' network access: every request of the page goes through here. Map tile
// addresses get one form so that the cache finds a tile again whatever version the page asks
// for; online, whatever is fetched is kept in the disk cache; offline, requests are answered
// from the cache alone. Failed replies are logged, and every reply is freed once finished.
class CNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit CNetworkAccessManager(QObject *parent = nullptr, const QString &proxyHost = QString(),
                                   int proxyPort = 0, const LogSink &log = {});

    bool offlineMode = false;
    // Requests made minus replies finished.
    int pendingRequests = 0;
    // The map programs' form of the failed-reply lines: "From cache (<pending>) error=...".
    bool logPendingCount = false;

    // The fixed form of a tile address: the eight characters after the first character of the
    // version that follows "?lyrs=m@" become zeros.
    static QString normalizedUrlText(const QString &url);

    // An absolute path (starting with "/") is used as it stands, any other text is relative to
    // the program folder. The folder is created when missing; it is returned in every case.
    static QString prepareCacheDirectory(const QString &configured, const QString &programDir,
                                         const LogSink &log = {});
    // "CacheSize" megabytes in bytes, without overflow; negative counts as zero.
    static qint64 cacheBytes(qint64 megabytes);
    // A disk cache in the given folder with the given size, set on this manager (which owns it).
    QNetworkDiskCache *installCache(const QString &directory, qint64 megabytes);

public slots:
    void replyFinished(QNetworkReply *reply);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData = nullptr) override;

private:
    LogSink log;
};
