// The scan window with the program's own map windows: the application object in a temporary suite
// tree with the navigation unit simulator on a socat pseudo-terminal pair, the map stand-in on
// 127.0.0.1, the pages in WebEngine under Xvfb.
#include "mapendpoints.h"
#include "mapurlscheme.h"
#include "mapwindow.h"
#include "maintrans.h"
#include "mapwindownt.h"
#include "planrenderarea.h"
#include "planwindow.h"
#include "pollingthread.h"
#include "scanmapwiring.h"
#include "scantestapp.h"
#include "statustable.h"
#include "window.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>

#include <cmath>

#include "mapstubprocess.h"
#include "ptypair.h"

ScanTestTree *g_tree = nullptr;

namespace {

CApplication *app()
{
    return static_cast<CApplication *>(QCoreApplication::instance());
}

// Fills the position-adjustment window once it is up and presses its set button.
void answerStartPointWindow(const QString &latitude, const QString &longitude, const QString &course)
{
    auto *timer = new QTimer;
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        auto *window = qobject_cast<CMapWindowNT *>(QApplication::activeModalWidget());
        if (!window)
            return;
        timer->stop();
        timer->deleteLater();
        window->latitudeEdit()->setText(latitude);
        window->longitudeEdit()->setText(longitude);
        window->courseEdit()->setText(course);
        QTest::mouseClick(window->setButton(), Qt::LeftButton);
    });
    timer->start();
}

// The operator's language as the program's translators give it: every text of the program's
// own context comes back marked, so a text that bypasses them shows.
class MarkingTranslator : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        return qstrcmp(context, "CApplication") == 0 ? QStringLiteral("<%1>").arg(QString::fromUtf8(source)) : QString();
    }
};

} // namespace

class TestScanMapWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mapStepsReachThePage();
    void startPointAndAdjustment();
    void mapWindowSpeaksTheProgramsLanguage();
    void cleanupTestCase();

private:
    // The simulator's log, whole lines only: a count taken while a line is being written must
    // still index the first line that comes after it.
    QStringList navLog() const
    {
        const QString text = QString::fromLatin1(readTestFile(g_tree->path(QStringLiteral("navsim.log"))));
        return text.left(text.lastIndexOf(QLatin1Char('\n')) + 1).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    MapStubProcess stub;
    PtyPair pair{g_tree->path(QStringLiteral("btp")), g_tree->path(QStringLiteral("unit"))};
    QProcess navsim;
};

