/*
 * Parses text files under one root folder into a snapshot of three byte counts. readSmallFile
 * fetches the text, readKbFields and addressSpaceLimit pick numbers out of it, and read() combines
 * them; readLogged() adds the log lines. An unreadable file yields no fields or no limit rather
 * than an error, so a figure may be 0 without any sign of failure.
 */
#include "memorystatus.h"

#include <QFile>
#include <QMap>

namespace {

QByteArray readSmallFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(1 << 16);
}

// "Key:   123 kB" lines of /proc/meminfo and /proc/self/status, in bytes.
QMap<QByteArray, quint64> readKbFields(const QString &path)
{
    QMap<QByteArray, quint64> fields;
    const QList<QByteArray> lines = readSmallFile(path).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        // simplified() folds the padding, so "MemFree:   2048 kB" splits into "2048" and "kB" and
        // is stored as 2097152.
        const QList<QByteArray> parts = line.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        const quint64 value = parts.value(0).toULongLong(&ok);
        if (!ok)
            continue;
        const bool kb = parts.size() > 1 && parts.at(1) == "kB";
        fields.insert(line.left(colon).trimmed(), kb ? value * 1024 : value);
    }
    return fields;
}

// The soft "Max address space" limit of /proc/self/limits; 0 when there is none.
quint64 addressSpaceLimit(const QString &path)
{
    const QList<QByteArray> lines = readSmallFile(path).split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("Max address space"))
            continue;
        // The soft limit comes first in the row, before the hard one; the word "unlimited" fails
        // the conversion and so gives 0.
        const QList<QByteArray> parts = line.mid(int(sizeof("Max address space")) - 1).simplified().split(' ');
        bool ok = false;
        const quint64 value = parts.value(0).toULongLong(&ok);
        return ok ? value : 0;
    }
    return 0;
}

quint64 saturatingSub(quint64 a, quint64 b)
{
    return a > b ? a - b : 0;
}

} // namespace

MemoryStatus::MemoryStatus(const QString &procRoot)
    : m_root(procRoot)
{
}

MemoryStatus::Snapshot MemoryStatus::read() const
{
    Snapshot s;
    const QMap<QByteArray, quint64> mem = readKbFields(m_root + QStringLiteral("/meminfo"));
    // Tested by presence, so a reported value of 0 stays and does not fall back to the sum.
    if (mem.contains("MemAvailable"))
        s.availablePhysical = mem.value("MemAvailable");
    else // kernels before 3.14
        s.availablePhysical = mem.value("MemFree") + mem.value("Buffers") + mem.value("Cached");
    s.availablePageFile = s.availablePhysical + mem.value("SwapFree");

    const quint64 used = readKbFields(m_root + QStringLiteral("/self/status")).value("VmSize");
    quint64 limit = addressSpaceLimit(m_root + QStringLiteral("/self/limits"));
    if (limit == 0 || limit > kUserAddressSpace)
        limit = kUserAddressSpace;
    // Usage above the limit, possible when the limit was lowered later, gives 0 instead of
    // wrapping to a huge count.
    s.availableVirtual = saturatingSub(limit, used);
    return s;
}

quint64 MemoryStatus::readLogged(const std::function<void(const QString &)> &log) const
{
    const Snapshot s = read();
    log(QStringLiteral("Physical memory free: %1").arg(s.availablePhysical));
    log(QStringLiteral("Virtual memory free: %1").arg(s.availableVirtual));
    log(QStringLiteral("Available page file: %1").arg(s.availablePageFile));
    const quint64 free = usable(s);
    log(QStringLiteral("Memory free: %1").arg(free));
    return free;
}
