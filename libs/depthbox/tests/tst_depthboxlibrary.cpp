// The built 3D volume library as its callers use it: loaded with QLibrary from a copy of its
// folder (with its language libraries and picture), on a real X server.
#include "depthbox.h"
#include "limitedchild.h"

#include <QApplication>
#include <QLibrary>
#include <QMessageBox>
#include <QOpenGLWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <array>

namespace {
// Drives a copy of the built library in a temporary folder through function pointers resolved by
// name. The test functions share one loaded library, one folder and one owner window, and Qt Test
// runs them in the order they are declared. That order matters: the checks before dpbInit come
// first, the call to it follows and stays in force, and the placement file one window writes is
// what the next one reads. Test functions that open a window close it again, so the next starts
// without one. The last test uses the same folder but runs a host program in its own process.
struct Api
{
    // decltype takes the signatures from depthbox.h without evaluating the names, so the test
    // needs no link to the library and a changed declaration shows up when the calls are compiled.
    decltype(&dpbIsWindowExist) isWindowExist;
    decltype(&dpbInit) init;
    decltype(&dpbOpenVolumeWindow) open;
    decltype(&dpbCloseWindow) close;
    decltype(&dpbAddProfile) addProfile;
    decltype(&dpbAddProfileFast) addProfileFast;
    decltype(&dpbCalcVolumeColors) calcVolumeColors;
    decltype(&dpbAddTextLable) addTextLable;
    decltype(&dpbClear) clear;
    decltype(&dpbCalcLayersSurfaces) calcLayersSurfaces;
    decltype(&dpbAddTube) addTube;
    decltype(&dpbDeleteTube) deleteTube;
    decltype(&dpbSetColorModel) setColorModel;
    decltype(&dpbAddLayer) addLayer;
};

// Writes the fields one after another as four little-endian bytes, whatever the host's byte order;
// seven fields give 28 bytes.
QByteArray placementBytes(const QList<int> &fields)
{
    QByteArray bytes(4 * fields.size(), 0);
    for (int i = 0; i < fields.size(); ++i)
        qToLittleEndian<qint32>(fields[i], bytes.data() + 4 * i);
    return bytes;
}

// Reverse of placementBytes. The bound i + 4 keeps reads inside the array: a tail shorter than
// four bytes is dropped, so 16 bytes give 4 fields and empty input gives none.
QList<int> placementFields(const QByteArray &bytes)
{
    QList<int> fields;
    for (int i = 0; i + 4 <= bytes.size(); i += 4)
        fields << qFromLittleEndian<qint32>(bytes.constData() + i);
    return fields;
}

// A file that can't be opened reads as empty, so a missing placement file shows up in the callers
// as a wrong size or field list.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Linux lists the path of each file mapped into this process in /proc/self/maps, so a shared
// library counts as loaded while its full path appears there.
bool mapped(const QString &file)
{
    return readAll(QStringLiteral("/proc/self/maps")).contains(QFile::encodeName(file));
}

// Finds the library's windows from outside: they live in this process's QApplication and hold a
// QOpenGLWidget, which neither the owner window nor a message box does. Hidden windows don't
// count, so one that is closed but not yet deleted is left out.
QList<QWidget *> volumeWindows()
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->findChild<QOpenGLWidget *>())
            found << w;
    return found;
}
} // namespace

class TestDepthboxLibrary : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void exportedNames();
    // Has to stay ahead of calls(), which makes the first dpbInit call; nothing here undoes that
    // call.
    void beforeInit_data();
    void beforeInit();
    void calls();
    void placement();
    void userCloses();
    void backgroundUnreadable_data();
    void backgroundUnreadable();
    void languages_data();
    void languages();
    void hostPicture();

private:
    QString path(const QString &name) const { return m_folder.filePath(name); }

    QTemporaryDir m_folder;
    QLibrary m_library;
    // Null until initTestCase fills it; if that function fails, Qt Test doesn't run the tests that
    // would call through these pointers.
    Api m_api{};
    // A widget as a member means the test object can be made only after the QApplication, which
    // main() sees to.
    QWidget m_owner;
};

