// The viewer's main window on an application object built in a temporary suite tree with the
// fake board library; the command line names a start file.
#include "application.h"
#include "fakesusicontrol.h"
#include "gpr2writer.h"
#include "mainwindow.h"
#include "parallelfor.h"
#include "progressform.h"
#include "renderarea.h"
#include "settingsfile.h"
#include "susiindicatorwidget.h"
#include "undoring.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QLabel>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QtTest>

#include <cmath>
#include <vector>

namespace {
FakeSusiControl *g_fake = nullptr;
QStringList g_messages;
const char kStartFile[] = "/data/survey.gpr2.d/start.gpr2";
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startFileOpenedAfterStart();
    void serviceKeys_data();
    void serviceKeys();
    void indicatorFollowsSetting();
    void waitCursorOnly();
    void progressFormAndCancel();
    void openFileLoadsTheRadargram();
    void cancelFromTheEventLoopDuringBandPass();

private:
    CMainWindow *window = nullptr;
};

void TestMainWindow::init()
{
    g_fake->configure(0, 128, 0);
    window = new CMainWindow;
    window->show();
}

void TestMainWindow::cleanup()
{
    delete window;
    window = nullptr;
}

void TestMainWindow::startFileOpenedAfterStart()
{
    CMainWindow fresh;
    QSignalSpy opened(&fresh, &CMainWindow::openFileRequested);
    QCOMPARE(opened.size(), 0); // not during construction
    QVERIFY(opened.wait(2000));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().first().toString(), QString::fromLatin1(kStartFile));
    QCOMPARE(fresh.windowTitle(), QStringLiteral("Trakmore"));
    // The start file does not exist: the loader says so and nothing is shown.
    QVERIFY(g_messages.contains(QStringLiteral("Error: File opening error")));
    QVERIFY(!fresh.radargramShown());
    QCOMPARE(vxApp()->m_mapMode, 2);
}

void TestMainWindow::serviceKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("brightness");
    QTest::addColumn<quint32>("pin1");
    QTest::addColumn<quint32>("pin2");
    QTest::newRow("Shift+F1 toggles pin 2") << int(Qt::Key_F1) << true << 128 << 0u << 1u;
    QTest::newRow("Shift+F2 toggles pin 1") << int(Qt::Key_F2) << true << 128 << 1u << 0u;
    QTest::newRow("Shift+F3 raises the backlight") << int(Qt::Key_F3) << true << 179 << 0u << 0u;
    QTest::newRow("Shift+F4 lowers the backlight") << int(Qt::Key_F4) << true << 77 << 0u << 0u;
    QTest::newRow("F3 alone does nothing") << int(Qt::Key_F3) << false << 128 << 0u << 0u;
}

