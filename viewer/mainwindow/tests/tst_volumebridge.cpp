// The "3D" command with a recording stand-in of the volume library in the program folder: the
// calls and their order, the colour array against the view's palettes, the labels, reopening and
// closing, and the ways it can fail (no library, no memory for the arrays).
#include "application.h"
#include "fakedepthbox.h"
#include "layermodel.h"
#include "logfile.h"
#include "mainwindow.h"
#include "paltable.h"
#include "renderarea.h"
#include "settingsfile.h"
#include "viewertestapp.h"
#include "volumeprofile.h"

#include <QAction>

using namespace ViewerTest;
using namespace FakeDepthbox;

namespace {

// The directory is made at the first call and shared from then on, so the path main hands to the
// runner is the one each later setAvailableMemory writes to.
QTemporaryDir &procDir()
{
    static QTemporaryDir dir;
    return dir;
}

// The memory the process may still have, as the kernel's files would say it.
bool setAvailableMemory(quint64 kilobytes)
{
    // Truncating lets a later call replace the former figures instead of leaving their tail
    // behind. A short write counts as a failure, just like a file that cannot be opened.
    auto put = [](const QString &name, const QByteArray &bytes) {
        QFile f(procDir().filePath(name));
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };
    // QFile creates no directories, so "self" must exist before the status and limits files are
    // opened. mkpath also succeeds when it is already there.
    QDir().mkpath(procDir().filePath(QStringLiteral("self")));
    // Only MemAvailable varies between calls. The process size is fixed and the limits file holds
    // just its heading, so no limit row comes into play.
    return put(QStringLiteral("meminfo"),
               "MemTotal: 16000000 kB\nMemAvailable: " + QByteArray::number(kilobytes) + " kB\nSwapFree: 0 kB\n")
           && put(QStringLiteral("self/status"), "VmSize: 100000 kB\n")
           && put(QStringLiteral("self/limits"), "Limit Soft Limit Hard Limit Units\n");
}

// The alpha of the argument is dropped and 0xFF put in its place. 0xFFFF0000 becomes the bytes FF
// 00 00 FF, which a little-endian machine reads as 0xFF0000FF.
quint32 rgbaOf(quint32 argb)
{
    // R, G, B, A bytes in memory.
    const quint8 bytes[4] = {quint8(argb >> 16), quint8(argb >> 8), quint8(argb), 0xFF};
    quint32 v;
    // Copying the bytes instead of shifting them keeps the value comparable with the library's
    // array whatever the byte order of the machine.
    memcpy(&v, bytes, 4);
    return v;
}

const quint32 kRedInMemory = rgbaOf(0xFFFF0000u);

// A case notes calls.size() before an action and passes it as from, which leaves just the calls
// that action made. With from equal to the size the list is empty.
QStringList calls(const Record *r, size_t from = 0)
{
    QStringList list;
    for (size_t i = from; i < r->calls.size(); ++i)
        list << QString::fromStdString(r->calls[i]);
    return list;
}

// The file is read anew at each call and returned whole, not just the lines of the running case.
QString logText()
{
    return QString::fromUtf8(fileBytes(vxApp()->log()->filePath()));
}

} // namespace

// Qt Test runs the slots in the order of declaration, and that order matters:
// missingLibraryIsReported needs the program folder without the library and copies it in at its
// end for the cases after it.
class TestVolumeBridge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void missingLibraryIsReported();
    void profileOfOneChannel();
    void secondCallReopensAndANewFileCloses();
    void combinedViewRows();
    void energyMarksAreRed();
    void labelsOfATwoChannelFile();
    void sizesInSixtyFourBits();
    void tooLittleMemory();

private:
    void open(const QString &file);
    Record *record();

    QTemporaryDir m_dir;
    QString m_one;
    QString m_two;
    // Each case gets its own window from init. A case may destroy it early, as the reopening one
    // does; the reset in cleanup then meets a null pointer and does nothing.
    std::unique_ptr<CMainWindow> m_window;
};

