// The user's work root as programs share it: real processes (this program started again as the
// child) take folders in it and end, in turn and side by side. The last one to end removes the
// root when nothing is left in it; a root that still holds something, or that a running program
// holds, stays; a program that starts while another ends always has a root to work in.
#include "workroot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

constexpr int kDeadlineMs = 60000;

// The child: takes a folder of `prefix` in the root and writes into it, says where, and with
// "hold" waits for its input to close first; with "sweep" first removes the folders of ended
// programs, as the programs do at their start. Ends normally, its folder removed.
int child(const std::string &mode, const std::string &prefix)
{
    if (mode == "sweep")
        vxworkroot::removeAbandoned(prefix);
    std::string error;
    vxworkroot::HeldFolder folder = vxworkroot::makeHeldFolder(prefix, &error);
    if (folder.path.empty()) {
        std::cout << "failed: " << error << std::endl;
        return 1;
    }
    std::FILE *file = std::fopen((folder.path + "/work").c_str(), "w");
    if (!file || std::fputs("work", file) < 0 || std::fclose(file) != 0) {
        std::cout << "failed: cannot write in " << folder.path << std::endl;
        return 1;
    }
    std::cout << "folder " << folder.path << std::endl;
    if (mode == "hold") {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    }
    return vxworkroot::removeHeldFolder(folder) ? 0 : 1;
}

} // namespace

class TestWorkRoot : public QObject
{
    Q_OBJECT

private slots:
    void lastProgramRemovesAnEmptyRoot_data();
    void lastProgramRemovesAnEmptyRoot();
    void programsStartingWhileOthersEnd();

private:
    QString root() const
    {
        return QDir(m_tmp.path()).filePath(QStringLiteral("Trakmore-%1").arg(::getuid()));
    }
    void start(QProcess &p, const QString &mode)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("child"), mode, QStringLiteral("work-")});
    }
    // Started with `mode`, once it has its folder.
    bool startHolding(QProcess &p, const QString &mode)
    {
        start(p, mode);
        QDeadlineTimer deadline(kDeadlineMs);
        while (!p.canReadLine() && p.state() != QProcess::NotRunning && !deadline.hasExpired())
            p.waitForReadyRead(100);
        return p.canReadLine() && p.readLine().startsWith("folder ");
    }
    static bool endsWell(QProcess &p)
    {
        p.closeWriteChannel();
        return p.waitForFinished(kDeadlineMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QTemporaryDir m_tmp;
};

void TestWorkRoot::lastProgramRemovesAnEmptyRoot_data()
{
    QTest::addColumn<bool>("another");   // another program holds the root meanwhile
    QTest::addColumn<bool>("killed");    // a program was killed before, its folder left behind
    QTest::addColumn<bool>("other");     // something else lies in the root (a lock file)

    QTest::newRow("alone") << false << false << false;
    QTest::newRow("another program running") << true << false << false;
    QTest::newRow("after a killed program") << false << true << false;
    QTest::newRow("a file in it") << false << false << true;
}

void TestWorkRoot::lastProgramRemovesAnEmptyRoot()
{
    QFETCH(bool, another);
    QFETCH(bool, killed);
    QFETCH(bool, other);
    QVERIFY(m_tmp.isValid());
    QDir(root()).removeRecursively();

    if (killed) {
        QProcess victim;
        QVERIFY(startHolding(victim, QStringLiteral("hold")));
        victim.kill();
        QVERIFY(victim.waitForFinished(kDeadlineMs));
        QVERIFY(QFileInfo(root()).isDir());
    }
    if (other) {
        QVERIFY(QDir().mkpath(root()));
        QFile lock(root() + QStringLiteral("/VX_Scan.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
    }
    QProcess holder;
    if (another)
        QVERIFY(startHolding(holder, QStringLiteral("hold")));

    QProcess program;
    QVERIFY(startHolding(program, QStringLiteral("sweep")));
    QVERIFY(endsWell(program));
    if (another) {
        // The other program still works in it.
        QVERIFY(QFileInfo(root()).isDir());
        QVERIFY(endsWell(holder));
    }
    if (other) {
        QCOMPARE(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("VX_Scan.lock")});
        QVERIFY(QDir(root()).removeRecursively());
    } else {
        QVERIFY2(!QFileInfo::exists(root()), qPrintable(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ')));
    }
}

// Rounds of programs started side by side, each ending as soon as it has its folder and wrote in
// it: one ends while another starts, again and again. Every one has its folder; none is left.
void TestWorkRoot::programsStartingWhileOthersEnd()
{
    QVERIFY(m_tmp.isValid());
    QDir(root()).removeRecursively();
    constexpr int kRounds = 12;
    constexpr int kSideBySide = 8;
    for (int round = 0; round < kRounds; ++round) {
        QProcess programs[kSideBySide];
        for (QProcess &p : programs)
            start(p, QStringLiteral("once"));
        for (QProcess &p : programs) {
            QVERIFY(p.waitForFinished(kDeadlineMs));
            QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardOutput().constData());
        }
    }
    QVERIFY(!QFileInfo::exists(root()));
}

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "child") == 0)
        return child(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    TestWorkRoot test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_workroot.moc"
