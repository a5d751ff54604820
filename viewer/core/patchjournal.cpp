#include "patchjournal.h"

#include "replacingfile.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr qint64 kRestoreBlock = 8 << 20;

// Writes all of `size` bytes at `offset`; false with the system's reason in `error`.
bool writeWhole(QFile &file, qint64 offset, const char *data, qint64 size, QString *error)
{
    if (!file.seek(offset)) {
        *error = ReplacingFile::failureReason(file);
        return false;
    }
    for (qint64 done = 0; done < size;) {
        const qint64 n = file.write(data + done, size - done);
        if (n <= 0) {
            *error = ReplacingFile::failureReason(file);
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

PatchJournal::PatchJournal(QFile &file, qint64 memoryBudget)
    : m_file(file)
    , m_originalSize(file.size())
    , m_memoryBudget(memoryBudget)
{
}

bool PatchJournal::keep(qint64 offset, const char *old, qint64 size)
{
    size = qMin(size, m_originalSize - offset);
    if (size <= 0)
        return true;
    Region region;
    region.offset = offset;
    region.size = size;
    if (m_memoryUsed + size <= m_memoryBudget) {
        region.bytes = QByteArray(old, size);
        m_memoryUsed += size;
    } else if (!spill(region, old)) {
        return false;
    }
    m_regions.push_back(std::move(region));
    return true;
}

void PatchJournal::shortenLast(qint64 offset, qint64 size)
{
    if (m_regions.empty() || m_regions.back().offset != offset)
        return;
    Region &last = m_regions.back();
    last.size = qBound<qint64>(0, size, last.size);
    if (last.spillOffset < 0)
        last.bytes.truncate(last.size);
}

bool PatchJournal::spill(Region &region, const char *old)
{
    if (!m_spill) {
        m_spill = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/vx-undo-XXXXXX"));
        if (!m_spill->open()) {
            m_error = QStringLiteral("the old content could not be kept in %1 (%2)")
                          .arg(m_spill->fileTemplate(), m_spill->errorString());
            m_spill.reset();
            return false;
        }
    }
    // Straight to the system: its reason for a refused write reaches the message unchanged.
    for (qint64 done = 0; done < region.size;) {
        const ssize_t n = ::pwrite(m_spill->handle(), old + done, size_t(region.size - done), off_t(m_spillSize + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = QStringLiteral("the old content could not be kept in %1 (%2)")
                          .arg(m_spill->fileName(), QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC)));
            return false;
        }
        done += n;
    }
    region.spillOffset = m_spillSize;
    m_spillSize += region.size;
    return true;
}

bool PatchJournal::readSpill(const Region &region, QByteArray *bytes)
{
    bytes->resize(region.size);
    for (qint64 done = 0; done < region.size;) {
        const ssize_t n = ::pread(m_spill->handle(), bytes->data() + done, size_t(region.size - done),
                                  off_t(region.spillOffset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = QStringLiteral("%1: %2").arg(m_spill->fileName(),
                                                   n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("ends early"));
            return false;
        }
        done += n;
    }
    return true;
}

bool PatchJournal::restore()
{
    bool restored = true;
    // Last first: a region kept twice gets its oldest bytes back at the end.
    for (auto it = m_regions.rbegin(); it != m_regions.rend(); ++it) {
        QString reason;
        if (it->spillOffset < 0) {
            if (writeWhole(m_file, it->offset, it->bytes.constData(), it->size, &reason))
                continue;
        } else {
            QByteArray block;
            bool ok = true;
            for (qint64 at = 0; ok && at < it->size; at += kRestoreBlock) {
                Region part{it->offset + at, qMin(kRestoreBlock, it->size - at), it->spillOffset + at, {}};
                ok = readSpill(part, &block);
                if (!ok)
                    reason = m_error;
                else
                    ok = writeWhole(m_file, part.offset, block.constData(), part.size, &reason);
            }
            if (ok)
                continue;
        }
        m_error = reason;
        restored = false;
    }
    if (m_file.size() != m_originalSize && !m_file.resize(m_originalSize)) {
        m_error = m_file.errorString();
        restored = false;
    }
    QString reason;
    if (!ReplacingFile::syncToDisk(m_file, &reason)) {
        m_error = reason;
        restored = false;
    }
    return restored;
}
