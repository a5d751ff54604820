// vx_ownnet, the wrapper that gives a test program a network namespace of its own: run for real
// around small Python probes, as this user and, when the test runs as root (CI), as another user
// through setpriv, which takes the user-namespace path.
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
constexpr int kWait = 60000;

// Binds UDP 127.0.0.1:<port> exclusively, sends itself a datagram there and a limited broadcast
// to a second socket, then says who and where it is and holds the port until its input closes.
const char *const kProbe = R"(
import os, socket, sys
port = int(sys.argv[1])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
try:
    s.bind(('127.0.0.1', port))
except OSError as e:
    print('BIND', e.errno, flush=True)
    sys.exit(3)
s.settimeout(20)
t = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
t.sendto(b'ping', ('127.0.0.1', port))
data, peer = s.recvfrom(100)
b = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
b.bind(('', 0))
b.settimeout(20)
t.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
t.sendto(b'all', ('255.255.255.255', b.getsockname()[1]))
broadcast, _ = b.recvfrom(100)
print('UP', data.decode(), broadcast.decode(), os.getpid(), os.getuid(), os.getgid(), os.geteuid(), os.getegid(),
      os.readlink('/proc/self/ns/net'), os.environ.get('VX_IN_NETNS', '-'), flush=True)
sys.stdin.read()
)";

struct Probe
{
    qint64 pid = 0;
    uint uid = 0, gid = 0, euid = 0, egid = 0;
    QString netns;
    QString flag;
};

// Each row: who runs the wrapper. "another user" needs root (to drop to 65534 with setpriv).
enum class Who { Self, Nobody };

QString ownNamespace()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/ns/net"));
}

} // namespace

class TestOwnNet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void samePortSideBySide_data();
    void samePortSideBySide();
    void exitStatusPassesThrough_data();
    void exitStatusPassesThrough();
    void signalReachesTheProgram_data();
    void signalReachesTheProgram();
    void refusesWithoutNamespace();

private:
    QTemporaryDir m_shared;  // a copy of the wrapper that user 65534 can reach
    QString m_sharedWrapper;
    QString m_sharedProblem;
    // Folders to put on the program's PATH, which both users reach: "locked" may be entered by
    // root alone; "plain" holds files named "sh" and "vx-not-runnable" that nobody may run.
    QTemporaryDir m_pathFolders;
    void whoRows();
    // Why `who` cannot run here; empty when it can.
    QString unavailable(Who who) const;
    // Starts `command` under the wrapper as `who`, with the folder `pathHead` of m_pathFolders (if
    // any) first on its PATH; expected user and group in uid/gid.
    bool start(QProcess &p, Who who, const QStringList &command, uint *uid = nullptr, uint *gid = nullptr,
               const QString &pathHead = QString());
    static bool readProbe(QProcess &p, Probe *probe, QByteArray *line);
};

void TestOwnNet::initTestCase()
{
    if (!VX_OWN_NETWORK)
        return;  // refusesWithoutNamespace alone runs where the machine has no namespaces
    QVERIFY2(QFileInfo(kPython).isExecutable(), "python3 comes with scripts/install-deps");
    const auto all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                     | QFile::ReadOther | QFile::ExeOther;
    const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(m_pathFolders.isValid());
    QVERIFY(QFile::setPermissions(m_pathFolders.path(), all));
    const QDir folders(m_pathFolders.path());
    QVERIFY(folders.mkdir(QStringLiteral("locked")) && folders.mkdir(QStringLiteral("plain")));
    QVERIFY(QFile::setPermissions(folders.filePath(QStringLiteral("plain")), all));
    for (const char *name : {"sh", "vx-not-runnable"}) {
        QFile file(folders.filePath(QStringLiteral("plain/") + QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\nexit 0\n") > 0);
        file.close();
        QVERIFY(QFile::setPermissions(file.fileName(), readable));
    }
    // Root's own folder, as another user sees it; as this user when it is not root.
    QVERIFY(QFile::setPermissions(folders.filePath(QStringLiteral("locked")), QFile::Permissions()));
    if (::geteuid() != 0)
        return;
    // The build tree may lie in a folder other users cannot enter (root's home).
    m_sharedWrapper = m_shared.filePath(QStringLiteral("vx_ownnet"));
    QVERIFY(m_shared.isValid());
    QVERIFY(QFile::setPermissions(m_shared.path(), all));
    QVERIFY(QFile::copy(QStringLiteral(VX_OWNNET), m_sharedWrapper));
    QVERIFY(QFile::setPermissions(m_sharedWrapper, all));
    QProcess reach;
    reach.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                            QStringLiteral("--clear-groups"), QStringLiteral("test"), QStringLiteral("-x"),
                                            m_sharedWrapper});
    if (!reach.waitForFinished(kWait) || reach.exitStatus() != QProcess::NormalExit || reach.exitCode() != 0)
        m_sharedProblem = QStringLiteral("user 65534 cannot reach %1 (setpriv: %2)").arg(m_sharedWrapper, reach.errorString());
}

