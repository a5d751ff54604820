#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// How much memory a new allocation of this process can still use, in bytes, read from the
// kernel's process files: available physical memory, the address space left below the
// process's limit, and the memory that can still be committed (physical plus swap), the three
// figures the programs log before they allocate radargram buffers.
class MemoryStatus
{
public:
    struct Snapshot {
        quint64 availablePhysical = 0;
        quint64 availableVirtual = 0;
        quint64 availablePageFile = 0;
    };

    // User address space of a 64-bit process when no limit is set (47 address bits).
    static constexpr quint64 kUserAddressSpace = quint64(1) << 47;

    // `procRoot` stands for "/proc"; tests point it at a folder holding "meminfo",
    // "self/status" and "self/limits" of their own.
    explicit MemoryStatus(const QString &procRoot = QStringLiteral("/proc"));

    void setProcRoot(const QString &procRoot) { m_root = procRoot; }
    const QString &procRoot() const { return m_root; }

    Snapshot read() const;
    // The smaller of available physical memory and available address space.
    static quint64 usable(const Snapshot &s) { return qMin(s.availablePhysical, s.availableVirtual); }
    // Reads the figures, hands the four lines the programs log before they allocate to `log`
    // and returns usable().
    quint64 readLogged(const std::function<void(const QString &)> &log) const;

private:
    QString m_root;
};
