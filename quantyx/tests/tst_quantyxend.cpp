// Quantyx as a program, copied into a folder of its own with a survey on its command line, and
// ended as a session or `kill` ends it (SIGTERM), or as a user ends it by closing its window: it
// closes in order, as when the user closes it, and writes its settings; a computation that runs
// then is stopped first, within moments, not finished.
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool makeSurvey(const QString &path, int traces, int samples)
{
    QProcess gen;
    gen.start(QStringLiteral(VX_DEMOGEN), {QStringLiteral("--out"), path, QStringLiteral("--channels"), QStringLiteral("1"),
                                           QStringLiteral("--traces"), QString::number(traces), QStringLiteral("--samples"),
                                           QString::number(samples), QStringLiteral("--seed"), QStringLiteral("2")});
    return gen.waitForFinished(60000) && gen.exitStatus() == QProcess::NormalExit && gen.exitCode() == 0;
}

QString xdotool(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForFinished(30000))
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// The first visible window of the program `pid` whose title is exactly `title`, empty if none.
// xdotool reads the legacy title property, which holds what the program's locale can encode.
QString windowOf(qint64 pid, const QString &title)
{
    return xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(pid), QStringLiteral("--name"),
                    QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')})
        .section(QLatin1Char('\n'), 0, 0);
}

// Quantyx on the test's X server in the folder of `program`, started with `survey` as a user
// starts it, in a locale that carries the Cyrillic titles of its windows to the server whole: its
// main window once that shows the survey (its title then is the survey's name), empty when it
// did not within a deadline that holds on a loaded machine.
QString startShowing(QProcess &quantyx, const QString &program, const QString &survey)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    quantyx.setProcessEnvironment(env);
    quantyx.setProcessChannelMode(QProcess::ForwardedChannels);
    quantyx.setWorkingDirectory(QFileInfo(program).absolutePath());
    quantyx.start(program, {survey});
    if (!quantyx.waitForStarted(30000))
        return QString();
    QString window;
    QDeadlineTimer loaded(60000);
    while ((window = windowOf(quantyx.processId(), survey)).isEmpty() && !loaded.hasExpired()
           && quantyx.state() == QProcess::Running)
        QTest::qWait(100);
    return window;
}

// Asks the window to close as a window manager does when its close button is pressed: the
// WM_DELETE_WINDOW message of the window's WM_PROTOCOLS. Sent by Debian's python3 through Xlib.
bool askToClose(const QString &window)
{
    static const char script[] =
        "import ctypes, sys\n"
        "x = ctypes.CDLL('libX11.so.6')\n"
        "x.XOpenDisplay.restype = ctypes.c_void_p\n"
        "x.XInternAtom.restype = ctypes.c_ulong\n"
        "x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]\n"
        "x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]\n"
        "x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]\n"
        "x.XCloseDisplay.argtypes = [ctypes.c_void_p]\n"
        "class ClientMessage(ctypes.Structure):\n"
        "    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),\n"
        "                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),\n"
        "                ('format', ctypes.c_int), ('data', ctypes.c_long * 5), ('pad', ctypes.c_long * 12)]\n"
        "d = x.XOpenDisplay(None)\n"
        "if not d: sys.exit(2)\n"
        "e = ClientMessage()\n"
        "e.type = 33\n"  // ClientMessage
        "e.window = int(sys.argv[1])\n"
        "e.message_type = x.XInternAtom(d, b'WM_PROTOCOLS', 0)\n"
        "e.format = 32\n"
        "e.data[0] = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)\n"
        "if not x.XSendEvent(d, e.window, 0, 0, ctypes.byref(e)): sys.exit(3)\n"
        "x.XSync(d, 0)\n"
        "x.XCloseDisplay(d)\n";
    return QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), window}) == 0;
}

} // namespace

class TestQuantyxEnd : public QObject
{
    Q_OBJECT

private slots:
    void endsInOrderOnSigterm();
    void computationStoppedByAnEnd_data();
    void computationStoppedByAnEnd();
    void settingsBoxAtTheEndEndsOnRequest_data();
    void settingsBoxAtTheEndEndsOnRequest();
};

