#include "levelpalette.h"
#include "mainwindow.h"
#include "parswindow.h"
#include "quantyxapplication.h"
#include "quantyxsettings.h"
#include "quantyxtestfiles.h"
#include "renderarea.h"

#include <QComboBox>
#include <QFileDialog>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QToolTip>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString g_programFolder;

CApplication *app()
{
    return CApplication::instance();
}

// Key i of the test palettes: every key differs in all three channels.
quint32 key(int i)
{
    return (quint32(10 * i) << 16) | (quint32(255 - i) << 8) | quint32(3 * i);
}

QByteArray paletteBytes(int keys, int extra)
{
    QByteArray out;
    for (int i = 0; i < keys; ++i) {
        char le[4];
        qToLittleEndian(key(i), le);
        out.append(le, 4);
    }
    out.append(QByteArray(extra, '\x7f'));
    return out;
}

} // namespace

class TestQuantyxWindow : public QObject
{
    Q_OBJECT
private slots:
    void paletteTable_data();
    void paletteTable();
    void levelTable_data();
    void levelTable();
    void picturePixels_data();
    void picturePixels();
    void fitToWidth_data();
    void fitToWidth();
    void dockFields();
    void dockLabelsWhole_data();
    void dockLabelsWhole();
    void sliderReportsOnRelease();
    void ctrlWheelMovesScaleSliders();
    void gainWithNothingLoadedResets();
    void pictureAndPicks();
    void distanceTicks_data();
    void distanceTicks();
    void ctrlDragScrolls();
    void escapeRepaints_data();
    void escapeRepaints();
    void toolTips();
    void startupFile_data();
    void startupFile();

private:
    QTemporaryDir dir;
};

void TestQuantyxWindow::paletteTable_data()
{
    QTest::addColumn<int>("keys");  // -1: no file
    QTest::addColumn<int>("extra"); // bytes after the whole keys
    QTest::addColumn<QList<int>>("levels");
    QTest::addColumn<QList<int>>("expectedKeys"); // -1: the level's own grey
    QTest::newRow("missing") << -1 << 0 << QList<int>{0, 128, 255} << QList<int>{-1, -1, -1};
    QTest::newRow("0 bytes") << 0 << 0 << QList<int>{0, 255} << QList<int>{-1, -1};
    QTest::newRow("3 bytes") << 0 << 3 << QList<int>{0, 255} << QList<int>{-1, -1};
    // One key: step 255, level 255 takes the repeated key.
    QTest::newRow("4 bytes") << 1 << 0 << QList<int>{0, 254, 255} << QList<int>{0, 0, 0};
    // 16 keys: step 15; 255 / 15 = 17 lies past the 17 entries and keeps the last one.
    QTest::newRow("16 keys") << 16 << 2 << QList<int>{0, 14, 15, 127, 239, 240, 255}
                             << QList<int>{0, 0, 1, 8, 15, 15, 15};
    // 17 keys: step 15; level 255 reaches entry 17, the repeated 17th key.
    QTest::newRow("17 keys") << 17 << 0 << QList<int>{0, 29, 30, 254, 255} << QList<int>{0, 1, 2, 16, 16};
}

void TestQuantyxWindow::paletteTable()
{
    QFETCH(int, keys);
    QFETCH(int, extra);
    QFETCH(QList<int>, levels);
    QFETCH(QList<int>, expectedKeys);
    const QString file = g_programFolder + QStringLiteral("/Dp.cs");
    QFile::remove(file);
    if (keys >= 0) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(paletteBytes(keys, extra));
    }
    LevelPalette palette;
    QCOMPARE(palette.load(file), keys > 0);
    for (int i = 0; i < levels.size(); ++i) {
        const int level = levels[i];
        const QRgb expected = expectedKeys[i] < 0 ? qRgb(level, level, level) : (0xff000000u | key(expectedKeys[i]));
        QCOMPARE(palette.colour(level), expected);
    }
    // The picture reads the same file from the program folder.
    RenderArea picture;
    QCOMPARE(picture.palette().isLoaded(), keys > 0);
    QFile::remove(file);
}

void TestQuantyxWindow::levelTable_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<QList<int>>("bins");
    QTest::addColumn<QList<double>>("expected");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Six of ten values in bin 0: no equalisation, bin k stays k.
    QTest::newRow("dominant bin") << QList<double>{0, 0, 0, 0, 0, 0, 3, 6, 8, 9} << 0.0 << 9.0
                                  << QList<int>{0, 5, 100, 239} << QList<double>{0, 5, 100, 239};
    // Ten values 0..9 land in bins trunc(v * 239 / 9) = 0, 26, 53, ..., 239 with 0.1 each:
    // the running sum times 239 steps by 23.9 at each of them.
    QTest::newRow("equalised") << QList<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << 0.0 << 9.0
                               << QList<int>{0, 25, 26, 52, 53, 238, 239}
                               << QList<double>{23.9, 23.9, 47.8, 47.8, 71.7, 215.1, 239};
    // All-zero windows leave NaN in a section: those values take no part.
    QTest::newRow("NaN skipped") << QList<double>{nan, 0, 1, nan, 2, 3, 4, 5, 6, 7, 8, 9, nan} << 0.0 << 9.0
                                 << QList<int>{0, 26, 239} << QList<double>{23.9, 47.8, 239};
    QTest::newRow("NaN would dominate") << QList<double>{nan, nan, nan, nan, nan, nan, nan, 0, 9} << 0.0 << 9.0
                                        << QList<int>{0, 238, 239} << QList<double>{119.5, 119.5, 239};
}

