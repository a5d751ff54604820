/*
 * Runs the panorama window and its drawing area against a fake camera library whose picture and
 * strip ranges are known in advance. The tests build the window, or the area alone, on
 * TestServices and check the pixels drawn, the values left in the services' table and the lines
 * logged. The fake stays loaded for the whole run, so init() resets it before each test. In the
 * table, id 1 takes the trace moved to, and ids 2 and 3 the first and last trace shown.
 */
#include "panoramarenderarea.h"
#include "panoramawindow.h"
#include "testservices.h"

#include <QLibrary>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QRgb kPanoramaColour = qRgb(200, 100, 50);

// The comparison includes alpha, so a transparent pixel counts as not black.
bool allBlack(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(0, 0, 0))
                return false;
    return true;
}

} // namespace

class TestPanoramaWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void withoutLibrary();
    void withoutPanoramaFile();
    void openResults_data();
    void openResults();
    void regionAndArrows();
    void regionWithoutStrips();
    void resizeFetchesOnceSettled();

private:
    QString writePanorama(const QByteArray &content);
    int regionCalls();

    QTemporaryDir dir;
    QLibrary fake{QStringLiteral(FAKE_CAMSTRIP)};
};

void TestPanoramaWindow::initTestCase()
{
    QVERIFY(dir.isValid());
    // A failed check here stops the run before the first test function, which init() and
    // regionCalls() rely on when they call symbols resolved from the fake.
    QVERIFY2(fake.load(), qPrintable(fake.errorString()));
}

void TestPanoramaWindow::init()
{
    reinterpret_cast<void (*)()>(fake.resolve("fake_reset"))();
}

