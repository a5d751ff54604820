// The live radargram on fixture datagrams made here (ramps and tagged traces), checked by the
// pixels of grabs of the widget. Two channels; palettes are the grey ramp (no palette file),
// so colour index i is grey (i, i, i).
#include "scantestapp.h"

#include "gainprofile.h"
#include "liverenderarea.h"
#include "settingsfile.h"
#include "statustable.h"

#include <QImage>
#include <QtEndian>

namespace {

qint64 g_now = 0;
qint64 testClock() { return g_now; }

// A datagram: 26 header bytes, the samples, then `trailer` bytes (the last 6 the locator
// magnitudes mag50, mag100, mag1000).
QByteArray datagram(const std::vector<qint16> &samples, int trailer = 6, quint16 mag50 = 0, quint16 mag100 = 0,
                    quint16 mag1000 = 0)
{
    QByteArray d(qsizetype(26 + 2 * samples.size() + trailer), '\0');
    for (size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(samples[i], d.data() + 26 + 2 * i);
    const qsizetype n = d.size();
    qToLittleEndian<quint16>(mag50, d.data() + n - 6);
    qToLittleEndian<quint16>(mag100, d.data() + n - 4);
    qToLittleEndian<quint16>(mag1000, d.data() + n - 2);
    return d;
}

// A tagged trace: rows 0 and 1 fix the extremes at +-32000, every other sample is the tag.
std::vector<qint16> tagged(int n, qint16 tag)
{
    std::vector<qint16> s(n, tag);
    s[0] = 32000;
    s[1] = -32000;
    return s;
}

// Grey index of a tag with extremes +-32000, brightness 50, contrast 0.
int tagIndex(int tag)
{
    return tag >= 0 ? int(tag * 128.0 / 32000 + 127) : int(127 - tag * 127.0 / -32000);
}

int grey(const QImage &image, int x, int y)
{
    const QRgb c = image.pixel(x, y);
    return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) ? qRed(c) : -1;
}

CApplication *app() { return scanApp(); }

void setViewMode(int mode)
{
    app()->statusTable().setValue(22, QString::number(mode));
}

} // namespace

class TestLiveView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void rampThroughPalette();
    void contrastHundredActsAsNinetyNine();
    void seamlessWrap();
    void viewModes_data();
    void viewModes();
    void combinedModeSplitsAtBound();
    void freezeOnReversal();
    void heightChangeRedrawsWidthChangeEmpties();
    void tiMarkers();
    void timeMarks();
    void distanceMarks_data();
    void distanceMarks();
    void flatTrace();
    void droppedDatagrams_data();
    void droppedDatagrams();
    void ringFollowsSampleCount();
    void gainFollowsSampleCount();

