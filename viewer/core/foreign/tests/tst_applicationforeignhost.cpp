/*
 * Runs SEG-Y imports through the real application object and checks files, signals, log and folder
 * permissions. main() builds a private environment first, with its own temporary folder and
 * configuration file, and then creates the one CApplication that all tests share. Because it is
 * shared, a test has to disconnect whatever it connected to its signals.
 */
#include "application.h"
#include "applicationforeignhost.h"
#include "cp1251.h"
#include "privateworkroot.h"
#include "radargramexport.h"
#include "radargramimport.h"
#include "segyfixture.h"
#include "testhost.h"

#include <QtTest>

// The imports and exports bound to the real application object: its log file, its progress
// signals (the main window's slots are reached by direct connection, so a receiver can cancel)
// and its settings.
class TestApplicationForeignHost : public QObject
{
    Q_OBJECT

private slots:
    void importThroughTheApplication();
    void cancelThroughTheSignal();
    void importsGoToThePrivateWorkRoot();

private:
    static CApplication *app() { return vxApp(); }
    static QString logText()
    {
        // A log that cannot be opened reads as empty text, so the checks for an entry fail instead
        // of passing unnoticed.
        QFile f(app()->appDirPath() + QStringLiteral("/VX_Viewer.log"));
        return f.open(QIODevice::ReadOnly) ? Cp1251::decode(f.readAll()) : QString();
    }
};

void TestApplicationForeignHost::importThroughTheApplication()
{
    QTemporaryDir work;
    // Passing a function replaces the work root, so the output lands in this test's own folder.
    ApplicationForeignHost host(*app(), [&](QString *) { return work.path(); });
    // The 7 comes from the Epsilon line that main() writes to the configuration file.
    QCOMPARE(host.epsilon(), 7.0);

    QList<int> values;
    int shown = 0;
    int hidden = 0;
    auto c1 = connect(app(), &CApplication::showProgressBar, this, [&] { ++shown; }, Qt::DirectConnection);
    // The direct connection runs the receiver inside the emit, so the list is complete when the
    // import returns; the `bool &` argument also needs that, since a queued call could not hand
    // back an answer.
    auto c2 = connect(app(), &CApplication::setProgressValue, this, [&](int v, bool &) { values << v; },
                      Qt::DirectConnection);
    auto c3 = connect(app(), &CApplication::hideProgressBar, this, [&] { ++hidden; }, Qt::DirectConnection);

    SegyFixture f;
    const QString input = work.filePath(QStringLiteral("Line7.sgy"));
    QVERIFY(writeBytes(input, f.bytes()));
    const QString out = CRadargramImport(host).importSEGY(input);
    QCOMPARE(QFileInfo(out).fileName(), QStringLiteral("line7.gpr2"));
    QCOMPARE(shown, 1);
    QCOMPARE(hidden, 1);
    // The fixture's default of three traces gives one report each, numbered from 0.
    QCOMPARE(values, QList<int>({0, 1, 2}));
    Gpr2Contents g;
    QVERIFY(g.read(out));
    // The application's setting must travel through the host into the written header.
    QCOMPARE(g.header.epsilon, 7.0f);

    // A format the reader rejects gives an empty path, and the reasons must reach the
    // application's log file.
    QVERIFY(CRadargramImport(host).importSEGY(QStringLiteral(VX_REFERENCE_DATA_DIR "/segyio/multiformats/Format8msb.sgy"))
                .isEmpty());
    QVERIFY(logText().contains(QStringLiteral("ERROR: Invalid SEGY file data type: ")));
    QVERIFY(logText().contains(QStringLiteral("ERROR: Cannot load file: ")));

    // Time stamps go through the application's own conversion.
    const QDateTime t(QDate(2024, 3, 5), QTime(10, 11, 12));
    QCOMPARE(host.fileTimeToDateTime(host.dateTimeToFileTime(t)), t);
    // The lambdas refer to local variables and the application outlives this function, so a
    // connection left in place would write to dead variables in the next test.
    disconnect(c1);
    disconnect(c2);
    disconnect(c3);
}

void TestApplicationForeignHost::cancelThroughTheSignal()
{
    QTemporaryDir work;
    ApplicationForeignHost host(*app(), [&](QString *) { return work.path(); });
    // Lets trace 0 through and cancels from trace 1 on, well before the fifth trace.
    auto c = connect(app(), &CApplication::setProgressValue, this, [](int v, bool &cancel) { cancel = v >= 1; },
                     Qt::DirectConnection);
    SegyFixture f;
    f.traces = 5;
    const QString input = work.filePath(QStringLiteral("c.sgy"));
    QVERIFY(writeBytes(input, f.bytes()));
    QVERIFY(CRadargramImport(host).importSEGY(input).isEmpty());
    // Left connected, this receiver would cancel the next test's import as well.
    disconnect(c);
}

void TestApplicationForeignHost::importsGoToThePrivateWorkRoot()
{
    // Without a function for the work root, the host falls back to its own default, which is what
    // this test examines.
    ApplicationForeignHost host(*app());
    SegyFixture f;
    QTemporaryDir work;
    const QString input = work.filePath(QStringLiteral("N.sgy"));
    QVERIFY(writeBytes(input, f.bytes()));
    const QString out = CRadargramImport(host).importSEGY(input);
    QCOMPARE(QFileInfo(out).fileName(), QStringLiteral("n.gpr2"));
    // The file lies one level below the root, in the import's own folder, so two steps up must
    // give the private location.
    QCOMPARE(QFileInfo(QFileInfo(out).absolutePath()).absolutePath(), PrivateWorkRoot::location());
    // Neither the group nor others may read the folder.
    QCOMPARE(QFileInfo(PrivateWorkRoot::location()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFileDevice::Permissions());
}

int main(int argc, char **argv)
{
    // Declared before the application, so it is destroyed after it, and the files stay in place
    // while the application shuts down.
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    const QString modules = root.filePath(QStringLiteral("Modules"));
    // The system temporary folder, and with it the private work root, inside the test's own.
    QDir().mkpath(root.filePath(QStringLiteral("tmp")));
    // Set before the application exists, so that nothing can look up the temporary folder earlier.
    qputenv("TMPDIR", QFile::encodeName(root.filePath(QStringLiteral("tmp"))));
    QDir().mkpath(modules);
    if (!writeBytes(root.filePath(QStringLiteral("VX.cfg")), "DebugLog=Yes\r\nEpsilon=7\r\nLanguage=en\r\n"))
        return 1;
    // Lets the tests run without a display; Qt reads this when the application object is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application sees the program name alone; the test options go to qExec() below.
    int appArgc = 1;
    char *appArgv[] = {argv[0], nullptr};
    CApplication app(appArgc, appArgv,
                     CApplication::Environment{modules, root.filePath(QStringLiteral("no-board.so")), QString()});
    TestApplicationForeignHost tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_applicationforeignhost.moc"