void TestVolumeBridge::initTestCase()
{
    // One channel of 100 traces with 512 samples each; the second file has two channels of 60
    // traces with 64 samples. An empty path means the file could not be made, and then no case
    // runs.
    m_one = demoRadargram(m_dir.filePath(QStringLiteral("one.gpr2")), 1, 100, 512);
    m_two = demoRadargram(m_dir.filePath(QStringLiteral("two.gpr2")), 2, 60, 64);
    QVERIFY(!m_one.isEmpty() && !m_two.isEmpty());
}

void TestVolumeBridge::init()
{
    // Restores plenty of memory before each case, since tooLittleMemory leaves only 150 kB behind.
    QVERIFY(setAvailableMemory(8000000));
    // The list is shared by the cases, and they compare it whole, so it has to start empty.
    messages().clear();
    m_window = std::make_unique<CMainWindow>();
    m_window->show();
}

void TestVolumeBridge::cleanup()
{
    m_window.reset();
}

// A failed check here returns from this helper only: the case is marked as failed, but its
// remaining lines still run.
void TestVolumeBridge::open(const QString &file)
{
    m_window->openFileAndRefresh(file);
    QVERIFY(m_window->radargramShown());
    // The cases write samples of the gained copy: it is made whole first.
    vxApp()->finishGain();
}

// The path has no suffix; QLibrary adds it and loads the file if need be. Its destructor does not
// unload, so the returned pointer outlives lib. Null means that the library or the symbol was not
// found.
Record *TestVolumeBridge::record()
{
    // The library the window loaded: the same file gives the same loaded instance.
    QLibrary lib(m_window->depthboxPath());
    auto fn = reinterpret_cast<RecordFn>(lib.resolve("fakeDepthboxRecord"));
    return fn ? fn() : nullptr;
}

void TestVolumeBridge::missingLibraryIsReported()
{
    open(m_one);
    QVERIFY(!QFileInfo::exists(m_window->depthboxPath() + QStringLiteral(".so")));
    QAction *act = m_window->action(QStringLiteral("show3DAct"));
    QVERIFY(act->isEnabled());
    act->trigger();
    QCOMPARE(messages(), QStringList{QStringLiteral("Error: 3D visualisation critical error")});
    QVERIFY(logText().contains(QStringLiteral("Cannot load the 3D library")));
    QVERIFY(logText().contains(QStringLiteral("ERROR: Exception in 3D module")));
    // Null means no override cursor is left, so the failing path too must have taken back whatever
    // cursor it set.
    QVERIFY(!QApplication::overrideCursor());
    // The stand-in is in place for the other cases.
    QVERIFY(QFile::copy(QStringLiteral(FAKE_DEPTHBOX), m_window->depthboxPath() + QStringLiteral(".so")));
}