private:
    std::unique_ptr<RenderArea> view;
    void make(int w, int h)
    {
        view = std::make_unique<RenderArea>(nullptr, 2);
        view->resize(w, h);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->resetImages(true);
    }
    QImage grab() { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

void TestLiveView::init()
{
    SettingsFile *s = app()->settings();
    for (int c = 1; c <= 2; ++c) {
        s->setRadarBrightness(c, 50);
        s->setRadarContrast(c, 0);
    }
    s->setValue(QStringLiteral("WriteMode"), QStringLiteral("0"));
    s->setValue(QStringLiteral("SamplesNum"), QStringLiteral("511"));
    for (int m = 0; m < 2; ++m) {
        app()->gainProfile(m)->m_type = 0;
        app()->gainProfile(m)->m_slope = 0;  // factor 1 everywhere
        ++app()->gainProfile(m)->m_changeCount;
    }
    app()->statusTable().setValue(24, QStringLiteral("0"));
    app()->m_tiPresent.store(false);
    setViewMode(0);
    g_now = 0;
}

void TestLiveView::rampThroughPalette()
{
    // Mode 1: one strip of view index 0, 100 rows for 100 samples (one sample per row).
    setViewMode(1);
    make(60, 120);
    std::vector<qint16> ramp(100);
    for (int i = 0; i < 100; ++i)
        ramp[i] = qint16(-32000 + i * 640);  // -32000 .. 31360
    ramp[99] = 32000;
    view->addTrace(datagram(ramp), 0);
    const QImage image = grab();
    const int x = 58;  // the newest column stands next to the right edge, the cursor's column
    for (int y = 0; y < 99; ++y) {
        const double f = ramp[y];
        const int expected = f >= 0 ? int(f * 128 / 32000 + 127) : int(127 - f * 127 / -32000);
        QCOMPARE(grey(image, x, y), std::clamp(expected, 0, 255));
    }
    QCOMPARE(grey(image, x, 0), 0);
    QCOMPARE(grey(image, x, 98), std::clamp(int(ramp[98] * 128.0 / 32000 + 127), 0, 255));
    QCOMPARE(grey(image, x, 99), 0);  // the separation line under the strip
    // The mark strip below is white; the column left of the trace is still empty (black).
    QCOMPARE(grey(image, x, 110), 255);
    QCOMPARE(grey(image, x - 1, 50), 0);
}

void TestLiveView::contrastHundredActsAsNinetyNine()
{
    setViewMode(1);
    std::vector<qint16> ramp(100);
    for (int i = 0; i < 100; ++i)
        ramp[i] = qint16(-300 + i * 6);
    ramp[0] = -32000;
    ramp[99] = 32000;
    QImage shots[2];
    for (int k = 0; k < 2; ++k) {
        app()->settings()->setRadarContrast(1, k == 0 ? 99 : 100);
        make(20, 120);
        view->addTrace(datagram(ramp), 0);
        shots[k] = grab();
    }
    QCOMPARE(shots[1], shots[0]);
    // At contrast 99 (k = 0.01) a sample of 100 already reaches 127 + 100 * 12800 / 32000 = 167.
    QCOMPARE(grey(shots[1], 18, 67), std::min(255, int(ramp[67] * 128 / (32000 * 0.01) + 127)));
}

void TestLiveView::seamlessWrap()
{
    setViewMode(1);
    make(50, 120);
    for (int t = 0; t < 60; ++t)
        view->addTrace(datagram(tagged(100, qint16(t * 500))), 0);
    const QImage image = grab();
    // Past the edge the picture keeps scrolling: column 48 - j shows trace 59 - j.
    for (int j = 0; j < 49; ++j)
        QCOMPARE(grey(image, 48 - j, 50), tagIndex((59 - j) * 500));
    // The cursor line in the last column: grey 127 over black.
    QCOMPARE(grey(image, 49, 50), 127);
    QCOMPARE(view->posInFrame(0), 10);
}

void TestLiveView::viewModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("strips");
    QTest::addColumn<int>("top");     // tag in the upper strip's newest column
    QTest::addColumn<int>("bottom");  // tag in the lower strip's, -1: no lower strip
    // View index 0 carries tag 1000, view index 1 tag -1000.
    QTest::newRow("0 both") << 0 << 2 << 1000 << -1000;
    QTest::newRow("1 index 0") << 1 << 1 << 1000 << -1;
    QTest::newRow("2 index 1") << 2 << 1 << -1000 << -1;
}

void TestLiveView::viewModes()
{
    QFETCH(int, mode);
    QFETCH(int, strips);
    QFETCH(int, top);
    QFETCH(int, bottom);
    setViewMode(mode);
    make(40, 220);
    QCOMPARE(view->stripCount(), strips);
    const int h = view->imageHeight();
    QCOMPARE(h, 200 / strips);
    for (int t = 0; t < 3; ++t) {
        view->addTrace(datagram(tagged(h, -1000)), 1);
        view->addTrace(datagram(tagged(h, 1000)), 0);
    }
    const QImage image = grab();
    QCOMPARE(grey(image, 38, h / 2), tagIndex(top));
    QCOMPARE(grey(image, 36, h / 2), tagIndex(top));
    if (bottom != -1000 && strips == 1)
        return;
    QCOMPARE(grey(image, 38, h + h / 2), tagIndex(bottom));
    // The separation line under the first strip.
    QCOMPARE(grey(image, 38, h - 1), 0);
}

