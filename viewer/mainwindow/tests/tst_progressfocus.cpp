// VX_Viewer on a real X server with no window manager (xvfb-run starts none), driven with keys
// and clicks through XTEST (xdotool). Nothing there hands the keyboard back when a window goes
// away: after a processing step that showed its progress window, the next key must still reach
// the main window, here Ctrl+S, which must save what the step changed.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A radargram on which the automatic equalization shows its progress window (it does from
// 102,400 samples a channel on), while the loading and the gain step, which show theirs only
// from tens of millions of samples, show a wait cursor: the step's window is the only one.
constexpr int kTraces = 2000;
constexpr int kSamples = 256;
// Generous: the machine may run three times more than it has processors for.
constexpr int kDeadlineMs = 60000;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestProgressFocus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keysReachTheMainWindowAfterAProgressWindow();

private:
    QString xdotool(const QStringList &arguments, bool *ok = nullptr) const;
    bool waitForLog(const QString &text, int from = 0) const;
    // The first visible window of the viewer whose title matches; empty while there is none.
    QString windowOf(const QString &titlePattern) const;
    QString waitForWindow(const QString &titlePattern) const;
    // The names of every visible window of the viewer, for a failure's message.
    QString windows() const;
    QString log() const { return QString::fromLatin1(readAll(m_tree.filePath(QStringLiteral("Modules/VX_Viewer.log")))); }

    QString m_xdotool;
    QTemporaryDir m_tree;
    QProcess m_viewer;
};

void TestProgressFocus::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "an X server is needed (the test runs under xvfb-run)");
    m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (m_xdotool.isEmpty())
        m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"), {QStringLiteral("/usr/bin")});
    QVERIFY2(!m_xdotool.isEmpty(), "xdotool is needed");
}

QString TestProgressFocus::xdotool(const QStringList &arguments, bool *ok) const
{
    QProcess p;
    p.start(m_xdotool, arguments);
    const bool ended = p.waitForFinished(kDeadlineMs);
    if (ok)
        *ok = ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

bool TestProgressFocus::waitForLog(const QString &text, int from) const
{
    QDeadlineTimer deadline(kDeadlineMs);
    do {
        if (log().indexOf(text, from) >= 0)
            return true;
        QTest::qWait(50);
    } while (!deadline.hasExpired());
    return false;
}

QString TestProgressFocus::windowOf(const QString &titlePattern) const
{
    // All conditions: xdotool's search takes any one of them by default.
    return xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--pid"), QString::number(m_viewer.processId()), QStringLiteral("--name"),
                    titlePattern})
        .section(QLatin1Char('\n'), 0, 0);
}

