/*
 * Writes a voice note to disk as sample bytes behind a header whose size fields are settled at the
 * end. The constructor chooses the name, opens the file and writes a header for zero bytes; append
 * adds samples and counts them; close writes the header again from that count. If the open fails,
 * the reason is kept as text and later calls find isOpen false.
 */
#include "wavfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cstring>

CWavFile::CWavFile(const QString &path, const QString &text, const QDateTime &time)
    : m_fileName(path)
{
    if (!path.endsWith(QLatin1String(".wav"))) {
        if (!QFileInfo::exists(path))
            QDir().mkpath(path);
        const QDateTime when = time.isNull() ? QDateTime::currentDateTime() : time;
        m_fileName = path + QDir::separator() + when.toString(QStringLiteral("dd.MM.yyyy_hh.mm.ss"))
                     + (text.isEmpty() ? QString() : QLatin1Char('_') + text) + QStringLiteral(".wav");
    }
    m_file = new QFile(m_fileName);
    if (m_file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        writeHeader();
    else
        m_error = m_file->errorString();
}

CWavFile::~CWavFile()
{
    close();
}

bool CWavFile::isOpen() const
{
    return m_file && m_file->isOpen();
}

QByteArray CWavFile::header(qint32 dataSize)
{
    QByteArray h(kHeaderBytes, '\0');
    char *p = h.data();
    std::memcpy(p, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes: 46 - 8 = 38, so 100 sample bytes give 138.
    qToLittleEndian<qint32>(dataSize + 38, p + 4);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    // 18 is the 16-byte format block plus the two-byte extension size at offset 36.
    qToLittleEndian<qint32>(18, p + 16);
    qToLittleEndian<qint16>(1, p + 20);
    qToLittleEndian<qint16>(1, p + 22);
    qToLittleEndian<qint32>(kSampleRate, p + 24);
    qToLittleEndian<qint32>(kSampleRate, p + 28);
    qToLittleEndian<qint16>(1, p + 32);
    qToLittleEndian<qint16>(8, p + 34);
    qToLittleEndian<qint16>(0, p + 36);
    std::memcpy(p + 38, "data", 4);
    qToLittleEndian<qint32>(dataSize, p + 42);
    return h;
}

bool CWavFile::writeHeader()
{
    if (!isOpen())
        return false;
    const qint64 end = m_file->pos();
    const QByteArray h = header(m_dataSize);
    const bool ok = m_file->seek(0) && m_file->write(h) == h.size();
    // Back to the end for further samples; after the first header, where the position was 0, that
    // is byte 46.
    m_file->seek(std::max(end, qint64(kHeaderBytes)));
    return ok;
}

bool CWavFile::append(const QByteArray &bytes)
{
    if (!isOpen())
        return false;
    // On a short write or a failed flush the count stays as it was.
    if (m_file->write(bytes) != bytes.size() || !m_file->flush())
        return false;
    m_dataSize += qint32(bytes.size());
    return true;
}

void CWavFile::close()
{
    if (isOpen()) {
        writeHeader();
        m_file->flush();
        m_file->close();
    }
    delete m_file;
    m_file = nullptr;
}
