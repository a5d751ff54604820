// The camera beside a recording against a stand-in for the camera panorama library built by the
// tests: start results and their log lines, the photo grid along the distance, the key's photo,
// exceptions out of the library and a picture whose rows are padded, read back from the
// radargram file the photo label went into.
#include "cameracontrol.h"
#include "gpr2writer.h"
#include "recordinglock.h"

#include <QFile>
#include <QImage>
#include <QLibrary>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Configure = void (*)(int, int, int, int);
using Calls = const char *(*)();
using SetStopError = void (*)(const char *);

// Opens the same library file that the control under test uses. A process loads a library once, so
// what is configured here also governs the control's calls, and the calls the control makes can be
// read back here.
struct Fake
{
    QLibrary library{QStringLiteral(FAKE_CAMERA)};
    Configure configure = nullptr;
    Calls calls = nullptr;
    SetStopError setStopError = nullptr;
    // resolve() loads the library on first use and gives null for a name it lacks, so one missing
    // entry point makes the whole load fail. The casts check nothing: the three aliases must match
    // the signatures the library exports.
    bool load()
    {
        configure = reinterpret_cast<Configure>(library.resolve("fake_camera_configure"));
        calls = reinterpret_cast<Calls>(library.resolve("fake_camera_calls"));
        setStopError = reinterpret_cast<SetStopError>(library.resolve("fake_camera_set_stop_error"));
        return configure && calls && setStopError;
    }
    // The library reports its calls as one text, a line per call in order. Skipping empty parts
    // matters: splitting an empty text would otherwise give a list of one empty string, and the
    // isEmpty() checks would fail.
    QStringList callList() const { return QString::fromUtf8(calls()).split('\n', Qt::SkipEmptyParts); }
};

} // namespace

// Qt Test runs initTestCase() once, then init() and cleanup() around every data row. A test sets
// the results the library should give, builds a control with control(), drives it, and then
// compares the library's call list with what the host callbacks gathered in the members below.
class TestCameraControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void panoramaStart_data();
    void panoramaStart();
    void panoramaNotSaved_data();
    void panoramaNotSaved();
    void photoStart_data();
    void photoStart();
    void nothingOutsideWriteModeOne_data();
    void nothingOutsideWriteModeOne();
    void photoGrid_data();
    void photoGrid();
    void keyPhotoNeedsRecording();
    void paddedPhotoArrivesIntact();
    void photoExceptionTakesNone();
    void windowForwarding();
    void windowShownWithDebugLog_data();
    void windowShownWithDebugLog();
    void currentTraceOnlyWhileRunning();

private:
    // Mode 1 is the panorama and mode 2 the single photos. The control keeps callbacks and
    // pointers into this object, so it has to be gone before the members are; the tests hold it in
    // a local variable.
    std::unique_ptr<CCameraControl> control(int mode, int writeMode, int step = 1, bool debugLog = false);
    // A radargram in the temporary folder for the photo labels.
    void openWriter();

    QTemporaryDir m_dir;
    Fake m_fake;
    std::unique_ptr<CameraLibrary> m_library;
    QStringList m_debug;
    QStringList m_errors;
    // What the control is told when it asks whether a recording runs. openWriter() sets it, init()
    // clears it.
    bool m_recording = false;
    std::unique_ptr<CGpr2Writer> m_writer;
    RecordingLock m_lock;
    // Id of the photo label waiting for a trace. No test resets it after writing a trace, so it
    // keeps the last id until init().
    std::atomic<int> m_pending{0};
    int m_saved = 0;
    // Reasons handed to the operator's callback, kept apart from m_errors because a failed save
    // has to reach both.
    QStringList m_notSaved;
};

void TestCameraControl::initTestCase()
{
    m_library = std::make_unique<CameraLibrary>(QStringLiteral(FAKE_CAMERA));
    QVERIFY2(m_library->isLoaded(), qPrintable(m_library->errorString()));
    QVERIFY(m_fake.load());
}

void TestCameraControl::init()
{
    // The arguments are the result of the panorama start, the result of the photo start, a mask of
    // calls that throw (1 panorama start, 2 photo start, 4 taking a photo) and whether photos are
    // valid. The default is that everything succeeds. Tests that expect an empty call list rely on
    // this call to clear what earlier rows left.
    m_fake.configure(0, 0, 0, 1);
    m_debug.clear();
    m_errors.clear();
    m_recording = false;
    m_pending = 0;
    m_saved = 0;
    m_notSaved.clear();
}