void TestLiveView::combinedModeSplitsAtBound()
{
    setViewMode(3);
    app()->settings()->setValue(QStringLiteral("ComplexViewBound"), QStringLiteral("80"));
    make(40, 220);
    QCOMPARE(view->stripCount(), 1);
    QCOMPARE(view->imageHeight(), 200);
    const int before = view->posInFrame(0);
    // View index 0 draws the upper rows and does not move the column.
    view->addTrace(datagram(tagged(200, 1000)), 0);
    QCOMPARE(view->posInFrame(0), before);
    // View index 1 draws the rest and moves it.
    view->addTrace(datagram(tagged(200, -1000)), 1);
    QCOMPARE(view->posInFrame(0), before + 1);
    const QImage image = grab();
    QCOMPARE(grey(image, 38, 40), tagIndex(1000));
    QCOMPARE(grey(image, 38, 76), tagIndex(1000));
    for (int y = 77; y <= 80; ++y)
        QCOMPARE(grey(image, 38, y), 0);  // the 4-pixel black line ending at the bound
    QCOMPARE(grey(image, 38, 81), tagIndex(-1000));
    QCOMPARE(grey(image, 38, 150), tagIndex(-1000));
}

void TestLiveView::freezeOnReversal()
{
    setViewMode(1);
    make(30, 120);
    for (int t = 0; t < 10; ++t)
        view->addTrace(datagram(tagged(100, qint16(t * 500))), 0);
    const QImage still = grab();
    QVERIFY(!view->isFrozen());
    QCOMPARE(view->visPosition(), 29);

    app()->statusTable().setValue(24, QStringLiteral("1"));
    view->addTrace(datagram(tagged(100, 20000)), 0);
    QVERIFY(view->isFrozen());
    // The picture stands still; the grey cursor (difference with 127 on black: 127) moves left.
    QCOMPARE(view->visPosition(), 28);
    QImage frozen = grab();
    for (int x = 0; x < 28; ++x)
            QCOMPARE(frozen.pixel(x, 50), still.pixel(x, 50));
    QCOMPARE(grey(frozen, 28, 5), std::abs(grey(still, 28, 5) - 127));
    for (int t = 0; t < 28; ++t)
        view->addTrace(datagram(tagged(100, 20000)), 0);
    QCOMPARE(view->visPosition(), 0);
    QVERIFY(view->isFrozen());
    view->addTrace(datagram(tagged(100, 20000)), 0);  // the cursor reached the edge
    QVERIFY(!view->isFrozen());
    // Scrolling again (backwards): the drawing column moves, the cursor stays at the edge.
    const int x = view->posInFrame(0);
    view->addTrace(datagram(tagged(100, -20000)), 0);
    QCOMPARE(view->posInFrame(0), x - 1);
    QCOMPARE(view->visPosition(), 0);
}

void TestLiveView::heightChangeRedrawsWidthChangeEmpties()
{
    setViewMode(1);
    make(40, 120);
    for (int t = 0; t < 25; ++t) {
        view->addTrace(datagram(tagged(100, qint16(t * 500))), 0);
        view->addTrace(datagram(tagged(100, 0)), 1);
    }
    QCOMPARE(view->storedColumns(), 25);
    view->resize(40, 220);
    QTRY_COMPARE(view->imageHeight(), 200);
    QImage image = grab();
    // The stored columns come back at the new height, the newest at the right edge.
    for (int j = 0; j < 25; ++j)
        QCOMPARE(grey(image, 38 - j, 150), tagIndex((24 - j) * 500));
    QCOMPARE(grey(image, 38 - 25, 150), 0);

    view->resize(60, 220);
    QTRY_COMPARE(grab().width(), 60);
    image = grab();
    QCOMPARE(view->storedColumns(), 0);
    for (int x = 0; x < 59; ++x)
        QCOMPARE(grey(image, x, 150), 0);
}

