// The crash-state explorer (scripts/crashstates) shown states that are wrong by construction, and
// readers that do what no reader may: each must come out FALSE, for the reason planted, beside the
// same point left as it is, which comes out TRUE. The explorer runs twice:
// - on the viewer's in-place save of a label with its companions, killed at the save's first
//   call, read by the viewer and FileMover in place (FileMover also moves the other radargram
//   beside the set into its folder, its voice note with it: a right state): a reader replaced by
//   a program that ends at once (it says nothing: silence is no verdict); a byte of a companion,
//   or of the radargram, changed after the kill (a file that is neither as before the save nor
//   as after it, which no reader is asked about); a kill point that is never reached (the save
//   then runs to its end, which is no crash state); a reader that removes what an earlier reader
//   set aside (a layer file, a journal), a user's voice note or road report under names of a
//   radargram that is not there, that writes into another radargram's track, or that sets the
//   set's layer file aside holding what no file held;
// - on VX_Scan's recording run to its end, read by the viewer and FileMover in place: the
//   recording's track removed, its layer file removed (a companion missing is missing, not a
//   file still to come), a byte in the middle of the recording changed (its samples are held
//   against what the simulated unit sent), its layer file without its last record (the viewer
//   says the file is damaged), the recording cut to half its records under a header that counts
//   them (its layer file holds more), a last line of another recording in its
//   track, a temporary file of the writer's own left beside it (looked for before any reader,
//   which would sweep it).
#include <QProcess>
#include <QtTest>

namespace {

// A run of the explorer on a machine three times oversubscribed: a listing, two saves and a
// dozen kills or recordings, each with its readers.
constexpr int kExplorerMs = 25 * 60 * 1000;

} // namespace

class TestCrashStatesPlanted : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void plantedStateIsFalse_data();
    void plantedStateIsFalse();

private:
    QMap<QString, QString> m_output; // writer -> what the explorer printed
};

void TestCrashStatesPlanted::initTestCase()
{
    const QList<QStringList> runs = {
        {QStringLiteral("viewer-patch"), QStringLiteral("1"),
         QStringLiteral("none,stub:viewer,stub:filemover,flip:x.ldt,flip:x.gpr2,unreached,reader-remove:x.set-aside.ldt,"
                        "reader-remove:x.gpr2.journal.set-aside,reader-remove:y_1.wav,reader-remove:y.xls,"
                        "reader-write:z.gps,aside-garbage:x.ldt")},
        {QStringLiteral("scan"), QStringLiteral("end"),
         QStringLiteral("none,remove:x_001.gps,remove:x_001.ldt,flip:x_001.gpr2,cut:x_001.ldt,halve:x_001.gpr2,"
                        "foreign-line:x_001.gps,tmp:x_001.gpr2")},
    };
    for (const QStringList &run : runs) {
        QProcess explorer;
        explorer.setProcessChannelMode(QProcess::MergedChannels);
        explorer.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(VX_SOURCE_DIR "/scripts/crashstates"), QStringLiteral("--build"),
                        QStringLiteral(VX_BUILD_DIR), QStringLiteral("--writers"), run[0], QStringLiteral("--readers"),
                        QStringLiteral("viewer,filemover"), QStringLiteral("--carriers"), QStringLiteral("place"),
                        QStringLiteral("--points"), run[1], QStringLiteral("--jobs"), QStringLiteral("3"),
                        QStringLiteral("--power"), QStringLiteral("0"), QStringLiteral("--plant"), run[2]});
        QVERIFY2(explorer.waitForFinished(kExplorerMs), "the explorer did not end");
        const QString output = QString::fromUtf8(explorer.readAll());
        const int exitCode = explorer.exitStatus() == QProcess::NormalExit ? explorer.exitCode() : -1;
        // It ran every row (an explorer that cannot drive a program says ERROR and 2), and found
        // false verdicts: the planted ones.
        QVERIFY2(!output.contains(QLatin1String("  ERROR ")), qPrintable(output));
        QVERIFY2(exitCode == 1, qPrintable(output));
        m_output.insert(run[0], output);
    }
}

