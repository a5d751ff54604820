// The viewer's processing tools: the band-pass designer and its command, the signal equalization
// commands with their reference picker, the average-subtraction set-up and the macros, on
// radargrams written by the demo generator. Spectra and responses are checked against NumPy.
#include "application.h"
#include "logfile.h"
#include "mainwindow.h"
#include "renderarea.h"
#include "settingsfile.h"
#include "signalignviswindow.h"
#include "statustable.h"
#include "stfiltwindow.h"
#include "subavsetupform.h"
#include "viewertestapp.h"
#include "visrenderarea.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolBar>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

using namespace ViewerTest;

namespace {

// Tests the processing commands at three levels: plot areas and dialogs built directly, the main
// window's actions with scripted dialog answers, and a second process for a save that fails.
// Samples are compared as copies taken before and after a step, with an undo or a direct call on
// the application as the other side of the comparison. Each run of a test gets a new window and a
// new DialogAnswers from init(), and an answer is queued before the action that opens its dialog.
// The application, its settings and its status table are shared, so tests set the values they rely
// on.
std::vector<float> channelSamples(int channel)
{
    const CApplication *app = vxApp();
    // A copy, so it keeps its values whatever a command later does to the application's data.
    return std::vector<float>(app->m_data[channel].begin(), app->m_data[channel].end());
}

// Runs a NumPy script with the given input file name as argv[1]; its stdout as doubles.
QList<double> numpy(const QString &script, const QString &input = QString())
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, input});
    // A script that fails or takes longer than two minutes gives an empty list, with its error
    // text as a warning. Callers compare the list's size before they index it, so the test fails
    // there and does not read beyond the end.
    if (!py.waitForFinished(120000) || py.exitCode() != 0) {
        qWarning() << py.readAllStandardError();
        return {};
    }
    // The scripts print one repr() of a float per line, which holds enough digits to give the same
    // double back.
    QList<double> values;
    for (const QByteArray &word : py.readAllStandardOutput().split('\n'))
        if (!word.trimmed().isEmpty())
            values << word.trimmed().toDouble();
    return values;
}

void sendMouse(QWidget *w, QEvent::Type type, int x, Qt::MouseButtons buttons)
{
    // The event goes straight to the widget, which therefore need not be shown. By Qt's convention
    // a move has no button of its own and the ones held down are given in buttons; a release
    // passes the state after it, so without the left button.
    const QPointF pos(x, 50);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

QString logText()
{
    QFile log(vxApp()->log()->filePath());
    // A log that cannot be opened gives an empty text, which fails the checks for an expected
    // line.
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

bool near(double a, double b, double relative)
{
    // The limit scales with the larger magnitude. Two zeros are near, since 0 <= 0 holds, but with
    // a limit below 1 a zero is near no other value, and NaN is near nothing.
    return std::abs(a - b) <= relative * std::max(std::abs(a), std::abs(b));
}

} // namespace

class TestProcessingTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void spectrumSizeAndAxis_data();
    void spectrumSizeAndAxis();
    void fftMagnitudesMatchNumpy();
    void meanSpectrumMatchesNumpy();
    void responseMatchesFloat32Formula();
    void initialBordersAtTheMiddleValue();
    void drags_data();
    void drags();
    void logAxisKeepsFrequenciesAndSurvives();
    void borderLabels_data();
    void borderLabels();
    void filterSizes();
    void grabbedImage();
    void cancelledFirstSpectrum();
    void cancelledRecalculationAfterApply();
    void applyAndUndoRecord_data();
    void applyAndUndoRecord();

    void automaticEqualizationReference_data();
    void automaticEqualizationReference();
    void pickerRoundTrip_data();
    void pickerRoundTrip();
    void pickerKeys_data();
    void pickerKeys();

    void subAvSetup_data();
    void subAvSetup();

    void macroSavedByteForByte();
    void macroLoadRules();
    void loadCancelEmptiesMacro();
    void replayOnTwoChannels();
    void hostileMacroFiles_data();
    void hostileMacroFiles();
    void saveUnderFileSizeLimit();

private:
    void open(const QString &path);
    void trigger(const char *action);
    QString fresh(const QString &name);

    QTemporaryDir m_dir;
    QString m_two;
    QString m_one;
    QString m_odd;
    QString m_short;
    std::unique_ptr<CMainWindow> m_window;
    std::unique_ptr<DialogAnswers> m_answers;
};

void TestProcessingTools::initTestCase()
{
    // The files differ where the tests need it: the first has two channels, the second 512 samples
    // and so no padding, the third 500 samples, which are padded to 512, and the last has 12
    // traces, fewer than the 20 that automatic equalization refers to.
    m_two = demoRadargram(m_dir.filePath(QStringLiteral("two.gpr2")), 2, 120, 128);
    m_one = demoRadargram(m_dir.filePath(QStringLiteral("one.gpr2")), 1, 60, 512, 2);
    m_odd = demoRadargram(m_dir.filePath(QStringLiteral("odd.gpr2")), 1, 40, 500, 3);
    m_short = demoRadargram(m_dir.filePath(QStringLiteral("short.gpr2")), 1, 12, 64, 4);
    QVERIFY(!m_two.isEmpty() && !m_one.isEmpty() && !m_odd.isEmpty() && !m_short.isEmpty());
}

void TestProcessingTools::init()
{
    messages().clear();
    // Entry 5 keeps the designer's choice of the logarithmic axis. A 1 left by an earlier test
    // would open the next designer in that mode.
    vxApp()->statusTable()->setValue(5, QStringLiteral("0"));
    m_window = std::make_unique<CMainWindow>();
    m_window->show();
    m_answers = std::make_unique<DialogAnswers>();
}

void TestProcessingTools::cleanup()
{
    // What goes wrong while a dialog is being answered is collected in m_answers and becomes a
    // test failure here. The pointer is null if init() did not get that far.
    if (m_answers)
        QVERIFY2(m_answers->failures().isEmpty(), qPrintable(m_answers->failures().join(QLatin1Char('\n'))));
    m_answers.reset();
    m_window.reset();
}

QString TestProcessingTools::fresh(const QString &name)
{
    // The directory is named after the test function, which its data rows share, so a file left by
    // the row before is removed. saveUnderFileSizeLimit() also relies on this directory holding no
    // files but its own.
    const QString path = m_dir.filePath(QStringLiteral("%1/%2").arg(QTest::currentTestFunction(), name));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    return path;
}

void TestProcessingTools::trigger(const char *action)
{
    QAction *a = m_window->action(QLatin1String(action));
    QVERIFY2(a, action);
    // trigger() on a disabled action does nothing and gives no sign of it, so the state is checked
    // first.
    QVERIFY2(a->isEnabled(), action);
    a->trigger();
}

void TestProcessingTools::open(const QString &path)
{
    // The answer is matched by the dialog's title, spelled as the program spells it, and has to be
    // queued before the action opens the dialog.
    m_answers->file(QStringLiteral("Radarogramm loading"), path);
    trigger("openAct");
    QVERIFY(m_answers->waitDone());
}

// ------------------------------------------------------------------ spectrum

