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

} // namespace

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
    QTest::addColumn<QString>("picks");

    // 12 traces of 128 samples over 64 ns: "DeltaT" 5 is L 10, n 16; 13 is L 26, n 32.
    QTest::newRow("above, unsmoothed") << 5 << 0 << 1 << "1:40,8:90";
    QTest::newRow("below, AvWinSize 4") << 13 << 1 << 4 << "0:100,5:20,11:64";
    QTest::newRow("symmetric, AvWinSize 3") << 5 << 2 << 3 << "2:3,9:125";
    QTest::newRow("one-sample window, AvWinSize 12") << 0 << 1 << 12 << "0:0,11:127";
}

void TestQuantyxReference::matchesNumPy()
{
    QFETCH(int, deltaT);
    QFETCH(int, intMode);
    QFETCH(int, avWinSize);
    QFETCH(QString, picks);

    QTemporaryDir dir;
    TestRadargram r = TestRadargram::make(12, 128, [](int t, int s) {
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

    const QList<QByteArray> ours = readTestFile(result).chopped(1).split('\n');
    const QList<QByteArray> theirs = readTestFile(dir.filePath(QStringLiteral("lines.txt"))).chopped(1).split('\n');
    QCOMPARE(ours.at(0), theirs.at(0));
    QCOMPARE(ours.size(), theirs.size());
    const QList<QList<double>> a = numbers(ours);
    const QList<QList<double>> b = numbers(theirs);
    const qsizetype columns = b.at(0).size();
    for (qsizetype c = 0; c < columns; ++c) {
        double scale = 0;
        for (const QList<double> &row : b)
            scale = qMax(scale, std::abs(row.at(c)));
        for (qsizetype i = 0; i < b.size(); ++i) {
            QCOMPARE(a.at(i).size(), columns);
            // Six significant digits, and noise lines far below the column's largest value.
            const double want = b.at(i).at(c);
            const double got = a.at(i).at(c);
            QVERIFY2(std::abs(got - want) <= 5e-6 * std::abs(want) + 1e-9 * scale,
                     qPrintable(QStringLiteral("line %1 column %2: %3, NumPy %4").arg(i + 1).arg(c).arg(got).arg(want)));
        }
    }

    app->computeSection();
    QVERIFY(app->resultsReady);
    const QByteArray sections = readTestFile(dir.filePath(QStringLiteral("sections.f8")));
    const qsizetype n = 12 * 128;
    QCOMPARE(sections.size(), 9 * n * 8);
    for (int k = 0; k < CApplication::kAttributeCount; ++k) {
        double scale = 0;
        double lo = 1e300;
        double hi = -1e300;
        for (qsizetype i = 0; i < n; ++i) {
            const double v = qFromLittleEndian<double>(sections.constData() + 8 * (k * n + i));
            scale = qMax(scale, std::abs(v));
            lo = qMin(lo, v);
            hi = qMax(hi, v);
        }
        for (qsizetype i = 0; i < n; ++i) {
            const double want = qFromLittleEndian<double>(sections.constData() + 8 * (k * n + i));
            const double got = app->sections[size_t(k)][size_t(i)];
            QVERIFY2(std::abs(got - want) <= 1e-9 * scale,
                     qPrintable(QStringLiteral("section %1 value %2: %3, NumPy %4").arg(k).arg(i).arg(got).arg(want)));
        }
        QVERIFY(std::abs(app->sectionMin[size_t(k)] - lo) <= 1e-9 * scale);
        QVERIFY(std::abs(app->sectionMax[size_t(k)] - hi) <= 1e-9 * scale);
    }
}

int main(int argc, char **argv)
{
    QTemporaryDir folder;
    int appArgc = 1;
    CApplication a(appArgc, argv, folder.path());
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    TestQuantyxReference t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_quantyxreference.moc"