void TestCameraControl::cleanup()
{
    // By now the test's local control has been destroyed, so nothing can still ask for the writer.
    // A test that finished the file itself has reset the pointer, and is skipped here.
    if (m_writer)
        m_writer->finish();
    m_writer.reset();
}

std::unique_ptr<CCameraControl> TestCameraControl::control(int mode, int writeMode, int step, bool debugLog)
{
    CCameraControl::Settings s;
    s.panoramaMode = mode;
    s.writeMode = writeMode;
    s.fmSaveStep = step;
    s.debugLog = debugLog;
    // The folder need not exist: it is only expected to come back unchanged in the recorded start
    // calls.
    s.configFolder = QStringLiteral("/suite/Modules/panoramafile/config");
    CCameraControl::Host h;
    h.debug = [this](const QString &t) { m_debug << t; };
    h.error = [this](const QString &t) { m_errors << t; };
    h.recording = [this] { return m_recording; };
    // Looked up at each call, not once here, so a writer opened after the control was built is
    // found, and null is returned again after a reset.
    h.writer = [this] { return m_writer.get(); };
    h.fileLock = &m_lock;
    h.pendingPhotoLabel = &m_pending;
    h.photoLabelSaved = [this] { ++m_saved; };
    h.panoramaNotSaved = [this](const QString &reason) { m_notSaved << reason; };
    return std::make_unique<CCameraControl>(*m_library, s, h);
}

void TestCameraControl::openWriter()
{
    m_writer = std::make_unique<CGpr2Writer>(m_dir.filePath(QStringLiteral("P")), QString(), 16, 10, 0x104000,
                                             QDateTime(), true);
    QVERIFY(m_writer->begin(2, 0, 1.0f));
    // Reached only when begin() succeeded, since a failed QVERIFY returns first.
    m_recording = true;
}

void TestCameraControl::panoramaStart_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("mask");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("error");
    QTest::addColumn<bool>("running");
    QTest::newRow("0") << 0 << 0 << "Panorama started" << false << true;
    QTest::newRow("1") << 1 << 0 << "Panorama started in 640x480 mode" << false << true;
    // The log lines are compared whole, so their wording counts. This one differs from the photo
    // start's line for the same result, and -4 has a text of its own only for the panorama.
    QTest::newRow("-1") << -1 << 0 << "Panorama error: camera no found" << true << false;
    QTest::newRow("-2") << -2 << 0 << "Panorama error: camera doesn't support 640x480" << true << false;
    QTest::newRow("-3") << -3 << 0 << "Panorama error: distortion file not found" << true << false;
    QTest::newRow("-4") << -4 << 0 << "Panorama error: unable to create file panoPelvar" << true << false;
    QTest::newRow("7") << 7 << 0 << "Panorama start error" << true << false;
    // An exception is a failed start, not the success its untouched result 0 would say.
    QTest::newRow("exception") << 0 << 1 << "Exception in panorama_play" << true << false;
}

void TestCameraControl::panoramaStart()
{
    QFETCH(int, result);
    QFETCH(int, mask);
    QFETCH(QString, line);
    QFETCH(bool, error);
    QFETCH(bool, running);
    m_fake.configure(result, 0, mask, 1);
    auto c = control(1, 1);
    c->startPanorama(QStringLiteral("/data/05.03.2018_14.07.09/05.03.2018_14.07.09.gpr2"));
    QCOMPARE(c->panoramaRunning(), running);
    QVERIFY2((error ? m_errors : m_debug).contains(line), qPrintable((m_errors + m_debug).join('\n')));
    // contains() on a list matches whole entries, so for result 1 the line "Panorama started in
    // 640x480 mode" does not count as "Panorama started" and false is expected.
    QCOMPARE(m_debug.contains(QStringLiteral("Panorama started")), result == 0 && mask == 0);
    // X.gpr2 asks for X.panoPelvar beside it; the window is shown when the debug log is off.
    QCOMPARE(m_fake.callList().value(0), QStringLiteral("play 0 0 1 1 /suite/Modules/panoramafile/config "
                                                        "/data/05.03.2018_14.07.09/05.03.2018_14.07.09.panoPelvar 0 0"));
    // Called in the failed rows too: stopping what never started must neither reach the library
    // nor log a stop.
    c->stopPanorama();
    QCOMPARE(m_fake.callList().contains(QStringLiteral("stop")), running);
    QCOMPARE(m_debug.contains(QStringLiteral("Panorama stopped")), running);
    QVERIFY(!c->panoramaRunning());
}

