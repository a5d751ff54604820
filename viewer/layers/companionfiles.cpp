#include "companionfiles.h"

#include "companionnames.h"
#include "companionowners.h"
#include "layerhost.h"
#include "plainfile.h"
#include "saveset.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

QString CompanionFiles::ownerOf(const QString &radargramPath, const QString &fileName)
{
    return CompanionOwners::ownerOf(fileName, radargramPath);
}

QList<CompanionFiles::OthersName> CompanionFiles::othersNames(LayerHost &host, const QString &radargramPath,
                                                               const QString &extension, const IsEmpty &isEmpty,
                                                               const QStringList &agreed, const OthersAtLoad &othersAtLoad)
{
    QList<OthersName> names;
    const int channelCount = qBound(0, host.channelCount(), 2);
    for (int c = 0; c < channelCount; ++c) {
        const QString name = CompanionNames::channelFileName(radargramPath, host.channelCount(), c, extension);
        if (!name.endsWith(QLatin1Char('.') + extension) || isEmpty(c) || agreed.contains(name))
            continue;
        QString owner = ownerOf(radargramPath, name);
        if (owner.isEmpty() && othersAtLoad.contains(name) && PlainFile::exists(name))
            owner = othersAtLoad.value(name);
        if (!owner.isEmpty())
            names.append({name, owner});
    }
    return names;
}

bool CompanionFiles::save(LayerHost &host, const QString &radargramPath, const QString &extension,
                          const QString &kind, const IsEmpty &isEmpty, const Write &write,
                          const QStringList &unread, EmptyChannel empty, Seen *seen, const QStringList &agreed,
                          QStringList *failed, const OthersAtLoad &othersAtLoad)
{
    const int channelCount = qBound(0, host.channelCount(), 2);
    bool keptUnread = false;
    bool written = true;
    const auto fail = [&](const QString &line) {
        written = false;
        if (failed)
            *failed << line;
    };
    for (int c = 0; c < channelCount; ++c) {
        const QString name = CompanionNames::channelFileName(radargramPath, host.channelCount(), c, extension);
        if (!name.endsWith(QLatin1Char('.') + extension))
            continue;
        // Another radargram's own file under this name: what it holds is that radargram's, and it
        // opens whatever is written there as its own. One that was another's when this radargram
        // was opened stays so when that radargram has gone: this program never read it.
        QString owner = ownerOf(radargramPath, name);
        const bool ownedAtLoad = owner.isEmpty() && othersAtLoad.contains(name) && PlainFile::exists(name);
        if (ownedAtLoad)
            owner = othersAtLoad.value(name);
        if (!owner.isEmpty()) {
            if (isEmpty(c)) {
                host.writeDebugLog(ownedAtLoad ? QStringLiteral("%1 file %2 is kept: it was a file of %3 when the radargram "
                                                                "was opened, and was never read")
                                                     .arg(kind, name, owner)
                                               : QStringLiteral("%1 file %2 is kept: it is a file of %3").arg(kind, name, owner));
                continue;
            }
            if (!agreed.contains(name)) {
                host.writeErrorLog(QStringLiteral("%1 file was not written: %2 is a file of %3, and writing over it was "
                                                  "not agreed")
                                       .arg(kind, name, owner));
                keptUnread = true;
                continue;
            }
            host.writeDebugLog(QStringLiteral("%1 file %2 of %3 is written as agreed").arg(kind, name, owner));
        }
        if (unread.contains(name)) {
            // Its content is unknown here: an empty channel says nothing about it, and a save
            // over it would lose what a repair could still get back.
            if (!isEmpty(c)) {
                host.writeErrorLog(QStringLiteral("%1 file was not read and is not overwritten: %2").arg(kind, name));
                keptUnread = true;
            }
            continue;
        }
        if (isEmpty(c)) {
            // A file left behind would bring the removed content back at the next load.
            // Removed with the radargram's save when it is one (SaveSet), else now.
            const bool goes = empty == EmptyChannel::RemoveFile && PlainFile::exists(name);
            QString error;
            if (goes && !SaveSet::remove(name, &error)) {
                host.writeErrorLog(QStringLiteral("Cannot delete %1 file: %2").arg(kind, name));
                fail(QStringLiteral("%1 (%2)").arg(name, error));
                continue;
            }
            // Noted only when nothing is left there, or it goes with the save: a file kept is
            // not this program's to judge. A save that does not remove it after all puts back
            // what was noted before.
            if (seen && (goes || !PlainFile::exists(name)))
                seen->insert(name, FileStamp());
            continue;
        }
        QString error;
        FileStamp stamp;
        switch (write(c, name, &error, &stamp)) {
        case WriteResult::CannotOpen:
            host.writeErrorLog(QStringLiteral("Cannot open %1 file for write: %2").arg(kind, name));
            fail(QStringLiteral("%1 (%2)").arg(name, error));
            continue;
        case WriteResult::WriteFailed:
            // A half-written file must not pass for a saved one.
            host.writeErrorLog(QStringLiteral("Cannot write %1 file: %2 (%3)").arg(kind, name, error));
            fail(QStringLiteral("%1 (%2)").arg(name, error));
            continue;
        case WriteResult::Ok:
            if (seen)
                seen->insert(name, stamp);
            break;
        }
        host.writeDebugLog(QStringLiteral("%1 flle has been created for channel: %2").arg(kind).arg(c + 1));
    }
    return written && !keptUnread;
}