void TestQuantyxEnd::endsInOrderOnSigterm()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString program = root.filePath(QStringLiteral("Quantyx"));
    QVERIFY(QFile::copy(QStringLiteral(QUANTYX_PROGRAM), program));
    const QString survey = root.filePath(QStringLiteral("survey.gpr2"));
    QVERIFY(makeSurvey(survey, 200, 128));
    // Lines ended the Unix way: the settings written at the end come back with the program's own
    // line ends, so the file shows whether they were written.
    const QString settings = root.filePath(QStringLiteral("Quantyx.cfg"));
    QVERIFY(writeFile(settings, "DebugLog=Yes\nKU=3\nContrast=61\n"));

    QProcess quantyx;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    quantyx.setProcessEnvironment(env);
    quantyx.setWorkingDirectory(root.path());
    quantyx.start(program, {survey});
    QVERIFY2(quantyx.waitForStarted(30000), qPrintable(quantyx.errorString()));
    // The log's first line is written by the application object, which the program makes after
    // it has taken over the signal.
    const QString log = root.filePath(QStringLiteral("Quantyx.log"));
    QDeadlineTimer up(60000);
    while (!readFile(log).contains("File to autoload") && !up.hasExpired() && quantyx.state() == QProcess::Running)
        QTest::qWait(50);
    QVERIFY2(readFile(log).contains("File to autoload"), readFile(log).constData());

    quantyx.terminate();
    const bool ended = quantyx.waitForFinished(30000);
    if (!ended) {
        quantyx.kill();
        quantyx.waitForFinished(10000);
    }
    QVERIFY(ended);
    QCOMPARE(quantyx.exitStatus(), QProcess::NormalExit);
    QCOMPARE(quantyx.exitCode(), 0);
    QCOMPARE(readFile(settings), QByteArray("DebugLog=Yes\r\nKU=3\r\nContrast=61\r\n"));
}

void TestQuantyxEnd::computationStoppedByAnEnd_data()
{
    QTest::addColumn<bool>("signal");  // SIGTERM, or the main window's close request
    QTest::addColumn<QString>("by");   // as the log names the request

    QTest::newRow("SIGTERM") << true << "SIGTERM";
    QTest::newRow("window closed") << false << "the window closed";
}