void TestProcessingTools::spectrumSizeAndAxis_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("samples");
    QTest::newRow("512 samples") << "one" << 512;
    QTest::newRow("500 samples") << "odd" << 500;
}

void TestProcessingTools::spectrumSizeAndAxis()
{
    QFETCH(QString, file);
    QFETCH(int, samples);
    open(file == QLatin1String("one") ? m_one : m_odd);
    QCOMPARE(vxApp()->m_sampleCount, samples);
    // 500 samples are filled up to the next power of two, 512, while 512 stay as they are. Half of
    // the transform, 256 values, then makes up the spectrum in both rows.
    QCOMPARE(CStFiltWindow::fftSize(samples), 512);
    CStFiltWindow designer(m_window.get(), 0);
    QVERIFY(designer.calcSpectrum());
    QCOMPARE(int(designer.renderArea()->spectrum().size()), 256);
    // The top of the axis is the trace's own Nyquist frequency, not that of the padded transform.
    const int tall = vxApp()->channelTall(1, false);
    QVERIFY(tall > 0);
    // If tall were 100, 500 samples would give 500 / 200 = 2.5, whereas the padded length would
    // give 2.56.
    QCOMPARE(designer.fmax(), samples / (2.0 * tall));
    QCOMPARE(designer.renderArea()->fmax(), samples / (2.0 * tall));
}

void TestProcessingTools::fftMagnitudesMatchNumpy()
{
    for (int n : {2, 16, 512}) {
        std::vector<double> in(static_cast<size_t>(n));
        for (int m = 0; m < n; ++m)
            in[size_t(m)] = std::sin(0.37 * m) * 100.0 + (m % 7) - 3.0 + 0.001 * m * m;
        // A magnitude is not negative, so a slot that is left unwritten shows up as -1 in the
        // comparison.
        std::vector<double> out(size_t(n), -1.0);
        CStFiltWindow::fftMagnitude(in.data(), out.data(), n, n);
        // The result comes in reverse order: slot j holds bin n - 1 - j, and the last slot holds
        // bin 0. For real input the bins k and n - k have equal magnitude, so slot j also equals
        // bin j + 1, which is how meanSpectrumMatchesNumpy() reads it. The input formula stands in
        // both languages and has to be changed in both together.
        const QList<double> expected = numpy(QStringLiteral(
            "import numpy as np,sys\n"
            "n=%1\nm=np.arange(n)\n"
            "x=np.sin(0.37*m)*100.0+(m%7)-3.0+0.001*m*m\n"
            "a=np.abs(np.fft.fft(x))\n"
            "for j in range(n): print(repr(float(a[(n-1-j)])))\n").arg(n));
        QCOMPARE(expected.size(), n);
        // Rounding errors in a transform follow the size of the largest values, so a small bin is
        // judged by the greatest magnitude and not by its own.
        const double scale = *std::max_element(expected.begin(), expected.end());
        for (int j = 0; j < n; ++j)
            QVERIFY2(std::abs(out[size_t(j)] - expected[j]) <= 1e-9 * scale, qPrintable(QStringLiteral("n=%1 j=%2").arg(n).arg(j)));
    }
}

void TestProcessingTools::meanSpectrumMatchesNumpy()
{
    open(m_odd);
    CStFiltWindow designer(m_window.get(), 0);
    QVERIFY(designer.calcSpectrum());
    const QString raw = fresh(QStringLiteral("samples.f32"));
    QFile f(raw);
    QVERIFY(f.open(QIODevice::WriteOnly));
    const std::vector<float> data = channelSamples(0);
    f.write(reinterpret_cast<const char *>(data.data()), qint64(data.size() * sizeof(float)));
    // Closed before Python starts, since bytes still in QFile's buffer would be missing from the
    // file.
    f.close();
    // The samples lie trace after trace, hence traces by samples in reshape. NumPy pads each row
    // with zeros to 512, and the magnitudes, not the complex values, are averaged over the traces.
    // Bin 0 is left out: value j is bin j + 1, so value 255 is bin 256, half the padded length.
    const QList<double> expected = numpy(QStringLiteral(
        "import numpy as np,sys\n"
        "x=np.fromfile(sys.argv[1],dtype=np.float32).astype(np.float64).reshape(%1,%2)\n"
        "a=np.abs(np.fft.fft(x,n=512,axis=1)).mean(axis=0)\n"
        "for j in range(256): print(repr(float(a[j+1])))\n").arg(vxApp()->m_traceCount).arg(vxApp()->m_sampleCount), raw);
    QCOMPARE(expected.size(), 256);
    const std::vector<double> &got = designer.renderArea()->spectrum();
    for (int j = 0; j < 256; ++j)
        QVERIFY2(near(got[size_t(j)], expected[j], 1e-9), qPrintable(QString::number(j)));
}

void TestProcessingTools::responseMatchesFloat32Formula()
{
    for (int size : {32, 64, 128}) {
        StFiltRenderArea area;
        area.resize(400, 200);
        const std::vector<double> spectrum = {0, 1, 2, 3, 4, 3, 2, 1, 0.5, 0.2, 0.1, 0.0, 0, 0, 0, 0};
        area.setSpectrum(int(spectrum.size()), spectrum.data(), 2.0);
        area.setFilterSize(size);
        // Painting places the borders, so it has to happen before they are read. The middle value
        // (4 + 0) / 2 = 2 is first reached at index 2 and last at index 6; with 400 / 16 = 25
        // pixels per point the borders stand at 50 and 150.
        area.grab();
        const double f1 = area.borderFrequency(1);
        const double f2 = area.borderFrequency(2);
        QVERIFY(f2 > f1 && f1 > 0);
        const std::vector<double> response = area.response();
        // The filter is the difference of two sine terms under a cosine window. At the middle tap,
        // n = 0, the quotient would be 0 / 0, so its limit 2 * (nf2 - nf1) is used. Frequencies
        // are scaled so that the top of the axis, 2.0, becomes 0.5. The float32 casts round the
        // angles as single-precision code does, and 17 digits carry the borders over without loss.
        const QList<double> expected = numpy(QStringLiteral(
            "import numpy as np\n"
            "L=%1\nnf1=%2/2.0*0.5\nnf2=%3/2.0*0.5\ncount=16\n"
            "twoPi=np.float32(2*np.pi)\npi=np.float32(np.pi)\n"
            "c=[]\n"
            "for j in range(L):\n"
            "  n=np.float32(j-L//2)\n"
            "  h=2*(nf2-nf1) if n==0 else (np.sin(float(twoPi*n)*nf2)-np.sin(float(twoPi*n)*nf1))/float(pi*n)\n"
            "  ang=np.float32(twoPi*n/np.float32(L))\n"
            "  c.append((0.5434782608695652+0.4565217391304348*float(np.cos(ang)))*h)\n"
            "c=np.array(c)\n"
            "for k in range(count):\n"
            "  w=2*np.pi*k/count\n"
            "  print(repr(float(abs(np.sum(c*np.exp(-1j*np.arange(L)*w))))))\n")
                                                  .arg(size)
                                                  .arg(f1, 0, 'g', 17)
                                                  .arg(f2, 0, 'g', 17));
        QCOMPARE(expected.size(), 16);
        for (int k = 0; k < 16; ++k)
            QVERIFY2(std::abs(response[size_t(k)] - expected[k]) <= 1e-6, qPrintable(QStringLiteral("size %1 k %2").arg(size).arg(k)));
    }
}

