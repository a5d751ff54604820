#pragma once

#include "filestamp.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class LayerHost;

// The per-channel companion files of a radargram (layers ".ldt", areas ".ard") share their life:
// one file per channel that has content, an empty channel's old file deleted, a name that cannot
// be formed meaning no file, failures logged under the file kind ("LDT", "RA").
class CompanionFiles
{
public:
    enum class WriteResult { Ok, CannotOpen, WriteFailed };

    // What a save does with the file of a channel that has nothing to write: removed, or, under
    // a name whose files are not known to be this radargram's, left as it is.
    enum class EmptyChannel { RemoveFile, KeepFile };

    using IsEmpty = std::function<bool(int channel)>;
    // `written` receives the stamp of the file put in place.
    using Write = std::function<WriteResult(int channel, const QString &fileName, QString *error, FileStamp *written)>;
    // What this program last saw at each file name of the kind: the file it read at the load or
    // wrote at its last save, a null stamp where there was none.
    using Seen = QHash<QString, FileStamp>;
    // The channels' file names that another radargram of the folder had as its own when this one
    // was opened (name -> that radargram): not read, so this program knows nothing of what they
    // hold, and they stay that radargram's even once it is moved away.
    using OthersAtLoad = QHash<QString, QString>;

    // A channel's file name that another radargram of the folder has as its own
    // (CompanionOwners::ownerOf: "b_2.ldt", channel 2's layers of a two-channel "b.gpr2", is the
    // layer file of a one-channel "b_2.gpr2" beside it), with that radargram.
    struct OthersName
    {
        QString file;
        QString owner;
    };
    // The radargram whose own file `fileName` is, when that is another than `radargramPath`;
    // empty otherwise.
    static QString ownerOf(const QString &radargramPath, const QString &fileName);
    // The channels' file names with content to write that another radargram has as its own, or
    // had when this one was opened (`othersAtLoad`), those in `agreed` left out.
    static QList<OthersName> othersNames(LayerHost &host, const QString &radargramPath, const QString &extension,
                                         const IsEmpty &isEmpty, const QStringList &agreed,
                                         const OthersAtLoad &othersAtLoad = {});

    // Writes every channel's file in turn. False, logged, when a file cannot be opened, written
    // or removed: the caller keeps its changed flag. Each such file is named in `failed`, with the
    // system's reason ("<file> (<reason>)"), and the other channels are still written, so that
    // every file that cannot be is known: a save of the radargram's set (SaveSet) then puts none
    // of them in place.
    // A file named in `unread` was there at the load but could not be read: it is never deleted
    // or written over (false, logged, when the channel has content for it; not named in
    // `failed`: it is kept on purpose). `seen`, when given, takes what each file written or
    // removed now is.
    // A name another radargram has as its own (ownerOf()), or had when this one was opened and
    // that this program has not written since (`othersAtLoad`: a save writes or removes only
    // what this program read or wrote), is never removed, and written only when it is in
    // `agreed` (the user said Yes to a question naming that radargram); else false, logged, and
    // the channel's content unsaved.
    static bool save(LayerHost &host, const QString &radargramPath, const QString &extension,
                     const QString &kind, const IsEmpty &isEmpty, const Write &write,
                     const QStringList &unread = {}, EmptyChannel empty = EmptyChannel::RemoveFile,
                     Seen *seen = nullptr, const QStringList &agreed = {}, QStringList *failed = nullptr,
                     const OthersAtLoad &othersAtLoad = {});

    // The files that save() would write over or remove and that are no longer what `seen` has
    // for them: written, replaced or made by another program since (one it removed leaves
    // nothing to lose). A name this program never read nor wrote (a new name, at a Save as) is
    // not judged here.
    static QStringList changedOnDisk(LayerHost &host, const QString &radargramPath, const QString &extension,
                                     const IsEmpty &isEmpty, const QStringList &unread, const Seen &seen);
    // Notes what lies at the channels' file names now, at a load: each file is then noted again
    // from the descriptor it is read through (a null stamp for a name with nothing there).
    static void noteNames(LayerHost &host, const QString &radargramPath, const QString &extension, Seen *seen);

    // The channel's file when its name ends in the extension and something is at that name, a
    // link included, which the reader then refuses (logged as the debug line "Try to load <kind>
    // file: <name>"); empty otherwise, and empty for a file that another radargram of the folder
    // has as its own (ownerOf()): that is told, naming the radargram, and the file not read
    // (`skipped` takes it, with that radargram).
    static QString existing(LayerHost &host, const QString &radargramPath, const QString &extension,
                            const QString &kind, int channel, OthersAtLoad *skipped = nullptr);
    // The same file name without the log line, for a reader that starts early on another thread.
    static QString existingName(const QString &radargramPath, int channelCount, const QString &extension,
                                int channel);

    // Error lines for a file that could not be opened or was found damaged. A damaged file is
    // also told to the user, once, with what was kept of it (`kept`, translated by the caller).
    static void logCannotRead(LayerHost &host, const QString &kind, const QString &fileName);
    static void logDamage(LayerHost &host, const QString &kind, const QString &fileName,
                          const QStringList &damage, const QString &kept);
    static void tellDamage(LayerHost &host, const QString &fileName, const QStringList &damage,
                           const QString &kept);
    // A file that is not read at all: told to the user, and kept as it is.
    static void tellUnread(LayerHost &host, const QString &fileName, const QString &reason);
};