void TestDepthboxLibrary::initTestCase()
{
    QVERIFY(m_folder.isValid());
    for (const char *name : {"Depthbox.so", "Depthbox-Eng.so", "Depthbox-Chi.so"})
        QVERIFY(QFile::copy(QStringLiteral(VX_MODULES_DIR "/") + QLatin1String(name), path(QLatin1String(name))));
    QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("Textures")));
    QVERIFY(QFile::copy(QStringLiteral(VX_MODULES_DIR "/Textures/BackGround.bmp"), path(QStringLiteral("Textures/BackGround.bmp"))));
    // The placement the first window takes; read once, when the instance is made.
    QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("Save3D")));
    QFile sav(path(QStringLiteral("Save3D/CommonOptions.sav")));
    QVERIFY(sav.open(QIODevice::WriteOnly));
    // Width, height, x and y, then three values that placement() expects to find unchanged after
    // the library has rewritten the file.
    sav.write(placementBytes({640, 480, 50, 60, 0, 7, 8}));
    // Closing flushes the buffered bytes, so the file is complete before the library is loaded.
    sav.close();

    m_library.setFileName(path(QStringLiteral("Depthbox.so")));
    QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
    // decltype(fn) is a reference here, hence remove_reference_t to get the pointer type for the
    // cast. QVERIFY2 returns from the lambda alone, so the remaining names are still tried and
    // each missing one is reported.
    const auto bind = [&](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(m_library.resolve(name));
        QVERIFY2(fn, name);
    };
    bind(m_api.isWindowExist, "dpbIsWindowExist");
    bind(m_api.init, "dpbInit");
    bind(m_api.open, "dpbOpenVolumeWindow");
    bind(m_api.close, "dpbCloseWindow");
    bind(m_api.addProfile, "dpbAddProfile");
    bind(m_api.addProfileFast, "dpbAddProfileFast");
    bind(m_api.calcVolumeColors, "dpbCalcVolumeColors");
    bind(m_api.addTextLable, "dpbAddTextLable");
    bind(m_api.clear, "dpbClear");
    bind(m_api.calcLayersSurfaces, "dpbCalcLayersSurfaces");
    bind(m_api.addTube, "dpbAddTube");
    bind(m_api.deleteTube, "dpbDeleteTube");
    bind(m_api.setColorModel, "dpbSetColorModel");
    // This function is exported under its C++ name, which encodes the parameter types (int, float
    // *, float *, char16_t *, int, int). Changing one of them changes the name, and this lookup
    // would then fail.
    bind(m_api.addLayer, "_Z11dpbAddLayeriPfS_PDsii");

    m_owner.setWindowTitle(QStringLiteral("caller"));
    m_owner.resize(200, 100);
    m_owner.show();
    // The window must be up before its winId() is handed to the library as the owner.
    QVERIFY(QTest::qWaitForWindowExposed(&m_owner));
}

// Compares the whole list, so an extra exported function fails the test just as a missing one
// does.
void TestDepthboxLibrary::exportedNames()
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), path(QStringLiteral("Depthbox.so"))});
    QVERIFY(nm.waitForFinished());
    QCOMPARE(nm.exitCode(), 0);
    QStringList names;
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> w = line.simplified().split(' ');
        // A defined symbol prints as address, type and name; T marks a global function in the code
        // section. Weak symbols and data carry other letters and are left out.
        if (w.size() == 3 && w[1] == "T")
            names << QString::fromLatin1(w[2]);
    }
    // QStringList sorts by character code, where the underscore comes before lower-case letters;
    // the expected list has to be kept in that order.
    names.sort();
    const QStringList expected{QStringLiteral("_Z11dpbAddLayeriPfS_PDsii"), QStringLiteral("dpbAddProfile"),
                               QStringLiteral("dpbAddProfileFast"),         QStringLiteral("dpbAddTextLable"),
                               QStringLiteral("dpbAddTube"),                QStringLiteral("dpbCalcLayersSurfaces"),
                               QStringLiteral("dpbCalcVolumeColors"),       QStringLiteral("dpbClear"),
                               QStringLiteral("dpbCloseWindow"),            QStringLiteral("dpbDeleteTube"),
                               QStringLiteral("dpbInit"),                   QStringLiteral("dpbIsWindowExist"),
                               QStringLiteral("dpbOpenVolumeWindow"),       QStringLiteral("dpbSetColorModel")};
    QCOMPARE(names, expected);
}

