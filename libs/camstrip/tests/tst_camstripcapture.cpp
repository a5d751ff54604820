// Recording, photo mode, the start codes and the window, with an image sequence standing in for the
// camera (CAMSTRIP_TEST_SOURCE).
#include "camstrip.h"
#include "limitedchild.h"
#include "pythonreference.h"
#include "texturesource.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <opencv2/videoio.hpp>

#include <cerrno>
#include <cstring>

namespace {

// A matrix in OpenCV's XML storage layout, as the calibration tools write it.
QByteArray matrixXml(const char *name, int rows, int cols, const char *data)
{
    // Each arg call replaces the lowest-numbered marker wherever it occurs, so the name fills both
    // the opening and the closing tag.
    return QStringLiteral("<?xml version=\"1.0\"?>\n<opencv_storage>\n<%1 type_id=\"opencv-matrix\">\n"
                          "  <rows>%2</rows>\n  <cols>%3</cols>\n  <dt>f</dt>\n  <data>\n    %4</data></%1>\n"
                          "</opencv_storage>\n")
        .arg(QLatin1String(name))
        .arg(rows)
        .arg(cols)
        .arg(QLatin1String(data))
        .toLatin1();
}

// The centre 256, 144 is the middle of the 512 x 288 working image. TextureSource models the
// reduction and the perspective but no lens, so the calibration must not move any pixels.
const QByteArray kIntrinsics = matrixXml("Intrinsics", 3, 3, "400. 0. 256. 0. 400. 144. 0. 0. 1.");
// All five coefficients are zero, so undistorting leaves the texture where TextureSource put it.
const QByteArray kDistortion = matrixXml("Distortion", 5, 1, "0. 0. 0. 0. 0.");

// Stands in for the owner window and records the key codes that reach it, in order of arrival.
class KeyCounter : public QWidget
{
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *e) override { keys << e->key(); }
};

} // namespace

// The tests share one temporary folder and the library's single recording state. Each one
// therefore uses its own file names, sets CAMSTRIP_TEST_SOURCE before it starts a loop, and relies
// on cleanup to end whatever still runs.
class TestCamstripCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void recordingReproducesTheTexture_data();
    void recordingReproducesTheTexture();
    void stopWaitsForTheLoopBeforeWriting();
    void startCodes_data();
    void startCodes();
    void noStartWhileALoopRuns();
    void defaultConfigFolderIsUnderTheWorkingDirectory();
    void failedStartKeepsStripsAndWritesNothing();
    void stopLeavesNoEmptyFile_data();
    void stopLeavesNoEmptyFile();
    void photoModeReturnsFrames();
    void testSourceForms_data();
    void testSourceForms();
    void photoWindowKeepsAspect();
    void windowPositionFile_data();
    void windowPositionFile();
    void windowRectAndKeys();
    void closingTheWindowStopsTheRecording();

private:
    QString config(const QString &name, bool intrinsics = true, bool distortion = true,
                   const QByteArray &intrinsicsText = kIntrinsics);
    // Only the number of coordinates matters here, so the smallest image is asked for.
    static int stripCount() { return panorama_get_image_and_coord(1, 1).traceCoordinates->count; }
    static QWidget *panoramaWindow();
    // Returns the start code of panorama_play. An empty file name is passed as null, which records
    // without a file; the two byte arrays are locals so that the pointers into them stay valid
    // during the call.
    static int play(const QString &configDir, const QString &file, int showWindow = 0, PanoramaOwner owner = 0)
    {
        QByteArray dir = QFile::encodeName(configDir), name = QFile::encodeName(file);
        return panorama_play(0, 0, showWindow, 1, dir.data(), file.isEmpty() ? nullptr : name.data(), 0, owner);
    }
    static cv::Mat solidFrame(int w, int h, cv::Scalar bgr);

    // Removed with all its content when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestCamstripCapture::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestCamstripCapture::cleanup()
{
    // Runs after each test, also when a failed check made it return early. A loop left running
    // would make the next start fail with -1, so both modes are stopped whichever was in use.
    panorama_stop();
    panorama_photo_stop();
    qunsetenv("CAMSTRIP_TEST_SOURCE");
}

