// The attribute computations against an independent NumPy reference (attributes_reference.py
// beside this file reads the radargram the test writes and computes the same windows).
#include "quantyxapplication.h"
#include "quantyxsettings.h"
#include "quantyxtestfiles.h"
#include "testhelpers.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

QList<QList<double>> numbers(const QList<QByteArray> &lines)
{
    QList<QList<double>> rows;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QList<double> row;
        for (const QByteArray &f : lines.at(i).split('\t')) {
            bool ok = false;
            row.append(f.toDouble(&ok));
            if (!ok)
                row.last() = std::nan("");
        }
        rows.append(row);
    }
    return rows;
}

// Equal within the tolerance, or both not a number (a dead window's 0 / 0).
bool close(double got, double want, double tolerance)
{
    // Every comparison with NaN is false, so without this branch two matching NaNs would count as
    // a difference.
    if (std::isnan(want) || std::isnan(got))
        return std::isnan(want) && std::isnan(got);
    return std::abs(got - want) <= tolerance;
}

} // namespace

// Each data row is checked at three stages that share one loaded radargram and one set of
// settings: the text file of the pick line, the plotted series, then the whole sections with their
// ranges.
class TestQuantyxReference : public QObject
{
    Q_OBJECT
private slots:
    void matchesNumPy_data();
    void matchesNumPy();
};

void TestQuantyxReference::matchesNumPy_data()
{
    QTest::addColumn<int>("deltaT");
    QTest::addColumn<int>("intMode");
    QTest::addColumn<int>("avWinSize");
    // Comma-separated trace:sample pairs, handed unchanged to the script and parsed here into a
    // PickLine: "1:40,8:90" puts sample 40 at trace 1 and sample 90 at trace 8.
    QTest::addColumn<QString>("picks");
    QTest::addColumn<bool>("deadTraces");

    // 12 traces of 128 samples over 64 ns: "DeltaT" 5 is L 10, n 16; 13 is L 26, n 32; 0 is
    // L 0, a one-sample window with an empty spectrum.
    QTest::newRow("above, unsmoothed") << 5 << 0 << 1 << "1:40,8:90" << false;
    // A sample is 64 / 128 = 0.5 ns, so 13 ns make the 26 samples of L.
    QTest::newRow("below, AvWinSize 4") << 13 << 1 << 4 << "0:100,5:20,11:64" << false;
    // Samples 3 and 125 lie closer to the ends 0 and 127 than half of L 10, so a symmetric window
    // meets both edges.
    QTest::newRow("symmetric, AvWinSize 3") << 5 << 2 << 3 << "2:3,9:125" << false;
    QTest::newRow("one-sample window, AvWinSize 12") << 0 << 1 << 12 << "0:0,11:127" << false;
    QTest::newRow("one-sample window, AvWinSize 3") << 0 << 0 << 3 << "0:60,11:20" << false;
    // Traces 4 and 5 all zeros, and a window below a line on the last sample.
    QTest::newRow("dead traces, above, AvWinSize 3") << 5 << 0 << 3 << "0:40,11:90" << true;
    QTest::newRow("dead traces, line on the last sample") << 5 << 1 << 4 << "0:127,11:127" << true;
}