void TestCameraControl::panoramaNotSaved_data()
{
    QTest::addColumn<QByteArray>("reason");  // what the library says at the stop
    QTest::newRow("saved") << QByteArray();
    QTest::newRow("disk full") << QByteArray("No space left on device");
}

void TestCameraControl::panoramaNotSaved()
{
    // The library writes the panorama at the stop; a panorama it could not save is told in the
    // log with its file and the reason, and to the operator.
    QFETCH(QByteArray, reason);
    auto c = control(1, 1);
    c->startPanorama(QStringLiteral("/data/R/R.gpr2"));
    QVERIFY(c->panoramaRunning());
    // Set after the start because the reason matters only at the stop. The byte array is declared
    // before the control and so outlives it.
    m_fake.setStopError(reason.constData());
    c->stopPanorama();
    QVERIFY(m_debug.contains(QStringLiteral("Panorama stopped")));
    if (reason.isEmpty()) {
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
        QVERIFY(m_notSaved.isEmpty());
    } else {
        // The whole list is compared, so exactly one error line is allowed. The operator gets the
        // bare reason, without the file.
        QCOMPARE(m_errors, QStringList{QStringLiteral("Panorama could not be saved to /data/R/R.panoPelvar: No space left on device")});
        QCOMPARE(m_notSaved, QStringList{QString::fromLatin1(reason)});
    }
}

void TestCameraControl::photoStart_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("mask");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("running");
    QTest::newRow("0") << 0 << 0 << "Panorama started" << true;
    QTest::newRow("1") << 1 << 0 << "Panorama started in 640x480 mode" << true;
    QTest::newRow("-1") << -1 << 0 << "Panorama error: camera not found" << false;
    QTest::newRow("-2") << -2 << 0 << "Panorama error: camera doesn't support 640x480" << false;
    QTest::newRow("-3") << -3 << 0 << "Panorama error: distortion file not found" << false;
    QTest::newRow("-4") << -4 << 0 << "Panorama start error" << false;
    QTest::newRow("7") << 7 << 0 << "Panorama start error" << false;
    QTest::newRow("exception") << 0 << 2 << "Exception in panorama_play_photo" << false;
}

void TestCameraControl::photoStart()
{
    QFETCH(int, result);
    QFETCH(int, mask);
    QFETCH(QString, line);
    QFETCH(bool, running);
    m_fake.configure(0, result, mask, 1);
    // The debug log is on here, which makes the fourth number of the expected call 0.
    auto c = control(2, 1, 1, true);
    c->startPhotoCamera();
    QCOMPARE(c->photoRunning(), running);
    QVERIFY2((m_errors + m_debug).contains(line), qPrintable((m_errors + m_debug).join('\n')));
    QCOMPARE(m_fake.callList().value(0), QStringLiteral("play_photo 0 0 1 0 /suite/Modules/panoramafile/config 0"));
    c->stopPhotoCamera();
    QCOMPARE(m_fake.callList().contains(QStringLiteral("photo_stop")), running);
}

void TestCameraControl::nothingOutsideWriteModeOne_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("writeMode");
    QTest::newRow("panorama, write mode 0") << 1 << 0;
    QTest::newRow("panorama, write mode 2") << 1 << 2;
    QTest::newRow("photo, write mode 0") << 2 << 0;
    QTest::newRow("mode 0") << 0 << 1;
}

void TestCameraControl::nothingOutsideWriteModeOne()
{
    QFETCH(int, mode);
    QFETCH(int, writeMode);
    auto c = control(mode, writeMode);
    // Both starts are tried in every row, so a mode must ignore the other mode's start as well as
    // its own under the wrong write mode.
    c->startPanorama(m_dir.filePath(QStringLiteral("X.gpr2")));
    c->startPhotoCamera();
    QVERIFY(m_fake.callList().isEmpty());
    QVERIFY(!c->panoramaRunning());
    QVERIFY(!c->photoRunning());
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("X.panoPelvar"))));
}