QString TestProgressFocus::waitForWindow(const QString &titlePattern) const
{
    QDeadlineTimer deadline(kDeadlineMs);
    do {
        const QString window = windowOf(titlePattern);
        if (!window.isEmpty())
            return window;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return QString();
}

QString TestProgressFocus::windows() const
{
    QStringList names;
    const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--pid"), QString::number(m_viewer.processId()), QStringLiteral("--name"),
                                 QStringLiteral(".")});
    for (const QString &id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        names << QLatin1Char('"') + xdotool({QStringLiteral("getwindowname"), id}) + QLatin1Char('"');
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

void TestProgressFocus::keysReachTheMainWindowAfterAProgressWindow()
{
    QTemporaryDir data;
    QTemporaryDir tmp;
    QVERIFY(data.isValid() && tmp.isValid() && m_tree.isValid());
    const QString path = data.filePath(QStringLiteral("line.gpr2"));
    QProcess demogen;
    demogen.start(QStringLiteral(VX_DEMOGEN), {QStringLiteral("--out"), path, QStringLiteral("--channels"),
                                               QStringLiteral("1"), QStringLiteral("--traces"), QString::number(kTraces),
                                               QStringLiteral("--samples"), QString::number(kSamples)});
    QVERIFY(demogen.waitForFinished(kDeadlineMs));
    QVERIFY2(demogen.exitStatus() == QProcess::NormalExit && demogen.exitCode() == 0,
             demogen.readAllStandardError().constData());
    const QByteArray original = readAll(path);
    QVERIFY(!original.isEmpty());

    // The viewer in a suite tree of its own; the professional view offers the equalization.
    const QString modules = m_tree.filePath(QStringLiteral("Modules"));
    QVERIFY(QDir().mkpath(modules));
    QVERIFY(QFile::copy(QStringLiteral(VX_VIEWER_PROGRAM), modules + QStringLiteral("/VX_Viewer")));
    const QString pictures = QStringLiteral(VX_MODULES_DIR "/VX_Viewer.rcc");
    if (QFileInfo::exists(pictures))
        QVERIFY(QFile::copy(pictures, modules + QStringLiteral("/VX_Viewer.rcc")));
    QFile config(m_tree.filePath(QStringLiteral("VX.cfg")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    QVERIFY(config.write("DebugLog=Yes\r\nLanguage=en\r\nFullGuiMode=Yes\r\n") > 0);
    config.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    env.insert(QStringLiteral("VX_SUSI_LIBRARY"), QStringLiteral("/nonexistent/libSUSI-4.00.so"));
    m_viewer.setProcessEnvironment(env);
    m_viewer.setWorkingDirectory(data.path());
    m_viewer.setProcessChannelMode(QProcess::ForwardedChannels);
    const auto stop = qScopeGuard([this] {
        m_viewer.kill();
        m_viewer.waitForFinished(kDeadlineMs);
    });
    m_viewer.start(modules + QStringLiteral("/VX_Viewer"), {path});
    QVERIFY2(m_viewer.waitForStarted(kDeadlineMs), qPrintable(m_viewer.errorString()));
    const QString window = waitForWindow(QStringLiteral("^Trakmore - "));
    QVERIFY2(!window.isEmpty(), qPrintable(log().right(3000)));
    QVERIFY2(waitForLog(QStringLiteral("Radargram painted")), qPrintable(log().right(3000)));

    // The keyboard at the main window, as after a user's click there; then Processing >
    // Automatic signal equalization from the menu bar: a click on "File", two menus to the right,
    // and down from the first command offered (Average subtraction) past Hilbert transform,
    // Bandpass filtration, Smoothing, Detect layers and Align by layer boundary (Aperture
    // synthesis is not offered for this radargram and is passed over).
    bool ok = false;
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, &ok);
    QVERIFY(ok);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), window,
             QStringLiteral("20"), QStringLiteral("8")},
            &ok);
    QVERIFY(ok);
    xdotool({QStringLiteral("click"), QStringLiteral("1")}, &ok);
    QVERIFY(ok);
    QVERIFY2(!waitForWindow(QStringLiteral("^$")).isEmpty(), qPrintable(windows()));  // the menu, untitled
    const int before = log().size();
    QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("Right"),
                     QStringLiteral("Right")};
    for (int i = 0; i < 6; ++i)
        keys << QStringLiteral("Down");
    keys << QStringLiteral("Return");
    xdotool(keys, &ok);
    QVERIFY(ok);
    // The step ran (it keeps an undo copy first) and the radargram was painted again after it.
    QVERIFY2(waitForLog(QStringLiteral("Undo  prepared"), before), qPrintable(log().mid(before)));
    const int stepped = log().indexOf(QStringLiteral("Undo  prepared"), before);
    QVERIFY2(waitForLog(QStringLiteral("Radargram painted"), stepped), qPrintable(log().mid(before)));
    QDeadlineTimer closed(kDeadlineMs);
    while (!windowOf(QStringLiteral("^Signal equalization$")).isEmpty() && !closed.hasExpired())
        QTest::qWait(100);
    QVERIFY2(!closed.hasExpired(), qPrintable(windows()));

    // Ctrl+S, pressed without giving the keyboard to any window: Save asks its question.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")}, &ok);
    QVERIFY(ok);
    const QString box = waitForWindow(QStringLiteral("^Confirmation$"));
    QVERIFY2(!box.isEmpty(), qPrintable(QStringLiteral("Ctrl+S reached no window; the viewer's windows: %1").arg(windows())));
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box}, &ok);
    QVERIFY(ok);
    xdotool({QStringLiteral("key"), QStringLiteral("alt+y")}, &ok);
    QVERIFY(ok);
    // The gain profile was not changed: only the radargram is written.
    QVERIFY2(waitForLog(QStringLiteral("Save of %1 ended: saved").arg(path), stepped), qPrintable(log().mid(before)));
    // The equalized samples are what the file now holds.
    const QByteArray saved = readAll(path);
    QVERIFY(!saved.isEmpty());
    QVERIFY(saved != original);

    m_viewer.terminate();
    QVERIFY2(m_viewer.waitForFinished(kDeadlineMs), qPrintable(windows()));
    QCOMPARE(m_viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_viewer.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestProgressFocus)
#include "tst_progressfocus.moc"