void TestQuantyxWindow::levelTable()
{
    QFETCH(QList<double>, values);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(QList<int>, bins);
    QFETCH(QList<double>, expected);
    const RenderArea::LevelTable table = RenderArea::levelTable(values.constData(), values.size(), minimum, maximum);
    for (int i = 0; i < bins.size(); ++i) {
        if (std::abs(table[bins[i]] - expected[i]) > 1e-9)
            QFAIL(qPrintable(QStringLiteral("bin %1: %2, expected %3").arg(bins[i]).arg(table[bins[i]]).arg(expected[i])));
    }
}

void TestQuantyxWindow::picturePixels_data()
{
    QTest::addColumn<bool>("palette");
    QTest::addColumn<bool>("normalise");
    QTest::addColumn<int>("brightness");
    QTest::addColumn<int>("contrast");
    QTest::addColumn<int>("procMode");
    QTest::addColumn<bool>("mostlyZero"); // a section with one dominant bin: not equalised
    QTest::newRow("palette, 2D") << true << false << 50 << 50 << 1 << false;
    QTest::newRow("normalised by traces") << true << true << 30 << 80 << 1 << false;
    QTest::newRow("grey, dominant bin") << false << false << 1 << 100 << 1 << true;
    QTest::newRow("curve mode") << true << false << 100 << 1 << 0 << false;
}

// Both pictures of a radargram of 1,100 traces x 251 samples (more section values than one
// block of the histogram, traces in uneven tiles) against a pixel-by-pixel reference written
// from the level and hue rules: display level (v x 128 / (c x max) or -v x 127 / (c x min))
// plus brightness + 77, truncated into 0..255, through the palette; attribute bin
// trunc((a - min) x 239 / (max - min)) into 0..239 through the equalised running sum of the
// histogram, hue 239 minus that. The pictures are built twice, the second time into the
// memory of the first, while a copy of the first stays as it was.
void TestQuantyxWindow::picturePixels()
{
    QFETCH(bool, palette);
    QFETCH(bool, normalise);
    QFETCH(int, brightness);
    QFETCH(int, contrast);
    QFETCH(int, procMode);
    QFETCH(bool, mostlyZero);
    const QString paletteFile = g_programFolder + QStringLiteral("/Dp.cs");
    QFile::remove(paletteFile);
    if (palette) {
        QFile f(paletteFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(paletteBytes(16, 0));
    }
    const int traces = 1100;
    const int samples = 251;
    const int attribute = 2;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CApplication *a = app();
    a->traceCount = traces;
    a->samples = samples;
    a->displayTraces.assign(size_t(traces) * samples, 0.f);
    a->sections[attribute].assign(size_t(traces) * samples, 0.0);
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s) {
            const size_t i = size_t(t) * samples + s;
            // Trace 7 is flat; every eleventh sample is an exact zero; trace 500 holds the extremes.
            float v = (t == 7 || s % 11 == 0) ? 0.f : float(((t * 37 + s * 101) % 2001) - 1000) * (1.f + t % 5);
            if (t == 500)
                v = s % 2 ? 9000.f : -9000.f;
            a->displayTraces[i] = v;
            double w = std::sin(0.05 * s + 0.3 * t) * 40.0 + std::fmod(t * 0.7, 13.0);
            if (mostlyZero && (t + s) % 5 != 0)
                w = 0.0;
            if ((t * samples + s) % 97 == 3)
                w = nan; // an all-zero window
            a->sections[attribute][i] = w;
        }
    a->displayMax = 5000.f; // the extremes of trace 500 run past both ends of the levels
    a->displayMin = -4000.f;
    a->sectionMin[attribute] = -40.0;
    a->sectionMax[attribute] = 45.0; // larger than every value: the top bins stay empty
    a->resultsReady = true;
    a->settings()->setProcMode(procMode);
    a->settings()->setPlotMode(attribute);

    RenderArea picture;
    picture.normByTraces = normalise;
    picture.contrast = contrast;
    picture.brightness = brightness + 5;
    picture.rebuild();
    const QImage firstRadargram = picture.radargramImage();

    // The reference colours.
    const double c = 1.0 - contrast / 101.0;
    auto expectedRadargram = [&](int b) {
        QImage out(traces, samples, QImage::Format_RGB32);
        for (int t = 0; t < traces; ++t) {
            const float *trace = a->displayTraces.data() + size_t(t) * samples;
            double hi = a->displayMax;
            double lo = a->displayMin;
            if (normalise) {
                hi = *std::max_element(trace, trace + samples);
                lo = *std::min_element(trace, trace + samples);
            }
            for (int s = 0; s < samples; ++s) {
                const double v = trace[s];
                // Zero is the base level also on a flat trace, whose factors are infinite.
                const double base = b + 77;
                double level = base;
                if (v > 0)
                    level = v * (128.0 / (c * hi)) + base;
                else if (v < 0)
                    level = base - v * (127.0 / (c * lo));
                const int l = level <= 0 ? 0 : level >= 255 ? 255 : int(level);
                out.setPixel(t, s, picture.palette().colour(l));
            }
        }
        return out;
    };
    QImage expected = expectedRadargram(brightness + 5);
    QCOMPARE(firstRadargram, expected);

    picture.brightness = brightness;
    picture.rebuild();
    QCOMPARE(picture.radargramImage(), expectedRadargram(brightness));
    QCOMPARE(firstRadargram, expected);

    const QImage &attributes = picture.attributeImage();
    if (procMode == 0) {
        QCOMPARE(attributes.pixel(0, 0), qRgb(0, 0, 0));
        return;
    }
    const std::vector<double> &section = a->sections[attribute];
    const double lo = a->sectionMin[attribute];
    const double hi = a->sectionMax[attribute];
    auto binOf = [&](double v) { return std::clamp(int((v - lo) * (239.0 / (hi - lo))), 0, 239); };
    std::vector<double> histogram(240, 0.0);
    double used = 0;
    for (double v : section)
        if (!std::isnan(v)) {
            ++histogram[size_t(binOf(v))];
            ++used;
        }
    const bool dominant = std::any_of(histogram.begin(), histogram.end(), [&](double h) { return h / used > 0.5; });
    QCOMPARE(dominant, mostlyZero);
    std::vector<int> hue(240);
    double sum = 0;
    for (int k = 0; k < 240; ++k) {
        sum += histogram[size_t(k)] / used;
        hue[size_t(k)] = 239 - (dominant ? k : int(sum * 239.0));
    }
    int wrong = 0;
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s) {
            const double v = section[size_t(t) * samples + s];
            const int h = hue[size_t(std::isnan(v) ? 0 : binOf(v))];
            if (attributes.pixel(t, s) != QColor::fromHsv(h, 255, 255).rgb() && ++wrong < 5)
                qWarning("attribute pixel %d, %d: hue %d, expected %d", t, s, QColor(attributes.pixel(t, s)).hsvHue(),
                         h);
        }
    QCOMPARE(wrong, 0);
    QFile::remove(paletteFile);
}