void TestProcessingTools::initialBordersAtTheMiddleValue()
{
    StFiltRenderArea area;
    area.resize(400, 200);
    // Middle value (9 + 1) / 2 = 5: first reached at index 3, last at index 6; 10 points over 400
    // pixels put index j at 40 j.
    const std::vector<double> spectrum = {1, 2, 4, 5, 9, 7, 5, 4, 2, 1};
    area.setSpectrum(int(spectrum.size()), spectrum.data(), 1.0);
    // setSpectrum() alone leaves the borders at 100 and 200; the first paint after it moves them
    // to the middle value.
    QCOMPARE(area.border(1), 100);
    QCOMPARE(area.border(2), 200);
    area.grab();
    QCOMPARE(area.border(1), 120);
    QCOMPARE(area.border(2), 240);
    // Later spectra leave the borders where they are.
    const std::vector<double> other = {9, 1, 1, 1, 1, 1, 1, 1, 1, 9};
    // The middle value is 5 again, but first reached at index 0 and last at index 9, so a new
    // placement would show as 0 and 360.
    area.setSpectrum(int(other.size()), other.data(), 1.0);
    area.grab();
    QCOMPARE(area.border(1), 120);
    QCOMPARE(area.border(2), 240);
}

// A grabbed border keeps its distance from the pointer: caught at 102, two pixels right of border
// 1, and moved to 152, it lands at 150. It is held between 0 and the last pixel, 399, and 20
// pixels away from the other border, so a move to 290 ends at 300 - 20 = 280.
void TestProcessingTools::drags_data()
{
    QTest::addColumn<int>("grab");
    QTest::addColumn<QList<int>>("moves");
    QTest::addColumn<int>("border1");
    QTest::addColumn<int>("border2");
    // Borders start at 100 and 300 on a 400-pixel area.
    QTest::newRow("border 1 right by 50") << 102 << QList<int>{152} << 150 << 300;
    QTest::newRow("border 1 into border 2 stops 20 left") << 100 << QList<int>{290} << 280 << 300;
    // Border 2 is caught two pixels to its left. The move to 150 gives 152, which is allowed; 90
    // would give 92 and stops at 100 + 20 = 120.
    QTest::newRow("border 2 into border 1 stops 20 right") << 298 << QList<int>{150, 90} << 100 << 120;
    QTest::newRow("border 2 to the right edge stops at W - 1") << 300 << QList<int>{390, 600} << 100 << 399;
    QTest::newRow("border 1 to the left edge stops at 0") << 96 << QList<int>{-200} << 0 << 300;
    QTest::newRow("grab beside the borders moves nothing") << 200 << QList<int>{250} << 100 << 300;
    // The distance is exactly 5 here, and hovering needs less than 5.
    QTest::newRow("hover ends 5 pixels away") << 105 << QList<int>{150} << 100 << 300;
}