void TestVolumeBridge::profileOfOneChannel()
{
    open(m_one);
    CApplication *app = vxApp();
    QCOMPARE(app->m_traceCount, 100);
    QCOMPARE(app->m_sampleCount, 512);
    const int T = 100, S = 512;
    // The colour indices expected below, 255 for the maximum, 127 for zero and 0 for the minimum,
    // are checked under these two settings.
    QCOMPARE(app->settings()->radarBrightness(1), 50);
    QCOMPARE(app->settings()->radarContrast(1), 0);
    // Deepest samples of traces 0, 1 and 2: the maximum, zero and the minimum of the channel.
    float *data = app->m_viewData[0].data();
    const float mx = app->m_viewMax[0], mn = app->m_viewMin[0];
    QVERIFY(mx > 0 && mn < 0);
    // Samples lie trace after trace, so sample s of trace t is at t * S + s: the deepest of trace
    // 2 is 2 * 512 + 511 = 1535.
    data[0 * S + S - 1] = mx;
    data[1 * S + S - 1] = 0.f;
    data[2 * S + S - 1] = mn;
    data[3 * S + 0] = mx; // the shallowest sample: the last row
    // Each trace gets its own coordinates, so a mixed-up order would show. Clearing labelId leaves
    // the label added below as the only one.
    for (int t = 0; t < T; ++t) {
        GprTraceHeader &h = app->m_traceHeaders[size_t(t)];
        h.x = t * 250 - 1000;
        h.y = 7000 - t * 3;
        h.z = -t;
        h.labelId = 0;
    }
    LabelStore &labels = app->layerModel().labels();
    labels.addLabel(QStringLiteral("Кабель"), 40, 0, 0xFF112233u, 0);

    m_window->action(QStringLiteral("show3DAct"))->trigger();
    QVERIFY2(messages().isEmpty(), qPrintable(messages().join('\n')));
    Record *r = record();
    QVERIFY(r);
    // Compared from the very first entry, so nothing may have been recorded before this case. The
    // labels are expected ahead of the profile.
    QCOMPARE(calls(r), QStringList({"dpbIsWindowExist", "dpbInit", "dpbIsWindowExist", "dpbOpenVolumeWindow",
                                    "dpbAddTextLable", "dpbAddProfile"}));
    QCOMPARE(r->owner, std::uintptr_t(m_window->winId()));
    QCOMPARE(r->language, app->languageId());
    QCOMPARE(r->profiles.size(), size_t(1));
    // A reference into the vector, good only until another profile is appended.
    const Profile &p = r->profiles[0];
    QCOMPARE(p.traces, T);
    QCOMPARE(p.samples, S);
    QVERIFY(p.restNull);
    QCOMPARE(p.rgba.size(), size_t(T * S));
    const CPalTable *palette = m_window->renderArea()->palTable(0);
    QVERIFY(palette);
    QCOMPARE(p.rgba[0], rgbaOf(palette->color(255)));
    QCOMPARE(p.rgba[1], rgbaOf(palette->color(127)));
    QCOMPARE(p.rgba[2], rgbaOf(palette->color(0)));
    // The array runs row by row with T colours each, deepest row first. Sample 0 of trace 3 is
    // therefore at 511 * 100 + 3 = 51103.
    QCOMPARE(p.rgba[size_t(S - 1) * T + 3], rgbaOf(palette->color(255)));
    for (int t = 0; t < T; ++t) {
        // Depth is given once per trace, here the same for all, while positions are the header's
        // integers divided by 1000: trace 40 has x = 9000, giving 9.0.
        QCOMPARE(p.depth[size_t(t)], float(app->depthRange(0, false)));
        QCOMPARE(p.top[size_t(t)].x, float(t * 250 - 1000) / 1000.f);
        QCOMPARE(p.top[size_t(t)].y, float(7000 - t * 3) / 1000.f);
        QCOMPARE(p.top[size_t(t)].z, float(-t) / 1000.f);
    }
    QCOMPARE(r->labels.size(), size_t(1));
    QCOMPARE(QString::fromStdU16String(r->labels[0].text), QStringLiteral("Кабель"));
    // The alpha byte is cleared and red and blue change places: 0xFF112233 turns into 0x00332211.
    QCOMPARE(r->labels[0].colour, 0x00332211u);
    QCOMPARE(r->labels[0].position.x, p.top[40].x);
    QCOMPARE(r->labels[0].position.y, p.top[40].y);
    QVERIFY(!QApplication::overrideCursor());
}

