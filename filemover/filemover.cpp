#include "filemover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

FileMover::FileMover(const QString &folder, QTextStream &out)
    : m_folder(QDir(folder).absolutePath())
    , m_out(out)
{
}

void FileMover::run()
{
    // The radargrams are listed once, before anything moves.
    const QStringList radargrams = QDir(m_folder).entryList({QStringLiteral("*.gpr2")}, QDir::Files, QDir::Unsorted);
    for (const QString &name : radargrams)
        moveSet(name);
}

QStringList FileMover::filesOfSet(const QStringList &names, const QString &base)
{
    const QString prefix = base + QLatin1Char('.');
    QStringList set;
    for (const QString &name : names)
        if (name.startsWith(prefix, Qt::CaseSensitive) && name.size() > prefix.size())
            set << name;
    return set;
}

void FileMover::moveSet(const QString &radargram)
{
    QString base = radargram;
    base.remove(QStringLiteral(".gpr2"), Qt::CaseSensitive);
    const QString target = QFileInfo(m_folder + QLatin1Char('/') + base).absoluteFilePath();

    if (QFileInfo::exists(target))
        print(QStringLiteral("Directory %1 already exist").arg(target));
    else if (QDir().mkpath(target))
        print(QStringLiteral("Directory %1 has been created").arg(target));
    else
        print(QStringLiteral("ERROR! Cannot create directory %1").arg(target));

    // Listed again for every set: what an earlier set took along is no longer here.
    const QStringList plainFiles = QDir(m_folder).entryList(QDir::Files, QDir::Unsorted);
    for (const QString &name : filesOfSet(plainFiles, base))
        moveFile(name, target);
}

void FileMover::moveFile(const QString &name, const QString &target)
{
    const QString source = m_folder + QLatin1Char('/') + name;
    const QString destination = target + QLatin1Char('/') + name;
    // QFile::copy writes a temporary file beside the destination and renames it only when it is
    // complete, and refuses an existing destination.
    if (!QFile::copy(source, destination)) {
        print(QStringLiteral("ERROR! Cannot copy file %1 to %2").arg(source, destination));
        return;
    }
    print(QStringLiteral("File %1 has been copied to %2").arg(source, destination));
    if (QFile::remove(source))
        print(QStringLiteral("File %1 has been removed").arg(source));
    else
        print(QStringLiteral("ERROR! Cannot remove file %1").arg(source));
}

void FileMover::print(const QString &line)
{
    m_out << line << Qt::endl;
}