void TestQuantyxReference::matchesNumPy()
{
    QFETCH(int, deltaT);
    QFETCH(int, intMode);
    QFETCH(int, avWinSize);
    QFETCH(QString, picks);
    QFETCH(bool, deadTraces);

    QTemporaryDir dir;
    TestRadargram r = TestRadargram::make(12, 128, [deadTraces](int t, int s) {
        if (deadTraces && (t == 4 || t == 5))
            return 0.0f;
        // The values depend on t and s alone, so every run gets the same radargram. The divisor t
        // + 1 keeps trace 0 from dividing by zero, and the last term adds a jagged part between
        // -105 and 105.
        return float(1000 * std::sin(0.37 * s + 0.5 * t) + 300 * std::cos(0.11 * s * s / (t + 1))
                     + ((s * 7919 + t * 104729) % 211) - 105);
    });
    r.timeRange = 64;
    r.step = 15;
    const QString radargram = dir.filePath(QStringLiteral("ref.gpr2"));
    QVERIFY(r.write(radargram));

    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(VX_TEST_SOURCE_DIR "/attributes_reference.py"), radargram, QString::number(deltaT),
              QString::number(intMode), QString::number(avWinSize), picks, dir.path()});
    // False also when Python could not be started, so the exit code below is that of a finished
    // run.
    QVERIFY(py.waitForFinished(120000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());

    CApplication *app = CApplication::instance();
    QVERIFY(app->loadRadargram(radargram));
    app->settings()->setDeltaT(deltaT);
    app->settings()->setIntMode(intMode);
    app->settings()->setAvWinSize(avWinSize);

    PickLine line;
    for (const QString &p : picks.split(QLatin1Char(',')))
        line.insert(p.section(QLatin1Char(':'), 0, 0).toInt(), p.section(QLatin1Char(':'), 1, 1).toInt());
    const QString result = dir.filePath(QStringLiteral("result.txt"));
    app->writeResults(result, line);

    // The final newline is cut off first: split would otherwise give an empty last line, which
    // numbers() would turn into a row of one NaN.
    const QList<QByteArray> ours = readTestFile(result).chopped(1).split('\n');
    const QList<QByteArray> theirs = readTestFile(dir.filePath(QStringLiteral("lines.txt"))).chopped(1).split('\n');
    // The headers are compared as text, since numbers() drops them.
    QCOMPARE(ours.at(0), theirs.at(0));
    QCOMPARE(ours.size(), theirs.size());
    const QList<QList<double>> a = numbers(ours);
    const QList<QList<double>> b = numbers(theirs);
    const qsizetype columns = b.at(0).size();
    for (qsizetype c = 0; c < columns; ++c) {
        // The largest magnitude in the reference column, NaNs left out. With a scale of 1000, a
        // reference value of 0 allows a difference of 1e-6, and one of 200 allows 0.001001.
        double scale = 0;
        for (const QList<double> &row : b)
            if (!std::isnan(row.at(c)))
                scale = qMax(scale, std::abs(row.at(c)));
        for (qsizetype i = 0; i < b.size(); ++i) {
            QCOMPARE(a.at(i).size(), columns);
            // Six significant digits, and noise lines far below the column's largest value.
            const double want = b.at(i).at(c);
            const double got = a.at(i).at(c);
            QVERIFY2(close(got, want, 5e-6 * std::abs(want) + 1e-9 * scale),
                     qPrintable(QStringLiteral("line %1 column %2: %3, NumPy %4").arg(i + 1).arg(c).arg(got).arg(want)));
        }
    }

    // The plotted series of Sn, Fsv and Sn/Fsv hold the values of the file's columns.
    const int spectrumLines = int(b.at(0).size()) - 10;
    const int seriesColumn[] = {3, 4, 8};
    // Four columns stand before the spectrum lines and six after them. With 8 spectrum lines a row
    // has 18 fields and these are columns 12, 13 and 17; with an empty spectrum they are 4, 5 and
    // 9.
    const int fileColumn[] = {4 + spectrumLines, 5 + spectrumLines, 9 + spectrumLines};
    for (int j = 0; j < 3; ++j) {
        // These doubles have not been through the six-digit text of result.txt, so the tolerance
        // is far tighter, and a reference value of 0 must be met exactly.
        const QList<double> &values = app->plotSeries().at(seriesColumn[j]).values;
        QCOMPARE(values.size(), b.size());
        for (qsizetype i = 0; i < b.size(); ++i)
            QVERIFY2(close(values.at(i), b.at(i).at(fileColumn[j]), 1e-9 * std::abs(b.at(i).at(fileColumn[j]))),
                     qPrintable(QStringLiteral("series %1 value %2: %3, NumPy %4")
                                    .arg(seriesColumn[j]).arg(i).arg(values.at(i)).arg(b.at(i).at(fileColumn[j]))));
    }

    app->computeSection();
    QVERIFY(app->resultsReady);
    const QByteArray sections = readTestFile(dir.filePath(QStringLiteral("sections.f8")));
    const qsizetype n = 12 * 128;
    // Nine blocks of 1536 doubles, 110592 bytes. The reads below go through a raw pointer without
    // a bounds check, so the size has to be settled first.
    QCOMPARE(sections.size(), 9 * n * 8);
    for (int k = 0; k < CApplication::kAttributeCount; ++k) {
        double scale = 0;
        // Starting values beyond the data: the first number replaces both, and lo stays above hi
        // only when the section is all NaN.
        double lo = 1e300;
        double hi = -1e300;
        for (qsizetype i = 0; i < n; ++i) {
            const double v = qFromLittleEndian<double>(sections.constData() + 8 * (k * n + i));
            if (std::isnan(v))
                continue;
            scale = qMax(scale, std::abs(v));
            lo = qMin(lo, v);
            hi = qMax(hi, v);
        }
        // The range of a section with no number in it is 0 .. 0.
        if (lo > hi)
            lo = hi = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const double want = qFromLittleEndian<double>(sections.constData() + 8 * (k * n + i));
            const double got = app->sections[size_t(k)][size_t(i)];
            QVERIFY2(close(got, want, 1e-9 * scale),
                     qPrintable(QStringLiteral("section %1 value %2: %3, NumPy %4").arg(k).arg(i).arg(got).arg(want)));
        }
        // For a section without numbers scale is 0, so the program's minimum and maximum must both
        // be exactly 0.
        QVERIFY(std::abs(app->sectionMin[size_t(k)] - lo) <= 1e-9 * scale);
        QVERIFY(std::abs(app->sectionMax[size_t(k)] - hi) <= 1e-9 * scale);
    }
}

int main(int argc, char **argv)
{
    QTemporaryDir folder;
    // The application sees only the program name; the test options in argv go to qExec.
    int appArgc = 1;
    CApplication a(appArgc, argv, folder.path());
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    TestQuantyxReference t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_quantyxreference.moc"