// On a real X server: the attribute sections of a survey whose computation takes half a minute
// on an idle machine are started through the menu, as a user starts them; the end is asked for
// once the progress form is up. The program is gone within seconds, ended in order: the log says
// that the computation was stopped, and the settings are written.
void TestQuantyxEnd::computationStoppedByAnEnd()
{
    QFETCH(bool, signal);
    QFETCH(QString, by);
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs under an X server (xvfb-run)");
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString program = root.filePath(QStringLiteral("Quantyx"));
    QVERIFY(QFile::copy(QStringLiteral(QUANTYX_PROGRAM), program));
    // Long traces with a window of half their length (DeltaT 50 of 100 ns): each of the 200
    // traces takes thousands of transforms of 4096 lines, and the whole some 150 MB of memory.
    const QString survey = root.filePath(QStringLiteral("survey.gpr2"));
    QVERIFY(makeSurvey(survey, 200, 8192));
    const QString settings = root.filePath(QStringLiteral("Quantyx.cfg"));
    QVERIFY(writeFile(settings, "DebugLog=No\nProcMode=1\nDeltaT=50\n"));

    QProcess quantyx;
    const auto stop = qScopeGuard([&] {
        quantyx.kill();
        quantyx.waitForFinished(30000);
    });
    const QString window = startShowing(quantyx, program, survey);
    QVERIFY2(!window.isEmpty(), "the survey is loaded");

    // "Обработка" > "Обработать" from the keyboard: Alt opens the menu bar. The first key a fresh
    // X client gets may be lost, so a harmless Shift goes ahead, and a try that opened no
    // progress form is closed with Escape and made again.
    const QString progressTitle = QStringLiteral("Обработка радарограммы");
    QString progress;
    QDeadlineTimer started(90000);
    while (progress.isEmpty() && !started.hasExpired() && quantyx.state() == QProcess::Running) {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        xdotool({QStringLiteral("key"), QStringLiteral("shift")});
        QTest::qWait(300);
        xdotool({QStringLiteral("key"), QStringLiteral("alt")});
        QTest::qWait(300);
        xdotool({QStringLiteral("key"), QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Down")});
        QTest::qWait(300);
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QDeadlineTimer shown(5000);
        while ((progress = windowOf(quantyx.processId(), progressTitle)).isEmpty() && !shown.hasExpired())
            QTest::qWait(100);
        if (progress.isEmpty())
            xdotool({QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("Escape")});
    }
    QVERIFY2(!progress.isEmpty(), "the computation runs");
    QTest::qWait(500);
    QCOMPARE(quantyx.state(), QProcess::Running);

    QElapsedTimer clock;
    clock.start();
    if (signal)
        quantyx.terminate();
    else
        QVERIFY(askToClose(window));
    // Generous for a machine three times oversubscribed; the computation alone runs for half a
    // minute on an idle one, and a program that finishes it stays.
    const bool ended = quantyx.waitForFinished(10000);
    const QString log = QString::fromUtf8(readFile(root.filePath(QStringLiteral("Quantyx.log"))));
    QVERIFY2(ended, qPrintable(QStringLiteral("still running %1 ms after the request; log: %2").arg(clock.elapsed()).arg(log)));
    QCOMPARE(quantyx.exitStatus(), QProcess::NormalExit);
    QCOMPARE(quantyx.exitCode(), 0);
    const QString said = QStringLiteral("Ended on request (%1): the computation of the attribute sections was stopped, "
                                        "nothing of it is kept")
                             .arg(by);
    QVERIFY2(log.contains(said), qPrintable(log));
    // Written at the end, with the program's own line ends.
    QVERIFY2(readFile(settings).contains("ProcMode=1\r\nDeltaT=50\r\n"), readFile(settings).constData());
}

void TestQuantyxEnd::settingsBoxAtTheEndEndsOnRequest_data()
{
    // The window closed by its user first, the box then up when the request comes; or the request
    // while the window is up, after which no box is shown.
    QTest::addColumn<bool>("windowClosedFirst");
    QTest::newRow("SIGTERM with the window up") << false;
    QTest::newRow("SIGTERM with the box of the end up") << true;
}

// The settings are written as the program ends, after its event loop: a "Quantyx.cfg" that cannot
// be replaced (a folder of that name) brings up a box there, which no quit of the loop reaches.
// With nobody to answer it, a request to end must close it, and none is shown after a request.
void TestQuantyxEnd::settingsBoxAtTheEndEndsOnRequest()
{
    QFETCH(bool, windowClosedFirst);
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs under an X server (xvfb-run)");
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString program = root.filePath(QStringLiteral("Quantyx"));
    QVERIFY(QFile::copy(QStringLiteral(QUANTYX_PROGRAM), program));
    const QString survey = root.filePath(QStringLiteral("survey.gpr2"));
    QVERIFY(makeSurvey(survey, 100, 64));
    QVERIFY(QDir().mkdir(root.filePath(QStringLiteral("Quantyx.cfg"))));

    QProcess quantyx;
    const auto stop = qScopeGuard([&] {
        quantyx.kill();
        quantyx.waitForFinished(30000);
    });
    const QString window = startShowing(quantyx, program, survey);
    QVERIFY2(!window.isEmpty(), "the survey is loaded");

    const QString log = root.filePath(QStringLiteral("Quantyx.log"));
    if (windowClosedFirst) {
        QVERIFY(askToClose(window));
        QString box;
        QDeadlineTimer shown(60000);
        while ((box = windowOf(quantyx.processId(), QStringLiteral("Предупреждение"))).isEmpty() && !shown.hasExpired()
               && quantyx.state() == QProcess::Running)
            QTest::qWait(100);
        QVERIFY2(!box.isEmpty(), readFile(log).constData());
        QTest::qWait(300);
        QCOMPARE(quantyx.state(), QProcess::Running);
    }
    quantyx.terminate();
    // Generous for a machine three times oversubscribed; a box nobody answers stays for ever.
    const bool ended = quantyx.waitForFinished(20000);
    // The log's Russian texts are Windows-1251; what is looked for is ASCII.
    const QString said = QString::fromLatin1(readFile(log));
    QVERIFY2(ended, qPrintable(QStringLiteral("still running after SIGTERM; log: %1").arg(said)));
    QCOMPARE(quantyx.exitStatus(), QProcess::NormalExit);
    QCOMPARE(quantyx.exitCode(), 0);
    QVERIFY2(said.contains(QStringLiteral("Ended on request (SIGTERM)")), qPrintable(said));
    // The failure, with the file, is told in the log when no box may be shown.
    const QRegularExpression notShown(QStringLiteral("Not shown, the program is ending: [^\\n]*")
                                      + QRegularExpression::escape(root.filePath(QStringLiteral("Quantyx.cfg")) + QStringLiteral(": ")));
    QCOMPARE(notShown.match(said).hasMatch(), !windowClosedFirst);
    QVERIFY(QFileInfo(root.filePath(QStringLiteral("Quantyx.cfg"))).isDir());
}

QTEST_GUILESS_MAIN(TestQuantyxEnd)
#include "tst_quantyxend.moc"
