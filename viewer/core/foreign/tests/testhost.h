/*
 * Provides the test side of an import: a host that records calls, a reader for the .gpr2 result
 * and a way to provoke write errors. TestHost stores what it is told in public fields, which a
 * test sets beforehand or inspects afterwards. Gpr2Contents checks the header, then loads the gain
 * curve and all traces. FileSizeLimit changes the whole process while it lives, so it belongs in a
 * narrow scope.
 */
#pragma once

#include "filetime.h"
#include "foreignhost.h"
#include "gprrecords.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>

#include <vector>

#include <csignal>
#include <sys/resource.h>

// A host that records what the code under test reports, cancels on request and keeps its work
// root inside a temporary folder.
class TestHost : public ForeignHost
{
public:
    explicit TestHost(const QString &root)
        : root(root)
    {
    }

    void writeDebugLog(const QString &text) override { debug << text; }
    void writeErrorLog(const QString &text) override { errors << text; }
    void showProgressBar(int minimum, int maximum, bool cancellable, const QString &title, bool waitCursorOnly) override
    {
        ++shown;
        lastMaximum = maximum;
        lastTitle = title;
        lastWaitOnly = waitCursorOnly;
        Q_UNUSED(minimum);
        Q_UNUSED(cancellable);
    }
    void setProgressValue(int value, bool &cancel) override
    {
        // Recorded before the decision, so the value that triggers the cancel is in the list too.
        // With `cancelAt` at 1, value 0 passes and value 1 cancels; a negative `cancelAt` never
        // does.
        values << value;
        cancel = cancelAt >= 0 && value >= cancelAt;
    }
    void hideProgressBar() override { ++hidden; }
    void setWaitCursor() override { ++waitCursors; }
    void restoreCursor() override { ++restored; }
    double epsilon() const override { return permittivity; }
    QDateTime fileTimeToDateTime(quint64 fileTime) override
    {
        // The UTC date and clock time are relabelled as local without shifting, so the digits stay
        // the same in every time zone.
        const QDateTime f = FileTime::toDateTime(fileTime, Qt::UTC);
        return QDateTime(f.date(), f.time(), Qt::LocalTime);
    }
    quint64 dateTimeToFileTime(const QDateTime &dateTime) override { return FileTime::fromDateTime(dateTime); }
    QString workRoot(QString *error) override
    {
        // A test makes the work folder unavailable by leaving `root` empty.
        if (root.isEmpty() && error)
            *error = QStringLiteral("no root");
        return root;
    }

    // Finds `text` as a part of any entry, in the error and the debug list alike.
    bool logged(const QString &text) const
    {
        for (const QString &e : errors + debug)
            if (e.contains(text))
                return true;
        return false;
    }

    QString root;
    QStringList debug;
    QStringList errors;
    QList<int> values;
    int cancelAt = -1;
    int shown = 0;
    int hidden = 0;
    int waitCursors = 0;
    int restored = 0;
    int lastMaximum = -1;
    bool lastWaitOnly = false;
    QString lastTitle;
    double permittivity = 5.0;
};

// A .gpr2 file read back through the shared record layout, for checking what an import wrote.
struct Gpr2Contents
{
    GprFileHeader header;
    QList<float> gain;
    std::vector<GprTraceHeader> traces;
    std::vector<float> samples;  // trace-major

    // Appends to the members without clearing them, so use a fresh object for each file.
    bool read(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray all = f.readAll();
        const auto h = GprFileHeader::parse(all);
        // Stops before any offset is derived from a header that is not valid.
        if (!h || !h->hasMagic() || h->samples < 1)
            return false;
        header = *h;
        const qint64 record = header.recordSize();
        const qint64 start = header.dataOffset();
        if (all.size() < start)
            return false;
        for (int i = 0; i < header.samples; ++i)
            gain << qFromLittleEndian<float>(all.constData() + GprLayout::kGainCurveOffset + 4 * i);
        // Every trace the header announces must be there in full; bytes after the last one are not
        // looked at.
        for (int t = 0; t < header.traceCount; ++t) {
            const qint64 at = start + t * record;
            if (at + record > all.size())
                return false;
            traces.push_back(GprTraceHeader::fromBytes(all.constData() + at));
            for (int i = 0; i < header.samples; ++i)
                samples.push_back(qFromLittleEndian<float>(all.constData() + at + GprTraceHeader::kSizeV2 + 4 * i));
        }
        return true;
    }
    // Needs a successful read(). With 4 samples per trace, trace 1, sample 2 is element 6.
    float at(int trace, int sample) const { return samples[size_t(trace) * size_t(header.samples) + size_t(sample)]; }
};

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// While it lives, no file of this process may grow beyond `bytes`: writes past it fail as on a
// full disk (EFBIG), without a signal.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Ignored before the limit is set, because the default action of this signal ends the
        // process.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        // Lowers the soft limit alone; the hard limit stays, so the destructor may raise the soft
        // one again.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // Undone in reverse order: the limit goes first, while the signal is still ignored.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    // A copy would restore the process settings a second time, and possibly too early.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit previous {};
    void (*previousHandler)(int) = nullptr;
};