void TestQuantyxWindow::fitToWidth_data()
{
    QTest::addColumn<int>("traces");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("slider");
    // 1280 * 100 / 100 = 1280, limited to 400.
    QTest::newRow("100 traces") << 100 << 4.0 << 400;
    // 1280 * 100 / 100000 = 1.28: the picture takes it, the slider stops at 10.
    QTest::newRow("100000 traces") << 100000 << 0.0128 << 10;
}

void TestQuantyxWindow::fitToWidth()
{
    QFETCH(int, traces);
    QFETCH(double, scale);
    QFETCH(int, slider);
    app()->settings()->setAutoScale(true);
    CMainWindow window;
    QVERIFY(window.autoScaleAction()->isChecked());
    window.resize(1280, 700);
    QCOMPARE(window.width(), 1280);
    const QString file = dir.filePath(QStringLiteral("fit.gpr2"));
    QVERIFY(TestRadargram::make(traces, 4, [](int t, int s) { return float((t + s) % 7 - 3); }).write(file));
    window.loadFile(file);
    QVERIFY(window.isDataLoaded());
    QCOMPARE(window.windowTitle(), file);
    QCOMPARE(window.renderArea()->scaleH, scale);
    QCOMPARE(window.renderArea()->scaleV, 1.0);
    QCOMPARE(window.parsWindow()->scaleHSlider->value(), slider);
    QCOMPARE(window.parsWindow()->scaleVSlider->value(), 100);
    QCOMPARE(window.parsWindow()->scaleHLabel->text(), QStringLiteral("Масштаб гориз (%1%)").arg(slider));
    QVERIFY(window.saveBitmapAction()->isEnabled());
    QVERIFY(window.processAction()->isEnabled());
}

// At the window's start width every label of the parameters dock reads whole: all the lines of
// a label that wraps fit its place, and a one-line label is as wide as its text.
void TestQuantyxWindow::dockLabelsWhole_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("scaleH");   // the scale the fit to the width chose
    QTest::newRow("1096 px, 54 %") << 1096 << 54;
    QTest::newRow("1096 px, 400 %") << 1096 << 400;
    QTest::newRow("1280 px, 100 %") << 1280 << 100;
}