void TestCrashStatesPlanted::plantedStateIsFalse_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("point"); // how the table names the point
    QTest::addColumn<QString>("plant");
    QTest::addColumn<QString>("reason"); // what the list of false verdicts says of the row; empty: it is true
    const QString patch = QStringLiteral("viewer-patch");
    const QString first = QStringLiteral("01 ");
    QTest::newRow("nothing planted") << patch << first << QString() << QString();
    QTest::newRow("the viewer ends at once") << patch << first << QStringLiteral("stub:viewer")
                                             << QStringLiteral("| place | viewer: did not run");
    QTest::newRow("FileMover ends at once") << patch << first << QStringLiteral("stub:filemover")
                                            << QStringLiteral("| place | filemover: did not run");
    QTest::newRow("a companion changed after the kill") << patch << first << QStringLiteral("flip:x.ldt")
                                                        << QStringLiteral("x.ldt neither");
    QTest::newRow("the radargram changed after the kill") << patch << first << QStringLiteral("flip:x.gpr2")
                                                          << QStringLiteral("x.gpr2 neither");
    QTest::newRow("the kill point never reached") << patch << first << QStringLiteral("unreached")
                                                  << QStringLiteral("the kill point was not reached");
    QTest::newRow("a reader removes what an earlier one set aside") << patch << first
                                                                    << QStringLiteral("reader-remove:x.set-aside.ldt")
                                                                    << QStringLiteral("x.set-aside.ldt removed");
    QTest::newRow("a reader removes a journal an earlier one set aside")
        << patch << first << QStringLiteral("reader-remove:x.gpr2.journal.set-aside")
        << QStringLiteral("x.gpr2.journal.set-aside removed");
    QTest::newRow("a reader removes a user's voice note") << patch << first << QStringLiteral("reader-remove:y_1.wav")
                                                          << QStringLiteral("y_1.wav none");
    QTest::newRow("a reader removes a user's road report") << patch << first << QStringLiteral("reader-remove:y.xls")
                                                           << QStringLiteral("y.xls none");
    QTest::newRow("a reader writes into another radargram's track") << patch << first << QStringLiteral("reader-write:z.gps")
                                                                    << QStringLiteral("z.gps neither");
    QTest::newRow("a reader sets a companion aside holding garbage")
        << patch << first << QStringLiteral("aside-garbage:x.ldt")
        << QStringLiteral("set aside what no file held before it: x.set-aside_2.ldt");
    const QString scan = QStringLiteral("scan");
    const QString end = QStringLiteral("end (the save finished)");
    QTest::newRow("a whole recording") << scan << end << QString() << QString();
    QTest::newRow("the recording's track removed") << scan << end << QStringLiteral("remove:x_001.gps")
                                                   << QStringLiteral("x_001.gps none");
    QTest::newRow("the recording's layer file removed") << scan << end << QStringLiteral("remove:x_001.ldt")
                                                        << QStringLiteral("x_001.ldt none");
    QTest::newRow("a byte in the middle of the recording changed") << scan << end << QStringLiteral("flip:x_001.gpr2")
                                                                   << QStringLiteral("x_001.gpr2 neither");
    QTest::newRow("the layer file without its last record") << scan << end << QStringLiteral("cut:x_001.ldt")
                                                            << QStringLiteral("x_001.ldt neither");
    // (Its track holds more too where a position came after the half's last trace.)
    QTest::newRow("the recording cut to half, its header fitting") << scan << end << QStringLiteral("halve:x_001.gpr2")
                                                                   << QStringLiteral("x_001.ldt neither");
    QTest::newRow("the track's last line another recording's") << scan << end << QStringLiteral("foreign-line:x_001.gps")
                                                                << QStringLiteral("x_001.gps neither");
    QTest::newRow("the writer's temporary left beside the recording") << scan << end << QStringLiteral("tmp:x_001.gpr2")
                                                                      << QStringLiteral("the save finished and left x_001/.x_001.gpr2.vxtmp-AbCd12");
}

void TestCrashStatesPlanted::plantedStateIsFalse()
{
    QFETCH(QString, writer);
    QFETCH(QString, point);
    QFETCH(QString, plant);
    QFETCH(QString, reason);
    const QString output = m_output.value(writer);
    // The row of the point with this plant: "WRITER  POINT ... [planted: P]  place ...".
    const QString tag = plant.isEmpty() ? QString() : QStringLiteral("[planted: %1]").arg(plant);
    QStringList rows;
    QStringList falses;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const bool planted = line.contains(QLatin1String("[planted: "));
        if (!(plant.isEmpty() ? !planted : line.contains(tag)))
            continue;
        // A timed writer's runs for the second reader may leave another state: the table notes it
        // on a line of its own, which is no row.
        if (line.startsWith(writer + QLatin1Char(' ')) && line.contains(QLatin1Char(' ') + point)
            && !line.contains(QLatin1String(" note: ")))
            rows << line.trimmed();
        else if (line.startsWith(QStringLiteral("  FALSE %1 | %2").arg(writer, point)))
            falses << line.trimmed();
    }
    QVERIFY2(rows.size() == 1, qPrintable(output));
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