void TestOwnNet::cleanupTestCase()
{
    if (m_pathFolders.isValid())
        QFile::setPermissions(m_pathFolders.filePath(QStringLiteral("locked")), QFile::ReadOwner | QFile::WriteOwner
                                                                                    | QFile::ExeOwner);
}

void TestOwnNet::whoRows()
{
    QTest::addColumn<int>("who");
    QTest::newRow("this user") << int(Who::Self);
    QTest::newRow("another user (user namespace)") << int(Who::Nobody);
}

QString TestOwnNet::unavailable(Who who) const
{
    if (!VX_OWN_NETWORK)
        return QStringLiteral("no network namespaces on this machine: the fixed-port tests keep their lock");
    if (who == Who::Nobody && ::geteuid() != 0)
        return QStringLiteral("another user's run needs root; as this user the wrapper takes that path already");
    if (who == Who::Nobody)
        return m_sharedProblem;
    return QString();
}

bool TestOwnNet::start(QProcess &p, Who who, const QStringList &command, uint *uid, uint *gid, const QString &pathHead)
{
    QString program = QStringLiteral(VX_OWNNET);
    QStringList args = command;
    uint u = ::geteuid(), g = ::getegid();
    if (who == Who::Nobody) {
        args = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                           m_sharedWrapper} + command;
        program = QStringLiteral("setpriv");
        u = g = 65534;
    }
    if (uid)
        *uid = u;
    if (gid)
        *gid = g;
    if (!pathHead.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), m_pathFolders.filePath(pathHead) + QLatin1Char(':')
                                               + env.value(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")));
        p.setProcessEnvironment(env);
    }
    p.setWorkingDirectory(QStringLiteral("/"));
    p.start(program, args);
    return p.waitForStarted(kWait);
}

bool TestOwnNet::readProbe(QProcess &p, Probe *probe, QByteArray *line)
{
    QDeadlineTimer deadline(kWait);
    while (!p.canReadLine() && p.state() == QProcess::Running && !deadline.hasExpired())
        p.waitForReadyRead(1000);
    *line = p.readLine().trimmed() + p.readAllStandardError();
    const QList<QByteArray> f = line->split(' ');
    if (f.size() != 10 || f[0] != "UP" || f[1] != "ping" || f[2] != "all")
        return false;
    probe->pid = f[3].toLongLong();
    probe->uid = f[4].toUInt();
    probe->gid = f[5].toUInt();
    probe->euid = f[6].toUInt();
    probe->egid = f[7].toUInt();
    probe->netns = QString::fromLatin1(f[8]);
    probe->flag = QString::fromLatin1(f[9]);
    return true;
}

void TestOwnNet::samePortSideBySide_data()
{
    whoRows();
}

// Two wrapped probes hold the port this test holds on the machine's loopback, all three at once,
// and each reaches itself over its own loopback; without the wrapper the same probe is refused
// the port, so the probe does see a port that is taken.
void TestOwnNet::samePortSideBySide()
{
    QFETCH(int, who);
    if (const QString why = unavailable(Who(who)); !why.isEmpty())
        QSKIP(qPrintable(why));
    QUdpSocket held;
    QVERIFY(held.bind(QHostAddress::LocalHost, 0));
    const QString port = QString::number(held.localPort());
    const QStringList probe{kPython, QStringLiteral("-c"), QString::fromLatin1(kProbe), port};

    QProcess bare;
    bare.start(kPython, probe.mid(1));
    QVERIFY(bare.waitForFinished(kWait));
    QCOMPARE(bare.readAllStandardOutput().trimmed(), QByteArray("BIND 98"));  // EADDRINUSE

    QProcess first, second;
    uint uid = 0, gid = 0;
    QVERIFY2(start(first, Who(who), probe, &uid, &gid), qPrintable(first.errorString()));
    QVERIFY2(start(second, Who(who), probe), qPrintable(second.errorString()));
    Probe a, b;
    QByteArray line;
    QVERIFY2(readProbe(first, &a, &line), line.constData());
    QVERIFY2(readProbe(second, &b, &line), line.constData());
    // Both hold the port now; the wrapper became the probe (same pid) and kept user and group.
    QCOMPARE(a.pid, first.processId());
    QCOMPARE(b.pid, second.processId());
    for (const Probe &p : {a, b}) {
        QCOMPARE(p.uid, uid);
        QCOMPARE(p.euid, uid);
        QCOMPARE(p.gid, gid);
        QCOMPARE(p.egid, gid);
        QVERIFY(p.netns != ownNamespace());
        QCOMPARE(p.flag, QStringLiteral("1"));
    }
    QVERIFY(a.netns != b.netns);
    for (QProcess *p : {&first, &second}) {
        p->closeWriteChannel();
        QVERIFY(p->waitForFinished(kWait));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }
}

