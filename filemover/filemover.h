#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

// Tidies a folder of recordings: every radargram "B.gpr2" gets the folder B, and the radargram with
// every file named B + "." + an extension is moved into it. A move is a copy that never overwrites
// followed by the removal of the source, so a failed copy leaves the source where it was. Every
// step is reported as one line on `out` (absolute paths, "/" separators); nothing stops the run.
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
    void moveFile(const QString &name, const QString &target);
    void print(const QString &line);

    QString m_folder;
    QTextStream &m_out;
};
