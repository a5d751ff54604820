// Quantyx on a real X server (Xvfb), started as a user starts it with a survey made by the demo
// generator on its command line and a level palette "Dp.cs" beside it. The screen is
// photographed and read by its pixels: the radargram through the palette in the upper half,
// the red time-scale labels, the distance-scale ticks and the black lower half of the curve
// mode. VX_SCREENSHOT_DIR, when set, keeps a copy of the picture there.
#include "quantyxapplication.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTraces = 500;
constexpr int kSamples = 256;
constexpr int kKeys = 16;

// Key i of the palette: colours no widget style draws.
QRgb key(int i)
{
    return qRgb(10 * i, 255 - i, 3 * i);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool isRed(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}

// The palette-coloured pixels of the screen: the bounding box of the radargram as drawn.
QRect paletteBox(const QImage &shot, const QSet<QRgb> &keys)
{
    QRect box;
    for (int y = 0; y < shot.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            if (keys.contains(line[x] | 0xff000000u))
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

} // namespace

class TestQuantyxScreen : public QObject
{
    Q_OBJECT

private slots:
    void startupFileOnTheScreen();
};

void TestQuantyxScreen::startupFileOnTheScreen()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTemporaryDir root;
    const QString program = root.filePath(QStringLiteral("Quantyx"));
    QVERIFY(QFile::copy(QStringLiteral(QUANTYX_PROGRAM), program));
    QByteArray palette;
    for (int i = 0; i < kKeys; ++i) {
        char le[4];
        qToLittleEndian<quint32>(key(i) & 0xffffffu, le);
        palette.append(le, 4);
    }
    QVERIFY(writeFile(root.filePath(QStringLiteral("Dp.cs")), palette));
    // Contrast 100 makes the factors 101 times the plain ones: every sample beyond a hundredth
    // of the extremes takes level 255 (positive) or 0 (negative), i.e. the last key or key 0;
    // the gain of "KU" 1 changes a sample by a tenth at most. No fit to the window: one trace a pixel.
    QVERIFY(writeFile(root.filePath(QStringLiteral("Quantyx.cfg")),
                      "DebugLog=No\r\nKU=1\r\nBrightness=50\r\nContrast=100\r\nAutoScale=No\r\nProcMode=0\r\n"
                      "PlotMode=0\r\n"));

    const QString fixture = root.filePath(QStringLiteral("fixture.gpr2"));
    QProcess demogen;
    demogen.start(QStringLiteral(VX_DEMOGEN),
                  {QStringLiteral("--out"), fixture, QStringLiteral("--channels"), QStringLiteral("1"),
                   QStringLiteral("--traces"), QString::number(kTraces), QStringLiteral("--samples"),
                   QString::number(kSamples), QStringLiteral("--seed"), QStringLiteral("3")});
    QVERIFY(demogen.waitForFinished(60000));
    QCOMPARE(demogen.exitCode(), 0);

    // The samples as the program reads them, for their signs and the distance ticks.
    CApplication *a = CApplication::instance();
    QVERIFY(a->loadRadargram(fixture));
    QCOMPARE(a->traceCount, kTraces);
    QCOMPARE(a->samples, kSamples);
    const std::vector<float> raw(a->rawSamples.begin(), a->rawSamples.end());
    const float top = *std::max_element(raw.begin(), raw.end());
    const float bottom = *std::min_element(raw.begin(), raw.end());
    QVERIFY(top > 0 && bottom < 0);
    QCOMPARE(a->tracesPerTick, 100);
    // A point whose 3 x 3 neighbourhood is all clearly positive, and one all clearly negative:
    // their pixels do not depend on where a screen column or row falls among the samples
    // (a column spans 1.08 traces, a row less than one sample).
    auto uniform = [&](int t, int s, int sign) {
        for (int dt = -1; dt <= 1; ++dt)
            for (int ds = -1; ds <= 1; ++ds) {
                const float v = raw[size_t(t + dt) * kSamples + size_t(s + ds)];
                if (sign > 0 ? !(v > 0.03f * top) : !(v < 0.03f * bottom))
                    return false;
            }
        return true;
    };
    QPoint positive(-1, -1);
    QPoint negative(-1, -1);
    for (int t = 10; t < kTraces - 10; ++t)
        for (int s = 10; s < kSamples - 10; ++s) {
            if (positive.x() < 0 && uniform(t, s, 1))
                positive = QPoint(t, s);
            if (negative.x() < 0 && uniform(t, s, -1))
                negative = QPoint(t, s);
        }
    QVERIFY(positive.x() >= 0 && negative.x() >= 0);

    QProcess quantyx;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    quantyx.setProcessEnvironment(env);
    quantyx.setWorkingDirectory(root.path());
    quantyx.start(program, {fixture});
    QVERIFY(quantyx.waitForStarted(10000));

    QSet<QRgb> keys;
    for (int i = 0; i < kKeys; ++i)
        keys.insert(key(i));
    QScreen *screen = QGuiApplication::primaryScreen();
    QImage shot;
    QRect box;
    // The file opens 200 ms after the window; a loaded machine may take longer to draw it.
    for (int i = 0; i < 240 && quantyx.state() == QProcess::Running; ++i) {
        QTest::qWait(250);
        shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        const QRect now = paletteBox(shot, keys);
        if (now.width() == kTraces - 36 && now == box)
            break;
        box = now;
    }
    if (!qEnvironmentVariableIsEmpty("VX_SCREENSHOT_DIR"))
        shot.save(QDir(qEnvironmentVariable("VX_SCREENSHOT_DIR")).filePath(QStringLiteral("quantyx.png")));
    quantyx.terminate();
    if (!quantyx.waitForFinished(10000)) {
        quantyx.kill();
        quantyx.waitForFinished(5000);
    }

    // The upper area: traces 0..499 in the 465 columns right of the 35-pixel margin at scale
    // 100 %, half - 20 rows of it. The outlines of the black margin and of the band below cover
    // its first column and its last row.
    QVERIFY2(box.width() == kTraces - 36,
             qPrintable(QStringLiteral("palette box %1 x %2").arg(box.width()).arg(box.height())));
    const QPoint origin(box.left() - 36, box.top());
    const int half = box.height() + 21;
    const double kx = double(kTraces - 35) / kTraces;
    const double ky = double(half - 20) / kSamples;
    auto pixelOf = [&](QPoint data) {
        return shot.pixel(origin.x() + 35 + int((data.x() + 0.5) * kx), origin.y() + int((data.y() + 0.5) * ky));
    };
    // 16 keys: step 255 / 16 = 15; level 255 takes entry 17, the last key repeated.
    QCOMPARE(pixelOf(positive), key(kKeys - 1));
    QCOMPARE(pixelOf(negative), key(0));

    // Red time-scale labels in the margin beside the radargram.
    int red = 0;
    for (int y = origin.y(); y < origin.y() + half - 21; ++y)
        for (int x = origin.x(); x < origin.x() + 29; ++x)
            red += isRed(shot.pixel(x, y));
    QVERIFY2(red > 20, "no time-scale labels");

    // Distance ticks under the radargram: 100 traces a tick are 100 pixels; the tick at 0 km
    // too, as the labels are narrow. Row half - 18 holds nothing else.
    QList<int> ticks;
    for (int x = origin.x() + 35; x < origin.x() + kTraces; ++x)
        if (isRed(shot.pixel(x, origin.y() + half - 18)))
            ticks << x - origin.x();
    QCOMPARE(ticks, (QList<int>{35, 135, 235, 335, 435}));
    // ... with their labels below.
    int labels = 0;
    for (int y = origin.y() + half - 16; y < origin.y() + half - 2; ++y)
        for (int x = origin.x() + 130; x < origin.x() + 140; ++x)
            labels += isRed(shot.pixel(x, y));
    QVERIFY2(labels > 3, "no label at the 1 km tick");

    // The lower area in the curve mode: black, crossed only by the dark grey grid lines of the
    // five ticks, over all of its rows but the last (the band's outline).
    int black = 0;
    int other = 0;
    for (int y = origin.y() + half; y < origin.y() + 2 * half - 21; ++y)
        for (int x = origin.x() + 35; x < origin.x() + kTraces; ++x) {
            const QRgb c = shot.pixel(x, y) & 0xffffff;
            if (c == 0)
                ++black;
            else if (c != (qRgb(64, 64, 64) & 0xffffff))
                ++other;
        }
    QCOMPARE(other, 0);
    QCOMPARE(black, (half - 21) * (kTraces - 35 - 5));
}

int main(int argc, char **argv)
{
    // A real X server: the one xvfb-run started; the program under test inherits it.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir folder;
    int appArgc = 1;
    CApplication app(appArgc, argv, folder.path());
    TestQuantyxScreen tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_quantyxscreen.moc"
