// The "Bottom sample" dialog and its painted column over a small synthetic radargram.
#include "colorwidget.h"
#include "kernform.h"
#include "layerstore.h"
#include "synthetichost.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kBlue = 0xFF0000FF;
} // namespace

class TestKernForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fieldsOfTheSelectedLayer();
    void velocityTypedSetsThePermittivity();
    void thicknessTypedCorrectsThePermittivity();
    void permittivityOutsideTheRangeChangesNothing();
    void twoLayersOnOneSample();
    void pointAboveTheShiftHasNegativeDepth();
    void traceWithoutLayers();
    void colourAndDescriptionGoToTheStore();
    void escapeAndCloseTellTheView();
    void scaleSteps_data();
    void scaleSteps();
    void columnShowsTheBands();
    void channelWithoutDepthRangeDrawsNoScale();
    void unusablePermittivityGivesNoDepth_data();
    void unusablePermittivityGivesNoDepth();

private:
    // Three layers at trace 5 of channel 0: samples 100, 356 and 450, permittivity 9 each, on a
    // channel of 512 samples over 20 ns.
    void threeLayers();

    SyntheticHost *m_host = nullptr;
    LayerStore *m_store = nullptr;
    KernForm *m_form = nullptr;
};

void TestKernForm::init()
{
    m_host = new SyntheticHost(1, 10, 512, false);
    m_host->tall = {20, 20};
    m_host->eps = 9.0f;
    m_store = new LayerStore(m_host);
    m_store->resetForRadargram();
    m_form = new KernForm(m_store, m_host);
}

void TestKernForm::cleanup()
{
    delete m_form;
    delete m_store;
    delete m_host;
}

void TestKernForm::threeLayers()
{
    const QRgb colours[3] = {kRed, kGreen, kBlue};
    const int samples[3] = {100, 356, 450};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(m_store->addLayer(0));
        m_store->setLayerPoint(0, 5, i, samples[i]);
        m_store->setLayerEpsilon(0, i, 9.0);
        m_store->setLayerColor(0, i, colours[i]);
    }
}

void TestKernForm::fieldsOfTheSelectedLayer()
{
    threeLayers();
    m_form->setPosition(0, 5);
    QCOMPARE(m_form->shownLayers(), (QList<int>{0, 1, 2}));
    QCOMPARE(m_form->currentLayer(), 0);
    // v = 15 / sqrt(9) = 5 cm/ns. Boundaries: 100 samples of 20/512 ns at 5 cm/ns = 195.3 mm,
    // then 256 samples (10 ns) = 500 mm further, then 94 samples = 183.6 mm further.
    QCOMPARE(m_form->epsilonEdit()->text(), QStringLiteral("9.00"));
    QCOMPARE(m_form->velocityEdit()->text(), QStringLiteral("5.00"));
    const std::map<int, int> expected{{195, 0}, {695, 1}, {878, 2}};
    QCOMPARE(m_form->depthMap(), expected);
    QCOMPARE(m_form->thicknessEdit()->text(), QStringLiteral("500"));
    QCOMPARE(m_form->colorWidget()->color(), kRed);
    // The deepest reaches the bottom: the full depth 20 ns x 0.3 / (2 x 3) = 1000 mm, less 878.
    m_form->layerBox()->setCurrentIndex(2);
    QCOMPARE(m_form->thicknessEdit()->text(), QStringLiteral("122"));
    const std::map<int, int> thickness{{0, 256}, {1, 94}, {2, 512 - 450}};
    QCOMPARE(m_form->thicknessMap(), thickness);
}

void TestKernForm::velocityTypedSetsThePermittivity()
{
    threeLayers();
    m_form->setPosition(0, 5);
    // Pasted at once: 225 / 10^2 = 2.25.
    m_form->velocityEdit()->setText(QStringLiteral("10"));
    QCOMPARE(m_store->layerEpsilon(0, 0), 2.25);
    QCOMPARE(m_form->velocityEdit()->text(), QStringLiteral("10.00"));
    QCOMPARE(m_form->epsilonEdit()->text(), QStringLiteral("2.25"));
}

