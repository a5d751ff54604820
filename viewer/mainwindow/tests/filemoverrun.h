#pragma once
// FileMover run as a user runs it, for the tests that let it settle a set a viewer left.
#include "viewerdriver.h"

#include <QFile>
#include <QProcess>
#include <QString>

namespace ViewerDrive {

// Runs FileMover (FILEMOVER_PROGRAM) as a user does: copied into the folder, started there; its
// output.
inline QString runFileMover(const QString &folder)
{
    const QString mover = folder + QStringLiteral("/FileMover");
    QFile::remove(mover);
    if (!QFile::copy(QStringLiteral(FILEMOVER_PROGRAM), mover))
        return QStringLiteral("FileMover could not be copied");
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(mover, {});
    const bool ended = p.waitForFinished(kDeadlineMs);
    QFile::remove(mover);
    return ended ? QString::fromUtf8(p.readAll()) : QStringLiteral("FileMover did not end");
}

} // namespace ViewerDrive
