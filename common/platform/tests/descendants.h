#pragma once

// The processes a program under test started, read from /proc: each with its start time, so that
// a process number the system hands out again later is not taken for one of them. A test notes a
// program's helpers while it runs and checks, once the program has ended, that none is left.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTest>

#include <map>
#include <sys/types.h>

struct TestProcess
{
    pid_t pid = 0;
    QString name;
    quint64 start = 0;
};

inline bool readTestProcess(pid_t pid, TestProcess &out, pid_t *parent = nullptr, char *state = nullptr)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 20 || fields[0].isEmpty())
        return false;
    out.pid = pid;
    out.name = QString::fromLocal8Bit(line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1));
    out.start = fields[19].toULongLong();
    if (parent)
        *parent = pid_t(fields[1].toInt());
    if (state)
        *state = fields[0].at(0);
    return true;
}

// Every live descendant of `root`.
inline QList<TestProcess> testDescendants(pid_t root)
{
    std::multimap<pid_t, TestProcess> byParent;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        TestProcess p;
        pid_t parent = 0;
        char state = 0;
        if (number && readTestProcess(pid, p, &parent, &state) && state != 'Z')
            byParent.emplace(parent, p);
    }
    QList<TestProcess> found;
    QList<pid_t> parents{root};
    for (qsizetype i = 0; i < parents.size(); ++i) {
        const auto [from, to] = byParent.equal_range(parents[i]);
        for (auto it = from; it != to; ++it) {
            found << it->second;
            parents << it->second.pid;
        }
    }
    return found;
}

// Waits up to `ms` until `count` descendants of `root` whose name begins with `prefix` run.
inline QList<TestProcess> waitForTestDescendants(pid_t root, const QString &prefix, int count, int ms)
{
    QElapsedTimer clock;
    clock.start();
    QList<TestProcess> named;
    do {
        named.clear();
        for (const TestProcess &p : testDescendants(root))
            if (p.name.startsWith(prefix))
                named << p;
        if (named.size() >= count)
            break;
        QTest::qWait(100);
    } while (clock.elapsed() < ms);
    return named;
}

// "NAME (PID)" of each of `processes` that still runs (a zombie has ended).
inline QStringList stillRunning(const QList<TestProcess> &processes)
{
    QStringList running;
    for (const TestProcess &p : processes) {
        TestProcess now;
        char state = 0;
        if (readTestProcess(p.pid, now, nullptr, &state) && now.start == p.start && state != 'Z' && state != 'X')
            running << QStringLiteral("%1 (%2)").arg(p.name).arg(p.pid);
    }
    return running;
}