void TestProcessingTools::drags()
{
    QFETCH(int, grab);
    QFETCH(QList<int>, moves);
    QFETCH(int, border1);
    QFETCH(int, border2);
    StFiltRenderArea area;
    area.resize(400, 200);
    // Eight points over 400 pixels are 50 apart. The middle value 0.5 is first reached at index 2
    // and last at index 5, which puts the borders at 100 and 250.
    const std::vector<double> spectrum = {0, 0, 1, 1, 1, 1, 0, 0};
    area.setSpectrum(int(spectrum.size()), spectrum.data(), 1.0);
    area.grab();
    QCOMPARE(area.border(1), 100);
    QCOMPARE(area.border(2), 250);
    // Border 2 to 300 first (grabbed at its line).
    sendMouse(&area, QEvent::MouseMove, 250, Qt::NoButton);
    // The move without a button is what marks the border as hovered, so it comes before the press,
    // as with a real mouse.
    QVERIFY(area.hovered(2) && !area.hovered(1));
    sendMouse(&area, QEvent::MouseButtonPress, 250, Qt::LeftButton);
    sendMouse(&area, QEvent::MouseMove, 300, Qt::LeftButton);
    sendMouse(&area, QEvent::MouseButtonRelease, 300, Qt::NoButton);
    QCOMPARE(area.border(2), 300);

    sendMouse(&area, QEvent::MouseMove, grab, Qt::NoButton);
    QCOMPARE(area.hovered(1), std::abs(grab - 100) < 5);
    QCOMPARE(area.hovered(2), std::abs(grab - 300) < 5);
    sendMouse(&area, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    for (int x : moves)
        sendMouse(&area, QEvent::MouseMove, x, Qt::LeftButton);
    sendMouse(&area, QEvent::MouseButtonRelease, moves.last(), Qt::NoButton);
    QCOMPARE(area.border(1), border1);
    QCOMPARE(area.border(2), border2);
}

void TestProcessingTools::logAxisKeepsFrequenciesAndSurvives()
{
    open(m_one);
    double f1 = 0;
    double f2 = 0;
    {
        // The inner block destroys this designer before the second one is built, so what the
        // second shows comes from the stored choice and not from a dialog that is still open.
        CStFiltWindow designer(m_window.get(), 0);
        QVERIFY(!designer.logBox()->isChecked());
        QVERIFY(designer.calcSpectrum());
        designer.show();
        designer.renderArea()->grab();
        StFiltRenderArea *area = designer.renderArea();
        f1 = area->borderFrequency(1);
        f2 = area->borderFrequency(2);
        QVERIFY(f2 > f1);
        designer.logBox()->click();
        QVERIFY(area->logScale());
        QCOMPARE(vxApp()->statusTable()->value(5), QStringLiteral("1"));
        area->grab();
        // Within one pixel of the logarithmic axis.
        const double pixel = std::pow(area->fmax() / (area->fmax() / area->spectrum().size()), 1.0 / area->width());
        // From its lowest to its highest frequency the logarithmic axis spans a factor equal to
        // the spectrum size, 256 here. One pixel is thus a factor of 256 to the power 1 / width,
        // about 1.4 % at 400 pixels. A border sits on a whole pixel, so its frequency may drop by
        // one such step but not rise; 1.0000001 leaves room for rounding errors.
        QVERIFY2(area->borderFrequency(1) <= f1 * 1.0000001 && area->borderFrequency(1) >= f1 / pixel,
                 qPrintable(QStringLiteral("%1 %2").arg(area->borderFrequency(1)).arg(f1)));
        QVERIFY(area->borderFrequency(2) <= f2 * 1.0000001 && area->borderFrequency(2) >= f2 / pixel);
    }
    CStFiltWindow again(m_window.get(), 0);
    QVERIFY(again.logBox()->isChecked());
    QVERIFY(again.renderArea()->logScale());
    // Switching back is stored at once as well, which leaves the shared status table at its
    // starting value.
    again.logBox()->click();
    QCOMPARE(vxApp()->statusTable()->value(5), QStringLiteral("0"));
}

void TestProcessingTools::borderLabels_data()
{
    // Two decimals are used strictly above 0.1. The value 0.1 itself and smaller ones get three,
    // so 0.0456 reads 0.046 and not 0.05.
    QTest::addColumn<double>("f");
    QTest::addColumn<QString>("text");
    QTest::newRow("above 0.1: two decimals") << 0.256 << "0.26";
    QTest::newRow("large") << 1.5 << "1.50";
    QTest::newRow("0.1 itself: three decimals") << 0.1 << "0.100";
    QTest::newRow("small") << 0.0456 << "0.046";
    QTest::newRow("zero") << 0.0 << "0.000";
}

void TestProcessingTools::borderLabels()
{
    QFETCH(double, f);
    QFETCH(QString, text);
    // The labels need neither a main window nor a spectrum; setBorders() takes the frequencies and
    // fills in the texts.
    CStFiltWindow designer(nullptr, 0);
    designer.setBorders(f, f);
    QCOMPARE(designer.f1Label()->text(), QStringLiteral("f1=") + text);
    QCOMPARE(designer.f2Label()->text(), QStringLiteral("f2=") + text);
}

void TestProcessingTools::filterSizes()
{
    CStFiltWindow designer(nullptr, 0);
    QCOMPARE(designer.filterSize(), 64);
    QVERIFY(designer.sizeButton(64)->isChecked());
    // 64 comes last because it is the choice at the start: clicked first, it would pass without
    // any change taking place.
    for (int size : {32, 128, 64}) {
        designer.sizeButton(size)->click();
        QCOMPARE(designer.filterSize(), size);
        QCOMPARE(designer.renderArea()->filterSize(), size);
    }
}

void TestProcessingTools::grabbedImage()
{
    StFiltRenderArea area;
    area.resize(400, 200);
    // Points at x = 0, 100, 200, 300; borders at the pixels of indices 1 and 2.
    const std::vector<double> spectrum = {0, 1, 1, 0};
    area.setSpectrum(4, spectrum.data(), 1.0);
    QImage image = area.grab().toImage();
    QCOMPARE(area.border(1), 100);
    QCOMPARE(area.border(2), 200);
    // The tolerance of just under 40 per colour channel allows for blending at the edges of lines.
    auto isColor = [](QRgb c, int r, int g, int b) {
        return std::abs(qRed(c) - r) < 40 && std::abs(qGreen(c) - g) < 40 && std::abs(qBlue(c) - b) < 40;
    };
    QVERIFY(isColor(image.pixel(100, 120), 0, 0, 255));
    QVERIFY(isColor(image.pixel(200, 120), 0, 0, 255));
    // The falling spectrum line from (200, 0) to (300, 180) passes (250, 90).
    bool black = false;
    // The line falls 180 rows over 100 columns, so a shift of one column moves it by almost two
    // rows. Hence two rows of play to either side.
    for (int dy = -2; dy <= 2; ++dy)
        black = black || isColor(image.pixel(250, 90 + dy), 0, 0, 0);
    QVERIFY(black);
    // "GHz" in the bottom right corner.
    int dark = 0;
    for (int x = 360; x < 400; ++x)
        for (int y = 185; y < 200; ++y)
            dark += qGray(image.pixel(x, y)) < 100;
    QVERIFY(dark > 10);
    // 202 is two pixels from border 2 and so within the hover distance. The hovered border is
    // drawn red, and the other one stays blue.
    sendMouse(&area, QEvent::MouseMove, 202, Qt::NoButton);
    QVERIFY(area.hovered(2));
    image = area.grab().toImage();
    QVERIFY(isColor(image.pixel(200, 120), 255, 0, 0));
    QVERIFY(isColor(image.pixel(100, 120), 0, 0, 255));
}

void TestProcessingTools::cancelledFirstSpectrum()
{
    open(m_one);
    CStFiltWindow designer(m_window.get(), 0);
    // The cancel flag is passed by reference, so a directly connected receiver has answered by the
    // time the emit returns to the calculation.
    connect(&designer, &CStFiltWindow::setProgressValue, [](int, bool &cancel) { cancel = true; });
    QVERIFY(!designer.calcSpectrum());
    QVERIFY(designer.renderArea()->spectrum().empty());
}

void TestProcessingTools::cancelledRecalculationAfterApply()
{
    open(m_one);
    const std::vector<float> loaded = channelSamples(0);
    CStFiltWindow designer(m_window.get(), 0);
    // The dialog is built here and not by the window's own action, so the signal that lets the
    // window take note of the changed data is connected by hand.
    connect(&designer, &CStFiltWindow::updateRD, m_window.get(), &CMainWindow::updateRDAfterProcessingSlot);
    QVERIFY(designer.calcSpectrum());
    designer.renderArea()->grab();
    const std::vector<double> spectrum = designer.renderArea()->spectrum();
    bool cancelNow = true;
    // Connected after the first calculation, which has to succeed. The flag then cancels the
    // recalculation that follows the filtering and not the filtering itself, so samples, undo
    // count and signals are those of a complete apply. It is captured by reference so that the
    // test can switch it off before the undo.
    connect(&designer, &CStFiltWindow::setProgressValue, [&cancelNow](int, bool &cancel) { cancel = cancelNow; });
    QSignalSpy updates(&designer, &CStFiltWindow::updateRD);
    QSignalSpy filters(&designer, &CStFiltWindow::newFilterAction);
    designer.applyButton()->click();
    QVERIFY(channelSamples(0) != loaded);
    QCOMPARE(updates.size(), 1);
    QCOMPARE(updates.first().first().toBool(), true);
    QCOMPARE(filters.size(), 1);
    QCOMPARE(designer.appliedCount(), 1);
    QVERIFY(designer.undoButton()->isEnabled());
    QVERIFY(m_window->isModified());
    QVERIFY(m_window->action(QStringLiteral("saveAct"))->isEnabled());
    // Only the spectrum stays old.
    QVERIFY(designer.renderArea()->spectrum() == spectrum);
    cancelNow = false;
    designer.undoButton()->click();
    QVERIFY(channelSamples(0) == loaded);
    QCOMPARE(designer.appliedCount(), 0);
    QVERIFY(!designer.undoButton()->isEnabled());
}

void TestProcessingTools::applyAndUndoRecord_data()
{
    QTest::addColumn<bool>("recording");
    QTest::newRow("recording") << true;
    QTest::newRow("not recording") << false;
}

void TestProcessingTools::applyAndUndoRecord()
{
    QFETCH(bool, recording);
    open(m_one);
    trigger("startMacroAct");
    // A smoothing step comes first so that the macro already has an entry: the designer's undo
    // must take away its own code 3 and leave this 4.
    trigger("smoothAct");
    if (!recording)
        trigger("endMacroAct");
    QCOMPARE(m_window->macroCodes(), QList<int>{4});
    const std::vector<float> smoothed = channelSamples(0);

    QList<int> afterApply;
    QStringList applyParams;
    QList<int> afterUndo;
    bool updated = false;
    bool shown = false;
    // The steps run while the designer is open, so they are queued before the action. Returning
    // false says that the widget is not the one waited for. The captured locals stay valid because
    // the test waits for the end of the callback before it goes on.
    m_answers->then([&](QWidget *w) {
        auto *designer = qobject_cast<CStFiltWindow *>(w);
        if (!designer)
            return false;
        shown = designer->windowTitle() == QLatin1String("Bandpass filter setup");
        designer->renderArea()->grab();
        connect(designer, &CStFiltWindow::updateRD, [&updated](bool on) { updated = on; });
        designer->applyButton()->click();
        afterApply = m_window->macroCodes();
        applyParams = m_window->macroParams();
        designer->undoButton()->click();
        afterUndo = m_window->macroCodes();
        // Applied once more after the undo, so that the dialog closes with a filter in effect. The
        // final codes {4, 3} and the changed samples below depend on it.
        designer->applyButton()->click();
        designer->accept();
        return true;
    });
    trigger("bandPassAct");
    QVERIFY(m_answers->waitDone());
    QVERIFY(shown);
    QVERIFY(updated);
    if (recording) {
        QCOMPARE(afterApply, (QList<int>{4, 3}));
        // The five values are the two borders on the scale that ends at 0.5, the filter size, and
        // the two borders in GHz, in the order that macroSavedByteForByte() spells out.
        QCOMPARE(applyParams.last().split(QLatin1Char(';')).size(), 5);
        QCOMPARE(afterUndo, QList<int>{4});
        QCOMPARE(m_window->macroCodes(), (QList<int>{4, 3}));
    } else {
        QCOMPARE(afterApply, QList<int>{4});
        QCOMPARE(afterUndo, QList<int>{4});
        QCOMPARE(m_window->macroCodes(), QList<int>{4});
    }
    QVERIFY(channelSamples(0) != smoothed);
    QVERIFY(m_window->action(QStringLiteral("undoAct"))->isEnabled());
    QVERIFY(m_window->isModified());
}

// ------------------------------------------------------------------ equalization

void TestProcessingTools::automaticEqualizationReference_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("reference");
    QTest::newRow("trace 20") << "one" << 20;
    QTest::newRow("fewer traces: the last") << "short" << 12;
}