void TestLiveView::tiMarkers()
{
    app()->m_tiPresent.store(true);
    SettingsFile *s = app()->settings();
    s->setValue(QStringLiteral("TI_mul_50"), QStringLiteral("4"));
    s->setValue(QStringLiteral("TI_mul_100"), QStringLiteral("2"));
    s->setValue(QStringLiteral("TI_mul_1000"), QStringLiteral("1"));
    setViewMode(1);
    make(60, 120);
    // With a locator the trailer is 12 bytes; magnitudes 8191.75, 16383.5 and 32767 of the range.
    view->addTrace(datagram(tagged(100, 0), 12, 8192, 8192, 40000), 0);
    const int h = 100;
    const int y50 = int(h - h * (4 * 8192.0) / 32767);      // min(32768, 32767) -> 0
    const int y100 = int(h - h * (2 * 8192.0) / 32767);
    const int y1000 = int(h - h * 32767.0 / 32767);
    QCOMPARE(view->tiMarkerY()[2], std::max(0, int(h - h * std::min(4 * 8192.0, 32767.0) / 32767)));
    Q_UNUSED(y50);
    QCOMPARE(view->tiMarkerY()[1], y100);
    QCOMPARE(view->tiMarkerY()[0], y1000);
    const QImage image = grab();
    // The triangle at the right edge: green, filled, at the mag100 height.
    const QRgb tri = image.pixel(56, y100);
    QCOMPARE(qGreen(tri), 255);
    QCOMPARE(qRed(tri), 0);
    // The point in the column: green too, 3 px wide, visible left of the triangles.
    view->addTrace(datagram(tagged(100, 0), 12, 8192, 8192, 40000), 0);
    view->addTrace(datagram(tagged(100, 0), 12, 8192, 8192, 40000), 0);
    view->addTrace(datagram(tagged(100, 0), 12, 8192, 8192, 40000), 0);
    for (int i = 0; i < 12; ++i)
        view->addTrace(datagram(tagged(100, 0), 12, 0, 0, 0), 0);
    const QImage later = grab();
    const QRgb point = later.pixel(58 - 12 - 1, y100);
    QCOMPARE(qGreen(point), 255);
    QCOMPARE(qRed(point), 0);
    app()->m_tiPresent.store(false);
}

void TestLiveView::timeMarks()
{
    setViewMode(1);
    make(300, 120);
    view->setClockForTest(testClock);
    const int markRow = 5;  // the tick runs from row 0 to 10 of the mark strip
    const int stripTop = 100;
    auto feed = [&](int traces, qint64 stepMs) {
        for (int t = 0; t < traces; ++t) {
            g_now += stepMs;
            view->addTrace(datagram(tagged(100, 0)), 0);
        }
    };
    feed(1, 0);            // starts the clock, no mark
    feed(20, 99);          // 1980 ms: still none
    QImage image = grab();
    for (int x = 0; x < 300; ++x)
        QCOMPARE(grey(image, x, stripTop + markRow), 255);
    feed(1, 20);           // 2000 ms since the start: a mark at the column of this trace
    feed(1, 1);
    image = grab();
    QCOMPARE(grey(image, 297, stripTop + markRow), 0);
    feed(10, 100);         // 1000 ms later: no second mark
    image = grab();
    int ticks = 0;
    for (int x = 0; x < 300; ++x)
        ticks += grey(image, x, stripTop + markRow) == 0;
    QCOMPARE(ticks, 1);
    // Reversing: no mark however long it takes.
    app()->statusTable().setValue(24, QStringLiteral("1"));
    feed(5, 1000);
    image = grab();
    ticks = 0;
    for (int x = 0; x < 300; ++x)
        ticks += grey(image, x, stripTop + markRow) == 0;
    QCOMPARE(ticks, 1);
    view->setClockForTest(nullptr);
}

void TestLiveView::distanceMarks_data()
{
    QTest::addColumn<int>("saveStep");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("marked");
    // SaveStep 10: 1000 / 10 = 100 divides 100, so marks need 110 px.
    QTest::newRow("110 px rule, 105 px") << 10 << 105 << false;
    QTest::newRow("110 px rule, 112 px") << 10 << 112 << true;
    // SaveStep 30: 33 does not divide 100, 100 px suffice.
    QTest::newRow("100 px rule, 105 px") << 30 << 105 << true;
    QTest::newRow("100 px rule, 98 px") << 30 << 98 << false;
}

