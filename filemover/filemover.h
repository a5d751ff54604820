#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

// Tidies a folder of recordings: every radargram "B.gpr2" gets the folder B, and the radargram with
// every file named B + "." + an extension is moved into it. A set moves whole or not at all: every
// file is first copied (never over an existing file, each copy written under a temporary name and
// put in place once it is complete and on the disk), and only when the whole set is there are the
// sources removed. When one copy fails, the copies already made and a folder made for them are
// removed again, so the set stays where it was, together, and a line says which set stayed, where,
// and the system's reason. Every step is reported as one line on `out` (absolute paths, "/"
// separators); a failed set does not stop the run.
class FileMover
{
public:
    FileMover(const QString &folder, QTextStream &out);

    void run();

    // The files of the folder that belong to the recording with base `base`: names that begin
    // with base + "." exactly as written. Wildcard characters in a name are taken literally, so a
    // recording named "x*" never gathers the files of another recording.
    static QStringList filesOfSet(const QStringList &names, const QString &base);

private:
    void moveSet(const QString &radargram);
    // Copies `source` to `destination`, which must not exist; false with the system's reason.
    static bool copyFile(const QString &source, const QString &destination, QString *reason);
    void print(const QString &line);

    QString m_folder;
    QTextStream &m_out;
};