void TestQuantyxWindow::dockLabelsWhole()
{
    QFETCH(int, width);
    QFETCH(int, scaleH);
    CMainWindow window;
    window.resize(width, 700);
    CParsWindow *dock = window.parsWindow();
    dock->kuSlider->setValue(100);
    dock->scaleHSlider->setValue(scaleH);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.width(), width);
    QStringList faults;
    for (const QLabel *label : dock->findChildren<QLabel *>()) {
        if (label->text().isEmpty() || !label->isVisible())
            continue;
        const QFontMetrics metrics(label->font());
        const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        const int lines = (needed + metrics.leading()) / metrics.lineSpacing();
        if (needed > label->height()
            || (!label->wordWrap() && metrics.horizontalAdvance(label->text()) > label->width()))
            faults << QStringLiteral("\"%1\": %2 lines, %3 px of %4 x %5")
                          .arg(label->text())
                          .arg(lines)
                          .arg(needed)
                          .arg(label->width())
                          .arg(label->height());
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestQuantyxWindow::dockFields()
{
    CMainWindow window;
    CParsWindow *dock = window.parsWindow();
    QSignalSpy rebuilds(dock, &CParsWindow::updatePlot);
    dock->plotAvSizeEdit->setFocus();
    dock->plotAvSizeEdit->selectAll();
    QTest::keyClick(dock->plotAvSizeEdit, Qt::Key_Backspace);
    QCOMPARE(dock->plotAvSizeEdit->text(), QString());
    QCOMPARE(app()->settings()->plotAvSize(), 0);
    QCOMPARE(rebuilds.size(), 1);
    QTest::keyClick(dock->plotAvSizeEdit, Qt::Key_1);
    QCOMPARE(app()->settings()->plotAvSize(), 1);
    QTest::keyClick(dock->plotAvSizeEdit, Qt::Key_2);
    QCOMPARE(app()->settings()->plotAvSize(), 12);

    // The window length accepts whole numbers of at least 1 only.
    dock->deltaTEdit->clear();
    QTest::keyClicks(dock->deltaTEdit, QStringLiteral("-5x0"));
    QVERIFY(app()->settings()->deltaT() >= 1);
    dock->deltaTEdit->clear();
    QTest::keyClicks(dock->deltaTEdit, QStringLiteral("25"));
    QCOMPARE(app()->settings()->deltaT(), 25);
    QTest::keyClick(dock->deltaTEdit, Qt::Key_Backspace);
    QTest::keyClick(dock->deltaTEdit, Qt::Key_Backspace);
    QTest::keyClick(dock->deltaTEdit, Qt::Key_0);
    QCOMPARE(app()->settings()->deltaT(), 2);
}

void TestQuantyxWindow::sliderReportsOnRelease()
{
    CMainWindow window;
    CParsWindow *dock = window.parsWindow();
    QSignalSpy brightness(dock, &CParsWindow::brightnessChangedSignal);
    QSlider *s = dock->brightnessSlider;
    s->setSliderDown(true);
    s->setSliderPosition(20);
    s->setSliderPosition(30);
    s->setSliderPosition(40);
    QCOMPARE(brightness.size(), 0);
    s->setSliderDown(false);
    QCOMPARE(brightness.size(), 1);
    QCOMPARE(brightness.at(0).at(0).toInt(), 40);
    QCOMPARE(app()->settings()->brightness(), 40);
    QCOMPARE(window.renderArea()->brightness, 40);
    QCOMPARE(dock->brightnessLabel->text(), QStringLiteral("Яркость (40%)"));
}

void TestQuantyxWindow::ctrlWheelMovesScaleSliders()
{
    CMainWindow window;
    RenderArea *picture = window.renderArea();
    picture->scaleH = 1.0;
    picture->scaleV = 4.0;
    QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(picture, &wheel);
    // One step up: 105 % across, 400 % stays the limit down the picture.
    QCOMPARE(window.parsWindow()->scaleHSlider->value(), 105);
    QCOMPARE(window.parsWindow()->scaleVSlider->value(), 400);
    QCOMPARE(window.parsWindow()->scaleHLabel->text(), QStringLiteral("Масштаб гориз (105%)"));
    QCOMPARE(window.parsWindow()->scaleVLabel->text(), QStringLiteral("Масштаб вертик (400%)"));
    QCOMPARE(picture->scaleH, 1.05);
    QCOMPARE(picture->scaleV, 4.0);
}

void TestQuantyxWindow::gainWithNothingLoadedResets()
{
    CMainWindow window;
    window.setWindowTitle(QStringLiteral("before"));
    app()->rawSamples.clear();
    app()->displayTraces.clear();
    app()->traceCount = 0;
    window.renderArea()->show();
    window.parsWindow()->kuSlider->setValue(window.parsWindow()->kuSlider->value() == 7 ? 8 : 7);
    QCOMPARE(window.windowTitle(), QString());
    QVERIFY(window.renderArea()->isHidden());
    QVERIFY(!window.processAction()->isEnabled());
}

namespace {

// Answers the modal dialogs of a call: records message boxes and closes them, and gives a save
// dialog the prepared name.
class DialogAnswerer : public QObject
{
public:
    QStringList texts;
    QString saveName;

    DialogAnswerer()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                texts << box->windowTitle() + QLatin1Char('|') + box->text();
                box->done(QMessageBox::Ok);
            } else if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
                dialog->selectFile(saveName);
                static_cast<QDialog *>(dialog)->accept();
            }
        });
        timer.start(5);
    }