void TestKernForm::thicknessTypedCorrectsThePermittivity()
{
    threeLayers();
    m_form->setPosition(0, 5);
    QCOMPARE(m_form->thicknessEdit()->text(), QStringLiteral("500"));
    // 400 mm over 256 samples (10 ns): 4 cm/ns, permittivity 225 / 16 = 14.0625.
    m_form->thicknessEdit()->setText(QStringLiteral("400"));
    QCOMPARE(m_form->velocityEdit()->text(), QStringLiteral("4.00"));
    QCOMPARE(m_form->epsilonEdit()->text(), QStringLiteral("14.06"));
    QCOMPARE(m_store->layerEpsilon(0, 0), 14.0625);
    // The typed value stays; the deeper boundaries move up by 100 mm.
    QCOMPARE(m_form->thicknessEdit()->text(), QStringLiteral("400"));
    const std::map<int, int> expected{{195, 0}, {595, 1}, {778, 2}};
    QCOMPARE(m_form->depthMap(), expected);
}

void TestKernForm::permittivityOutsideTheRangeChangesNothing()
{
    threeLayers();
    m_form->setPosition(0, 5);
    m_form->epsilonEdit()->setText(QStringLiteral("90"));
    QCOMPARE(m_form->epsilonEdit()->styleSheet(), QLatin1String(KernForm::kInvalidStyle));
    QCOMPARE(m_store->layerEpsilon(0, 0), 9.0);
    // Back inside: white again, and the store takes it.
    m_form->epsilonEdit()->setText(QStringLiteral("25"));
    QCOMPARE(m_form->epsilonEdit()->styleSheet(), QLatin1String(KernForm::kValidStyle));
    QCOMPARE(m_store->layerEpsilon(0, 0), 25.0);
    QCOMPARE(m_form->velocityEdit()->text(), QStringLiteral("3.00"));
    // Not a number the validator accepts: yellow, unchanged.
    m_form->epsilonEdit()->setText(QStringLiteral("abc"));
    QCOMPARE(m_form->epsilonEdit()->styleSheet(), QLatin1String(KernForm::kInvalidStyle));
    QCOMPARE(m_store->layerEpsilon(0, 0), 25.0);
}

void TestKernForm::twoLayersOnOneSample()
{
    for (int i = 0; i < 2; ++i) {
        QVERIFY(m_store->addLayer(0));
        m_store->setLayerPoint(0, 5, i, 200);
        m_store->setLayerColor(0, i, i == 0 ? kRed : kGreen);
    }
    m_form->setPosition(0, 5);
    QCOMPARE(m_form->shownLayers(), (QList<int>{0, 1}));
    // 200 samples = 7.8125 ns at 5 cm/ns: 390 mm, the later layer only.
    const std::map<int, int> expected{{390, 1}};
    QCOMPARE(m_form->depthMap(), expected);
    QCOMPARE(m_form->column()->boundaries(), (QList<int>{390}));
}

void TestKernForm::pointAboveTheShiftHasNegativeDepth()
{
    m_host->shift = {50, 50};
    QVERIFY(m_store->addLayer(0));
    m_store->setLayerPoint(0, 5, 0, 20);
    m_form->setPosition(0, 5);
    // 30 samples above the shift: -1.171875 ns at 5 cm/ns = -58.6 mm, truncated towards zero.
    const std::map<int, int> expected{{-58, 0}};
    QCOMPARE(m_form->depthMap(), expected);
}

void TestKernForm::traceWithoutLayers()
{
    threeLayers();
    m_form->setPosition(0, 5);
    m_form->setPosition(0, 6);
    QCOMPARE(m_form->layerBox()->count(), 0);
    QVERIFY(m_form->column()->boundaries().isEmpty());
    // The fields keep what they showed; edits change no layer.
    QCOMPARE(m_form->epsilonEdit()->text(), QStringLiteral("9.00"));
    m_form->epsilonEdit()->setText(QStringLiteral("16"));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m_store->layerEpsilon(0, i), 9.0);
}