void TestDepthboxLibrary::beforeInit_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("result");
    QTest::newRow("dpbIsWindowExist") << "dpbIsWindowExist" << 0;
    QTest::newRow("dpbOpenVolumeWindow") << "dpbOpenVolumeWindow" << 0;
    QTest::newRow("dpbAddTube") << "dpbAddTube" << -1;
    QTest::newRow("dpbDeleteTube") << "dpbDeleteTube" << -1;
    QTest::newRow("dpbSetColorModel") << "dpbSetColorModel" << -1;
    // "void" matches no function name in beforeInit() and so leads to its last branch; the 0 is
    // the starting value of got.
    QTest::newRow("the functions without a result") << "void" << 0;
}

void TestDepthboxLibrary::beforeInit()
{
    QFETCH(QString, function);
    QFETCH(int, result);
    const VolumePoint points[2] = {{0, 0, 0}, {1, 0, 0}};
    const float depth[2] = {1, 1};
    const std::uint32_t samples[2] = {0xFF0000FF, 0xFF0000FF};
    int got = 0;
    if (function == "dpbIsWindowExist")
        got = m_api.isWindowExist();
    else if (function == "dpbOpenVolumeWindow")
        got = m_api.open(std::uintptr_t(m_owner.winId()), 1033);
    else if (function == "dpbAddTube")
        got = m_api.addTube(2, points, u"a", 1, 0);
    else if (function == "dpbDeleteTube")
        got = m_api.deleteTube(1);
    else if (function == "dpbSetColorModel")
        got = m_api.setColorModel(1);
    else {
        // Nothing is returned here to compare: the calls must come back without a prepared
        // library, and the check after them must find no window.
        m_api.close();
        m_api.addProfile(2, 1, depth, points, samples, nullptr, 0, nullptr, 0);
        m_api.addProfileFast(2, 1, depth, points, samples, nullptr, 0, nullptr, 0);
        m_api.calcVolumeColors();
        m_api.addTextLable(points, u"a", 1, 0);
        m_api.clear();
        m_api.calcLayersSurfaces();
        m_api.addLayer(0, nullptr, nullptr, nullptr, 0, 0);
    }
    QCOMPARE(got, result);
    QVERIFY(volumeWindows().isEmpty());
}

void TestDepthboxLibrary::calls()
{
    QCOMPARE(m_api.init(), 1);
    // A repeated dpbInit gives the same result as the first.
    QCOMPARE(m_api.init(), 1);
    QCOMPARE(m_api.isWindowExist(), 0);
    const VolumePoint points[2] = {{0, 0, 0}, {1, 0, 0}};
    // Without a window.
    QCOMPARE(m_api.addTube(2, points, u"t", 1, 0xFF00FF00), -1);
    QCOMPARE(m_api.setColorModel(1), -1);
    // With the library initialised but no window, deleting a tube gives 0, while adding one or
    // setting the colour model still gives -1. Before dpbInit all three gave -1.
    QCOMPARE(m_api.deleteTube(1), 0);

    QCOMPARE(m_api.open(std::uintptr_t(m_owner.winId()), 1049), 1);
    QCOMPARE(m_api.isWindowExist(), 1);
    QCOMPARE(volumeWindows().size(), 1);
    QCOMPARE(m_api.addTube(2, points, u"t", 1, 0xFF00FF00), 1);
    QCOMPARE(m_api.addTube(2, points, u"t", 1, 0xFF00FF00), 2);
    // One point and a null label are enough for a tube.
    QCOMPARE(m_api.addTube(1, points, nullptr, 0, 0xFF00FF00), 3);
    // An unknown id gives the same 0 as the existing one deleted next, so the result doesn't tell
    // whether a tube was removed.
    QCOMPARE(m_api.deleteTube(99), 0);
    QCOMPARE(m_api.deleteTube(2), 0);
    // The id of a deleted tube isn't given out again: after 1, 2, 3 and the deletion of 2 comes 4.
    QCOMPARE(m_api.addTube(2, points, u"t", 1, 0xFF00FF00), 4);
    QCOMPARE(m_api.setColorModel(5), 1);
    QCOMPARE(m_api.setColorModel(1), 1);
    QWidget *first = volumeWindows().value(0);
    QCOMPARE(m_api.open(std::uintptr_t(m_owner.winId()), 1049), 1);
    // Opening again while a window exists returns 1 and keeps that same window.
    QCOMPARE(volumeWindows(), QList<QWidget *>{first});
    // The caller's window owns it.
    QVERIFY(first->windowHandle()->transientParent());
    QCOMPARE(first->windowHandle()->transientParent()->winId(), m_owner.winId());

    // A tube with no points is refused with a log line; the ids go on.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Tube not added")));
    QCOMPARE(m_api.addTube(0, points, u"t", 1, 0), 0);
    m_api.clear();
    // Clearing starts the ids over at 1. Later tests use this to tell that a scene is empty.
    QCOMPARE(m_api.addTube(2, points, u"t", 1, 0xFF00FF00), 1);

    m_api.close();
    QCOMPARE(m_api.isWindowExist(), 0);
    QVERIFY(volumeWindows().isEmpty());
    QCOMPARE(m_api.addTube(2, points, u"t", 1, 0), -1);
}