void TestCameraControl::photoGrid_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QList<int>>("reports");
    QTest::addColumn<QList<int>>("photos");
    // Steps are in metres, reports in millimetres. The rows fit a due point that moves on one step
    // per photo: 0 is taken, 1500 is short of 2000, 2100 passes it, 6100 passes 4000 and 6200
    // passes 6000. A jump over several steps is thus caught up with one photo per report.
    QTest::newRow("step 2") << 2 << QList<int>{0, 1500, 2100, 6100, 6200} << QList<int>{0, 2100, 6100, 6200};
    // A step below 1 counts as 1 m, not a photo at every report.
    QTest::newRow("step 0") << 0 << QList<int>{0, 300, 900, 1000, 1400, 2000} << QList<int>{0, 1000, 2000};
    // The grid starts at the first report, not at zero: after 500 the next photo is due at 1500,
    // so 1400 gives none.
    QTest::newRow("step 1 from 500") << 1 << QList<int>{500, 1400, 1500, 4000} << QList<int>{500, 1500, 4000};
}

void TestCameraControl::photoGrid()
{
    QFETCH(int, step);
    QFETCH(QList<int>, reports);
    QFETCH(QList<int>, photos);
    openWriter();
    auto c = control(2, 1, step);
    c->startPhotoCamera();
    QVERIFY(c->photoRunning());
    QCOMPARE(c->saveStep(), std::max(step, 1));
    if (step < 1)
        QVERIFY(m_debug.contains(QStringLiteral("FMSaveStep 0 below 1: photos every 1 m")));
    QList<int> taken;
    for (int d : reports) {
        // A rise in the saved count tells that this report gave a photo. Two photos from one
        // report would still be listed once; the id check at the end would show them.
        const int before = m_saved;
        c->newDistance(d);
        if (m_saved != before)
            taken << d;
    }
    QCOMPARE(taken, photos);
    QCOMPARE(m_pending.load(), photos.size());  // ids 1, 2, 3, ...
}

void TestCameraControl::keyPhotoNeedsRecording()
{
    auto c = control(2, 1);
    c->startPhotoCamera();
    // Not recording: no photo asked for.
    QVERIFY(!c->savePhotoLabel());
    // The space after "photo" keeps the start and stop calls, play_photo and photo_stop, out of
    // the match.
    QVERIFY(m_fake.callList().filter(QRegularExpression(QStringLiteral("^photo "))).isEmpty());
    openWriter();
    c->newDistance(100);
    QCOMPARE(c->lastPhotoDistance(), 100);
    // The key's photo leaves the grid alone.
    QVERIFY(c->savePhotoLabel());
    QCOMPARE(c->lastPhotoDistance(), 100);
    // One photo from the grid and one from the key, both counted by the same callback and numbered
    // in one sequence.
    QCOMPARE(m_saved, 2);
    QCOMPARE(m_pending.load(), 2);
}

void TestCameraControl::paddedPhotoArrivesIntact()
{
    openWriter();
    auto c = control(2, 1);
    c->startPhotoCamera();
    QVERIFY(c->savePhotoLabel());
    // Five pixels of 3 bytes fill 15 bytes of each 20-byte row, which leaves 5 bytes of padding.
    QVERIFY(m_debug.contains(QStringLiteral(
        "Image: width=5 height=3 width_original=640 height_original=480 depth=8 nChannels=3 widthStep=20")));
    // One trace carries the label; then the file is finished and the JPEG found in it.
    GprTraceHeader header;
    // The test does the recording's part here: it puts the waiting id into the header of the next
    // trace.
    header.photoId = m_pending.load();
    std::vector<float> samples(16, 0.0f);
    QVERIFY(m_writer->writeTrace(header, samples.data(), 16));
    // The name is fetched before the writer goes, and the file is read only after finish().
    const QString path = m_writer->fileName();
    QVERIFY(m_writer->finish());
    m_writer.reset();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // A JPEG begins with FF D8 followed by another marker's FF, and ends with FF D9. Inside the
    // compressed data an FF byte is followed by 00, so the end marker cannot turn up there by
    // chance.
    const qsizetype start = bytes.indexOf(QByteArray("\xFF\xD8\xFF", 3));
    QVERIFY(start >= 0);
    const qsizetype end = bytes.indexOf(QByteArray("\xFF\xD9", 2), start);
    QVERIFY(end > start);
    const QImage image = QImage::fromData(bytes.mid(start, end + 2 - start), "JPEG");
    QCOMPARE(image.size(), QSize(5, 3));
    // Every pixel near its colour (JPEG is lossy); padding read as pixels would bring 0xEE.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const QRgb p = image.pixel(x, y);
            // Rows read as if packed would start row 1 at byte 15, inside the padding, giving red
            // 238 where 0 is expected. Swapped red and blue show at x = 4: 7 instead of 40 is off
            // by 33, more than the 24 allowed.
            QVERIFY2(std::abs(qRed(p) - 10 * x) <= 24 && std::abs(qGreen(p) - 20 * y) <= 24 && std::abs(qBlue(p) - 7) <= 24,
                     qPrintable(QStringLiteral("(%1, %2): %3 %4 %5").arg(x).arg(y).arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p))));
        }
}

