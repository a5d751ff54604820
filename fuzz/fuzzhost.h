#pragma once

// A quiet host for the foreign-format readers: no log, no progress, imports into the scratch
// folder's "work".
#include "filetime.h"
#include "foreignhost.h"
#include "fuzzsupport.h"
#include "radargramimport.h"

class FuzzForeignHost : public ForeignHost
{
public:
    void writeDebugLog(const QString &) override {}
    void writeErrorLog(const QString &) override {}
    void showProgressBar(int, int, bool, const QString &, bool) override {}
    void setProgressValue(int, bool &cancel) override { cancel = false; }
    void hideProgressBar() override {}
    void setWaitCursor() override {}
    void restoreCursor() override {}
    double epsilon() const override { return 5.0; }
    QDateTime fileTimeToDateTime(quint64 fileTime) override { return FileTime::toDateTime(fileTime, Qt::UTC); }
    quint64 dateTimeToFileTime(const QDateTime &dateTime) override { return FileTime::fromDateTime(dateTime); }
    QString workRoot(QString *) override
    {
        QDir().mkpath(Fuzz::path(QStringLiteral("work")));
        return Fuzz::path(QStringLiteral("work"));
    }
};

// One import over the input saved as "survey.<suffix>"; the work folder is emptied afterwards.
template <typename Import> int fuzzImport(Import import, const char *suffix, const uint8_t *data, size_t size)
{
    static FuzzForeignHost host;
    const QString path = Fuzz::writeFile(QStringLiteral("input/survey.") + QLatin1String(suffix), data, size);
    CRadargramImport importer(host);
    (importer.*import)(path);
    Fuzz::clearFolder(QStringLiteral("work"));
    return 0;
}