void TestOwnNet::exitStatusPassesThrough_data()
{
    QTest::addColumn<int>("who");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("pathHead");  // a folder of m_pathFolders first on the PATH
    const QByteArray missing("vx-no-such-program: No such file or directory");
    for (const Who who : {Who::Self, Who::Nobody}) {
        const char *name = who == Who::Self ? "this user" : "another user";
        QTest::addRow("%s, 0", name) << int(who) << QStringList{"sh", "-c", "exit 0"} << 0 << QByteArray() << QString();
        QTest::addRow("%s, 7", name) << int(who) << QStringList{"sh", "-c", "exit 7"} << 7 << QByteArray() << QString();
        QTest::addRow("%s, 125", name) << int(who) << QStringList{"sh", "-c", "exit 125"} << 125 << QByteArray()
                                       << QString();
        QTest::addRow("%s, no such program", name) << int(who) << QStringList{"vx-no-such-program"} << 127 << missing
                                                   << QString();
        // As a shell says it: a folder that cannot be entered holds no program; a file found that
        // may not be run gives 126, unless a later folder holds one that may.
        QTest::addRow("%s, no such program, a PATH folder it may not enter", name)
            << int(who) << QStringList{"vx-no-such-program"} << 127 << missing << QStringLiteral("locked");
        QTest::addRow("%s, 7 after a PATH folder it may not enter", name)
            << int(who) << QStringList{"sh", "-c", "exit 7"} << 7 << QByteArray() << QStringLiteral("locked");
        QTest::addRow("%s, a program it may not run", name)
            << int(who) << QStringList{"vx-not-runnable"} << 126 << QByteArray("vx-not-runnable: Permission denied")
            << QStringLiteral("plain");
        QTest::addRow("%s, 7 after a file of that name it may not run", name)
            << int(who) << QStringList{"sh", "-c", "exit 7"} << 7 << QByteArray() << QStringLiteral("plain");
    }
}

void TestOwnNet::exitStatusPassesThrough()
{
    QFETCH(int, who);
    if (const QString why = unavailable(Who(who)); !why.isEmpty())
        QSKIP(qPrintable(why));
    QFETCH(QStringList, command);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    QFETCH(QString, pathHead);
    QProcess p;
    QVERIFY2(start(p, Who(who), command, nullptr, nullptr, pathHead), qPrintable(p.errorString()));
    QVERIFY(p.waitForFinished(kWait));
    const QByteArray err = p.readAllStandardError();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == status, qPrintable(QStringLiteral("%1 for %2: %3").arg(p.exitCode()).arg(status)
                                                    .arg(QString::fromLocal8Bit(err))));
    QVERIFY2(err.contains(message), message.constData());
}

void TestOwnNet::signalReachesTheProgram_data()
{
    QTest::addColumn<int>("who");
    QTest::addColumn<int>("signal");
    for (const Who who : {Who::Self, Who::Nobody}) {
        const char *name = who == Who::Self ? "this user" : "another user";
        QTest::addRow("%s, SIGTERM", name) << int(who) << SIGTERM;
        QTest::addRow("%s, SIGKILL", name) << int(who) << SIGKILL;
    }
}

// CTest ends a test at its time limit by killing the process it started: that must be the test
// program, not a wrapper that would leave it running.
void TestOwnNet::signalReachesTheProgram()
{
    QFETCH(int, who);
    if (const QString why = unavailable(Who(who)); !why.isEmpty())
        QSKIP(qPrintable(why));
    QFETCH(int, signal);
    QProcess p;
    QVERIFY2(start(p, Who(who), {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo $$; exec sleep 600")}),
             qPrintable(p.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(p.canReadLine(), kWait);
    QCOMPARE(p.readLine().trimmed().toLongLong(), p.processId());
    QVERIFY(::kill(pid_t(p.processId()), signal) == 0);
    QVERIFY(p.waitForFinished(kWait));
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    QCOMPARE(p.exitCode(), signal);  // Qt keeps the terminating signal there
}

// Where no namespace may be made the wrapper says so and fails, and the command does not run on
// the shared loopback. With namespaces here, a user namespace whose limits on new network and
// user namespaces are set to 0 stands in for such a machine.
void TestOwnNet::refusesWithoutNamespace()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("ran"));
    QProcess p;
    if (VX_OWN_NETWORK) {
        p.start(QStringLiteral("unshare"),
                {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("echo 0 > /proc/sys/user/max_net_namespaces && echo 0 > /proc/sys/user/max_user_namespaces "
                                "&& exec \"$0\" \"$@\""),
                 QStringLiteral(VX_OWNNET), QStringLiteral("touch"), marker});
    } else {
        p.start(QStringLiteral(VX_OWNNET), {QStringLiteral("touch"), marker});
    }
    QVERIFY(p.waitForFinished(kWait));
    const QByteArray err = p.readAllStandardError();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 125, err.constData());
    QVERIFY2(err.contains("no network namespace of its own") && err.contains("not run on the shared loopback"),
             err.constData());
    QVERIFY(!QFile::exists(marker));
}

QTEST_GUILESS_MAIN(TestOwnNet)
#include "tst_ownnet.moc"
