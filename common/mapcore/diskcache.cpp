/*
 * Replaces the disk cache's trimming step with one that deletes nothing.
 */
#include "diskcache.h"

CDiskCache::CDiskCache(QObject *parent, const LogSink &log)
    : QNetworkDiskCache(parent)
    , log(log)
{
}

qint64 CDiskCache::expire()
{
    log.writeDebug(QStringLiteral("Cache expired"));
    return 0;
}