void TestDepthboxLibrary::placement()
{
    const QString sav = path(QStringLiteral("Save3D/CommonOptions.sav"));
    // The window opens where the file of initTestCase put it.
    QCOMPARE(m_api.open(std::uintptr_t(m_owner.winId()), 1049), 1);
    QWidget *window = volumeWindows().value(0);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->size(), QSize(640, 480));
    QCOMPARE(window->pos(), QPoint(50, 60));
    QCOMPARE(window->windowTitle(), QStringLiteral("3D View"));

    // Moved and resized by the user, then closed: the file holds the new placement.
    window->move(70, 90);
    window->resize(500, 400);
    // The X server handles the resize asynchronously, so this runs the event loop until the new
    // size arrives; closing sooner could store the old one.
    QTRY_COMPARE(window->size(), QSize(500, 400));
    const VolumePoint top[2] = {{0, -2, 0}, {0, 2, 0}};
    const float depth[2] = {2, 2};
    const std::uint32_t samples[2] = {0xFFA028C8, 0xFFA028C8};
    m_api.addProfile(2, 1, depth, top, samples, nullptr, 0, nullptr, 0);
    m_api.close();
    // Seven fields of four bytes: the rewritten file keeps its length.
    QCOMPARE(readAll(sav).size(), 28);
    QCOMPARE(placementFields(readAll(sav)), (QList<int>{500, 400, 70, 90, 0, 7, 8}));

    // The next window: the stored placement and an empty scene.
    QCOMPARE(m_api.open(std::uintptr_t(m_owner.winId()), 1049), 1);
    window = volumeWindows().value(0);
    QVERIFY(window);
    QCOMPARE(window->size(), QSize(500, 400));
    QCOMPARE(window->pos(), QPoint(70, 90));
    const QImage shot = window->findChild<QOpenGLWidget *>()->grabFramebuffer();
    const QRgb middle = shot.pixel(shot.width() / 2, shot.height() / 2 + 30);
    QVERIFY2(qAbs(qRed(middle) - 200) > 20 || qAbs(qGreen(middle) - 40) > 20, qPrintable(QColor(middle).name()));
    // Id 1 again: closing the previous window reset the scene's numbering too.
    QCOMPARE(m_api.addTube(2, top, u"t", 1, 0), 1);

    // A disk that takes no more than 16 bytes: the stored placement stays whole.
    window->move(80, 100);
    {
        // The limit of 16 is below the 28 bytes of a placement, so the save in this close can't
        // complete. The block keeps the limit to this one call, as later closes must write the
        // full file.
        FileSizeLimit limit(16);
        QVERIFY(limit.isSet());
        m_api.close();
    }
    QCOMPARE(placementFields(readAll(sav)), (QList<int>{500, 400, 70, 90, 0, 7, 8}));
    // Opened once more so that there is a window to move and close while the folder is gone.
    QCOMPARE(m_api.open(std::uintptr_t(m_owner.winId()), 1049), 1);
    window = volumeWindows().value(0);
    QVERIFY(window);

    // Without "Save3D" nothing is written and no folder is made.
    QVERIFY(QDir(path(QStringLiteral("Save3D"))).removeRecursively());
    window->move(30, 40);
    m_api.close();
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("Save3D"))));
}