void TestKernForm::colourAndDescriptionGoToTheStore()
{
    threeLayers();
    m_form->setPosition(0, 5);
    const QString firstDescription = m_store->layerDescription(0, 0);
    m_form->layerBox()->setCurrentIndex(1);
    QSignalSpy colours(m_form, &KernForm::colorChanged);
    m_form->colorWidget()->setColor(0xFF123456);
    m_form->layerColorChanged();
    QCOMPARE(m_store->layerColor(0, 1), 0xFF123456u);
    QCOMPARE(colours.size(), 1);
    QCOMPARE(colours.at(0).at(0).toInt(), 1);
    m_form->descriptionEdit()->setPlainText(QStringLiteral("Asphalt"));
    QCOMPARE(m_store->layerDescription(0, 1), QStringLiteral("Asphalt"));
    // Filling the fields for another layer writes nothing back.
    m_form->layerBox()->setCurrentIndex(0);
    QCOMPARE(m_store->layerDescription(0, 1), QStringLiteral("Asphalt"));
    QCOMPARE(m_store->layerDescription(0, 0), firstDescription);
}

void TestKernForm::escapeAndCloseTellTheView()
{
    threeLayers();
    m_form->setPosition(0, 5);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Bottom sample"));
    QSignalSpy closed(m_form, &KernForm::windowClosed);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    QTest::keyClick(m_form, Qt::Key_Escape);
    QCOMPARE(closed.size(), 1);
    QVERIFY(!m_form->isVisible());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    auto *button = m_form->findChild<QPushButton *>(QStringLiteral("closeButton"));
    QVERIFY(button);
    button->click();
    QCOMPARE(closed.size(), 2);
    QVERIFY(!m_form->isVisible());
}

void TestKernForm::scaleSteps_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("ticks");
    // Text 13 pixels high: labels need 26 pixels. g = height - 20.
    // 500 mm over 480 px: 100 mm majors (96 px each), 20 mm minors (19 px each).
    QTest::newRow("half metre") << 500 << 500 << true << 100 << 20 << 26;
    // 20 m: 1000 mm majors only 24 px apart, doubled to 2000; 400 mm minors 9 px apart, so 1000.
    QTest::newRow("twenty metres") << 500 << 20000 << true << 2000 << 1000 << 21;
    // 3 m: 500 mm majors (80 px), 100 mm minors (16 px).
    QTest::newRow("three metres") << 500 << 3000 << true << 500 << 100 << 31;
    // Shallower than the first major step: the major step is the depth itself.
    QTest::newRow("fifty millimetres") << 500 << 50 << true << 50 << 10 << 6;
    // 20 px of scale: doubled until not below the depth (800), minors 160 then 400.
    QTest::newRow("low widget") << 40 << 500 << true << 800 << 400 << 2;
    QTest::newRow("five millimetres") << 500 << 5 << true << 5 << 1 << 6;
    // Below 5 mm the minor step would be 0 mm: no scale at all.
    QTest::newRow("four millimetres") << 500 << 4 << false << 0 << 0 << 0;
    QTest::newRow("no depth") << 500 << 0 << false << 0 << 0 << 0;
    QTest::newRow("negative depth") << 500 << -300 << false << 0 << 0 << 0;
}

void TestKernForm::scaleSteps()
{
    QFETCH(int, height);
    QFETCH(int, depth);
    QFETCH(bool, valid);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, ticks);
    const CKernWidget::Scale s = CKernWidget::scaleSteps(height, depth, 13);
    QCOMPARE(s.valid, valid);
    if (!valid)
        return;
    QCOMPARE(s.major, major);
    QCOMPARE(s.minor, minor);
    QCOMPARE(s.ticks, ticks);
    QCOMPARE(s.spacing, double(height - 20) / ticks);
}

namespace {
// Rows of the column image whose pixel at x has the colour.
QList<int> rowsOf(const QImage &image, int x, QRgb colour)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) == colour)
            rows << y;
    return rows;
}
} // namespace

