#pragma once

#include "filestamp.h"

#include <QFile>
#include <QString>
#include <QTemporaryFile>

#include <functional>

// Writes a file that replaces another whole or not at all: the content goes into a hidden
// temporary file beside the final one, and only commit() puts it in place, with one rename once
// every byte is on the disk. Until then, and after any failure, the old file (if there was one)
// is untouched and the temporary file is removed.
//
// The temporary file's name is the suite's own: "." + the final file name + ".vxtmp-" + six
// characters (temporaryTemplate()). No other tool makes such names (rsync's ".name.XXXXXX", editors'
// ".name.swp" or "name~" differ), and it is the only kind of hidden file beside a radargram that
// any program of the suite ever removes.
//
// A final name that is a symbolic link is followed, so the file it points to is replaced and the
// link stays, unless links are refused (the files that travel with a radargram: the name itself
// must then be a regular file or nothing); a final name that exists but is no regular file (a
// device, a folder, a pipe) is refused.
class ReplacingFile
{
public:
    enum class Links { Follow, Refuse };

    explicit ReplacingFile(const QString &finalPath, Links links = Links::Follow);
    ~ReplacingFile();

    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    // Creates the temporary file, opened for reading and writing, unbuffered, and holds an
    // open-file-description lock on it until it is renamed or removed: a temporary file whose
    // lock nobody holds is a dead program's leftover (removeLeftovers()). A write to it
    // that the disk takes only in part goes on until the system refuses the rest, so that a
    // short write always leaves the system's reason ("No space left on device") in the file's
    // errorString().
    bool open();
    QFile &file() { return m_temp; }
    // Flushes the content to the disk, gives it the old file's permissions (or rw-r--r-- for a
    // new file) and renames it over the final path. The old file stays held until this object
    // goes (or the caller takes it, takeReplaced()), and is then let go of (letGo).
    // `beforeRename`, when given, is asked once everything is on the disk, right before the
    // rename, with the temporary file (named by then): false (with its reason) cancels the
    // commit, and the final path stays as it is. A caller that holds the final file's lock
    // compares its stamp there and completes its journal. While a SaveSet covering the final
    // path is active on this thread, the file is staged into it instead of renamed: it is put in
    // place with the radargram it travels with (SaveSet::commit()).
    using Check = std::function<bool(const QFile &temporary, QString *reason)>;
    bool commit(const Check &beforeRename = {});
    // The file commit() put in place, as it was right after the rename (null before).
    const FileStamp &committedStamp() const { return m_committedStamp; }
    // Whether the final path still leads to the file commit() put there.
    bool finalPathLeadsToCommitted() const;
    // The descriptor that holds the file commit() replaced, for the caller to let go of; -1
    // when there was none.
    int takeReplaced();
    // Removes the temporary file; the final path is left as it was.
    void cancel();

    // The file that commit() replaces (symbolic links followed).
    const QString &finalPath() const { return m_final; }
    // What went wrong, for the caller's log and message.
    const QString &errorString() const { return m_error; }

    // Copies `source` over `target` through a replacing file, in large blocks, checking every
    // read and write. False with `error` set when anything failed; `target` is then unchanged.
    // With links refused, a link at either name is neither read nor written through.
    // `beforeRename` as for commit(); `committed`, when given, receives the new file's stamp.
    static bool copy(const QString &source, const QString &target, QString *error, Links links = Links::Follow,
                     const Check &beforeRename = {}, FileStamp *committed = nullptr);

    // The form of this class's temporary files for `finalName` (a file name without folder):
    // the template handed to the system, and whether `name` is one made so.
    static QString temporaryTemplate(const QString &finalName);
    static bool isTemporaryOf(const QString &name, const QString &finalName);
    // The final name a temporary file of that form is for (".NAME.vxtmp-XXXXXX" -> "NAME"); empty
    // for any other name.
    static QString finalNameOf(const QString &name);

    // Removes the temporary files that programs of the suite left beside `path` and its
    // companion files when they were killed while writing: hidden files of the suite's own form
    // (temporaryTemplate()) for a file of one of the exact names of the radargram's set
    // (CompanionNames::isSetFileName: "<base>.gps", "<base>_1.ldt", "<base>.1.gp", ...), regular
    // files with one name, which no running program holds locked, and which no other radargram's
    // journal in the folder may claim (one whose set shares the name). Nothing else is touched:
    // another radargram's temporary files whatever its name begins with, rsync's transfers,
    // editors' swap files and the user's own hidden files keep their place. Returns the names
    // removed; a file that could not be removed is named in `error`.
    static QStringList removeLeftovers(const QString &path, QString *error);
    // Removes, in `folder`, the temporary files of the suite's own form that a program killed
    // while it wrote one of the files `finalNames` there left (a copy of each made by a caller
    // that knows them all as its own: FileMover's copies of a set's files, what an earlier reader
    // set aside among them), by the same rules: regular files with one name that no running
    // program holds locked, none of a name that a journal in the folder may claim. Returns the
    // names removed; a file that could not be removed is named in `error`.
    static QStringList removeLeftoversOf(const QString &folder, const QStringList &finalNames, QString *error);

    // Flushes a file's written data to the disk (the write cache included); false, with the
    // system's reason in `error`, when the system reports an error that the writes themselves
    // did not show.
    static bool syncToDisk(QFile &file, QString *error);

    // Closes a descriptor that may hold the last reference to a file commit() replaced (from
    // takeReplaced(), or the caller's own of the old file): a large one is closed on a thread
    // of its own, since freeing its blocks can take as long as writing a good part of the new
    // file, and the disk's other writes wait for it meanwhile.
    static void letGo(int fd);

    // The system's reason for a failed write, flush or seek of `file` ("No space left on
    // device"): a buffer the disk took only in part sets none, so the rest is asked for first.
    static QString failureReason(QFile &file);

private:
    class WholeWrites : public QTemporaryFile
    {
    protected:
        qint64 writeData(const char *data, qint64 size) override;
    };

    QString m_final;
    Links m_links;
    WholeWrites m_temp;
    QString m_error;
    bool m_committed = false;
    int m_replaced = -1;
    FileStamp m_committedStamp;
};