void TestProcessingTools::automaticEqualizationReference()
{
    QFETCH(QString, file);
    QFETCH(int, reference);
    open(file == QLatin1String("one") ? m_one : m_short);
    CApplication *app = vxApp();
    const std::vector<float> loaded = channelSamples(0);
    trigger("alignAutoAct");
    const std::vector<float> byCommand = channelSamples(0);
    QVERIFY(byCommand != loaded);
    QVERIFY(m_window->isModified());
    // The undo gives the direct call the same starting samples as the command had. The call counts
    // traces from 1, so the command is expected to use trace 20, or the last one in a file with
    // fewer, which is 12 here.
    trigger("undoAct");
    QVERIFY(channelSamples(0) == loaded);
    QVERIFY(app->equalizeSignals(reference, -1, 1, false));
    QVERIFY(channelSamples(0) == byCommand);
}

void TestProcessingTools::pickerRoundTrip_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK on trace index 0") << true;
    QTest::newRow("Cancel") << false;
}

void TestProcessingTools::pickerRoundTrip()
{
    QFETCH(bool, ok);
    open(m_one);
    CApplication *app = vxApp();
    const std::vector<float> loaded = channelSamples(0);
    QCOMPARE(m_window->renderArea()->currentTrace(), 0);
    trigger("alignSemiAutoAct");
    // The QPointer turns null when the picker is deleted. That need not happen at the moment of
    // closing, hence the waiting check further down.
    QPointer<CSignAlignVisWindow> picker = m_window->alignPicker();
    QVERIFY(picker);
    QVERIFY(picker->isVisible());
    QCOMPARE(picker->windowTitle(), QStringLiteral("Etalon trace selection"));
    // The view stays usable for choosing a trace, but menus and tool bars are locked until the
    // picker closes, which keeps their commands from running meanwhile.
    QVERIFY(!m_window->menuBar()->isEnabled());
    for (QToolBar *bar : m_window->toolBars())
        QVERIFY(!bar->isEnabled());
    QCOMPARE(picker->trace(), 0);
    // The view's current trace goes to the picker, and the picker's trace to the view.
    m_window->setVisDataSlot(5);
    QCOMPARE(picker->trace(), 5);
    picker->traceSlider()->setValue(2);
    QCOMPARE(m_window->renderArea()->currentTrace(), 2);
    picker->traceSlider()->setValue(0);
    QCOMPARE(m_window->renderArea()->currentTrace(), 0);
    // The sample slider runs the other way round: its value is the sample count minus the sample,
    // so 512 - 7 = 505 selects sample 7.
    picker->sampleSlider()->setValue(app->m_sampleCount - 7);
    QCOMPARE(picker->sample(), 7);
    QSignalSpy closed(picker.data(), &CSignAlignVisWindow::windowClosed);
    if (ok)
        picker->accept();
    else
        picker->reject();
    QCOMPARE(closed.size(), 1);
    // The signal carries the trace index, the sample, and 1 for OK or 0 for Cancel. It comes once
    // for either way of closing.
    QCOMPARE(closed.first(), (QList<QVariant>{0, 7, ok ? 1 : 0}));
    QTRY_VERIFY(!picker);
    QVERIFY(!m_window->alignPicker());
    QVERIFY(m_window->menuBar()->isEnabled());
    for (QToolBar *bar : m_window->toolBars())
        QVERIFY(bar->isEnabled());
    if (!ok) {
        QVERIFY(channelSamples(0) == loaded);
        QVERIFY(!m_window->isModified());
        return;
    }
    const std::vector<float> byPicker = channelSamples(0);
    QVERIFY(byPicker != loaded);
    QVERIFY(m_window->isModified());
    trigger("undoAct");
    QVERIFY(channelSamples(0) == loaded);
    // Trace index 0 is the first trace, counted from 1 by the application.
    QVERIFY(app->equalizeSignals(1, 7, 1, false));
    QVERIFY(channelSamples(0) == byPicker);
}

void TestProcessingTools::pickerKeys_data()
{
    QTest::addColumn<QString>("focus");   // the window, a control given the focus, or one clicked
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("trace");
    QTest::addColumn<int>("sample");
    QTest::addColumn<int>("result");   // -1: still open
    QTest::addColumn<bool>("toParent");
    struct Row
    {
        const char *name;
        Qt::Key key;
        int trace, sample, result;
        bool toParent;
    };
    // The picker opens at trace 3 and sample 0, so Left gives 2, Right 4 and Up sample 1, while
    // Down has nowhere to go. These eight rows are combined with six focus cases into 48, and the
    // expected result is the same for each focus: Return accepts even when the Cancel button has
    // it.
    const Row rows[] = {
        {"Up", Qt::Key_Up, 3, 1, -1, false},
        {"Down at the first sample", Qt::Key_Down, 3, 0, -1, false},
        {"Left", Qt::Key_Left, 2, 0, -1, false},
        {"Right", Qt::Key_Right, 4, 0, -1, false},
        {"Return accepts", Qt::Key_Return, 3, 0, 1, false},
        {"Enter accepts", Qt::Key_Enter, 3, 0, 1, false},
        {"Escape rejects", Qt::Key_Escape, 3, 0, 0, false},
        {"Page Down goes to the main window", Qt::Key_PageDown, 3, 0, -1, true},
    };
    // The trace slider has the focus when the window opens; a click on a slider gives it the focus.
    for (const char *focus : {"window", "trace slider", "sample slider", "clicked sample slider", "clicked trace slider", "Cancel"})
        for (const Row &r : rows)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(focus), QLatin1String(r.name))))
                << QString::fromLatin1(focus) << int(r.key) << r.trace << r.sample << r.result << r.toParent;
}

