#pragma once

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
    using Write = std::function<WriteResult(int channel, const QString &fileName, QString *error)>;

    // Writes every channel's file in turn. False, logged, when a file cannot be opened or
    // written: the channels after it are left as they are and the caller keeps its changed flag.
    // A file named in `unread` was there at the load but could not be read: it is never deleted
    // or written over (false, logged, when the channel has content for it).
    static bool save(LayerHost &host, const QString &radargramPath, const QString &extension,
                     const QString &kind, const IsEmpty &isEmpty, const Write &write,
                     const QStringList &unread = {}, EmptyChannel empty = EmptyChannel::RemoveFile);

    // The channel's file when its name ends in the extension and something is at that name, a
    // link included, which the reader then refuses (logged as the debug line "Try to load <kind>
    // file: <name>"); empty otherwise.
    static QString existing(LayerHost &host, const QString &radargramPath, const QString &extension,
                            const QString &kind, int channel);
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
