#pragma once

#include <QByteArray>
#include <QString>

// A file beside the journal that gets its name only once what it holds is whole, locked by this
// process from its creation: one without a name (O_TMPFILE) or, where the file system makes none,
// a hidden file of ReplacingFile's form, which the sweep removes once nobody holds it.
class NamelessFile
{
public:
    NamelessFile() = default;
    NamelessFile(const NamelessFile &) = delete;
    NamelessFile &operator=(const NamelessFile &) = delete;
    ~NamelessFile() { drop(); }

    // Makes it in the folder of `journalPath`: 0, or the system's error.
    int make(const QString &journalPath);
    int fd() const { return m_fd; }
    // Gives it `path`, unless that is taken: 0, or the system's error (EEXIST when taken).
    int nameIt(const QString &path);
    // Puts it in place of the file under `path` by one rename: 0, or the system's error.
    int putOver(const QString &path);
    // The descriptor, for the caller to keep: this object lets go of it.
    int take();
    void drop();

private:
    int link(const QByteArray &to);
    // A hidden name of ReplacingFile's form for the journal at `journalPath`, one not taken now:
    // the sweep removes such a file when no program holds it.
    static QByteArray hiddenName(const QString &journalPath);

    int m_fd = -1;
    QByteArray m_hidden;
};