namespace {
class KeyCatcher : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // QTest marks its key events as spontaneous, like those of the window system, while an
        // event passed on with sendEvent() is not. The condition therefore picks out keys that the
        // picker forwards. Returning false lets the event continue to the window.
        if (event->type() == QEvent::KeyPress && !event->spontaneous())
            keys << static_cast<QKeyEvent *>(event)->key();
        return false;
    }
    QList<int> keys;
};
} // namespace

void TestProcessingTools::pickerKeys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, trace);
    QFETCH(int, sample);
    QFETCH(int, result);
    QFETCH(bool, toParent);
    open(m_one);
    KeyCatcher catcher;
    m_window->installEventFilter(&catcher);
    CSignAlignVisWindow picker(0, 3, m_window.get());
    picker.show();
    QWidget *receiver = &picker;
    if (focus != QLatin1String("window")) {
        // Focus belongs to the active window, so the picker has to be active before a control can
        // hold it. The plain window case sends the key to the dialog itself and does without.
        picker.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&picker));
        // endsWith() covers the plain and the clicked variant of a slider; what remains is the
        // Cancel button.
        QWidget *control = focus.endsWith(QLatin1String("trace slider")) ? static_cast<QWidget *>(picker.traceSlider())
                           : focus.endsWith(QLatin1String("sample slider"))
                               ? static_cast<QWidget *>(picker.sampleSlider())
                               : picker.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel);
        if (focus.startsWith(QLatin1String("clicked"))) {
            QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
            // A click on the groove pages the slider: start again from the opening values.
            picker.traceSlider()->setValue(3);
            picker.setCurrentSample(0);
        } else {
            control->setFocus();
        }
        QTRY_COMPARE(QApplication::focusWidget(), control);
        receiver = control;
    }
    // The spies are made after the set-up, so the clicks and resets above are not counted.
    QSignalSpy samples(&picker, &CSignAlignVisWindow::setSample);
    QSignalSpy closed(&picker, &CSignAlignVisWindow::windowClosed);
    QCOMPARE(picker.sample(), 0);
    QCOMPARE(picker.trace(), 3);
    QCOMPARE(picker.traceView()->selectedSample, 0);
    QVERIFY(!picker.traceView()->showCaption && !picker.traceView()->showFrame);
    QTest::keyClick(receiver, Qt::Key(key));
    QCOMPARE(picker.trace(), trace);
    QCOMPARE(picker.sample(), sample);
    QCOMPARE(picker.traceView()->selectedSample, sample);
    // A row that stays at sample 0 may have seen no signal, and last() must not be called on an
    // empty list.
    if (sample != 0)
        QCOMPARE(samples.last().first().toInt(), sample);
    QCOMPARE(closed.size(), result < 0 ? 0 : 1);
    if (result >= 0)
        QCOMPARE(closed.first(), (QList<QVariant>{trace, sample, result}));
    QCOMPARE(catcher.keys.contains(key), toParent);
}

// ------------------------------------------------------------------ average subtraction set-up

void TestProcessingTools::subAvSetup_data()
{
    QTest::addColumn<int>("traces");
    QTest::addColumn<QString>("edit");   // "win", "pers", "acc" or "" (nothing typed)
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<bool>("okEnabled");
    QTest::addColumn<bool>("accept");
    // The stored columns give the settings after the dialog has closed. 50 and 100 are set before
    // it opens, so a refused or cancelled entry has to leave exactly these.
    QTest::addColumn<QString>("storedWindow");
    QTest::addColumn<QString>("storedAccuracy");
    QTest::newRow("fresh 1000 traces") << 1000 << "" << "" << "50" << "5" << true << true << "50" << "100";
    QTest::newRow("100 % of 1000") << 1000 << "pers" << "100" << "1000" << "100" << true << true << "1000" << "100";
    // 5 of 1000 is 0.5 %, which is shown as 1.
    QTest::newRow("5 of 1000 is 1 %") << 1000 << "win" << "5" << "5" << "1" << true << true << "5" << "100";
    QTest::newRow("below 3 is refused") << 1000 << "win" << "2" << "2" << "5" << false << true << "50" << "100";
    // The digits arrive one by one, and a refused value leaves the percentage alone: 1 is below 3,
    // 10 gives 1 %, 100 gives 10 %, and 1001 is refused, so 10 remains.
    QTest::newRow("above the trace count") << 1000 << "win" << "1001" << "1001" << "10" << false << true << "50" << "100";
    QTest::newRow("empty window") << 1000 << "win" << "" << "" << "5" << false << true << "50" << "100";
    QTest::newRow("the trace count itself") << 200 << "win" << "200" << "200" << "100" << true << true << "200" << "100";
    QTest::newRow("accuracy 0 is refused") << 1000 << "acc" << "0" << "50" << "5" << false << true << "50" << "100";
    QTest::newRow("accuracy 40") << 1000 << "acc" << "40" << "50" << "5" << true << true << "50" << "40";
    QTest::newRow("Cancel stores nothing") << 1000 << "win" << "70" << "70" << "7" << true << false << "50" << "100";
}

void TestProcessingTools::subAvSetup()
{
    QFETCH(int, traces);
    QFETCH(QString, edit);
    QFETCH(QString, text);
    QFETCH(QString, window);
    QFETCH(QString, percent);
    QFETCH(bool, okEnabled);
    QFETCH(bool, accept);
    QFETCH(QString, storedWindow);
    QFETCH(QString, storedAccuracy);
    SettingsFile *settings = vxApp()->settings();
    // The form takes its opening values from the settings, so each row starts from the same pair.
    // It is set again at the end because the settings are shared with the macro tests.
    settings->setValue(QStringLiteral("SubAvWinSize"), QStringLiteral("50"));
    settings->setValue(QStringLiteral("SubAvAccuracy"), QStringLiteral("100"));
    SubAvSetupForm form(traces, m_window.get());
    QCOMPARE(form.windowTitle(), QStringLiteral("Average subtraction setup"));
    QLineEdit *target = edit == QLatin1String("win") ? form.leWinSize
                        : edit == QLatin1String("pers") ? form.leWinSizePers
                        : edit == QLatin1String("acc") ? form.leSubAcc : nullptr;
    if (target) {
        // The old text is removed first, or the typed one would be added to it. keyClicks() then
        // sends single keys, so the form reacts to each intermediate value.
        target->selectAll();
        target->del();
        QTest::keyClicks(target, text);
    }
    QCOMPARE(form.leWinSize->text(), window);
    QCOMPARE(form.leWinSizePers->text(), percent);
    QCOMPARE(form.btOk->isEnabled(), okEnabled);
    const QString yellow = QLatin1String(SubAvSetupForm::invalidStyle);
    // The warning style has to be there exactly when the field refuses its text, so both sides of
    // the comparison are tested for equality and not one for following from the other.
    QCOMPARE(form.leWinSize->styleSheet() == yellow, !form.leWinSize->hasAcceptableInput());
    QCOMPARE(form.leSubAcc->styleSheet() == yellow, !form.leSubAcc->hasAcceptableInput());
    if (accept && okEnabled)
        form.btOk->click();
    else if (accept)
        form.accept(); // the dialog's accept with Ok disabled stores nothing
    else
        form.btCancel->click();
    QCOMPARE(QString::number(settings->subAvWinSize()), storedWindow);
    QCOMPARE(QString::number(settings->subAvAccuracy()), storedAccuracy);
    settings->setValue(QStringLiteral("SubAvWinSize"), QStringLiteral("50"));
    settings->setValue(QStringLiteral("SubAvAccuracy"), QStringLiteral("100"));
}