void TestVolumeBridge::secondCallReopensAndANewFileCloses()
{
    open(m_one);
    Record *r = record();
    // The record keeps growing from case to case, so the checks here are relative to these counts.
    const size_t profiles = r->profiles.size();
    const size_t start = r->calls.size();
    QAction *act = m_window->action(QStringLiteral("show3DAct"));
    act->trigger();
    QCOMPARE(r->profiles.size(), profiles + 1);
    const size_t second = r->calls.size();
    act->trigger();
    // With the window still there, the command neither initialises the library nor sends labels or
    // a profile again; it only asks for the window and opens it.
    QCOMPARE(calls(r, second), QStringList({"dpbIsWindowExist", "dpbIsWindowExist", "dpbOpenVolumeWindow"}));
    QCOMPARE(r->profiles.size(), profiles + 1);

    // Opening a radargram closes the window; the next command builds it again.
    const size_t beforeOpen = r->calls.size();
    open(m_two);
    QCOMPARE(calls(r, beforeOpen), QStringList({"dpbIsWindowExist", "dpbCloseWindow"}));
    QVERIFY(!r->window);
    m_window->setViewMode1();
    QVERIFY(act->isEnabled());
    act->trigger();
    QCOMPARE(r->profiles.size(), profiles + 2);
    QVERIFY(calls(r, start).size() > 0);
    // The window goes with the main window.
    const size_t beforeClose = r->calls.size();
    // The record belongs to the library, which stays loaded, so r can still be read after the main
    // window is gone.
    m_window.reset();
    QCOMPARE(calls(r, beforeClose), QStringList({"dpbIsWindowExist", "dpbCloseWindow"}));
}

void TestVolumeBridge::combinedViewRows()
{
    open(m_two);
    CApplication *app = vxApp();
    const int T = app->m_traceCount, S = app->m_sampleCount;
    app->m_shownChannel = 3;
    // Equal heights and no shift make a row stand for the same sample number in both channels,
    // which the expected rows rely on.
    app->m_tall[1] = app->m_tall[0];
    app->setChannelShift(0, 0);
    app->setChannelShift(1, 0);
    const int B = 20;
    app->settings()->setValue(QStringLiteral("ComplexViewBound"), QString::number(B));
    // Channel 1 all at its maximum, channel 2 all at its minimum.
    std::fill(app->m_viewData[0].begin(), app->m_viewData[0].end(), app->m_viewMax[0]);
    std::fill(app->m_viewData[1].begin(), app->m_viewData[1].end(), app->m_viewMin[1]);
    // Each channel is looked up in its own palette: the maximum gives colour 255 of the first, the
    // minimum colour 0 of the second.
    const quint32 upper = rgbaOf(m_window->renderArea()->palTable(0)->color(255));
    const quint32 lower = rgbaOf(m_window->renderArea()->palTable(1)->color(0));

    Record *r = record();
    const size_t profiles = r->profiles.size();
    m_window->show3DWindow();
    QCOMPARE(r->profiles.size(), profiles + 1);
    const Profile &p = r->profiles.back();
    QCOMPARE(p.samples, S);
    for (int row = 0; row < S; ++row) {
        // With S = 64 and B = 20, rows 44 and 45 are the red boundary, 46 to 63 show channel 1 and
        // 0 to 42 channel 2. Row 43 is compared with its own first colour, so it need only be
        // uniform.
        const quint32 expected = row == S - B || row == S - B + 1 ? kRedInMemory
                                 : row > S - B + 1                ? upper
                                 : row < S - B - 1                ? lower
                                                                  : p.rgba[size_t(row) * T];
        for (int t = 0; t < T; ++t)
            QCOMPARE(p.rgba[size_t(row) * T + t], expected);
    }
}

void TestVolumeBridge::energyMarksAreRed()
{
    open(m_one);
    RenderArea *view = m_window->renderArea();
    view->setEnergyAnalysis(true);
    QVERIFY(view->energyAnalysis());
    CApplication *app = vxApp();
    const int T = app->m_traceCount, S = app->m_sampleCount;
    Record *r = record();
    m_window->show3DWindow();
    const Profile &p = r->profiles.back();
    int marked = 0;
    for (int row = 0; row < S; ++row)
        for (int t = 0; t < T; ++t) {
            // Rows count from the deepest sample and the view from the shallowest, hence S - 1 -
            // row.
            const bool isMarked = view->isEnergyMarked(t, S - 1 - row);
            const quint32 c = p.rgba[size_t(row) * T + t];
            if (isMarked) {
                ++marked;
                QCOMPARE(c, kRedInMemory);
            }
        }
    // Without a single mark the loop would have checked nothing, and with marks everywhere it
    // could not tell them from a wholly red picture.
    QVERIFY(marked > 0 && marked < T * S);
}

