/*
 * Starts a Python interpreter on panoref.py and reads back the results it leaves on disk under a
 * shared base name. A failed read gives an empty object or array rather than an error, so the
 * result of run has to be checked first. Queued commands take the same route: they go into one
 * file, and a single run call is handed its path.
 */
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QtTest>

// Runs the independent reader and reference composer panoref.py under Debian's python3.
class PythonReference
{
public:
    static bool run(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                QStringList{QStringLiteral(VX_TEST_SOURCE_DIR "/panoref.py")} + args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            qWarning("panoref.py %s failed: %s", qPrintable(args.join(' ')), p.readAllStandardError().constData());
            return false;
        }
        return true;
    }

    static QJsonObject json(const QString &base)
    {
        QFile f(base + QStringLiteral(".json"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    static QByteArray raw(const QString &base)
    {
        QFile f(base + QStringLiteral(".raw"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Collects panoref.py commands and runs them in one interpreter (NumPy starts slowly).
class PythonBatch
{
public:
    // Compact JSON escapes line breaks inside strings, so each command stays on one line of the
    // joined file.
    void add(const QStringList &args) { m_lines.append(QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact)); }
    bool run(const QString &folder)
    {
        const QString path = folder + QStringLiteral("/batch.jsonl");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(m_lines.join('\n'));
        f.close();
        // The queue is emptied before the script runs, so a failed batch isn't repeated by the
        // next run.
        m_lines.clear();
        return PythonReference::run({QStringLiteral("batch"), path});
    }

private:
    QList<QByteArray> m_lines;
};