void TestMainWindow::serviceKeys()
{
    QFETCH(int, key);
    QFETCH(bool, shift);
    QFETCH(int, brightness);
    QFETCH(quint32, pin1);
    QFETCH(quint32, pin2);
    g_fake->setPin(1, 0);
    g_fake->setPin(2, 0);
    QTest::keyClick(window, Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(int(g_fake->brightness()), brightness);
    QCOMPARE(g_fake->pin(1), pin1);
    QCOMPARE(g_fake->pin(2), pin2);
}

void TestMainWindow::indicatorFollowsSetting()
{
    SettingsFile *s = vxApp()->settings();
    s->setValue(QStringLiteral("SusiInterface"), QStringLiteral("No"));
    QTest::keyClick(window, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(window->lastIndicatorCode(), -1);
    QVERIFY(window->indicator()->isHidden());
    s->setValue(QStringLiteral("SusiInterface"), QStringLiteral("Yes"));
    g_fake->setPin(2, 0);
    QTest::keyClick(window, Qt::Key_F1, Qt::ShiftModifier);
    QCOMPARE(window->lastIndicatorCode(), 2 + 256);
    QVERIFY(window->indicator()->isVisible());
    QCOMPARE(window->indicator()->value(), 2 + 256);
    QTest::keyClick(window, Qt::Key_F4, Qt::ShiftModifier);
    QCOMPARE(window->lastIndicatorCode(), 0);
}

void TestMainWindow::waitCursorOnly()
{
    CApplication *app = vxApp();
    emit app->showProgressBar(0, 100, true, QStringLiteral("Loading"), true);
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QVERIFY(!window->progressForm());
    bool cancel = true;
    emit app->setProgressValue(50, cancel);
    QVERIFY(!cancel);
    emit app->hideProgressBar();
    QVERIFY(!QApplication::overrideCursor());
}

void TestMainWindow::progressFormAndCancel()
{
    CApplication *app = vxApp();
    emit app->showProgressBar(0, 10, true, QStringLiteral("Filtering"), false);
    QPointer<ProgressForm> form = window->progressForm();
    QVERIFY(form);
    QVERIFY(form->isVisible());
    QCOMPARE(form->progressBar->minimum(), 0);
    QCOMPARE(form->progressBar->maximum(), 10);
    QCOMPARE(form->windowTitle(), QStringLiteral("Filtering"));

    bool cancel = true;
    emit app->setProgressValue(4, cancel);
    QVERIFY(!cancel);
    QTest::qWait(60); // the bar takes a value at most every 50 ms
    emit app->setProgressValue(4, cancel);
    QCOMPARE(form->progressBar->value(), 4);

    QTest::mouseClick(form->btCancel, Qt::LeftButton); // the user pressed Cancel
    emit app->setProgressValue(5, cancel);
    QVERIFY(cancel);
    QVERIFY(!form);
    QVERIFY(!window->progressForm());

    // A second operation gets a new form, and hiding closes it.
    emit app->showProgressBar(0, 3, false, QStringLiteral("Saving"), false);
    QVERIFY(window->progressForm());
    emit app->hideProgressBar();
    QVERIFY(!window->progressForm());
    QVERIFY(!QApplication::overrideCursor());
}

void TestMainWindow::openFileLoadsTheRadargram()
{
    // The window opens its start file (which is not there) 100 ms after it was made: on a busy
    // machine that could come in the middle of this test's own open and take its radargram away.
    QSignalSpy startOpened(window, &CMainWindow::openFileRequested);
    QVERIFY(startOpened.wait(30000));
    QTemporaryDir dir;
    QString path;
    {
        CGpr2Writer writer(dir.filePath(QStringLiteral("line")), QString(), 16, 10, 0, QDateTime(), false);
        QVERIFY(writer.begin(2, 0, 1.0f));
        for (int t = 0; t < 30; ++t) {
            GprTraceHeader h;
            h.channel = 1;
            std::vector<float> s(16, float(t));
            QVERIFY(writer.writeTrace(h, s.data(), 16));
        }
        QVERIFY(writer.finish());
        path = writer.fileName();
    }
    g_messages.clear();
    window->openFileAndRefresh(path);
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QVERIFY(window->radargramShown());
    QCOMPARE(window->windowTitle(), QStringLiteral("Trakmore - ") + QDir::toNativeSeparators(path));
    auto *statusLine = window->statusBar()->findChild<QLabel *>(QStringLiteral("statusLine"));
    QVERIFY(statusLine);
    QCOMPARE(statusLine->text(), QStringLiteral("Traces: 30, samples: 16, channels: 1"));
    // The view shows it: one image column per trace, one row per sample.
    window->show();
    // The gained copy of the traces on screen is made for the picture (factor 1 at sample 0).
    QTRY_COMPARE(vxApp()->m_viewData[0][29 * 16], 29.0f);
    // The pointer over a tool button shows its status tip, then leaves: the line stays all along.
    for (const QString &tip : {QStringLiteral("Open"), QString()}) {
        QStatusTipEvent event(tip);
        QCoreApplication::sendEvent(window->toolBars().front(), &event);
        QVERIFY(statusLine->isVisibleTo(window->statusBar()));
        QCOMPARE(statusLine->text(), QStringLiteral("Traces: 30, samples: 16, channels: 1"));
    }
    window->renderArea()->grab();
    QVERIFY(window->renderArea()->isVisible());
    QVERIFY(window->renderArea()->channelImage(0));
    QCOMPARE(window->renderArea()->channelImage(0)->size(), QSize(30, 16));

    QFile bad(dir.filePath(QStringLiteral("bad.gpr2")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(2000, 'x'));
    bad.close();
    window->openFileAndRefresh(bad.fileName());
    QCOMPARE(g_messages, QStringList{QStringLiteral("Error: File is not a GPR file")});
    QVERIFY(!window->radargramShown());
    QCOMPARE(window->windowTitle(), QStringLiteral("Trakmore"));
}

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

void TestMainWindow::cancelFromTheEventLoopDuringBandPass()
{
    // A radargram large enough for the progress form (over 25.6 million samples), filtered on
    // two threads so that the run lasts; the user's Cancel arrives from the event loop, through
    // a timer, while the filter is running.
    const int traces = 51000;
    const int samples = 512;
    QTemporaryDir dir;
    QString path;
    {
        CGpr2Writer writer(dir.filePath(QStringLiteral("long")), QString(), samples, 10, 0, QDateTime(), false);
        QVERIFY(writer.begin(2, 0, 1.0f));
        std::vector<float> s(samples);
        GprTraceHeader h;
        h.channel = 1;
        for (int t = 0; t < traces; ++t) {
            for (int i = 0; i < samples; ++i)
                s[size_t(i)] = float(1000.0 * std::sin(0.3 * i + 0.01 * t));
            QVERIFY(writer.writeTrace(h, s.data(), samples));
        }
        QVERIFY(writer.finish());
        path = writer.fileName();
    }
    // The window's own start-up load comes first, so that it cannot run inside this one's
    // progress events.
    QSignalSpy started(window, &CMainWindow::openFileRequested);
    QVERIFY(started.wait(5000));
    window->openFileAndRefresh(path);
    CApplication *app = vxApp();
    QCOMPARE(app->m_traceCount, traces);
    QVERIFY(app->undoRing().depth() > 0);
    const std::vector<float> before(app->m_data[0].begin(), app->m_data[0].end());

    int lastValue = -1;
    int reports = 0;
    const QMetaObject::Connection watch = connect(app, &CApplication::setProgressValue, this, [&](int value, bool &) {
        lastValue = value;
        ++reports;
    }, Qt::DirectConnection);
    PaintCounter counter;
    QPointer<ProgressForm> watched;
    bool clicked = false;
    int paintsBeforeClick = 0;
    QTimer user;
    user.setInterval(0);
    connect(&user, &QTimer::timeout, this, [&] {
        ProgressForm *form = window->progressForm();
        if (!form)
            return;
        if (watched != form) {
            watched = form;
            form->progressBar->installEventFilter(&counter);
            form->installEventFilter(&counter);
        }
        // Cancel once the filter has reported progress and the form has repainted since.
        if (!clicked && lastValue > 0 && counter.paints > 0) {
            paintsBeforeClick = counter.paints;
            clicked = true;
            QTest::mouseClick(form->btCancel, Qt::LeftButton);
        }
    });
    user.start();
    vxdsp::ParallelFor::setThreadCount(2);
    const bool done = app->bandPassFiltration(0.02, 0.2, 31, 0, true);
    vxdsp::ParallelFor::setThreadCount(0);
    user.stop();
    disconnect(watch);
    if (watched) {
        watched->removeEventFilter(&counter);
        watched->progressBar->removeEventFilter(&counter);
    }

    QVERIFY(clicked);
    QVERIFY(paintsBeforeClick > 0); // the form repainted while the filter ran
    QVERIFY(reports >= 2);
    QVERIFY(!done);
    QVERIFY(!window->progressForm());
    // The cancelled step put back every sample from its snapshot.
    QVERIFY(std::equal(before.begin(), before.end(), app->m_data[0].begin()));
    QVERIFY(!app->undoRing().canUndo());
}

int main(int argc, char **argv)
{
    QTemporaryDir root;
    FakeSusiControl fake{QStringLiteral(FAKE_SUSI_LIBRARY)};
    if (!root.isValid() || !fake.load())
        return 1;
    g_fake = &fake;
    fake.configure(0, 128, 0);
    const QString modules = root.filePath(QStringLiteral("Modules"));
    QDir().mkpath(modules);
    QFile cfg(root.filePath(QStringLiteral("VX.cfg")));
    if (!cfg.open(QIODevice::WriteOnly))
        return 1;
    cfg.write("Language=en\r\nSusiInterface=Yes\r\n");
    cfg.close();

    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Archive work folders stay inside the test's folder.
    QDir().mkpath(root.filePath(QStringLiteral("tmp")));
    qputenv("TMPDIR", QFile::encodeName(root.filePath(QStringLiteral("tmp"))));
    CApplication::setMessageHandler([](QMessageBox::Icon, const QString &title, const QString &text) {
        g_messages << title + QStringLiteral(": ") + text;
    });
    char startFile[] = "/data/survey.gpr2.d/start.gpr2";
    char mapMode[] = "-mapmode=2";
    int appArgc = 3;
    char *appArgv[] = {argv[0], startFile, mapMode, nullptr};
    CApplication app(appArgc, appArgv, CApplication::Environment{modules, QStringLiteral(FAKE_SUSI_LIBRARY), QString()});
    TestMainWindow tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_mainwindow.moc"