void TestDepthboxLibrary::userCloses()
{
    // placement() removed this folder, and the library doesn't make it itself; without it the
    // close below would store nothing.
    QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("Save3D")));
    QCOMPARE(m_api.open(std::uintptr_t(m_owner.winId()), 1049), 1);
    QWidget *window = volumeWindows().value(0);
    QVERIFY(window);
    window->move(20, 30);
    // The array is zero-filled, so both points are at the origin; the temporary lives until the
    // call has returned.
    QCOMPARE(m_api.addTube(2, std::array<VolumePoint, 2>{}.data(), u"t", 1, 0), 1);
    // The window's own close, as the user's: the library forgets it, saves and clears.
    QVERIFY(window->close());
    QCOMPARE(m_api.isWindowExist(), 0);
    // deleteLater() takes effect only when its event is delivered, and no event loop is running
    // here, so the pending deletions are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(volumeWindows().isEmpty());
    const QList<int> fields = placementFields(readAll(path(QStringLiteral("Save3D/CommonOptions.sav"))));
    QCOMPARE(fields.size(), 7);
    // Fields 2 and 3 are x and y, the two values this test set itself.
    QCOMPARE(fields.mid(2, 2), (QList<int>{20, 30}));
    QCOMPARE(m_api.open(std::uintptr_t(m_owner.winId()), 1049), 1);
    QCOMPARE(volumeWindows().size(), 1);
    QCOMPARE(volumeWindows().value(0)->pos(), QPoint(20, 30));
    QCOMPARE(m_api.addTube(2, std::array<VolumePoint, 2>{}.data(), u"t", 1, 0), 1);
    m_api.close();
}

void TestDepthboxLibrary::backgroundUnreadable_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<QString>("message");
    QTest::newRow("missing: no message") << QByteArray() << "";
    QTest::newRow("not a picture") << QByteArray("BM this is no bitmap") << "Unknown DIB file format.";
}

void TestDepthboxLibrary::backgroundUnreadable()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString picture = path(QStringLiteral("Textures/BackGround.bmp"));
    // Put aside under another name, since the later tests use the same folder.
    QVERIFY(QFile::rename(picture, picture + QStringLiteral(".kept")));
    if (!content.isEmpty()) {
        QFile f(picture);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QCOMPARE(m_api.open(std::uintptr_t(m_owner.winId()), 1049), 1);
    QWidget *window = volumeWindows().value(0);
    QVERIFY(window);
    // The background is then a white quad.
    const QImage shot = window->findChild<QOpenGLWidget *>()->grabFramebuffer();
    QCOMPARE(QColor(shot.pixel(3, 3)), QColor(Qt::white));
    QStringList boxes;
    // dpbOpenVolumeWindow has already returned, so an error box doesn't hold up the caller; it is
    // still open and is found among the top-level widgets.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
            QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
            boxes << box->text();
            box->close();
        }
    QCOMPARE(boxes, message.isEmpty() ? QStringList() : QStringList{message});
    m_api.close();
    // QFile::rename doesn't overwrite, so the bad picture has to go first. In the row without a
    // file this removes nothing, which is why its result isn't checked.
    QFile::remove(picture);
    QVERIFY(QFile::rename(picture + QStringLiteral(".kept"), picture));
}