// ------------------------------------------------------------------ macros

void TestProcessingTools::macroSavedByteForByte()
{
    open(m_one);
    trigger("startMacroAct");
    // The call gives the size last, but the file puts it between the two pairs of borders: 0.05,
    // 0.2, 0.3, 1.2, 64 is written as 3;0.05;0.2;64;0.3;1.2. Numbers get six significant digits,
    // so 1/3 becomes 0.333333, and smoothing, which has no parameters, still ends in a semicolon.
    m_window->newBandPassFiltration(0.05, 0.2, 0.3, 1.2, 64);
    m_window->newBandPassFiltration(1.0 / 3.0, 0.4, 2.0 / 3.0, 1.6, 32);
    trigger("smoothAct");
    trigger("endMacroAct");
    const QString path = fresh(QStringLiteral("steps.cpm"));
    m_answers->file(QStringLiteral("Save macro to file"), path);
    trigger("saveMacroAct");
    QVERIFY(m_answers->waitDone());
    QCOMPARE(fileBytes(path), QByteArray("3;0.05;0.2;64;0.3;1.2\n3;0.333333;0.4;32;0.666667;1.6\n4;\n"));

    // A target that is no regular file is refused as a file that cannot be opened.
    for (const QString &target : {QFileInfo(path).absolutePath(), QStringLiteral("/dev/null")}) {
        // Cleared in each round, so that the one expected message belongs to this target.
        messages().clear();
        QVERIFY2(!m_window->writeMacroFile(target), qPrintable(target));
        QCOMPARE(messages(), QStringList{QStringLiteral("Error: File opening error")});
        QVERIFY(logText().contains(QStringLiteral("ERROR: File opening error (macro saving): ") + target));
    }
    // The device must still be a device: a save that replaced its target with a new file would
    // have left a regular file here.
    QVERIFY(QFileInfo(QStringLiteral("/dev/null")).exists() && !QFileInfo(QStringLiteral("/dev/null")).isFile());
}