void TestKernForm::columnShowsTheBands()
{
    threeLayers();
    m_form->setPosition(0, 5);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    CKernWidget *column = m_form->column();
    const QImage image = column->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int h = image.height();
    QVERIFY(h > 100);
    const double scale = double(h - 21) / 1000;
    auto top = [scale](int depth) { return int(scale * depth + 10); };
    // Each band from its boundary down to the next boundary (the deepest to the bottom); the
    // outline belongs to the band, so it ends one row lower than its height says.
    const int x = 100;
    const QList<int> red = rowsOf(image, x, kRed);
    const QList<int> green = rowsOf(image, x, kGreen);
    const QList<int> blue = rowsOf(image, x, kBlue);
    QVERIFY(!red.isEmpty() && !green.isEmpty() && !blue.isEmpty());
    QCOMPARE(red.first(), top(195));
    QCOMPARE(green.first(), top(695));
    QCOMPARE(blue.first(), top(878));
    QCOMPARE(red.last(), green.first() - 1);
    QCOMPARE(green.last(), blue.first() - 1);
    QCOMPARE(blue.last(), top(878) + int(scale * (1000 - 878)));
    // Above the first boundary the column is white; the axis is black.
    QCOMPARE(image.pixel(x, top(195) - 3), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(70, h / 2), qRgb(0, 0, 0));
}

void TestKernForm::channelWithoutDepthRangeDrawsNoScale()
{
    // Time range 0: the channel has no depth range, and no scale is drawn (nor anything divided
    // by it).
    m_host->tall = {0, 0};
    threeLayers();
    m_form->setPosition(0, 5);
    QCOMPARE(m_form->column()->fullDepth(), 0);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    const QImage image = m_form->column()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The frame's inside is white, the axis black, no tick left of it.
    QCOMPARE(image.pixel(100, image.height() / 2), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(70, image.height() / 2), qRgb(0, 0, 0));
    for (int y = 10; y < image.height() - 10; ++y)
        QCOMPARE(image.pixel(60, y), qRgb(255, 255, 255));
}

void TestKernForm::unusablePermittivityGivesNoDepth_data()
{
    QTest::addColumn<double>("epsilon");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -4.0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
}

void TestKernForm::unusablePermittivityGivesNoDepth()
{
    QFETCH(double, epsilon);
    threeLayers();
    // The middle layer's permittivity came from a layer file that holds any value.
    m_store->setLayerEpsilon(0, 1, epsilon);
    m_form->setPosition(0, 5);
    // Only the first two boundaries have depths: the third lies below the unusable layer.
    const std::map<int, int> expected{{195, 0}, {695, 1}};
    QCOMPARE(m_form->depthMap(), expected);
    m_form->layerBox()->setCurrentIndex(1);
    QVERIFY(m_form->epsilonEdit()->text().isEmpty());
    QVERIFY(m_form->velocityEdit()->text().isEmpty());
    QVERIFY(m_form->thicknessEdit()->text().isEmpty());
    m_form->layerBox()->setCurrentIndex(2);
    QVERIFY(m_form->thicknessEdit()->text().isEmpty());
    m_form->layerBox()->setCurrentIndex(0);
    QCOMPARE(m_form->thicknessEdit()->text(), QStringLiteral("500"));

    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    const QImage image = m_form->column()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!rowsOf(image, 100, kRed).isEmpty());
    QVERIFY(rowsOf(image, 100, kGreen).isEmpty());
    QVERIFY(rowsOf(image, 100, kBlue).isEmpty());

    // Typing a usable permittivity mends it: every layer has a depth again.
    m_form->layerBox()->setCurrentIndex(1);
    m_form->epsilonEdit()->setText(QStringLiteral("9"));
    const std::map<int, int> mended{{195, 0}, {695, 1}, {878, 2}};
    QCOMPARE(m_form->depthMap(), mended);
}

QTEST_MAIN(TestKernForm)
#include "tst_kernform.moc"
