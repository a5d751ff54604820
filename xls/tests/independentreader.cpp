/*
 * Starts a Python script on a file, waits for it to end and turns its standard output into a JSON
 * object; any failure comes back as text in *error.
 */
#include "independentreader.h"

#include <QJsonDocument>
#include <QProcess>

bool IndependentReader::dump(const QString &file, bool oleOnly, QJsonObject *out, QString *error)
{
    QStringList args{QStringLiteral(VX_TEST_SOURCE_DIR "/xlsdump.py")};
    if (oleOnly)
        args << QStringLiteral("--ole");
    args << file;
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), args);
    // The limit is 300,000 ms, five minutes. A timeout, a crash and a non-zero exit code are
    // handled alike.
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError());
        if (error->isEmpty())
            *error = QStringLiteral("xlsdump.py did not finish");
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = parse.errorString();
        return false;
    }
    *out = doc.object();
    return true;
}