void TestDepthboxLibrary::languages_data()
{
    QTest::addColumn<int>("languageId");
    // "hide" names a library moved out of reach for that row, "loaded" the one that must be mapped
    // while the window is open; empty means none.
    QTest::addColumn<QString>("hide");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("loaded");
    QTest::newRow("Russian: no library") << 1049 << "" << "3D View" << "";
    QTest::newRow("English") << 1033 << "" << "3D View" << "Depthbox-Eng.so";
    QTest::newRow("Chinese") << 2052 << "" << QStringLiteral("3D视图") << "Depthbox-Chi.so";
    QTest::newRow("another language: English") << 1036 << "" << "3D View" << "Depthbox-Eng.so";
    QTest::newRow("Chinese library missing") << 2052 << "Depthbox-Chi.so" << "3D View" << "";
}

void TestDepthboxLibrary::languages()
{
    QFETCH(int, languageId);
    QFETCH(QString, hide);
    QFETCH(QString, title);
    QFETCH(QString, loaded);
    if (!hide.isEmpty()) {
        QVERIFY(QFile::rename(path(hide), path(hide + QStringLiteral(".away"))));
        // Announced only for the row with a hidden library: the window must still open, with the
        // built-in title.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Language library not loaded")));
    }
    QCOMPARE(m_api.open(std::uintptr_t(m_owner.winId()), languageId), 1);
    QWidget *window = volumeWindows().value(0);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), title);
    // Both libraries are checked in each row, so loading the wrong one or both fails. For 2052 the
    // first must be absent and the second present.
    for (const char *lib : {"Depthbox-Eng.so", "Depthbox-Chi.so"})
        QCOMPARE(mapped(path(QLatin1String(lib))), loaded == QLatin1String(lib));
    m_api.close();
    // Released at close.
    QVERIFY(!mapped(path(QStringLiteral("Depthbox-Eng.so"))));
    QVERIFY(!mapped(path(QStringLiteral("Depthbox-Chi.so"))));
    // Put back for the rows and tests that follow.
    if (!hide.isEmpty())
        QVERIFY(QFile::rename(path(hide + QStringLiteral(".away")), path(hide)));
}

void TestDepthboxLibrary::hostPicture()
{
    // The test host in a process of its own, calling as the callers do, with one profile of one
    // colour along the north axis; the strip stands below the window's middle.
    const QString shot = path(QStringLiteral("host.png"));
    // The sample 0xFFA028C8 holds the bytes A0 = 160, 28 = 40 and C8 = 200. Model 0 takes the
    // lowest byte as red, giving (200, 40, 160); model 1 swaps red and blue, giving (160, 40,
    // 200).
    for (const auto &[model, colour] : {std::pair{0, QColor(200, 40, 160)}, std::pair{1, QColor(160, 40, 200)}}) {
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        host.setProcessEnvironment(env);
        host.start(QStringLiteral(DEPTHBOX_HOST),
                   {path(QStringLiteral("Depthbox.so")), QStringLiteral("--colour"), QStringLiteral("0xFFA028C8"),
                    QStringLiteral("--colour-model"), QString::number(model), QStringLiteral("--traces"),
                    QStringLiteral("300"), QStringLiteral("--screenshot"), shot, QStringLiteral("--close")});
        QVERIFY(host.waitForFinished(60000));
        const QByteArray out = host.readAllStandardOutput();
        QVERIFY2(host.exitCode() == 0, host.readAllStandardError().constData());
        // The same text is expected for models 0 and 1, so the 1 after "colour model" is the
        // call's result and not the chosen model.
        QVERIFY2(out.contains("open 1\n") && out.contains("colour model 1\n"), out.constData());
        const QImage image(shot);
        QVERIFY(!image.isNull());
        // A twentieth of the height below the middle, to land on the strip: in a picture 400 high
        // that is row 220.
        const QRgb c = image.pixel(image.width() / 2, image.height() / 2 + image.height() / 20);
        QVERIFY2(qAbs(qRed(c) - colour.red()) <= 2 && qAbs(qGreen(c) - colour.green()) <= 2
                     && qAbs(qBlue(c) - colour.blue()) <= 2,
                 qPrintable(QColor(c).name()));
    }
}

// Written out instead of using a QTEST macro because the platform must be in the environment
// before QApplication is constructed, and the test object, which holds a widget, after it.
int main(int argc, char **argv)
{
    // A real X server: the one xvfb-run started.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestDepthboxLibrary tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_depthboxlibrary.moc"
