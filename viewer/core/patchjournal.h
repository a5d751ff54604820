#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryFile>

#include <memory>
#include <vector>

// The old bytes of a file that is being patched in place, kept so that a patch that fails
// half-way (a file size limit, a full disk, an I/O error) can be taken back: the file is then
// byte for byte what it was before, size included.
//
// Each region is kept before it is overwritten. Regions are held in memory up to a budget; the
// rest goes into a temporary file of the journal's own in the temporary folder, so that the old
// content of a radargram larger than the memory can still be put back. A region that cannot be
// kept must not be written: the caller stops and takes back what it already wrote.
class PatchJournal
{
public:
    static constexpr qint64 kMemoryBudget = 64 << 20;

    // `file` must stay open for reading and writing while the journal lives; its current size
    // is the size it gets back.
    explicit PatchJournal(QFile &file, qint64 memoryBudget = kMemoryBudget);

    PatchJournal(const PatchJournal &) = delete;
    PatchJournal &operator=(const PatchJournal &) = delete;

    qint64 originalSize() const { return m_originalSize; }

    // Keeps `size` bytes that the file holds at `offset` now (`old`, read by the caller) before
    // they are overwritten. Bytes past the original end need no keeping: the truncation to the
    // original size takes them back.
    bool keep(qint64 offset, const char *old, qint64 size);
    // A write of the region last kept at `offset` stopped half-way: only its first `size` bytes
    // changed. (Nothing to do when that region needed no keeping.)
    void shortenLast(qint64 offset, qint64 size);

    // Writes every kept region back, last first, truncates the file to its original size and
    // flushes it to the disk. False, with the reason in errorString(), when any of it failed.
    bool restore();

    const QString &errorString() const { return m_error; }

private:
    struct Region {
        qint64 offset = 0;
        qint64 size = 0;
        qint64 spillOffset = -1; // where the bytes lie in the spill file; -1: in `bytes`
        QByteArray bytes;
    };

    bool spill(Region &region, const char *old);
    bool readSpill(const Region &region, QByteArray *bytes);

    QFile &m_file;
    qint64 m_originalSize = 0;
    qint64 m_memoryBudget = 0;
    qint64 m_memoryUsed = 0;
    std::vector<Region> m_regions;
    std::unique_ptr<QTemporaryFile> m_spill;
    qint64 m_spillSize = 0;
    QString m_error;
};