void TestProcessingTools::macroLoadRules()
{
    const QString path = fresh(QStringLiteral("rules.cpm"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Empty fields are dropped, so 0.01;;0.2 becomes 0.01;0.2. The word abc is no number and
    // counts as code 0, with 5 as its parameter. The empty line and the one with two semicolons
    // give no step, the carriage return after 4; is ignored, a trailing semicolon adds nothing,
    // and 9 is kept although it names no known operation.
    f.write("3;0.01;;0.2;64;0.3;0.9\nabc;5\n\n;;\n4;\r\n0;10;50;\n9\n");
    f.close();
    open(m_one);
    m_answers->file(QStringLiteral("Load macro from file"), path);
    trigger("loadMacroAct");
    QVERIFY(m_answers->waitDone());
    QCOMPARE(m_window->macroCodes(), (QList<int>{3, 0, 4, 0, 9}));
    QCOMPARE(m_window->macroParams(), (QStringList{"0.01;0.2;64;0.3;0.9", "5", "", "10;50", ""}));
    // Loading keeps steps that cannot be carried out, and their texts say so: average subtraction
    // takes two parameters, and the line that began with abc has one.
    QCOMPARE(m_window->macroTexts(),
             (QStringList{"Bandpass filtration (f1=0.3 GHz, f2=0.9 GHz, filter size=64)",
                          "Average subtraction, incorrect parameters", "Smoothing",
                          "Average subtraction (window size=10, accuracy=50)", "Unknown operation"}));
    for (const char *name : {"playMacroAct", "saveMacroAct", "viewMacroAct", "startMacroAct"})
        QVERIFY2(m_window->action(QLatin1String(name))->isEnabled(), name);
}

void TestProcessingTools::loadCancelEmptiesMacro()
{
    open(m_one);
    trigger("startMacroAct");
    trigger("smoothAct");
    QCOMPARE(m_window->macroCodes().size(), 1);
    // An empty file name stands for Cancel. The macro is emptied and recording ends even so, which
    // disables the actions that need a macro while loading stays possible.
    m_answers->file(QStringLiteral("Load macro from file"), QString());
    trigger("loadMacroAct");
    QVERIFY(m_answers->waitDone());
    QVERIFY(m_window->macroCodes().isEmpty());
    QVERIFY(!m_window->macroRecording());
    for (const char *name : {"playMacroAct", "saveMacroAct", "viewMacroAct"})
        QVERIFY2(!m_window->action(QLatin1String(name))->isEnabled(), name);
    QVERIFY(m_window->action(QStringLiteral("loadMacroAct"))->isEnabled());
}

void TestProcessingTools::replayOnTwoChannels()
{
    const QString path = fresh(QStringLiteral("two.cpm"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("0;10;60\n3;0.05;0.2;32;0.3;1.2\n4;\n");
    f.close();
    open(m_two);
    QCOMPARE(vxApp()->m_shownChannel, 0);
    // These values differ from the 10 and 60 in the macro, so the checks after playing show that
    // the step used its own values without leaving them in the settings.
    SettingsFile *settings = vxApp()->settings();
    settings->setValue(QStringLiteral("SubAvWinSize"), QStringLiteral("50"));
    settings->setValue(QStringLiteral("SubAvAccuracy"), QStringLiteral("100"));
    QVERIFY(m_window->readMacroFile(path));
    const std::vector<float> loaded[2] = {channelSamples(0), channelSamples(1)};
    m_window->playMacros();
    QCOMPARE(messages(), QStringList{QStringLiteral("Information: Macro execution completed")});
    QCOMPARE(settings->subAvWinSize(), 50);
    QCOMPARE(settings->subAvAccuracy(), 100);
    const std::vector<float> played[2] = {channelSamples(0), channelSamples(1)};
    QVERIFY(played[0] != loaded[0] && played[1] != loaded[1]);
    QVERIFY(m_window->isModified());

    // The same steps by hand: the band-pass step reaches both channels.
    trigger("undoAct");
    // A single undo takes back the whole macro in both channels, which also gives the steps by
    // hand the same starting samples.
    QVERIFY(channelSamples(0) == loaded[0] && channelSamples(1) == loaded[1]);
    // Called directly, average subtraction works with the settings, so the macro's values are put
    // there for this one step and replaced right after it.
    settings->setValue(QStringLiteral("SubAvWinSize"), QStringLiteral("10"));
    settings->setValue(QStringLiteral("SubAvAccuracy"), QStringLiteral("60"));
    QVERIFY(vxApp()->doProcessing(0, 1, false));
    settings->setValue(QStringLiteral("SubAvWinSize"), QStringLiteral("50"));
    settings->setValue(QStringLiteral("SubAvAccuracy"), QStringLiteral("100"));
    QVERIFY(vxApp()->bandPassFiltration(0.05, 0.2, 32, 0, false));
    QVERIFY(vxApp()->bandPassFiltration(0.05, 0.2, 32, 1, false));
    QVERIFY(vxApp()->doSmoothing(false));
    QVERIFY(channelSamples(0) == played[0]);
    QVERIFY(channelSamples(1) == played[1]);
}

void TestProcessingTools::hostileMacroFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QByteArray garbage;
    // A fixed generator gives the same 65536 bytes on each run. Unsigned arithmetic wraps by
    // definition, and the top byte is taken because the low bits of such a generator repeat after
    // short periods. The empty error text in this row means that no particular log line is
    // expected.
    quint32 x = 12345;
    for (int i = 0; i < 65536; ++i) {
        x = x * 1103515245u + 12345u;
        garbage += char(x >> 24);
    }
    QTest::newRow("binary garbage") << garbage << QString();
    // The line holds a single parameter of more than ten million digits, so it is refused for its
    // count and not for its value.
    QTest::newRow("10 MB line") << QByteArray("3;") + QByteArray(10 * 1024 * 1024, '1') + "\n"
                                << "Incorrect parameters count in macros, bandpass filtration";
    QTest::newRow("filter size 1000") << QByteArray("3;0.05;0.2;1000;0.3;1.2\n")
                                      << "Incorrect parameters in macros, bandpass filtration: 0.05;0.2;1000;0.3;1.2";
    QTest::newRow("filter size 0") << QByteArray("3;0.05;0.2;0;0.3;1.2\n")
                                   << "Incorrect parameters in macros, bandpass filtration: 0.05;0.2;0;0.3;1.2";
    QTest::newRow("border above 0.5") << QByteArray("3;0.05;0.7;64;0.3;1.2\n")
                                      << "Incorrect parameters in macros, bandpass filtration: 0.05;0.7;64;0.3;1.2";
    QTest::newRow("nan border") << QByteArray("3;nan;0.2;64;0.3;1.2\n")
                                << "Incorrect parameters in macros, bandpass filtration: nan;0.2;64;0.3;1.2";
    QTest::newRow("text size") << QByteArray("3;0.05;0.2;big;0.3;1.2\n")
                               << "Incorrect parameters in macros, bandpass filtration: 0.05;0.2;big;0.3;1.2";
    QTest::newRow("window 0") << QByteArray("0;0;100\n") << "Incorrect parameters in macros, sub average: 0;100";
    // The radargram has 60 traces, and a macro's window has to be smaller than that. The set-up
    // form is different: it accepts the trace count itself, as its row with 200 of 200 shows.
    QTest::newRow("window of the trace count") << QByteArray("0;60;100\n")
                                               << "Incorrect parameters in macros, sub average: 60;100";
    QTest::newRow("nan window") << QByteArray("0;nan;100\n") << "Incorrect parameters in macros, sub average: nan;100";
    QTest::newRow("wrong count") << QByteArray("0;5\n") << "Incorrect parameters count in macros, sub average";
}

void TestProcessingTools::hostileMacroFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    const QString path = fresh(QStringLiteral("hostile.cpm"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    open(m_one);
    // The row with window 60 is meant to equal the trace count, so that count is pinned here.
    QCOMPARE(vxApp()->m_traceCount, 60);
    const std::vector<float> loaded = channelSamples(0);
    // Reading succeeds for these contents, because the parameters are judged when the macro is
    // played. A refused step is logged and leaves the samples alone, and playing still ends with
    // the usual message.
    QVERIFY(m_window->readMacroFile(path));
    m_window->playMacros();
    QCOMPARE(messages().last(), QStringLiteral("Information: Macro execution completed"));
    if (!error.isEmpty()) {
        QVERIFY(channelSamples(0) == loaded);
        QVERIFY2(logText().contains(QStringLiteral("ERROR: ") + error), qPrintable(error));
    }
    QCOMPARE(vxApp()->settings()->subAvWinSize(), 50);
}

// The child of saveUnderFileSizeLimit: saves a macro over an existing file while no file of this
// process may grow beyond 16 bytes.
class MacroSaveUnderLimit : public QObject
{
    Q_OBJECT

private slots:
    void failureKeepsTheOldFile()
    {
        const QString path = qEnvironmentVariable("VX_MACRO_UNDER_LIMIT");
        CMainWindow window;
        window.startMacros();
        window.newBandPassFiltration(0.05, 0.2, 0.3, 1.2, 64);
        window.newBandPassFiltration(0.06, 0.3, 0.4, 1.3, 32);
        // Growing a file beyond the limit raises SIGXFSZ, which ends a process by default. When it
        // is ignored, the write fails with an error that the program can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit limited = old;
        // The hard limit stays, so the soft one can be raised again afterwards. The first macro
        // line alone takes 22 bytes, so the save cannot fit into 16.
        limited.rlim_cur = 16;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const bool written = window.writeMacroFile(path);
        // Put back before the checks, because test output and log lines written to files would
        // fall under the limit too.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
        QVERIFY(!written);
        QCOMPARE(messages(), QStringList{QStringLiteral("Error: File writing error")});
        // The parent looks for this line, which is reached only when the checks above have passed.
        std::puts("macro under limit: failure reported");
    }
};

void TestProcessingTools::saveUnderFileSizeLimit()
{
    const QString path = fresh(QStringLiteral("old.cpm"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("4;\n1;\n");
    f.close();
    // The limit holds for a whole process, so the save is done by a second run of this same
    // program. The variable makes its main() choose MacroSaveUnderLimit.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VX_MACRO_UNDER_LIMIT"), path);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray out = child.readAllStandardOutput();
    // The exit code alone would not show that the child ran the intended test, so its line on the
    // output is checked as well.
    QVERIFY2(child.exitCode() == 0 && out.contains("macro under limit: failure reported"), out.constData());
    QCOMPARE(fileBytes(path), QByteArray("4;\n1;\n"));
    // Hidden files are listed too, so a temporary file left behind by the failed save would be
    // noticed.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.cpm"});
}

int main(int argc, char **argv)
{
    // Tested first, so that the child runs its one test and not the whole suite, which would start
    // a child of its own.
    if (qEnvironmentVariableIsSet("VX_MACRO_UNDER_LIMIT"))
        return ViewerTest::run<MacroSaveUnderLimit>(argc, argv, "FullGuiMode=Yes\r\n");
    // The professional view shows (and so enables) every processing command.
    return ViewerTest::run<TestProcessingTools>(argc, argv, "FullGuiMode=Yes\r\nDebugLog=Yes\r\n");
}

#include "tst_processingtools.moc"