void TestVolumeBridge::labelsOfATwoChannelFile()
{
    open(m_two);
    CApplication *app = vxApp();
    app->m_shownChannel = 2;
    // Clears the labels the file came with, so the count below covers just those set here.
    for (GprTraceHeader &h : app->m_traceHeaders)
        h.labelId = 0;
    // Id 2 names a channel's parameters in a two-channel file: never shown.
    app->m_traceHeaders[5].labelId = 2;
    LabelStore &labels = app->layerModel().labels();
    QString longText;
    for (int i = 0; i < 200; ++i)
        longText += QChar(u'a' + i % 26);
    const int id = labels.addLabel(longText, 30, 0, 0xFF0000FFu, 0);
    QVERIFY(id > 3);
    // A character of two units across the cut is left out whole, never split.
    const QString pair = QString(127, QLatin1Char('b')) + QString::fromUcs4(U"\U0001F6A7") + QStringLiteral("b");
    // 127 letters, two units for the character beyond the 16-bit range, and one more letter. A cut
    // at 128 would fall between those two units.
    QCOMPARE(pair.size(), 130);
    labels.addLabel(pair, 31, 0, 0xFF000000u, 0);
    Record *r = record();
    const size_t before = r->labels.size();
    m_window->show3DWindow();
    // Two more, not three: trace 5 with id 2 adds none.
    QCOMPARE(r->labels.size(), before + 2);
    const Label &l = r->labels[before];
    QCOMPARE(l.length, CMainWindow::kVolumeLabelUnits);
    QCOMPARE(QString::fromStdU16String(l.text), longText.left(128));
    QCOMPARE(l.colour, 0x00FF0000u);
    const Label &cut = r->labels[before + 1];
    // One unit short of the limit, as the pair straddling it is dropped whole.
    QCOMPARE(cut.length, 127);
    QCOMPARE(QString::fromStdU16String(cut.text), pair.left(127));
}

void TestVolumeBridge::sizesInSixtyFourBits()
{
    // 2,048 samples x 100,000 traces: 800 MB of colours, beyond what 32 bits count soon after.
    QCOMPARE(VolumeProfile::bytesNeeded(100000, 2048), quint64(819200000) + quint64(100000) * 16);
    // Casting the first factor makes the whole product 64-bit: 524,280,000,000 bytes of colours at
    // 4 each, plus 16 for each trace.
    QCOMPARE(VolumeProfile::bytesNeeded(2000000, 65535), quint64(2000000) * 65535 * 4 + quint64(2000000) * 16);
    QCOMPARE(VolumeProfile::bytesNeeded(0, 512), quint64(0));
}

void TestVolumeBridge::tooLittleMemory()
{
    // The file is opened while the 8,000,000 kB from init still stand, so the shortage meets only
    // the 3D command.
    open(m_one);
    Record *r = record();
    const size_t profiles = r->profiles.size();
    // 100 x 512 colours take 200 KB; the process may have 150 KB more.
    QVERIFY(setAvailableMemory(150));
    m_window->show3DWindow();
    QCOMPARE(messages(), QStringList{QStringLiteral("Error: 3D visualisation critical error")});
    // The failure must come before anything is handed to the library.
    QCOMPARE(r->profiles.size(), profiles);
    QVERIFY(logText().contains(QStringLiteral("No memory for the 3D profile of 100 x 512 samples")));
    QVERIFY(!QApplication::overrideCursor());
}

// The memory files are written before the runner starts, so they are already in place when it gets
// the directory's path. If they cannot be written, no case runs and the exit code is 1.
int main(int argc, char **argv)
{
    if (!setAvailableMemory(8000000))
        return 1;
    return run<TestVolumeBridge>(argc, argv, QByteArray(), procDir().path());
}

#include "tst_volumebridge.moc"