void TestCameraControl::photoExceptionTakesNone()
{
    openWriter();
    // Mask 4 lets the camera start and makes only the taking of a photo throw. The second
    // configure() below changes the outcome while the same control keeps running.
    m_fake.configure(0, 0, 4, 1);
    auto c = control(2, 1);
    c->startPhotoCamera();
    QVERIFY(!c->savePhotoLabel());
    QVERIFY(m_errors.contains(QStringLiteral("Exception in panorama_get_photo")));
    QCOMPARE(m_pending.load(), 0);
    // An invalid photo is no label either.
    m_fake.configure(0, 0, 0, 0);
    QVERIFY(!c->savePhotoLabel());
    QVERIFY(m_debug.contains(QStringLiteral("Cannot get photo")));
    QCOMPARE(m_saved, 0);
}

void TestCameraControl::windowForwarding()
{
    auto c = control(2, 1);
    // The two points are the corners, both inside the rectangle: 104 - 5 + 1 = 100 wide and 55 - 6
    // + 1 = 50 high. No camera is started, yet the calls must go through.
    c->setWindowRect(QRect(QPoint(5, 6), QPoint(104, 55)));
    c->setWindowVisible(false);
    c->setWindowVisible(true);
    QCOMPARE(m_fake.callList(), (QStringList{QStringLiteral("rect 5 6 100 50"), QStringLiteral("visible 0"),
                                             QStringLiteral("visible 1")}));
    QCOMPARE(c->windowRect(), QRect(QPoint(5, 6), QPoint(104, 55)));
}

void TestCameraControl::windowShownWithDebugLog_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("debugLog");
    QTest::addColumn<QString>("call");
    QTest::newRow("panorama") << 1 << false << "play 0 0 1 1";
    QTest::newRow("panorama, debug log") << 1 << true << "play 0 0 1 0";
    QTest::newRow("photo") << 2 << false << "play_photo 0 0 1 1";
    QTest::newRow("photo, debug log") << 2 << true << "play_photo 0 0 1 0";
}

void TestCameraControl::windowShownWithDebugLog()
{
    QFETCH(int, mode);
    QFETCH(bool, debugLog);
    QFETCH(QString, call);
    auto c = control(mode, 1, 1, debugLog);
    QVERIFY(!c->windowOpened());
    if (mode == 1)
        c->startPanorama(m_dir.filePath(QStringLiteral("W.gpr2")));
    else
        c->startPhotoCamera();
    // The window is asked for in either case; only the debug flag follows "DebugLog".
    QVERIFY2(m_fake.callList().value(0).startsWith(call + QLatin1Char(' ')), qPrintable(m_fake.callList().join('\n')));
    QVERIFY(c->windowOpened());
    c->stopPanorama();
    c->stopPhotoCamera();
    // Stopping does not take this back: it tells that a window was asked for, not that a camera is
    // running.
    QVERIFY(c->windowOpened());
}

void TestCameraControl::currentTraceOnlyWhileRunning()
{
    auto c = control(1, 1);
    // Traces set before the start and after the stop must be dropped, not kept for later, so only
    // 4 arrives.
    c->setCurrentTrace(3);
    c->startPanorama(m_dir.filePath(QStringLiteral("T.gpr2")));
    c->setCurrentTrace(4);
    c->stopPanorama();
    c->setCurrentTrace(5);
    QStringList traces = m_fake.callList().filter(QStringLiteral("trace "));
    QCOMPARE(traces, QStringList{QStringLiteral("trace 4")});
}

// Runs with a core application and no display, which is enough because QImage needs no GUI
// application.
QTEST_GUILESS_MAIN(TestCameraControl)
#include "tst_cameracontrol.moc"
