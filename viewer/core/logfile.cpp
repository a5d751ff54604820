#include "logfile.h"

#include "cp1251.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

LogFile::LogFile(const QString &logPath)
    : path(QDir::cleanPath(logPath))
    , folder(QFileInfo(path).absolutePath())
{
}

LogFile::~LogFile()
{
    writeRepeatCount();
    close();
}

void LogFile::open()
{
    delete file;
    file = new QFile(path);
    isOpen = file->open(QIODevice::WriteOnly | QIODevice::Append);
}

void LogFile::close()
{
    if (file)
        file->close();
    delete file;
    file = nullptr;
    isOpen = false;
}

void LogFile::write(const QString &text)
{
    writeRepeatCount();
    hasLastText = false;
    writeLine(text);
}

void LogFile::writeRepeatable(const QString &text)
{
    if (hasLastText && text == lastText) {
        ++repeats;
        return;
    }
    writeRepeatCount();
    lastText = text;
    hasLastText = true;
    writeLine(text);
}

void LogFile::writeRepeatCount()
{
    if (repeats == 0)
        return;
    const qint64 count = repeats;
    repeats = 0;
    writeLine(QStringLiteral("The line above was repeated %1 more times").arg(count));
}

void LogFile::writeLine(const QString &text)
{
    if (!isOpen) {
        open();
    } else if (!QFile::exists(path)) {
        close();
        open();
    }

    if (isOpen && file->size() > rolloverSize) {
        close();
        const QString old = path + QLatin1Char('1');
        if (QFile::exists(old))
            QFile::remove(old);
        QFile::rename(path, old);
        open();
    }

    if (!isOpen)
        return;

    QByteArray line = Cp1251::encode(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy hh:mm:ss.zzz ")));
    line += Cp1251::encode(text);
    line += "\r\n";
    file->write(line);
    file->flush();
}
