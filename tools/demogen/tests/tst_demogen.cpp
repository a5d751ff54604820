/*
 * Runs the demo generator as a separate process and checks its exit codes, messages and output
 * files. survey() has a Python script read the radargram back as JSON and compares that with the
 * requested survey, then checks the text track written beside it. The remaining tests cover
 * repeatability by seed, rejected arguments and an output path that can't be created. They share
 * run() and one temporary folder, in which they use different file names.
 */
#include "gprrecords.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <cstring>

class TestDemogen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void survey_data();
    void survey();
    void sameSeedSameSurvey();
    void badArguments_data();
    void badArguments();
    void unwritableOutput();

private:
    // Returns the generator's exit code, or -1 when it did not start, crashed or took over 60
    // seconds, so -1 never matches the codes the tests expect. `err` is left untouched on a
    // timeout or failed start.
    static int run(const QStringList &args, QByteArray *err = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral(VX_DEMOGEN), args);
        if (!p.waitForFinished(60000))
            return -1;
        if (err)
            *err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QTemporaryDir dir;
};

// A failure here makes Qt Test skip the test functions, so they don't pass under a locale that
// could not reveal the problem.
void TestDemogen::initTestCase()
{
    // The generator inherits this locale: the track's numbers must not follow it.
    QVERIFY2(std::strcmp(std::localeconv()->decimal_point, ",") == 0,
             "run under a comma-decimal locale, e.g. LC_ALL=de_DE.UTF-8");
}

void TestDemogen::survey_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("samples");
    // The row's channel count also goes into the output file name, so the rows need different
    // counts to keep their files apart.
    QTest::newRow("two channels") << 2 << 1200 << 256;
    QTest::newRow("one channel") << 1 << 300 << 100;
}

