// The crash-state explorer (scripts/crashstates) shown states that are wrong by construction, and
// a reader that never reads: each must come out FALSE, for the reason planted, beside the same
// kill point left as it is, which comes out TRUE. The explorer runs once, on the viewer's in-place
// save of a label with its companions, killed at the save's first call, read by the viewer and
// FileMover in place:
// - a reader replaced by a program that ends at once (it says nothing: silence is no verdict);
// - a byte of a companion, or of the radargram, changed after the kill (a file that is neither
//   as before the save nor as after it, which no reader is asked about);
// - a kill point that is never reached (the save then runs to its end, which is no crash state).
#include <QProcess>
#include <QtTest>

namespace {

// A run of the explorer on a machine three times oversubscribed: a listing, two saves and a
// dozen kills, each with its readers.
constexpr int kExplorerMs = 19 * 60 * 1000;

} // namespace

class TestCrashStatesPlanted : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void plantedStateIsFalse_data();
    void plantedStateIsFalse();

private:
    QString m_output;
    int m_exitCode = -1;
};

void TestCrashStatesPlanted::initTestCase()
{
    QProcess explorer;
    explorer.setProcessChannelMode(QProcess::MergedChannels);
    explorer.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(VX_SOURCE_DIR "/scripts/crashstates"), QStringLiteral("--build"),
                    QStringLiteral(VX_BUILD_DIR), QStringLiteral("--writers"), QStringLiteral("viewer-patch"),
                    QStringLiteral("--readers"), QStringLiteral("viewer,filemover"), QStringLiteral("--carriers"),
                    QStringLiteral("place"), QStringLiteral("--points"), QStringLiteral("1"), QStringLiteral("--jobs"),
                    QStringLiteral("3"), QStringLiteral("--plant"),
                    QStringLiteral("none,stub:viewer,stub:filemover,flip:x.ldt,flip:x.gpr2,unreached")});
    QVERIFY2(explorer.waitForFinished(kExplorerMs), "the explorer did not end");
    m_output = QString::fromUtf8(explorer.readAll());
    m_exitCode = explorer.exitStatus() == QProcess::NormalExit ? explorer.exitCode() : -1;
    // It ran every row (an explorer that cannot drive a program says ERROR and 2), and found
    // false verdicts: the planted ones.
    QVERIFY2(!m_output.contains(QLatin1String("  ERROR ")), qPrintable(m_output));
    QVERIFY2(m_exitCode == 1, qPrintable(m_output));
}

void TestCrashStatesPlanted::plantedStateIsFalse_data()
{
    QTest::addColumn<QString>("plant");
    QTest::addColumn<QString>("reason"); // what the list of false verdicts says of the row; empty: it is true
    QTest::newRow("nothing planted") << QString() << QString();
    QTest::newRow("the viewer ends at once") << QStringLiteral("stub:viewer") << QStringLiteral("| place | viewer: did not run");
    QTest::newRow("FileMover ends at once") << QStringLiteral("stub:filemover")
                                            << QStringLiteral("| place | filemover: did not run");
    QTest::newRow("a companion changed after the kill") << QStringLiteral("flip:x.ldt") << QStringLiteral("x.ldt neither");
    QTest::newRow("the radargram changed after the kill") << QStringLiteral("flip:x.gpr2")
                                                          << QStringLiteral("x.gpr2 neither");
    QTest::newRow("the kill point never reached") << QStringLiteral("unreached")
                                                  << QStringLiteral("the kill point was not reached");
}

void TestCrashStatesPlanted::plantedStateIsFalse()
{
    QFETCH(QString, plant);
    QFETCH(QString, reason);
    // The row of the first kill point with this plant: "viewer-patch  01 KEY #N ... [planted: P]  place ...".
    const QString tag = plant.isEmpty() ? QString() : QStringLiteral("[planted: %1]").arg(plant);
    QStringList rows;
    QStringList falses;
    for (const QString &line : m_output.split(QLatin1Char('\n'))) {
        const bool planted = line.contains(QLatin1String("[planted: "));
        if (!(plant.isEmpty() ? !planted : line.contains(tag)))
            continue;
        if (line.startsWith(QLatin1String("viewer-patch ")) && line.contains(QLatin1String(" 01 ")))
            rows << line.trimmed();
        else if (line.startsWith(QLatin1String("  FALSE viewer-patch | 01 ")))
            falses << line.trimmed();
    }
    QVERIFY2(rows.size() == 1, qPrintable(m_output));
    if (reason.isEmpty()) {
        QVERIFY2(rows.first().endsWith(QLatin1String(" TRUE")), qPrintable(rows.first() + QLatin1Char('\n') + falses.join(QLatin1Char('\n'))));
        QVERIFY2(falses.isEmpty(), qPrintable(falses.join(QLatin1Char('\n'))));
        return;
    }
    QVERIFY2(rows.first().endsWith(QLatin1String(" FALSE")), qPrintable(rows.first()));
    QVERIFY2(falses.join(QLatin1Char('\n')).contains(reason), qPrintable(falses.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestCrashStatesPlanted)
#include "tst_crashstatesplanted.moc"
