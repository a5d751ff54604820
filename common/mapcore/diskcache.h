#pragma once

#include "logsink.h"

#include <QNetworkDiskCache>

// The map programs' tile cache: whatever was fetched stays, so that an area once seen online
// can be shown offline. The cache never trims itself.
class CDiskCache : public QNetworkDiskCache
{
    Q_OBJECT
public:
    explicit CDiskCache(QObject *parent = nullptr, const LogSink &log = {});

protected:
    qint64 expire() override;

private:
    LogSink log;
};
