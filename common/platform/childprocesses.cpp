#include "childprocesses.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// One line of /proc/PID/stat: "pid (comm) state ppid ... starttime ...". The name may hold
// blanks and parentheses; the fields after it are counted from its last ')'.
struct Stat
{
    bool valid = false;
    QString name;
    char state = 0;
    pid_t parent = 0;
    quint64 start = 0;
};

Stat readStat(pid_t pid)
{
    Stat s;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return s;
    const QByteArray line = file.readAll();
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return s;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name: state (3), ppid (4), ... starttime (22).
    if (fields.size() < 20 || fields[0].isEmpty())
        return s;
    s.name = QString::fromLocal8Bit(line.mid(open + 1, close - open - 1));
    s.state = fields[0].at(0);
    s.parent = pid_t(fields[1].toInt());
    s.start = fields[19].toULongLong();
    s.valid = true;
    return s;
}

std::map<pid_t, Stat> allProcesses()
{
    std::map<pid_t, Stat> all;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        if (!number || pid <= 0)
            continue;
        const Stat s = readStat(pid);
        if (s.valid)
            all.emplace(pid, s);
    }
    return all;
}

void reapChildren()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Still there: the same process (its start time), not yet a zombie.
bool alive(pid_t pid, quint64 start)
{
    const Stat s = readStat(pid);
    return s.valid && s.start == start && s.state != 'Z' && s.state != 'X';
}

} // namespace

std::vector<ChildProcesses::Process> ChildProcesses::descendants()
{
    const std::map<pid_t, Stat> all = allProcesses();
    std::vector<Process> found;
    std::vector<pid_t> parents{::getpid()};
    // Breadth first: children before their own children.
    for (size_t next = 0; next < parents.size(); ++next) {
        for (const auto &[pid, s] : all) {
            if (s.parent != parents[next] || s.state == 'Z' || s.state == 'X')
                continue;
            found.push_back({pid, s.name});
            parents.push_back(pid);
        }
    }
    return found;
}

QStringList ChildProcesses::end(int graceMs)
{
    using Clock = std::chrono::steady_clock;
    reapChildren();
    // Every process met, by start time: a helper whose parent went is no descendant any more
    // (a renderer once its zygote ended), yet it is still one of ours.
    std::map<pid_t, Stat> asked;
    const auto askNew = [&asked] {
        const std::map<pid_t, Stat> all = allProcesses();
        std::vector<pid_t> parents{::getpid()};
        for (size_t next = 0; next < parents.size(); ++next) {
            for (const auto &[pid, s] : all) {
                if (s.parent != parents[next] || s.state == 'Z' || s.state == 'X')
                    continue;
                parents.push_back(pid);
                if (asked.emplace(pid, s).second)
                    ::kill(pid, SIGTERM);
            }
        }
    };
    const auto remaining = [&asked] {
        std::vector<pid_t> left;
        for (const auto &[pid, s] : asked)
            if (alive(pid, s.start))
                left.push_back(pid);
        return left;
    };
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    for (;;) {
        askNew();
        reapChildren();
        if (remaining().empty() || Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    QStringList killed;
    // What is left is killed, with whatever it started meanwhile, until nothing is.
    for (int round = 0; round < 250; ++round) {
        const std::map<pid_t, Stat> before = asked;
        askNew();
        for (const auto &[pid, s] : asked) {
            if (!before.count(pid))
                continue;
            if (alive(pid, s.start)) {
                ::kill(pid, SIGKILL);
                const QString named = QStringLiteral("%1 (%2)").arg(s.name).arg(pid);
                if (!killed.contains(named))
                    killed << named;
            }
        }
        reapChildren();
        if (remaining().empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reapChildren();
    return killed;
}