void TestDemogen::survey()
{
    QFETCH(int, channels);
    QFETCH(int, traces);
    QFETCH(int, samples);
    const QString out = dir.filePath(QStringLiteral("demo%1.gpr2").arg(channels));
    QByteArray err;
    QCOMPARE(run({"--out", out, "--channels", QString::number(channels), "--traces", QString::number(traces),
                  "--samples", QString::number(samples), "--seed", "7"},
                 &err),
             0);

    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VX_GPR2_CHECK), out});
    QVERIFY(py.waitForFinished(30000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    const QJsonObject s = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    // The file holds one record per channel and trace: 2 * 1200 = 2400 for the first row, 300 for
    // the second.
    QCOMPARE(s[u"traces"].toInt(), channels * traces);
    QCOMPARE(s[u"samples"].toInt(), samples);
    QCOMPARE(s[u"flags"].toInt(), channels == 2 ? 0x400 : 0);
    QCOMPARE(s[u"mode"].toInt(), 2);
    QCOMPARE(s[u"tall"].toInt(), 100);
    QCOMPARE(s[u"base"].toInt(), 241);  // ANT-03
    QCOMPARE(s[u"antenna"].toString(), QByteArray("ANT-03").toHex());
    const QJsonArray ch = s[u"channels"].toArray();
    // Records of the two channels alternate, 1, 2, 1, 2, starting with channel 1.
    for (int r = 0; r < ch.size(); ++r)
        QCOMPARE(ch[r].toInt(), channels == 2 ? r % 2 + 1 : 1);

    // Channel-parameter labels first, then the text labels that traces point at.
    const QJsonArray labels = s[u"labelRecords"].toArray();
    QVERIFY(labels.size() >= channels + 1);
    // The colour field of these labels packs the time range in ns above the low byte and the
    // antenna type into it: 100 and 3 give 25603. The values match SurveyModel::demoChannel() and
    // demoAntennaType().
    QCOMPARE(labels[0][u"colour"].toInt(), (100 << 8) | 3);
    if (channels == 2)
        QCOMPARE(labels[1][u"colour"].toInt(), (300 << 8) | 2);
    // An id of 0 means that the trace has no label. The set drops repeats, so the size check and
    // the loop below compare distinct ids with the text labels in both directions.
    QSet<int> referenced;
    for (const auto &v : s[u"labelIds"].toArray())
        if (v.toInt())
            referenced.insert(v.toInt());
    QCOMPARE(referenced.size(), labels.size() - channels);
    for (int k = channels; k < labels.size(); ++k)
        QVERIFY(referenced.contains(labels[k][u"id"].toInt()));

    const QJsonArray photos = s[u"photos"].toArray();
    QCOMPARE(photos.size(), 1);
    QVERIFY(photos[0][u"jpeg"].toBool());
    // Every record of the photo's trace names it, whichever channel a reader keeps.
    const QJsonArray photoIds = s[u"photoIds"].toArray();
    int photoRefs = 0;
    // Dividing the record index by the channel count gives the trace index. With two channels the
    // photo belongs to trace 1200 * 3 / 5 = 720, which is records 1440 and 1441.
    for (qsizetype r = 0; r < photoIds.size(); ++r) {
        if (photoIds[r].toInt() == 1) {
            ++photoRefs;
            QCOMPARE(int(r / channels), traces * 3 / 5);
        }
    }
    QCOMPARE(photoRefs, channels);

    // The ground is there: traces are not flat and not identical.
    const QJsonArray sums = s[u"sums"].toArray();
    // Index channels * 10 is trace 10 of the same channel as record 0, so a mere difference
    // between channels can't satisfy this.
    QVERIFY(sums[0].toDouble() != sums[channels * 10].toDouble());

    // The track: one line per position change of a 10 Hz receiver, six tab-separated fields.
    QFile gps(dir.filePath(QStringLiteral("demo%1.gps").arg(channels)));
    QVERIFY(gps.open(QIODevice::ReadOnly));
    const QByteArray text = gps.readAll();
    QVERIFY(text.endsWith("\r\n"));
    QList<QByteArray> lines = text.split('\n');
    // Splitting after the final newline leaves one empty piece, which must go before the lines are
    // counted. The '\r' stays on each line and is matched by the expression below.
    QVERIFY(lines.takeLast().isEmpty());
    // Ten traces share one position, rounded up: 1200 traces give 120 lines and 300 give 30.
    QCOMPARE(lines.size(), (traces + 9) / 10);
    static const QRegularExpression re(QStringLiteral(
        R"(^\d{4}:\d\d:\d\d\t\d\d:\d\d:\d\d\.\d{3}\t-?\d\.\d{8}e[+-]\d\d\tN\t-?\d\.\d{8}e[+-]\d\d\tE\r$)"));
    for (const QByteArray &l : lines)
        QVERIFY2(re.match(QString::fromLatin1(l)).hasMatch(), l.constData());
    const QList<QByteArray> first = lines.first().split('\t');
    // Fields 2 and 4 are latitude and longitude. The track must start where the radargram's own
    // position lies, within 1e-4.
    QVERIFY(qAbs(first[2].toDouble() - s[u"lat"].toDouble()) < 1e-4);
    QVERIFY(qAbs(first[4].toDouble() - s[u"lon"].toDouble()) < 1e-4);
}

void TestDemogen::sameSeedSameSurvey()
{
    const QString a = dir.filePath(QStringLiteral("a.gpr2"));
    const QString b = dir.filePath(QStringLiteral("b.gpr2"));
    const QString c = dir.filePath(QStringLiteral("c.gpr2"));
    const QStringList common = {"--channels", "2", "--traces", "200", "--samples", "64"};
    QCOMPARE(run(QStringList{"--out", a, "--seed", "3"} + common), 0);
    QCOMPARE(run(QStringList{"--out", b, "--seed", "3"} + common), 0);
    QCOMPARE(run(QStringList{"--out", c, "--seed", "4"} + common), 0);
    auto bytes = [](const QString &path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        QByteArray d = f.readAll();
        // Bytes 80 to 95 differ between two runs of the same seed, so they are blanked before
        // comparing.
        if (d.size() > 96)
            d.replace(80, 16, QByteArray(16, '\0'));  // creation and end times
        return d;
    };
    QCOMPARE(bytes(a), bytes(b));
    // Without this, a generator that ignored its seed would pass.
    QVERIFY(bytes(a) != bytes(c));
}

void TestDemogen::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no output") << QStringList{"--traces", "10"};
    QTest::newRow("three channels") << QStringList{"--out", "x.gpr2", "--channels", "3"};
    QTest::newRow("no traces") << QStringList{"--out", "x.gpr2", "--traces", "0"};
    QTest::newRow("text samples") << QStringList{"--out", "x.gpr2", "--samples", "many"};
}

void TestDemogen::badArguments()
{
    QFETCH(QStringList, args);
    QByteArray err;
    // Exit code 2 stands for bad arguments and comes with the usage text; a failed write gives 1,
    // as unwritableOutput() checks.
    QCOMPARE(run(args, &err), 2);
    QVERIFY(err.contains("--out FILE"));
    // The name is relative, so this looks in the working directory, which the generator inherits.
    // An x.gpr2 already lying there fails the test.
    QVERIFY(!QFile::exists(QStringLiteral("x.gpr2")));
}

void TestDemogen::unwritableOutput()
{
    QByteArray err;
    // The folder "missing" is never created, so the arguments are valid and only opening the file
    // can fail.
    QCOMPARE(run({"--out", dir.filePath(QStringLiteral("missing/demo.gpr2")), "--traces", "10"}, &err), 1);
    QVERIFY2(err.contains("cannot create the file"), err.constData());
}

// Creates a QCoreApplication, which on Unix takes the C locale from the environment;
// initTestCase() relies on that.
QTEST_GUILESS_MAIN(TestDemogen)
#include "tst_demogen.moc"
