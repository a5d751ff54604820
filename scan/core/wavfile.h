#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class QFile;

// A voice note's WAV file: a 46-byte header that always states 8000 Hz, one channel, 8 bits,
// followed by unsigned 8-bit samples. The header is written with size 0 at the start and again
// with the final size at close, so a note cut short by a crash still reads as an empty sound.
class CWavFile
{
public:
    static constexpr int kHeaderBytes = 46;
    static constexpr int kSampleRate = 8000;

    // `path` ending in ".wav" is the file; anything else is a folder (made when missing) that
    // gets "dd.MM.yyyy_hh.mm.ss[_text].wav" from `time` (now when null) and `text`.
    CWavFile(const QString &path, const QString &text, const QDateTime &time);
    ~CWavFile();
    CWavFile(const CWavFile &) = delete;
    CWavFile &operator=(const CWavFile &) = delete;

    bool isOpen() const;
    bool append(const QByteArray &bytes);
    bool writeHeader();
    void close();
    const QString &fileName() const { return m_fileName; }
    // Why the file could not be made; empty when it was.
    const QString &errorString() const { return m_error; }
    qint32 dataSize() const { return m_dataSize; }

    static QByteArray header(qint32 dataSize);

private:
    QFile *m_file = nullptr;
    qint32 m_dataSize = 0;
    QString m_fileName;
    QString m_error;
};