// A call overwrites the file of the one before, so there is one panorama at a time. The fake takes
// the text as the result of opening: "0" loads, and the other rows of openResults_data() give the
// errors. An empty path means the write failed.
QString TestPanoramaWindow::writePanorama(const QByteArray &content)
{
    const QString path = dir.filePath(QStringLiteral("survey.panoPelvar"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

int TestPanoramaWindow::regionCalls()
{
    return reinterpret_cast<int (*)()>(fake.resolve("fake_region_calls"))();
}

void TestPanoramaWindow::withoutLibrary()
{
    TestServices services;
    // Values left from an earlier radargram show any write, even one of "0".
    for (int id = 1; id <= 3; ++id)
        services.table.setValue(id, QStringLiteral("7"));
    // Clears the changed marks set by the loop above, so that isChanged() below reports the
    // window's own writes.
    services.settleTable();
    CPanoramaWindow window(services, writePanorama("0"), 100, nullptr, dir.filePath(QStringLiteral("NoSuchLib")));
    QSignalSpy updates(&window, &CPanoramaWindow::updateRenderArea);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PanoramaRenderArea *area = window.renderArea();
    QVERIFY(!area->hasLibrary());
    QVERIFY(allBlack(area->grab().toImage()));

    // The arrows move nothing: the trace step stays 0.
    QTest::mousePress(window.rightButton(), Qt::LeftButton);
    QTest::mousePress(window.leftButton(), Qt::LeftButton);
    QCOMPARE(area->currentTrace(), 0);
    QCOMPARE(area->traceStep(), 0);

    // Nothing is logged and no view parameter is written until the window closes.
    QVERIFY(services.lines.isEmpty());
    for (int id = 0; id <= 5; ++id)
        QVERIFY2(!services.table.isChanged(id), qPrintable(QString::number(id)));
    QCOMPARE(updates.count(), 0);

    // Set to "1" first, so that the "0" written by closing can be told from the earlier state.
    services.table.setValue(CPanoramaWindow::kShownId, QStringLiteral("1"));
    window.close();
    QCOMPARE(services.table.value(CPanoramaWindow::kShownId), QStringLiteral("0"));
    QCOMPARE(services.lines, QStringList{QStringLiteral("D0:Pano window close event")});
    QCOMPARE(updates.count(), 1);
    for (int id = 1; id <= 3; ++id)
        QCOMPARE(services.table.value(id), QStringLiteral("7"));
}

void TestPanoramaWindow::withoutPanoramaFile()
{
    TestServices services;
    services.table.setValue(2, QStringLiteral("7")); // left from an earlier radargram
    services.table.setValue(3, QStringLiteral("9"));
    services.settleTable();
    CPanoramaWindow window(services, dir.filePath(QStringLiteral("missing.panoPelvar")), 100, nullptr, fake.fileName());
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.renderArea()->hasLibrary());
    QVERIFY(allBlack(window.renderArea()->grab().toImage()));
    QCOMPARE(services.table.value(2), QStringLiteral("0"));
    QCOMPARE(services.table.value(3), QStringLiteral("0"));
    QVERIFY(services.table.isChanged(2));
    QVERIFY(services.table.isChanged(3));
    QCOMPARE(services.lines, QStringList{QStringLiteral("D0:Panorama doesn't exist")});
}

void TestPanoramaWindow::openResults_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QString>("line");
    QTest::newRow("loaded") << QByteArray("0") << "D0:Panorama file loaded: %1";
    QTest::newRow("short header") << QByteArray("-6") << "E:Panorama file format error: %1";
    QTest::newRow("cannot open") << QByteArray("-5") << "E:Panorama file opening error: %1";
    QTest::newRow("short strip") << QByteArray("-3") << "E:Panorama file loading error: %1";
}

void TestPanoramaWindow::openResults()
{
    QFETCH(QByteArray, code);
    QFETCH(QString, line);
    TestServices services;
    const QString path = writePanorama(code);
    PanoramaRenderArea area(services, path, 100, fake.fileName());
    // Comparing the whole list also proves that opening logs exactly one line, and does so already
    // in the constructor.
    QCOMPARE(services.lines, QStringList{line.arg(path)});
}

void TestPanoramaWindow::regionAndArrows()
{
    TestServices services;
    CPanoramaWindow window(services, writePanorama("0"), 100, nullptr, fake.fileName());
    QSignalSpy updates(&window, &CPanoramaWindow::updateRenderArea);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PanoramaRenderArea *area = window.renderArea();
    const QImage image = area->grab().toImage();
    QCOMPARE(image.pixel(0, 0), kPanoramaColour);
    QCOMPARE(image.pixel(area->width() - 1, area->height() - 1), kPanoramaColour);
    // Strips 0 .. 40 around trace 0.
    QCOMPARE(services.table.value(2), QStringLiteral("0"));
    QCOMPARE(services.table.value(3), QStringLiteral("40"));
    QCOMPARE(area->traceStep(), 20);
    // Showing and resizing may each draw the region, so the exact count is left open.
    QVERIFY(updates.count() >= 1);
    QVERIFY(services.lines.contains(QStringLiteral("D0:Panorama image get: %1x%2, traces from 0 to 40")
                                        .arg(area->width())
                                        .arg(area->height())));

    QTest::mousePress(window.leftButton(), Qt::LeftButton); // at trace 0 nothing moves
    QCOMPARE(area->currentTrace(), 0);
    QCOMPARE(services.lines.filter(QStringLiteral("Set new panorama trace")).size(), 0);

    QTest::mousePress(window.rightButton(), Qt::LeftButton);
    QCOMPARE(area->currentTrace(), 20);
    QCOMPARE(services.table.value(1), QStringLiteral("20"));
    QCOMPARE(services.table.value(3), QStringLiteral("60"));
    // The range is now 0 to 60, cut off at trace 0, so half of it makes the next step 30 and not
    // 20.
    QCOMPARE(area->traceStep(), 30);
    QVERIFY(services.lines.contains(QStringLiteral("D0:Set new panorama trace num: 20")));

    // The right arrow stops at the radargram's trace count.
    for (int i = 0; i < 10; ++i)
        QTest::mousePress(window.rightButton(), Qt::LeftButton);
    // The first of these presses goes from 20 to 50; ten are enough to run into the limit of 100
    // given to the constructor.
    QCOMPARE(area->currentTrace(), 100);
    QCOMPARE(services.table.value(1), QStringLiteral("100"));
    QTest::mousePress(window.leftButton(), Qt::LeftButton);
    // The region around trace 100 gives a step of 40, hence 60.
    QCOMPARE(area->currentTrace(), 60);

    area->moveToTrace(-5);
    QCOMPARE(area->currentTrace(), 0);
}

void TestPanoramaWindow::regionWithoutStrips()
{
    // A picture that names no strip carries no trace range: shown as no panorama.
    TestServices services;
    // The trace count of 5000 keeps trace 2000 within the radargram, so only the lack of strips
    // there can empty the view.
    PanoramaRenderArea area(services, writePanorama("0"), 5000, fake.fileName());
    area.resize(200, 100);
    // grab() paints the area without showing it, so no wait for a window is needed.
    area.grab();
    area.moveToTrace(2000);
    QVERIFY(!area.hasRegion());
    QVERIFY(allBlack(area.grab().toImage()));
    QCOMPARE(services.table.value(2), QStringLiteral("0"));
    QCOMPARE(services.table.value(3), QStringLiteral("0"));
    QCOMPARE(services.lines.last(), QStringLiteral("D0:Panorama doesn't exist"));
}

void TestPanoramaWindow::resizeFetchesOnceSettled()
{
    TestServices services;
    PanoramaRenderArea area(services, writePanorama("0"), 100, fake.fileName());
    area.resize(300, 200);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QTRY_COMPARE(regionCalls(), 1);
    QTest::qWait(300); // the first resize's timer
    // The baseline is taken after the start has settled, since showing and the first resize may
    // each fetch.
    const int before = regionCalls();
    for (int i = 0; i < 4; ++i) {
        area.resize(300 + 20 * i, 200 + 10 * i);
        // The pause is shorter than the settling time, so a new size has to restart the wait
        // instead of fetching.
        QTest::qWait(30);
    }
    QCOMPARE(regionCalls(), before);
    QTRY_COMPARE_WITH_TIMEOUT(regionCalls(), before + 1, 1000);
    // A second fetch arriving late would be caught here.
    QTest::qWait(300);
    QCOMPARE(regionCalls(), before + 1);
    // The last pass leaves 360 x 230, so this is the bottom right corner: the picture has to cover
    // the final size, not an earlier one.
    QCOMPARE(area.grab().toImage().pixel(359, 229), kPanoramaColour);
}

QTEST_MAIN(TestPanoramaWindow)
#include "tst_panoramawindow.moc"