QStringList CompanionFiles::changedOnDisk(LayerHost &host, const QString &radargramPath, const QString &extension,
                                          const IsEmpty &isEmpty, const QStringList &unread, const Seen &seen)
{
    QStringList changed;
    const int channelCount = qBound(0, host.channelCount(), 2);
    for (int c = 0; c < channelCount; ++c) {
        const QString name = CompanionNames::channelFileName(radargramPath, host.channelCount(), c, extension);
        // What save() leaves alone cannot be overwritten: a name it cannot use, a file it could
        // not read.
        if (!name.endsWith(QLatin1Char('.') + extension) || unread.contains(name) || !seen.contains(name))
            continue;
        // Nor is anything but a regular file at the name: save() refuses it, and says so.
        if (PlainFile::exists(name) && !PlainFile::isRegular(name))
            continue;
        // A name with nothing there now has nothing of another program's to lose.
        const FileStamp now = FileStamp::of(name);
        if (!now.isNull() && now != seen.value(name))
            changed << name;
    }
    return changed;
}

void CompanionFiles::noteNames(LayerHost &host, const QString &radargramPath, const QString &extension, Seen *seen)
{
    seen->clear();
    const int channelCount = qBound(0, host.channelCount(), 2);
    for (int c = 0; c < channelCount; ++c) {
        const QString name = CompanionNames::channelFileName(radargramPath, host.channelCount(), c, extension);
        if (name.endsWith(QLatin1Char('.') + extension))
            seen->insert(name, FileStamp::of(name));
    }
}

QString CompanionFiles::existing(LayerHost &host, const QString &radargramPath,
                                 const QString &extension, const QString &kind, int channel, OthersAtLoad *skipped)
{
    const QString name = existingName(radargramPath, host.channelCount(), extension, channel);
    if (name.isEmpty())
        return name;
    if (const QString owner = ownerOf(radargramPath, name); !owner.isEmpty()) {
        if (skipped)
            skipped->insert(name, owner);
        host.writeErrorLog(QStringLiteral("%1 file %2 is not loaded for channel %3: it is a file of %4")
                               .arg(kind, name)
                               .arg(channel + 1)
                               .arg(owner));
        host.tellUser(QCoreApplication::translate("CompanionFiles",
                                                  "The file %1 is a file of %2, another radargram in this folder, under "
                                                  "the same name. It is not loaded for channel %3 of this radargram and "
                                                  "is left as it is: a save asks before it writes there.")
                          .arg(QDir::toNativeSeparators(name), QDir::toNativeSeparators(owner))
                          .arg(channel + 1));
        return QString();
    }
    host.writeDebugLog(QStringLiteral("Try to load %1 file: %2").arg(kind, name));
    return name;
}

QString CompanionFiles::existingName(const QString &radargramPath, int channelCount, const QString &extension,
                                     int channel)
{
    const QString name = CompanionNames::channelFileName(radargramPath, channelCount, channel, extension);
    if (!name.endsWith(QLatin1Char('.') + extension) || !PlainFile::exists(name))
        return QString();
    return name;
}

void CompanionFiles::logCannotRead(LayerHost &host, const QString &kind, const QString &fileName)
{
    host.writeErrorLog(QStringLiteral("Cannot open %1 file for read: %2").arg(kind, fileName));
}

void CompanionFiles::logDamage(LayerHost &host, const QString &kind, const QString &fileName,
                               const QStringList &damage, const QString &kept)
{
    for (const QString &text : damage)
        host.writeErrorLog(QStringLiteral("Damaged %1 file %2: %3").arg(kind, fileName, text));
    if (!damage.isEmpty())
        tellDamage(host, fileName, damage, kept);
}

void CompanionFiles::tellDamage(LayerHost &host, const QString &fileName, const QStringList &damage,
                                const QString &kept)
{
    // The file itself stays as it is: only a change of its contents writes it again.
    host.tellUser(QCoreApplication::translate("CompanionFiles",
                                              "The file %1 is damaged (%2). What could be read is shown, %3. "
                                              "The file is left as it is unless you make changes.")
                      .arg(QDir::toNativeSeparators(fileName), damage.join(QStringLiteral("; ")), kept));
}

void CompanionFiles::tellUnread(LayerHost &host, const QString &fileName, const QString &reason)
{
    host.tellUser(QCoreApplication::translate("CompanionFiles",
                                              "The file %1 cannot be read (%2). It is left as it is and is not "
                                              "overwritten when the radargram is saved.")
                      .arg(QDir::toNativeSeparators(fileName), reason));
}