QString TestCamstripCapture::config(const QString &name, bool intrinsics, bool distortion,
                                    const QByteArray &intrinsicsText)
{
    // Files are added or overwritten but not deleted. A test that needs a calibration file to be
    // absent must use a folder name that no other call has filled, as "nodist" and "nodist2" do.
    const QString dir = m_dir.filePath(name);
    QDir().mkpath(dir);
    // QVERIFY contains a bare return, which would not compile in a function that returns a
    // QString; the lambda returns nothing, so it can be used there.
    auto write = [&](const char *file, const QByteArray &text) {
        QFile f(dir + QLatin1Char('/') + QLatin1String(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    if (intrinsics)
        write("Intrinsics.xml", intrinsicsText);
    if (distortion)
        write("Distortion.xml", kDistortion);
    return dir;
}

QWidget *TestCamstripCapture::panoramaWindow()
{
    // Hidden windows are in this list too, so a null result means that the window is gone and not
    // merely invisible.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("MyWnd"))
            return w;
    return nullptr;
}

cv::Mat TestCamstripCapture::solidFrame(int w, int h, cv::Scalar bgr)
{
    // cv::Mat takes rows before columns, hence the swapped order; the colour is blue, green, red.
    return cv::Mat(h, w, CV_8UC3, bgr);
}

void TestCamstripCapture::recordingReproducesTheTexture_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::newRow("forward 8") << 8 << 0;
    QTest::newRow("forward 6, drifting down 2") << 6 << 2;
    QTest::newRow("forward 12, drifting up 1") << 12 << -1;
}

void TestCamstripCapture::recordingReproducesTheTexture()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    constexpr int kFrames = 10;
    // Keeps the frames, panorama and dump of each data row apart, for example rec_12_-1.
    const QString tag = QString::asprintf("rec_%d_%d", dx, dy);
    TextureSource source(m_dir.filePath(tag), dx, dy, kFrames);
    qputenv("CAMSTRIP_TEST_SOURCE", QFile::encodeName(source.pattern()));
    const QString pano = m_dir.filePath(tag + QStringLiteral(".panoPelvar"));

    // Frame 0 goes to the start-up grab, frame 1 sizes the working images, frame 2 is compared with a
    // blank map; from frame 3 on each strip shows what moved in since the frame before.
    QVERIFY(source.publish(0));
    QVERIFY(source.publish(1));
    QCOMPARE(play(config(QStringLiteral("cfg")), pano), 0);
    // The strips reach the file at the stop; while recording, its size stays 0.
    QCOMPARE(QFileInfo(pano).size(), 0);
    // The trace is set before its frame is published, and the loop waits for the strip before
    // moving on; otherwise a strip could carry the trace of a neighbouring frame. Frame 2 gives
    // the first strip, so after frame k there are k - 1.
    for (int k = 2; k < kFrames; ++k) {
        panorama_set_current_trace(100 + k);
        QVERIFY(source.publish(k));
        QTRY_COMPARE_WITH_TIMEOUT(stripCount(), k - 1, 10000);
    }
    panorama_stop();

    const QString dump = m_dir.filePath(tag + QStringLiteral(".json"));
    QVERIFY(PythonReference::run({QStringLiteral("dump"), pano, dump}));
    QFile f(dump);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonArray strips = QJsonDocument::fromJson(f.readAll()).array();
    // Frames 0 and 1 give no strip: 10 frames leave 8.
    QCOMPARE(strips.size(), kFrames - 2);
    // Strip 0 is skipped because it comes from the comparison with the blank map, so its width and
    // pixels don't follow from dx.
    for (int i = 1; i < strips.size(); ++i) {
        const QJsonObject s = strips.at(i).toObject();
        const QJsonObject before = strips.at(i - 1).toObject();
        // Strip 1 comes from frame 3 and so must carry trace 103.
        const int frame = i + 2;
        QCOMPARE(s.value(QStringLiteral("trace")).toInt(), 100 + frame);
        QCOMPARE(s.value(QStringLiteral("width")).toInt(), dx);
        // The step from strip 0 to strip 1 is left out as well, since strip 0 has no measured
        // shift behind it.
        if (i > 1) {
            QCOMPARE(s.value(QStringLiteral("x")).toInt() - before.value(QStringLiteral("x")).toInt(), dx);
            QCOMPARE(s.value(QStringLiteral("y")).toInt() - before.value(QStringLiteral("y")).toInt(), dy);
        }
        // The strip is the block left of the middle of the corrected frame: the texture itself.
        const QByteArray raw = QByteArray::fromHex(s.value(QStringLiteral("pixels")).toString().toLatin1());
        // Rows are padded to a multiple of 4 bytes: a strip 6 pixels wide has 18 bytes of colour
        // and a step of 20, so 20 * 288 = 5760 bytes in all.
        const int step = (dx * 3 + 3) & ~3;
        QCOMPARE(raw.size(), step * TextureSource::kWorkH);
        // This matrix uses the bytes of raw without copying them, so raw has to outlive it.
        const cv::Mat got(TextureSource::kWorkH, dx, CV_8UC3, const_cast<char *>(raw.constData()), size_t(step));
        // The middle column is 256; with dx = 8 the block covers columns 248 to 255 of the frame.
        const cv::Mat want = source.expected(frame, TextureSource::kWorkW / 2 - dx, dx);
        // Ten rows at the top and at the bottom are left out, so 268 of the 288 rows are compared.
        const cv::Rect inner(0, 10, dx, TextureSource::kWorkH - 20);
        // The L1 norm adds up the absolute differences of all channels. Dividing by pixels times 3
        // gives the mean error per colour value, on a scale of 0 to 255.
        const double diff = cv::norm(got(inner), want(inner), cv::NORM_L1) / double(inner.area() * 3);
        QVERIFY2(diff < 6.0, qPrintable(QStringLiteral("strip %1 differs by %2 on average").arg(i).arg(diff)));
    }
}

void TestCamstripCapture::stopWaitsForTheLoopBeforeWriting()
{
    constexpr int kFrames = 40;
    // All 40 frames are published before the start, so the loop has a backlog when the stop
    // arrives after only three or more strips.
    TextureSource source(m_dir.filePath(QStringLiteral("race")), 5, 0, kFrames);
    for (int k = 0; k < kFrames; ++k)
        QVERIFY(source.publish(k));
    qputenv("CAMSTRIP_TEST_SOURCE", QFile::encodeName(source.pattern()));
    const QString pano = m_dir.filePath(QStringLiteral("race.panoPelvar"));
    QCOMPARE(play(config(QStringLiteral("cfg")), pano), 0);
    QTRY_VERIFY_WITH_TIMEOUT(stripCount() >= 3, 10000);
    panorama_stop(); // while the loop is busy with the remaining frames
    // A count that is unchanged 100 ms later shows that the loop has ended. Opening the file must
    // then give the same count, which shows that the strips were written after the last one was
    // added and not in the middle of the work.
    const int held = stripCount();
    QTest::qWait(100);
    QCOMPARE(stripCount(), held);
    QCOMPARE(panorama_open_panoPelvar(QFile::encodeName(pano).data()), 0);
    QCOMPARE(stripCount(), held);
}

void TestCamstripCapture::startCodes_data()
{
    QTest::addColumn<QString>("configName");
    QTest::addColumn<bool>("intrinsics");
    QTest::addColumn<bool>("distortion");
    QTest::addColumn<QByteArray>("intrinsicsText");
    QTest::addColumn<bool>("source");
    QTest::addColumn<bool>("fileFolderExists");
    // code is what panorama_play returns and photoCode what panorama_play_photo returns for the
    // same setup. Photo mode starts without usable calibration and takes no panorama file, so only
    // the missing camera makes both fail.
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("photoCode");
    QTest::newRow("started") << "ok" << true << true << kIntrinsics << true << true << 0 << 0;
    QTest::newRow("no camera") << "ok" << true << true << kIntrinsics << false << true << -1 << -1;
    QTest::newRow("no distortion file") << "nodist" << true << false << kIntrinsics << true << true << -3 << 0;
    QTest::newRow("no intrinsics file") << "nointr" << false << true << kIntrinsics << true << true << -3 << 0;
    // The first 120 characters end inside the dt element, before any matrix data.
    QTest::newRow("calibration that does not parse")
        << "broken" << true << true << kIntrinsics.left(120) << true << true << -3 << 0;
    // The nine numbers are the same as in the good file; only the shape, 1 x 9 instead of 3 x 3,
    // makes the start fail.
    QTest::newRow("camera matrix of the wrong size")
        << "wrongsize" << true << true
        << matrixXml("Intrinsics", 1, 9, "400. 0. 256. 0. 400. 144. 0. 0. 1.")
        << true << true << -3 << 0;
    QTest::newRow("panorama file folder missing") << "ok" << true << true << kIntrinsics << true << false << -4 << 0;
}

void TestCamstripCapture::startCodes()
{
    QFETCH(QString, configName);
    QFETCH(bool, intrinsics);
    QFETCH(bool, distortion);
    QFETCH(QByteArray, intrinsicsText);
    QFETCH(bool, source);
    QFETCH(bool, fileFolderExists);
    QFETCH(int, code);
    QFETCH(int, photoCode);
    TextureSource frames(m_dir.filePath(QStringLiteral("codes")), 4, 0, 3);
    // One frame is enough here, as a start needs no strips.
    QVERIFY(frames.publish(0));
    qputenv("CAMSTRIP_TEST_SOURCE",
            source ? QFile::encodeName(frames.pattern()) : QFile::encodeName(m_dir.filePath(QStringLiteral("none/f_%04d.png"))));
    const QString dir = config(configName, intrinsics, distortion, intrinsicsText);
    const QString pano = fileFolderExists ? m_dir.filePath(QStringLiteral("codes.panoPelvar"))
                                          : m_dir.filePath(QStringLiteral("no/folder/codes.panoPelvar"));
    // Several rows share this file name, so a leftover from an earlier row would spoil the check
    // for existence below.
    QFile::remove(pano);
    QCOMPARE(play(dir, pano), code);
    // A start that fails leaves no empty file in the recording's folder.
    QCOMPARE(QFileInfo::exists(pano), code == 0);
    // Ends the recording of the row that did start; with it still running, the photo start would
    // return -1 instead of photoCode.
    panorama_stop();
    QByteArray d = QFile::encodeName(dir);
    QCOMPARE(panorama_play_photo(0, 0, 0, 1, d.data(), 0), photoCode);
    panorama_photo_stop();
    // A failed start leaves no loop behind: a good start works right after it.
    qputenv("CAMSTRIP_TEST_SOURCE", QFile::encodeName(frames.pattern()));
    QCOMPARE(play(config(QStringLiteral("ok")), QString()), 0);
}

void TestCamstripCapture::noStartWhileALoopRuns()
{
    TextureSource frames(m_dir.filePath(QStringLiteral("busy")), 4, 0, 3);
    QVERIFY(frames.publish(0));
    qputenv("CAMSTRIP_TEST_SOURCE", QFile::encodeName(frames.pattern()));
    const QString cfg = config(QStringLiteral("ok"));
    QByteArray d = QFile::encodeName(cfg);
    // Recording and photo mode exclude each other and themselves: while either loop runs, a
    // further start gives -1, and after the matching stop the other mode starts at once.
    QCOMPARE(play(cfg, QString()), 0);
    QCOMPARE(play(cfg, QString()), -1);
    QCOMPARE(panorama_play_photo(0, 0, 0, 1, d.data(), 0), -1);
    panorama_stop();
    QCOMPARE(panorama_play_photo(0, 0, 0, 1, d.data(), 0), 0);
    QCOMPARE(play(cfg, QString()), -1);
    panorama_photo_stop();
    QCOMPARE(play(cfg, QString()), 0);
}

void TestCamstripCapture::defaultConfigFolderIsUnderTheWorkingDirectory()
{
    TextureSource frames(m_dir.filePath(QStringLiteral("cwd")), 4, 0, 3);
    QVERIFY(frames.publish(0));
    qputenv("CAMSTRIP_TEST_SOURCE", QFile::encodeName(frames.pattern()));
    const QString before = QDir::currentPath();
    const QString work = m_dir.filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    QVERIFY(QDir::setCurrent(work));
    // A null config folder stands for "config" below the current directory. It doesn't exist yet,
    // so the calibration is missing and the code is -3; once the helper has filled it, the
    // identical call succeeds.
    QCOMPARE(panorama_play(0, 0, 0, 1, nullptr, nullptr, 0, 0), -3);
    config(QStringLiteral("work/config"));
    QCOMPARE(panorama_play(0, 0, 0, 1, nullptr, nullptr, 0, 0), 0);
    panorama_stop();
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    QVERIFY(QDir::setCurrent(before));
}

void TestCamstripCapture::failedStartKeepsStripsAndWritesNothing()
{
    const QString old = m_dir.filePath(QStringLiteral("old.panoPelvar"));
    // Makes a file whose 12 strips serve as the content that must survive the failed start.
    QVERIFY(PythonReference::run({QStringLiteral("make"), old, QStringLiteral("2"), QStringLiteral("12"), QStringLiteral("8")}));
    QCOMPARE(panorama_open_panoPelvar(QFile::encodeName(old).data()), 0);
    QCOMPARE(stripCount(), 12);
    const QString pano = m_dir.filePath(QStringLiteral("failed.panoPelvar"));
    QCOMPARE(play(config(QStringLiteral("nodist2"), true, false), pano), -3);
    QCOMPARE(stripCount(), 12);
    // The stop is the moment when strips are written, so it is called even though nothing started:
    // with 12 strips in memory, it must still not create the file.
    panorama_stop();
    // The strips of the opened file never land in the file of the start that failed, and the
    // start made no file at all.
    QVERIFY(!QFileInfo::exists(pano));
    // Nor does a failed start touch a file already at that name.
    const QByteArray before = [&] {
        // The bytes are read before the second failed start, which names this very file as its
        // target, and compared again after the stop.
        QFile f(old);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(!before.isEmpty());
    QCOMPARE(play(config(QStringLiteral("nodist2"), true, false), old), -3);
    panorama_stop();
    QFile f(old);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TestCamstripCapture::stopLeavesNoEmptyFile_data()
{
    // With 2 frames the publishing loop in the test doesn't run at all, so no strip arrives; with
    // 6 frames, frames 2 to 5 give 4 strips.
    QTest::addColumn<int>("frames");       // published before the stop; strips come from the third
    QTest::addColumn<qint64>("sizeLimit"); // for the files written at the stop, 0 for none
    QTest::addColumn<QByteArray>("before"); // the file at that name before the start, null for none
    QTest::addColumn<QByteArray>("error");  // what panorama_stop_error says after the stop
    QTest::newRow("no strip came") << 2 << qint64(0) << QByteArray() << QByteArray();
    // The expected text is the system's own message for EFBIG, the error of a write beyond the
    // process's file size limit.
    QTest::newRow("disk full at the stop") << 6 << qint64(100) << QByteArray() << QByteArray(std::strerror(EFBIG));
    QTest::newRow("no strip, a file there before") << 2 << qint64(0) << QByteArray("an earlier panorama") << QByteArray();
    // QByteArray("") is empty but not null, and the test tells the two apart with isNull: this row
    // creates a file of 0 bytes that must still exist afterwards, while a null array means there
    // was no file.
    QTest::newRow("no strip, an empty file there before") << 2 << qint64(0) << QByteArray("") << QByteArray();
}

void TestCamstripCapture::stopLeavesNoEmptyFile()
{
    // A recording whose panorama holds nothing leaves no empty file beside the radargram; a file
    // that was there before stays as it was.
    QFETCH(int, frames);
    QFETCH(qint64, sizeLimit);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, error);
    // The row's name becomes part of the file names. No tag is the beginning of another, so the
    // search for tag* at the end finds only this row's files.
    const QString tag = QStringLiteral("empty_%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    TextureSource source(m_dir.filePath(tag), 6, 0, frames);
    qputenv("CAMSTRIP_TEST_SOURCE", QFile::encodeName(source.pattern()));
    const QString pano = m_dir.filePath(tag + QStringLiteral(".panoPelvar"));
    // The block closes the file, and so flushes its content, before the recording starts.
    if (!before.isNull()) {
        QFile f(pano);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    QVERIFY(source.publish(0));
    QVERIFY(source.publish(1));
    QCOMPARE(play(config(QStringLiteral("cfg")), pano), 0);
    for (int k = 2; k < frames; ++k) {
        QVERIFY(source.publish(k));
        QTRY_COMPARE_WITH_TIMEOUT(stripCount(), k - 1, 10000);
    }
    if (sizeLimit > 0) {
        // Set just before the stop because the limit holds for every file the process writes: a
        // camera frame of 1280 x 720 pixels is far larger than 100 bytes and could not be
        // published under it.
        const FileSizeLimit limit{rlim_t(sizeLimit)};
        QVERIFY(limit.isSet());
        panorama_stop();
    } else {
        panorama_stop();
    }
    // Why the panorama was lost, for the caller to tell; a stop with nothing to save lost none.
    QCOMPARE(QByteArray(panorama_stop_error()), error);
    if (before.isNull()) {
        QVERIFY2(!QFileInfo::exists(pano), qPrintable(QString::number(QFileInfo(pano).size())));
    } else {
        QFile f(pano);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
    // Nor a temporary file of the write that failed.
    QCOMPARE(QDir(m_dir.path()).entryList({tag + QStringLiteral("*")}, QDir::Files), before.isNull() ? QStringList() : QStringList{tag + QStringLiteral(".panoPelvar")});
}

void TestCamstripCapture::photoModeReturnsFrames()
{
    const QString folder = m_dir.filePath(QStringLiteral("photo"));
    QDir().mkpath(folder);
    // The last frame is random while the first two are plain, so its content shows that the newest
    // frame has arrived; it also makes a wrong row offset or channel order visible.
    cv::Mat last(480, 640, CV_8UC3);
    cv::randu(last, 0, 256);
    QVERIFY(cv::imwrite((folder + QStringLiteral("/p_0000.png")).toStdString(), solidFrame(640, 480, {1, 2, 3})));
    QVERIFY(cv::imwrite((folder + QStringLiteral("/p_0001.png")).toStdString(), solidFrame(640, 480, {4, 5, 6})));
    QVERIFY(cv::imwrite((folder + QStringLiteral("/p_0002.png")).toStdString(), last));
    qputenv("CAMSTRIP_TEST_SOURCE", QFile::encodeName(folder + QStringLiteral("/p_%04d.png")));
    // Neither calibration file is written, as photo mode doesn't need them.
    QByteArray d = QFile::encodeName(config(QStringLiteral("photo"), false, false));

    QVERIFY(!panorama_get_photo(0, 0).valid);
    QCOMPARE(panorama_play_photo(0, 0, 0, 1, d.data(), 0), 0);
    cv::Mat rgb;
    cv::cvtColor(last, rgb, cv::COLOR_BGR2RGB);
    // The newest frame, as the camera gave it, in red, green, blue order.
    QTRY_VERIFY_WITH_TIMEOUT(panorama_get_photo(0, 0).valid && panorama_get_photo(0, 0).imageData[0] == rgb.data[0]
                                 && panorama_get_photo(0, 0).imageData[1] == rgb.data[1],
                             5000);
    Image_and_coordinates r = panorama_get_photo(0, 0);
    QCOMPARE(r.width, 640);
    QCOMPARE(r.height, 480);
    QCOMPARE(r.width_original, 640);
    QVERIFY(!r.traceCoordinates);
    // Compared row by row because widthStep may include padding; only the 640 * 3 colour bytes of
    // a row count.
    for (int y = 0; y < 480; ++y)
        QVERIFY(std::memcmp(r.imageData + size_t(y) * size_t(r.widthStep), rgb.ptr(y), 640 * 3) == 0);

    // The side given as 0 follows the source's aspect ratio: 320 * 480 / 640 = 240. A row of 320 *
    // 3 = 960 bytes needs no padding.
    r = panorama_get_photo(320, 0);
    QCOMPARE(r.width, 320);
    QCOMPARE(r.height, 240);
    QCOMPARE(r.widthStep, 960);
    // 100 * 640 / 480 = 133.3 is cut to 133. Those 399 bytes per row are padded to 400, and the
    // original height is still reported as 480.
    r = panorama_get_photo(0, 100);
    QCOMPARE(r.width, 133);
    QCOMPARE(r.widthStep, 400);
    QCOMPARE(r.height_original, 480);

    // The stop also drops the last frame, so a photo is no longer available afterwards.
    panorama_photo_stop();
    QVERIFY(!panorama_get_photo(0, 0).valid);

    // keepBgr keeps the camera's order.
    QCOMPARE(panorama_play_photo(0, 1, 0, 1, d.data(), 0), 0);
    QTRY_VERIFY_WITH_TIMEOUT(panorama_get_photo(0, 0).valid, 5000);
    panorama_photo_stop();
}

void TestCamstripCapture::testSourceForms_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("code");
    // The forms the README names for a machine without a camera, and the folder it says is none.
    QTest::newRow("video file") << "video" << 0;
    QTest::newRow("image sequence pattern") << "pattern" << 0;
    QTest::newRow("plain folder") << "folder" << -1;
}

void TestCamstripCapture::testSourceForms()
{
    QFETCH(QString, form);
    QFETCH(int, code);
    const QString folder = m_dir.filePath(QStringLiteral("forms-") + form);
    QVERIFY(QDir().mkpath(folder));
    const cv::Scalar bgr(10, 120, 200);
    QString source = folder;
    if (form == QLatin1String("video")) {
        source = folder + QStringLiteral("/road.avi");
        // OpenCV's own MJPEG writer: no codec library of the machine is involved.
        cv::VideoWriter writer(source.toStdString(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25,
                               cv::Size(640, 480));
        QVERIFY(writer.isOpened());
        for (int i = 0; i < 50; ++i)
            writer.write(solidFrame(640, 480, bgr));
    } else {
        // The number is padded to four digits, f_0000.png and so on, to match the %04d of the
        // pattern.
        for (int i = 0; i < 3; ++i)
            QVERIFY(cv::imwrite(QStringLiteral("%1/f_%2.png").arg(folder).arg(i, 4, 10, QLatin1Char('0')).toStdString(),
                                solidFrame(640, 480, bgr)));
        // For the plain folder, source stays the folder itself. It does hold readable images, so
        // the -1 comes from the form of the source and not from a lack of frames.
        if (form == QLatin1String("pattern"))
            source = folder + QStringLiteral("/f_%04d.png");
    }
    qputenv("CAMSTRIP_TEST_SOURCE", QFile::encodeName(source));
    QByteArray d = QFile::encodeName(config(QStringLiteral("forms"), false, false));
    QCOMPARE(panorama_play_photo(0, 0, 0, 1, d.data(), 0), code);
    // A refused source delivers no frames to look at.
    if (code != 0)
        return;
    // Frames of the source arrive, in red, green, blue order (the video's within its compression).
    QTRY_VERIFY_WITH_TIMEOUT(panorama_get_photo(0, 0).valid, 5000);
    const Image_and_coordinates r = panorama_get_photo(0, 0);
    QCOMPARE(r.width, 640);
    QCOMPARE(r.height, 480);
    // The middle pixel: 240 full rows including padding, then 320 pixels of 3 bytes.
    const uchar *centre = r.imageData + size_t(240) * size_t(r.widthStep) + 320 * 3;
    // The image is red, green, blue and the scalar blue, green, red, hence index 2 - k: the
    // expected values are 200, 120, 10. The margin of 8 allows for the lossy MJPEG video.
    for (int k = 0; k < 3; ++k)
        QVERIFY2(qAbs(int(centre[k]) - int(bgr[2 - k])) <= 8, qPrintable(QStringLiteral("%1 %2").arg(k).arg(centre[k])));
}

void TestCamstripCapture::photoWindowKeepsAspect()
{
    const QString folder = m_dir.filePath(QStringLiteral("photowin"));
    QDir().mkpath(folder);
    for (int k = 0; k < 3; ++k)
        QVERIFY(cv::imwrite((folder + QString::asprintf("/p_%04d.png", k)).toStdString(),
                            solidFrame(640, 480, {40, 30, 200})));
    qputenv("CAMSTRIP_TEST_SOURCE", QFile::encodeName(folder + QStringLiteral("/p_%04d.png")));
    QByteArray d = QFile::encodeName(config(QStringLiteral("photowin"), false, false));
    // Set before the start; the window then opens with this size.
    panorama_set_windows_rect(20, 30, 300, 300);
    QCOMPARE(panorama_play_photo(0, 0, 1, 1, d.data(), 0), 0);
    QWidget *w = panoramaWindow();
    QVERIFY(w);
    QCOMPARE(w->size(), QSize(300, 300));
    // A 640 x 480 frame in a 300 x 300 client area shows at 300 x 225, white below.
    QTRY_COMPARE_WITH_TIMEOUT(w->grab().toImage().pixelColor(150, 100), QColor(200, 30, 40), 5000);
    const QImage shot = w->grab().toImage();
    // The picture fills rows 0 to 224. Row 225 lies right at the edge and is left out; 226 must be
    // background.
    QCOMPARE(shot.pixelColor(150, 224), QColor(200, 30, 40));
    QCOMPARE(shot.pixelColor(150, 226), QColor(Qt::white));
    // The stop destroys the window, which is why it is looked up afresh instead of through w.
    panorama_photo_stop();
    QVERIFY(!panoramaWindow());
}

void TestCamstripCapture::windowPositionFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QRect>("rect");
    // The file holds x, y, width and height, one per line. A bad value replaces its pair: a bad
    // width resets the height too, a bad x also y, while the other pair is kept.
    QTest::newRow("as stored") << QByteArray("15\r\n25\r\n320\r\n240\r\n") << QRect(15, 25, 320, 240);
    QTest::newRow("width 4 gives 400 x 400") << QByteArray("15\r\n25\r\n4\r\n240\r\n") << QRect(15, 25, 400, 400);
    QTest::newRow("x 3001 gives (0, 0)") << QByteArray("3001\r\n25\r\n320\r\n240\r\n") << QRect(0, 0, 320, 240);
}

void TestCamstripCapture::windowPositionFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QRect, rect);
    TextureSource frames(m_dir.filePath(QStringLiteral("pos")), 4, 0, 3);
    QVERIFY(frames.publish(0));
    qputenv("CAMSTRIP_TEST_SOURCE", QFile::encodeName(frames.pattern()));
    const QString cfg = config(QStringLiteral("pos"));
    QFile f(cfg + QStringLiteral("/position_window.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    // Closed here so that the content is on disk when the start reads it; the same object is
    // opened again after the stop.
    f.close();
    QCOMPARE(play(cfg, QString(), 1), 0);
    QVERIFY(panoramaWindow());
    QCOMPARE(QRect(panorama_get_windows_x(), panorama_get_windows_y(), panorama_get_windows_w(), panorama_get_windows_h()),
             rect);
    panorama_stop();
    QVERIFY(f.open(QIODevice::ReadOnly));
    // After the stop the file holds the rectangle in use, not the one read: for x 3001 the first
    // two lines are now 0 and 0.
    QCOMPARE(f.readAll(), QStringLiteral("%1\r\n%2\r\n%3\r\n%4\r\n").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()).toLatin1());
}

void TestCamstripCapture::windowRectAndKeys()
{
    TextureSource frames(m_dir.filePath(QStringLiteral("keys")), 6, 0, 12);
    // All frames are ready in advance, so strips build up while the test works with the window.
    for (int k = 0; k < 12; ++k)
        QVERIFY(frames.publish(k));
    qputenv("CAMSTRIP_TEST_SOURCE", QFile::encodeName(frames.pattern()));
    KeyCounter owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QCOMPARE(play(config(QStringLiteral("keys")), QString(), 1, PanoramaOwner(owner.winId())), 0);
    QWidget *w = panoramaWindow();
    QVERIFY(w);
    // A size of 50 x 50 is below the smallest allowed and becomes 100 x 100; the position is taken
    // as given.
    panorama_set_windows_rect(10, 10, 50, 50);
    QCOMPARE(QRect(panorama_get_windows_x(), panorama_get_windows_y(), panorama_get_windows_w(), panorama_get_windows_h()),
             QRect(10, 10, 100, 100));
    QCOMPARE(w->geometry(), QRect(10, 10, 100, 100));

    QTest::keyClick(w, Qt::Key_F7);
    // The key was sent to the panorama window but has to show up in the owner; the retry leaves
    // time for it to be passed on.
    QTRY_COMPARE(owner.keys, QList<int>{Qt::Key_F7});

    // Hiding keeps the window alive, so w stays usable and can be shown again.
    panorama_set_window_visible(0);
    QVERIFY(!w->isVisible());
    panorama_set_window_visible(1);
    QVERIFY(w->isVisible());

    // The window shows the newest part of the panorama: not the blank window any more.
    QTRY_VERIFY_WITH_TIMEOUT(w->grab().toImage().pixelColor(99, 50) != w->palette().window().color(), 10000);
    panorama_stop();
    QVERIFY(!panoramaWindow());
}

void TestCamstripCapture::closingTheWindowStopsTheRecording()
{
    TextureSource frames(m_dir.filePath(QStringLiteral("close")), 6, 0, 8);
    // Of 8 frames, 2 to 7 give strips, so the wait for 6 strips below lasts until all of them have
    // been processed.
    for (int k = 0; k < 8; ++k)
        QVERIFY(frames.publish(k));
    qputenv("CAMSTRIP_TEST_SOURCE", QFile::encodeName(frames.pattern()));
    const QString pano = m_dir.filePath(QStringLiteral("close.panoPelvar"));
    QCOMPARE(play(config(QStringLiteral("close")), pano, 1), 0);
    QTRY_VERIFY_WITH_TIMEOUT(stripCount() >= 6, 10000);
    QWidget *w = panoramaWindow();
    QVERIFY(w);
    w->close();
    // Closing the window has to do the work of panorama_stop, which isn't called here: the window
    // disappears, possibly only after the event loop has run, and the strips are in the file.
    QTRY_VERIFY(!panoramaWindow());
    QVERIFY(QFileInfo(pano).size() > 16);
    // Stopped: a new start is accepted.
    QCOMPARE(play(config(QStringLiteral("close")), QString()), 0);
}

// The tests create widgets, so the main function made here has to set up a QApplication.
QTEST_MAIN(TestCamstripCapture)
#include "tst_camstripcapture.moc"