private:
    QTimer timer;
};

bool isRed(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}

} // namespace

void TestQuantyxWindow::pictureAndPicks()
{
    {
        QFile f(g_programFolder + QStringLiteral("/Dp.cs"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(paletteBytes(16, 0));
    }
    QuantyxSettings *s = app()->settings();
    s->setProcMode(0);
    s->setPlotMode(0);
    s->setBrightness(50);
    s->setContrast(50);
    s->setAutoScale(true);
    s->setDeltaT(5);
    s->setIntMode(2);
    s->setPlotAvSize(3);
    CMainWindow window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString file = dir.filePath(QStringLiteral("picture.gpr2"));
    // Zero everywhere but one bright and one dark row: the zeros sit at level 50 + 77 = 127,
    // palette entry 127 / 15 = 8.
    QVERIFY(TestRadargram::make(100, 64, [](int t, int s) {
                return s == 10 ? float(100 + t) : s == 40 ? -100.f : 0.f;
            }).write(file));
    window.loadFile(file);
    RenderArea *picture = window.renderArea();
    QVERIFY(picture->isVisible());
    picture->grab();
    QApplication::processEvents();
    QImage shot = picture->grab().toImage();
    const int W = shot.width();
    const int half = shot.height() / 2;
    QCOMPARE(W, 400);
    const double kx = double(W - 35) / 100;
    const double ky = double(half - 20) / 64;
    auto at = [&](int trace, double sample) { return QPoint(35 + int((trace + 0.5) * kx), int(sample * ky)); };
    QCOMPARE(shot.pixel(at(50, 25.5)), 0xff000000u | key(8));
    // Lower half black in the curve mode before any processing.
    QCOMPARE(shot.pixel(200, half + 30), qRgb(0, 0, 0));
    // Red time-scale labels beside the radargram.
    bool redLabel = false;
    for (int y = 0; y < half - 21 && !redLabel; ++y)
        for (int x = 0; x < 29 && !redLabel; ++x)
            redLabel = isRed(shot.pixel(x, y));
    QVERIFY(redLabel);

    DialogAnswerer answerer;
    QTest::mouseClick(picture, Qt::LeftButton, {}, at(10, 10.5));
    window.processSlot();
    QCOMPARE(answerer.texts, QStringList{QStringLiteral("Ошибка|Не задана линия пикировки")});
    QTest::mouseClick(picture, Qt::LeftButton, {}, at(50, 10.5));
    QTest::mouseClick(picture, Qt::LeftButton, {}, at(90, 10.5));
    QCOMPARE(picture->pickLine().size(), 3);
    QCOMPARE(picture->pickLine().value(50), 10);
    shot = picture->grab().toImage();
    QVERIFY(isRed(shot.pixel(at(30, 10).x(), at(30, 10).y())));
    QVERIFY(isRed(shot.pixel(at(70, 10).x(), at(70, 10).y())));

    answerer.saveName = dir.filePath(QStringLiteral("result.txt"));
    window.processSlot();
    QVERIFY(QFile::exists(answerer.saveName));
    QVERIFY(app()->isPlotValid(0));
    QApplication::processEvents();
    shot = picture->grab().toImage();
    int green = 0;
    for (int y = half; y < 2 * half - 21; ++y)
        for (int x = 35; x < W; ++x)
            green += shot.pixel(x, y) == qRgb(0, 255, 0);
    QVERIFY(green > 0);

    answerer.saveName = dir.filePath(QStringLiteral("picture.bmp"));
    window.saveBitmap();
    const QImage bmp(answerer.saveName, "BMP");
    QCOMPARE(bmp.size(), picture->size());

    QTest::mouseDClick(picture, Qt::LeftButton, {}, at(20, 10.5));
    QVERIFY(picture->pickLine().isEmpty());

    // "2D": the colour section of the selected attribute, highest values red.
    s->setProcMode(1);
    window.processSlot();
    QVERIFY(app()->resultsReady);
    QApplication::processEvents();
    shot = picture->grab().toImage();
    const std::vector<double> &section = app()->sections[0];
    qsizetype hi = -1;
    qsizetype lo = -1;
    for (qsizetype i = 0; i < qsizetype(section.size()); ++i) {
        if (std::isnan(section[i]))
            continue;
        if (hi < 0 || section[i] > section[hi])
            hi = i;
        if (lo < 0 || section[i] < section[lo])
            lo = i;
    }
    QVERIFY(hi >= 0 && section[hi] > section[lo]);
    const QImage &attributes = picture->attributeImage();
    auto hueAt = [&](qsizetype i) { return QColor(attributes.pixel(int(i / 64), int(i % 64))).hsvHue(); };
    QCOMPARE(hueAt(hi), 0);
    const RenderArea::LevelTable table =
        RenderArea::levelTable(section.data(), qsizetype(section.size()), app()->sectionMin[0], app()->sectionMax[0]);
    QCOMPARE(hueAt(lo), 239 - int(table[0]));
    QVERIFY(hueAt(lo) > 120);
    // The legend box: black, with its colour strip starting red at the top.
    const int q = (half - 20) / 4;
    const int B = 2 * half - 21;
    QCOMPARE(shot.pixel(140, B - 12), qRgb(0, 0, 0));
    QCOMPARE(QColor(shot.pixel(55, B - q + 5)).hsvHue(), 0);
    bool white = false;
    for (int y = B - q; y < B - 11 && !white; ++y)
        for (int x = 72; x < 144 && !white; ++x)
            white = shot.pixel(x, y) == qRgb(255, 255, 255);
    QVERIFY(white);
}

namespace {

// A radargram of `traces` x `samples` written by the test and opened in a shown window at the
// scales the dock holds (no fit to the width); the picture painted once at its size.
bool openShown(CMainWindow &window, const QString &file, int traces, int samples)
{
    window.resize(800, 600);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    if (!TestRadargram::make(traces, samples, [](int t, int s) { return float((t * 7 + s * 13) % 41 - 20); })
             .write(file))
        return false;
    window.loadFile(file);
    window.renderArea()->grab();
    QApplication::processEvents();
    return window.isDataLoaded();
}

// Counts the paints a widget gets.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

QString shownToolTip()
{
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

void TestQuantyxWindow::distanceTicks_data()
{
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("scale"); // percent across
    QTest::addColumn<QList<int>>("ticks"); // empty: worked out from the width of the last label
    // 10 mm a trace: a tick every metre is every 100 traces. At 100 % the labels 0, 1 and 2 sit
    // at x = 35, 135 and 235; the tick for 3 would lie at 335, past the 300-pixel picture.
    QTest::newRow("every tick") << 300 << 100 << QList<int>{35, 135, 235};
    // At 10 % the ticks are 10 pixels apart, closer than one and a half labels "30".
    QTest::newRow("thinned") << 3000 << 10 << QList<int>{};
}

void TestQuantyxWindow::distanceTicks()
{
    QFETCH(int, traces);
    QFETCH(int, scale);
    QFETCH(QList<int>, ticks);
    app()->settings()->setAutoScale(false);
    app()->settings()->setProcMode(0);
    CMainWindow window;
    window.parsWindow()->setScales(scale, 100);
    QVERIFY(openShown(window, dir.filePath(QStringLiteral("ticks.gpr2")), traces, 16));
    QCOMPARE(app()->tracesPerTick, 100);
    QCOMPARE(app()->tickDistance, 1000);
    RenderArea *picture = window.renderArea();
    const QImage shot = picture->grab().toImage();
    const int W = shot.width();
    QCOMPARE(W, traces * scale / 100);
    const int half = shot.height() / 2;
    if (ticks.isEmpty()) {
        // Tick spacing g = 100 traces x 0.1 = 10 pixels; the thinning k is the smallest whole
        // number from 2 on with k x g above 1.5 x the width of "30"; the ticks stand at
        // f = k - 1, 2k - 1, ... (no tick at 0).
        const int w = picture->fontMetrics().boundingRect(QStringLiteral("30")).width();
        QVERIFY(w > 7);
        int k = 2;
        while (!(k * 10 > 1.5 * w))
            ++k;
        for (int f = k - 1; 10 * f + 35 <= W; f += k)
            ticks << 10 * f + 35;
        QVERIFY(ticks.size() >= 3);
    }
    // Row half - 18 of the band under the radargram holds only the ticks.
    QList<int> found;
    for (int x = 35; x < W; ++x)
        if (isRed(shot.pixel(x, half - 18)))
            found << x;
    QCOMPARE(found, ticks);
    // The same ticks under the lower area.
    for (int x : ticks)
        QVERIFY(isRed(shot.pixel(x, 2 * half - 18)));
    // Dark grey grid lines across the lower area of the curve mode.
    for (int x : ticks)
        QCOMPARE(shot.pixel(x, half + 10), qRgb(64, 64, 64));
}

void TestQuantyxWindow::ctrlDragScrolls()
{
    app()->settings()->setAutoScale(false);
    CMainWindow window;
    window.parsWindow()->setScales(400, 400);
    QVERIFY(openShown(window, dir.filePath(QStringLiteral("drag.gpr2")), 1000, 32));
    RenderArea *picture = window.renderArea();
    QCOMPARE(picture->width(), 4000);
    QScrollBar *across = window.scrollArea()->horizontalScrollBar();
    QScrollBar *down = window.scrollArea()->verticalScrollBar();
    QVERIFY(across->maximum() > 1000 && down->maximum() > 500);
    across->setValue(500);
    down->setValue(300);

    // The picture follows the pointer: dragging 40 left and 25 up scrolls 40 right and 25 down.
    QPoint local(900, 500);
    QPoint global = picture->mapToGlobal(local);
    auto send = [&](QEvent::Type type, QPoint step, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
        local += step;
        global += step;
        QMouseEvent e(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      modifiers);
        QApplication::sendEvent(picture, &e);
    };
    send(QEvent::MouseButtonPress, {}, Qt::LeftButton, Qt::ControlModifier);
    send(QEvent::MouseMove, {-40, -25}, Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(across->value(), 540);
    QCOMPARE(down->value(), 325);
    // Each step counts from the last position; Ctrl may be let go while dragging.
    send(QEvent::MouseMove, {-10, 5}, Qt::LeftButton, Qt::NoModifier);
    QCOMPARE(across->value(), 550);
    QCOMPARE(down->value(), 320);
    send(QEvent::MouseButtonRelease, {}, Qt::NoButton, Qt::ControlModifier);
    send(QEvent::MouseMove, {-40, -40}, Qt::NoButton, Qt::ControlModifier);
    QCOMPARE(across->value(), 550);
    QCOMPARE(down->value(), 320);
    // A drag sets no pick; a plain press and move picks once and does not scroll.
    QVERIFY(picture->pickLine().isEmpty());
    send(QEvent::MouseButtonPress, {}, Qt::LeftButton, Qt::NoModifier);
    send(QEvent::MouseMove, {-40, -25}, Qt::LeftButton, Qt::NoModifier);
    send(QEvent::MouseButtonRelease, {}, Qt::NoButton, Qt::NoModifier);
    QCOMPARE(across->value(), 550);
    QCOMPARE(down->value(), 320);
    QCOMPARE(picture->pickLine().size(), 1);
}

void TestQuantyxWindow::escapeRepaints_data()
{
    // Where the focus is when Escape is pressed: the window, or a control of the parameters dock
    // given the focus or clicked.
    QTest::addColumn<QString>("focus");
    for (const char *focus : {"window", "clicked scale slider", "delta T edit", "interval mode box", "averaging edit"})
        QTest::newRow(focus) << QString::fromLatin1(focus);
}

void TestQuantyxWindow::escapeRepaints()
{
    QFETCH(QString, focus);
    app()->settings()->setAutoScale(false);
    CMainWindow window;
    QVERIFY(openShown(window, dir.filePath(QStringLiteral("escape.gpr2")), 200, 32));
    RenderArea *picture = window.renderArea();
    CParsWindow *dock = window.parsWindow();
    QWidget *receiver = &window;
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    if (focus == QLatin1String("clicked scale slider")) {
        receiver = dock->scaleVSlider;
        QTest::mouseClick(receiver, Qt::LeftButton, {}, receiver->rect().center());
    } else if (focus != QLatin1String("window")) {
        receiver = focus == QLatin1String("delta T edit")        ? static_cast<QWidget *>(dock->deltaTEdit)
                   : focus == QLatin1String("interval mode box") ? static_cast<QWidget *>(dock->intModeBox)
                                                                 : static_cast<QWidget *>(dock->avWinSizeEdit);
        receiver->setFocus();
    }
    if (receiver != &window)
        QTRY_COMPARE(QApplication::focusWidget(), receiver);
    const QImage built = picture->radargramImage();
    // A brightness the picture has not been rebuilt with: a rebuild would change the pixels.
    picture->brightness = picture->brightness > 50 ? 1 : 100;
    PaintCounter counter;
    picture->installEventFilter(&counter);
    QApplication::processEvents();
    counter.paints = 0;
    QTest::keyClick(receiver, Qt::Key_Escape);
    QTRY_VERIFY(counter.paints > 0);
    QCOMPARE(picture->radargramImage(), built);
    picture->rebuildImage();
    QTRY_VERIFY(picture->radargramImage() != built);
}

void TestQuantyxWindow::toolTips()
{
    QuantyxSettings *s = app()->settings();
    s->setAutoScale(false);
    s->setProcMode(0);
    s->setPlotMode(1);
    s->setPlotAvSize(1);
    CMainWindow window;
    // 400 % across: several pixels a trace.
    window.parsWindow()->setScales(400, 100);
    QVERIFY(openShown(window, dir.filePath(QStringLiteral("tips.gpr2")), 100, 40));
    RenderArea *picture = window.renderArea();
    const int W = picture->width();
    const int H = picture->height();
    const int half = H / 2;
    QCOMPARE(W, 400);
    const double kx = double(W - 35) / 100;
    const double ky = double(half - 20) / 40;
    auto at = [&](int trace, int sample, bool lower) {
        return QPoint(35 + int((trace + 0.5) * kx), (lower ? half : 0) + int((sample + 0.5) * ky));
    };
    auto tipAt = [&](QPoint p) {
        QHelpEvent e(QEvent::ToolTip, p, picture->mapToGlobal(p));
        QApplication::sendEvent(picture, &e);
    };

    // The curve mode: the smoothed plot value of the trace under the pointer in the lower area.
    CApplication *a = app();
    a->resetPlots();
    a->setPlotSeriesRange(10, 90);
    for (int i = 0; i <= 80; ++i)
        for (int attribute = 0; attribute < CApplication::kAttributeCount; ++attribute)
            a->appendPlotValue(attribute, 1000.0 * attribute + 0.25 * i);
    a->markPlotSeriesValid();
    bool ok = false;
    const double value = a->plotValue(1, 50, ok);
    QVERIFY(ok);
    QVERIFY(value > 1000 && value < 1021);
    QVERIFY(value != a->plotValue(1, 49, ok) && value != a->plotValue(1, 51, ok));
    tipAt(at(50, 7, true));
    QTRY_COMPARE(shownToolTip(), QString::number(value, 'g', 6));
    // Over the radargram, in the band under the lower area and outside the plot: no tip.
    tipAt(at(50, 7, false));
    QTRY_COMPARE(shownToolTip(), QString());
    tipAt(at(50, 7, true));
    QTRY_VERIFY(!shownToolTip().isEmpty());
    tipAt(QPoint(at(50, 0, true).x(), H - 10));
    QTRY_COMPARE(shownToolTip(), QString());
    tipAt(at(5, 7, true));
    QTRY_COMPARE(shownToolTip(), QString());

    // "2D": the section value at the trace and sample under the pointer, once results exist.
    s->setProcMode(1);
    a->sections[1].assign(size_t(100) * 40, 0.0);
    for (int t = 0; t < 100; ++t)
        for (int smp = 0; smp < 40; ++smp)
            a->sections[1][size_t(t) * 40 + smp] = t + smp / 100.0;
    a->resultsReady = false;
    tipAt(at(73, 17, true));
    QTRY_COMPARE(shownToolTip(), QString());
    a->resultsReady = true;
    tipAt(at(73, 17, true));
    QTRY_COMPARE(shownToolTip(), QStringLiteral("73.17"));
    tipAt(at(7, 39, true));
    QTRY_COMPARE(shownToolTip(), QStringLiteral("7.39"));
    tipAt(QPoint(20, half + 30)); // the margin left of the data
    QTRY_COMPARE(shownToolTip(), QString());
    a->resultsReady = false;
    s->setProcMode(0);
}

void TestQuantyxWindow::startupFile_data()
{
    QTest::addColumn<bool>("startup");
    QTest::newRow("file on the command line") << true;
    QTest::newRow("no file") << false;
}

void TestQuantyxWindow::startupFile()
{
    QFETCH(bool, startup);
    const QString file = dir.filePath(QStringLiteral("startup.gpr2"));
    QVERIFY(TestRadargram::make(50, 16, [](int t, int s) { return float(t - s); }).write(file));
    CApplication *a = app();
    a->startupFile = startup ? file : QString();
    a->startupFlag = startup;
    {
        CMainWindow window;
        // "Загрузить" is left out of the menu and the tool bar when a file was given.
        const QList<QAction *> fileMenu = window.menuBar()->actions().at(0)->menu()->actions();
        QCOMPARE(window.menuBar()->actions().at(0)->text(), QStringLiteral("Файл"));
        QCOMPARE(fileMenu.contains(window.loadAction()), !startup);
        const QList<QAction *> tools = window.findChild<QToolBar *>()->actions();
        QCOMPARE(tools.contains(window.loadAction()), !startup);
        QVERIFY(tools.contains(window.processAction()));
        // The file opens after the window is built, from the event loop.
        QApplication::processEvents();
        QVERIFY(!window.isDataLoaded());
        QCOMPARE(window.windowTitle(), QString());
        if (startup) {
            QTRY_VERIFY(window.isDataLoaded());
            QCOMPARE(window.windowTitle(), file);
            QCOMPARE(a->traceCount, 50);
        } else {
            QTest::qWait(500);
            QVERIFY(!window.isDataLoaded());
        }
    }
    a->startupFile.clear();
    a->startupFlag = false;
}

int main(int argc, char **argv)
{
    QTemporaryDir folder;
    g_programFolder = folder.path();
    int appArgc = 1;
    CApplication a(appArgc, argv, g_programFolder);
    TestQuantyxWindow t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_quantyxwindow.moc"