void TestScanMapWindows::initTestCase()
{
    QVERIFY(stub.start(g_tree->path(QStringLiteral("stub.log"))));
    qputenv(mapendpoints::kServerVariable, stub.base().toLatin1());
    // The unit link opens its port when the polling thread starts, a second after the
    // application object.
    QVERIFY(pair.start());
    navsim.start(QStringLiteral(VX_NAVSIM), {pair.deviceEnd(), QStringLiteral("--log"), g_tree->path(QStringLiteral("navsim.log"))});
    QVERIFY(navsim.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(app()->pollingThread(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(navLog().contains(QStringLiteral("CMD A")), 20000);
}

// The scan window with the program's map windows, shown, and its map window opened.
CMapWindow *openMapWindow(Window &w)
{
    installMapWindows(&w, *app());
    w.resize(1200, 700);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        return nullptr;
    w.showMapWindow();
    return qobject_cast<CMapWindow *>(w.mapWindow());
}

void TestScanMapWindows::mapStepsReachThePage()
{
    Window w;
    CMapWindow *map = openMapWindow(w);
    QVERIFY(map);
    QSignalSpy ready(map, &MapDialogBase::pageReady);
    QVERIFY(ready.wait(60000));
    QSignalSpy scripts(map, &MapDialogBase::scriptRun);

    // Two points: the start marker, then the line.
    w.addPointToTheMapSlot(55.75, 37.62);
    w.addPointToTheMapSlot(55.76, 37.63);
    QTRY_VERIFY_WITH_TIMEOUT(!stub.requests().filter(QRegularExpression(QStringLiteral("^API google\\.Polyline\\b"))).isEmpty(), 20000);
    // A label when not recording: red, "02" and the label counter.
    w.placeLabel();
    QTRY_VERIFY_WITH_TIMEOUT(stub.requests().contains(QStringLiteral("API google.Marker 02 0")), 20000);
    bool red = false;
    for (const QList<QVariant> &s : std::as_const(scripts))
        red = red || s.at(0).toString().contains(QStringLiteral("strokeColor: '#FF0000'}, map: map, title: '02 0'"));
    QVERIFY(red);

    // The map takes the upper half when tiled with the plan.
    w.showPlanWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w.planWindow()));
    w.adjustWindowsSlot();
    QVERIFY(g_tree->logText().contains(QStringLiteral("Adjust map 1 ")));
    QVERIFY(g_tree->logText().contains(QStringLiteral("Adjust plan 2 ")));

    // With the map opened first, a plan point reaches the plan once.
    PlanRenderArea *plan = w.planWindow()->renderArea();
    emit app()->pollingThread()->setNewPlanPoint(100.0, 0.0);
    emit app()->pollingThread()->setNewPlanPoint(200.0, 0.0);
    const auto before = plan->points().size();
    emit app()->pollingThread()->setNewPlanPoint(300.0, 0.0);
    QCOMPARE(plan->points().size(), before + 1);

    // New radargram images: the drawn labels go and the stored points with them.
    scripts.clear();
    w.resetVXImagesSlot();
    QStringList texts;
    for (const QList<QVariant> &s : std::as_const(scripts))
        texts << s.at(0).toString();
    QVERIFY2(texts.contains(QStringLiteral("traceLabels.length=0;")), qPrintable(texts.join(QLatin1Char('\n'))));
    QVERIFY(g_tree->logText().contains(QStringLiteral("Points map has been cleared")));
    QVERIFY(plan->points().isEmpty());
}

void TestScanMapWindows::startPointAndAdjustment()
{
    Window w;
    installMapWindows(&w, *app());
    w.resize(1200, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    CStatusTable &status = app()->statusTable();
    QCOMPARE(status.value(25), QStringLiteral("0"));
    const qsizetype sentBefore = navLog().size();

    // A first start point: the unit is reset (A) and placed at 0, 0 with the course in radians.
    answerStartPointWindow(QStringLiteral("55.75"), QStringLiteral("37.62"), QStringLiteral("90"));
    w.setStartPointSlot();
    QCOMPARE(status.value(25), QStringLiteral("1"));
    QCOMPARE(w.statusBar()->messageText(), QStringLiteral("Start point has been set"));
    QCOMPARE(w.statusBar()->messageColour(), QColor(Qt::green));
    QVERIFY(app()->startPoint().known);
    QTRY_VERIFY_WITH_TIMEOUT(navLog().mid(sentBefore).contains(QStringLiteral("CMD W 0 0 1.57075")), 10000);
    const QStringList first = navLog().mid(sentBefore);
    QVERIFY(first.indexOf(QStringLiteral("CMD A")) >= 0);
    QVERIFY(first.indexOf(QStringLiteral("CMD A")) < first.indexOf(QStringLiteral("CMD W 0 0 1.57075")));

    // An adjustment 2 km east of the start point, course north.
    const qsizetype adjustBefore = navLog().size();
    const double east = 37.62 + 2000.0 / (111318.0 * std::cos(55.75 * 3.1415 / 180));
    answerStartPointWindow(QStringLiteral("55.75"), QString::number(east, 'f', 8), QStringLiteral("0"));
    w.setStartPointSlot();
    QCOMPARE(w.statusBar()->messageText(), QStringLiteral("Position adjustment has been done"));
    QTRY_VERIFY_WITH_TIMEOUT(navLog().mid(adjustBefore).contains(QStringLiteral("CMD W 2e+06 0 0")), 10000);
    QCOMPARE(status.value(26), QString());
}

void TestScanMapWindows::mapWindowSpeaksTheProgramsLanguage()
{
    MarkingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    {
        Window w;
        CMapWindow *map = openMapWindow(w);
        QVERIFY(map);
        // The title while the network is tested, then that of the mode it chose.
        QCOMPARE(map->windowTitle(), QStringLiteral("<Network availability check...>"));
        QTRY_VERIFY_WITH_TIMEOUT(map->windowTitle() == QStringLiteral("<Online mode>")
                                     || map->windowTitle() == QStringLiteral("<Offline mode>"),
                                 60000);
    }
    QCoreApplication::removeTranslator(&translator);
}

void TestScanMapWindows::cleanupTestCase()
{
    navsim.terminate();
    navsim.waitForFinished(5000);
}

int main(int argc, char **argv)
{
    ScanTestTree tree;
    if (!tree.prepare("DispSensorType=1\r\n"))
        return 1;
    // The web pages need a real X screen.
    qputenv("QT_QPA_PLATFORM", "xcb");
    g_tree = &tree;
    mapurlscheme::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QByteArray program = argv[0], s("-s"), channels("-channels=1"), mapMode("-mapmode=1"),
               port = "-BTPport=" + QFile::encodeName(tree.path(QStringLiteral("btp")));
    int appArgc = 5;
    char *appArgv[] = {program.data(), s.data(), channels.data(), mapMode.data(), port.data(), nullptr};
    CApplication app(appArgc, appArgv, tree.environment());
    TestScanMapWindows tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_scanmapwindows.moc"