void TestLiveView::distanceMarks()
{
    QFETCH(int, saveStep);
    QFETCH(int, columns);
    QFETCH(bool, marked);
    app()->settings()->setValue(QStringLiteral("WriteMode"), QStringLiteral("1"));
    app()->settings()->setValue(QStringLiteral("SaveStep"), QString::number(saveStep));
    setViewMode(1);
    make(400, 120);
    for (int t = 0; t < columns; ++t)
        view->addTrace(datagram(tagged(100, 0)), 0);
    view->newDistanceSlot(900);   // under 1000 mm since the last mark: ignored
    view->newDistanceSlot(1000);
    view->addTrace(datagram(tagged(100, 0)), 0);
    const QImage image = grab();
    QCOMPARE(grey(image, 398, 105) == 0, marked);
}

void TestLiveView::flatTrace()
{
    setViewMode(1);
    make(20, 120);
    // All samples 0: no side has a scale, every row is index 127 (brightness 50 adds nothing).
    view->addTrace(datagram(std::vector<qint16>(100, 0)), 0);
    QImage image = grab();
    for (int y = 0; y < 99; ++y)
        QCOMPARE(grey(image, 18, y), 127);
    app()->settings()->setRadarBrightness(1, 60);
    view->addTrace(datagram(std::vector<qint16>(100, 0)), 0);
    image = grab();
    QCOMPARE(grey(image, 18, 40), 147);
}

void TestLiveView::droppedDatagrams_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("20 bytes") << QByteArray(20, '\1');
    QTest::newRow("33 bytes, no whole sample") << QByteArray(33, '\1');
    QTest::newRow("20001 samples") << datagram(std::vector<qint16>(20001, 7));
}

void TestLiveView::droppedDatagrams()
{
    QFETCH(QByteArray, data);
    setViewMode(1);
    make(20, 120);
    view->addTrace(datagram(tagged(100, 0)), 0);
    const int column = view->posInFrame(0);
    const QImage before = grab();
    view->addTrace(data, 0);
    QCOMPARE(view->posInFrame(0), column);
    QCOMPARE(grab(), before);
    QVERIFY(g_tree->logText().contains(QStringLiteral("Live view drops a datagram of %1 bytes").arg(data.size())));
    // The largest trace still fits.
    view->addTrace(datagram(std::vector<qint16>(20000, 7)), 0);
    QCOMPARE(view->posInFrame(0), column + 1);
}

void TestLiveView::ringFollowsSampleCount()
{
    setViewMode(0);
    make(300, 220);
    for (int t = 0; t < 300; ++t) {
        view->addTrace(datagram(tagged(512, 0)), 0);
        view->addTrace(datagram(tagged(512, 0)), 1);
    }
    // The ring holds what the traces hold: 300 columns of 512 samples per view index.
    QCOMPARE(view->storedSampleCapacity(0), qsizetype(300 * 512));
    QCOMPARE(view->storedSampleCapacity(1), qsizetype(300 * 512));
}

void TestLiveView::gainFollowsSampleCount()
{
    setViewMode(1);
    make(20, 120);
    CGainProfile *profile = app()->gainProfile(0);
    profile->m_slope = 20;
    ++profile->m_changeCount;
    std::vector<qint16> shortTrace(50, 1000), longTrace(100, 1000);
    shortTrace[0] = longTrace[0] = 32000;
    view->addTrace(datagram(shortTrace), 0);
    view->addTrace(datagram(longTrace), 0);
    // The same profile with twice the samples: row 98 carries sample 98 with the factor of a
    // 100-sample trace, not one of the 50-sample table.
    double max = 32000;
    for (int k = 0; k < 50; ++k)
        max = std::max(max, shortTrace[k] * profile->gainAt(k, 50));
    for (int k = 0; k < 100; ++k)
        max = std::max(max, longTrace[k] * profile->gainAt(k, 100));
    const float v = float(1000 * profile->gainAt(98, 100));
    QCOMPARE(grey(grab(), 18, 98), std::min(255, int(v * (128.0 / max) + 127)));
}

VX_SCAN_TEST_MAIN(TestLiveView, "SamplesNum=511\r\n")
#include "tst_liveview.moc"
