#pragma once

// The real VX_Viewer on a real X server, driven as a user drives it: each viewer runs in a suite
// tree of its own, clicks and keys reach it through XTEST (xdotool), its message boxes are found
// and answered by their titles, and its log says when it is done. With the radargram files such
// tests open and the checks of what a save made of them.
#include "gpr2writer.h"
#include "xtestkeys.h"
#include "xtyping.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <vector>

namespace ViewerDrive {

// Generous: the machine may run three times more than it has processors for.
inline constexpr int kDeadlineMs = 60000;
// Where a click lands on the picture: right of the time ruler at the window's left edge, below
// the tool bars, on a 1920 x 1080 screen.
inline constexpr int kPictureX = 250;
inline constexpr int kPictureY = 500;

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file of a folder with its bytes, hidden ones included.
inline QMap<QString, QByteArray> folderContent(const QString &folder)
{
    QMap<QString, QByteArray> content;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        content.insert(name, readAll(folder + QLatin1Char('/') + name));
    return content;
}

// A stored (uncompressed) archive of files of `folder`, made by the real zip program; one that
// is there takes them in (new entries, or in place of those of the same names).
inline bool makeStoredZip(const QString &folder, const QString &zipPath, const QStringList &files)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), QStringLiteral("-0"), zipPath} + files);
    return p.waitForFinished(kDeadlineMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// One entry of an archive, as the real unzip gives it.
inline QByteArray unpacked(const QString &zipPath, const QString &entry)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zipPath, entry});
    if (!p.waitForStarted(kDeadlineMs))
        return QByteArray();
    QByteArray out;
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        p.waitForReadyRead(1000);
        out += p.readAllStandardOutput();
    }
    return p.exitCode() == 0 ? out : QByteArray();
}

// Every entry of an archive with its bytes, as the real unzip lists and gives them.
inline QMap<QString, QByteArray> archiveContent(const QString &zipPath)
{
    QProcess list;
    list.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zipPath});
    if (!list.waitForFinished(kDeadlineMs) || list.exitCode() != 0)
        return {};
    QMap<QString, QByteArray> content;
    for (const QString &entry : QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        content.insert(entry, unpacked(zipPath, entry));
    return content;
}

// A program of the system: where the test's PATH has it, else in /usr/bin (under `env -i`).
inline QString findTool(const QString &name)
{
    const QString path = QStandardPaths::findExecutable(name);
    return path.isEmpty() ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/bin")}) : path;
}

// The size of a test radargram, and the trace that carries its one label.
struct RadargramSize {
    int traces = 0;
    int samples = 0;
    int pipeTrace = 0;
    int channels = 1; // 2: each position a record of channel 1, then one of channel 2
};

// A one-channel radargram with one labelled trace, written by the suite's radargram writer;
// `amplitude(trace, sample)` gives its samples. Not the demo survey: its channel-parameter labels
// belong to no trace and a save drops them, so its label count would not tell whose labels a
// file holds.
template <typename Amplitude>
bool writeRadargram(const QString &path, RadargramSize size, Amplitude amplitude)
{
    QString prefix = path;
    prefix.chop(int(qstrlen(".gpr2")));
    CGpr2Writer writer(prefix, QString(), size.samples, 50, size.channels == 2 ? GprLayout::kFlagTwoChannels : 0, QDateTime(), true);
    if (!writer.begin(2, 0, 1.0f))
        return false;
    std::vector<float> amplitudes(static_cast<size_t>(size.samples));
    for (int k = 0; k < size.traces; ++k) {
        for (int channel = 1; channel <= size.channels; ++channel) {
            GprTraceHeader h;
            h.time = 133000000000000000ULL + quint64(k) * 100000ULL;
            h.distance = 50 * k;
            h.channel = channel;
            if (k == size.pipeTrace && channel == 1) {
                h.labelId = writer.appendTextLabel(QStringLiteral("Pipe"), 0xFF);
                h.setLabelPosition(12);
            }
            for (int i = 0; i < size.samples; ++i)
                amplitudes[size_t(i)] = amplitude(k, i);
            if (!writer.writeTrace(h, amplitudes.data(), size.samples))
                return false;
        }
    }
    return writer.finish() && writer.fileName() == path;
}

// The same with a damped wave that drifts a little from trace to trace.
inline bool writeRadargram(const QString &path, RadargramSize size)
{
    return writeRadargram(path, size, [](int k, int i) {
        return float(8000.0 * std::sin(0.25 * i + 0.01 * k) * std::exp(-0.02 * i));
    });
}

inline qint32 int32At(const QByteArray &bytes, qint64 offset)
{
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

// Empty when `after` is the radargram `before` with one more label, on one trace, and nothing
// else of its records, photos or labels changed; else what differs. Read by the file layout
// alone: the header's trace, sample and label counts (int32 at 24, 28, 32), the records after the
// header and gain curve, each with its label id at 28 and label position at 32, and the 48-byte
// label records at the end.
inline QString oneLabelAdded(const QByteArray &before, const QByteArray &after)
{
    if (after.size() != before.size() + 48)
        return QStringLiteral("size %1, expected %2").arg(after.size()).arg(before.size() + 48);
    const qint32 traces = int32At(before, 24);
    const qint32 samples = int32At(before, 28);
    const qint32 labels = int32At(before, 32);
    if (int32At(after, 24) != traces || int32At(after, 28) != samples || int32At(after, 32) != labels + 1)
        return QStringLiteral("header counts %1 %2 %3").arg(int32At(after, 24)).arg(int32At(after, 28)).arg(int32At(after, 32));
    const qint64 dataStart = 1536 + 4 * qint64(samples);
    const qint64 recordSize = 44 + 4 * qint64(samples);
    const qint64 recordsEnd = dataStart + traces * recordSize;
    const qint64 labelsBefore = before.size() - 48 * qint64(labels);
    const qint64 labelsAfter = after.size() - 48 * qint64(labels + 1);
    QSet<qint32> oldIds;
    for (qint32 n = 0; n < labels; ++n)
        oldIds.insert(int32At(before, labelsBefore + 48 * qint64(n)));
    QSet<qint32> newIds;
    for (qint32 n = 0; n < labels + 1; ++n)
        newIds.insert(int32At(after, labelsAfter + 48 * qint64(n)));
    if (!newIds.contains(oldIds) || newIds.size() != labels + 1)
        return QStringLiteral("label records lost or repeated");
    int changed = 0;
    for (qint64 k = 0; k < traces; ++k) {
        const qint64 at = dataStart + k * recordSize;
        // Only the label words (id at 28, position at 32) of the one trace labelled may change.
        if (std::memcmp(before.constData() + at, after.constData() + at, 28) != 0
            || std::memcmp(before.constData() + at + 36, after.constData() + at + 36, size_t(recordSize - 36)) != 0)
            return QStringLiteral("record %1 changed").arg(k);
        if (std::memcmp(before.constData() + at + 28, after.constData() + at + 28, 8) == 0)
            continue;
        const qint32 oldId = int32At(before, at + 28);
        const qint32 newId = int32At(after, at + 28);
        if (oldId != 0 || !newIds.contains(newId) || oldIds.contains(newId))
            return QStringLiteral("record %1: label %2 became %3").arg(k).arg(oldId).arg(newId);
        ++changed;
    }
    if (changed != 1)
        return QStringLiteral("%1 traces got a label").arg(changed);
    if (before.mid(recordsEnd, labelsBefore - recordsEnd) != after.mid(recordsEnd, labelsAfter - recordsEnd))
        return QStringLiteral("the photo block changed");
    return QString();
}

// One VX_Viewer in a suite tree of its own, with its own temporary folder. Its process may be
// set up (a limit, say) before it is started.
struct DrivenViewer {
    QTemporaryDir tree;
    QTemporaryDir tmp;
    QProcess process;
    // Its main window, once shown.
    QString window;

    // A viewer the test leaves running (a failed check) goes with it.
    ~DrivenViewer()
    {
        process.kill();
        process.waitForFinished(kDeadlineMs);
    }
    // A program the viewer is started under (strace), with its arguments: the viewer's command
    // line follows them.
    QStringList wrapper;
    // A folder searched for programs before the system's (stand-ins for the tools it starts).
    QString pathFirst;
    // True once the viewer has ended, within `ms`. An end while the test waited for a window
    // has already been taken in by that wait, and waitForFinished() says false for it.
    bool ended(int ms = kDeadlineMs)
    {
        return process.state() == QProcess::NotRunning || process.waitForFinished(ms);
    }
    QString modules() const { return tree.filePath(QStringLiteral("Modules")); }
    QString log() const { return QString::fromLatin1(readAll(modules() + QStringLiteral("/VX_Viewer.log"))); }
    // The viewer's own process: under a wrapper, its child.
    qint64 pid() const
    {
        const qint64 started = process.processId();
        if (wrapper.isEmpty() || started <= 0)
            return started;
        const QByteArray children
            = readAll(QStringLiteral("/proc/%1/task/%1/children").arg(started)).trimmed();
        return children.isEmpty() ? started : children.split(' ').first().toLongLong();
    }
};

// Starts viewers and drives them. A test class takes it as a base, so that its test functions
// read as the steps a user takes; the checks inside report to the test function running.
class ViewerDriver
{
public:
    // Where a click's coordinates count from.
    enum class From { Screen, Window };

protected:
    // What each viewer's VX.cfg says: it logs, in English. A test adds what it needs.
    QByteArray settings = "DebugLog=Yes\r\nLanguage=en\r\n";
    // The program's pictures go into each tree when they are built; a test that finds the tool
    // buttons by them needs them there.
    bool picturesNeeded = false;

    // From initTestCase: the X server and xdotool are there.
    void setUpDriver()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "an X server is needed (the test runs under xvfb-run)");
        m_xdotool = findTool(QStringLiteral("xdotool"));
        QVERIFY2(!m_xdotool.isEmpty(), "xdotool is needed");
        // A key that a starved xdotool holds past the repeat delay would come twice (a second
        // Return answers the next box): the server of this test repeats no key.
        QVERIFY2(XTyping::setAutoRepeat(false), "the X server's auto-repeat cannot be turned off");
    }

    QString xdotool(const QStringList &arguments, bool *ok = nullptr) const
    {
        QProcess p;
        p.start(m_xdotool, arguments);
        const bool ended = p.waitForFinished(kDeadlineMs);
        if (ok)
            *ok = ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }

    void start(DrivenViewer &viewer, const QString &radargram, const QString &workFolder) const
    {
        QVERIFY(viewer.tree.isValid() && viewer.tmp.isValid());
        QVERIFY(QDir().mkpath(viewer.modules()));
        QVERIFY(QFile::copy(QStringLiteral(VX_VIEWER_PROGRAM), viewer.modules() + QStringLiteral("/VX_Viewer")));
        // The program's pictures, as in the installed suite.
        const QString pictures = QStringLiteral(VX_MODULES_DIR "/VX_Viewer.rcc");
        if (picturesNeeded || QFileInfo::exists(pictures))
            QVERIFY(QFile::copy(pictures, viewer.modules() + QStringLiteral("/VX_Viewer.rcc")));
        QFile config(viewer.tree.filePath(QStringLiteral("VX.cfg")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        QVERIFY(config.write(settings) > 0);
        config.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("TMPDIR"), viewer.tmp.path());
        env.insert(QStringLiteral("VX_SUSI_LIBRARY"), QStringLiteral("/nonexistent/libSUSI-4.00.so"));
        if (!viewer.pathFirst.isEmpty())
            env.insert(QStringLiteral("PATH"), viewer.pathFirst + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        viewer.process.setProcessEnvironment(env);
        viewer.process.setWorkingDirectory(workFolder);
        viewer.process.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString program = viewer.modules() + QStringLiteral("/VX_Viewer");
        if (viewer.wrapper.isEmpty())
            viewer.process.start(program, {radargram});
        else
            viewer.process.start(viewer.wrapper.first(), viewer.wrapper.mid(1) + QStringList{program, radargram});
        QVERIFY2(viewer.process.waitForStarted(kDeadlineMs), qPrintable(viewer.process.errorString()));
    }

    // Started, and once its window shows the radargram.
    void startShown(DrivenViewer &viewer, const QString &radargram, const QString &workFolder) const
    {
        start(viewer, radargram, workFolder);
        if (QTest::currentTestFailed())
            return;
        viewer.window = waitForWindow(viewer, QStringLiteral("^Trakmore - "));
        QVERIFY2(!viewer.window.isEmpty(), qPrintable(viewer.log().right(3000)));
        QVERIFY2(!waitForLog(viewer, {QStringLiteral("Radargram painted")}).isEmpty(), qPrintable(viewer.log().right(3000)));
    }

    // The first of `texts` the log holds from `from` on, once it holds one; empty after the deadline.
    QString waitForLog(const DrivenViewer &viewer, const QStringList &texts, int from = 0) const
    {
        QDeadlineTimer deadline(kDeadlineMs);
        do {
            const QString log = viewer.log();
            for (const QString &text : texts) {
                if (log.indexOf(text, from) >= 0)
                    return text;
            }
            QTest::qWait(50);
        } while (!deadline.hasExpired());
        return QString();
    }

    // The first visible window of the viewer whose title matches; empty while there is none.
    QString windowOf(const DrivenViewer &viewer, const QString &titlePattern) const
    {
        // All conditions: xdotool's search takes any one of them by default.
        return xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--pid"), QString::number(viewer.pid()), QStringLiteral("--name"), titlePattern})
            .section(QLatin1Char('\n'), 0, 0);
    }

    QString waitForWindow(const DrivenViewer &viewer, const QString &titlePattern) const
    {
        QDeadlineTimer deadline(kDeadlineMs);
        do {
            const QString window = windowOf(viewer, titlePattern);
            if (!window.isEmpty())
                return window;
            QTest::qWait(100);
        } while (!deadline.hasExpired());
        return QString();
    }

    // The names of every visible window of the viewer, for a failure's message.
    QString windowsOf(const DrivenViewer &viewer) const
    {
        QStringList names;
        const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--pid"), QString::number(viewer.pid()), QStringLiteral("--name"),
                                     QStringLiteral(".")});
        for (const QString &id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            names << QLatin1Char('"') + xdotool({QStringLiteral("getwindowname"), id}) + QLatin1Char('"');
        return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
    }

    // Clicks `times` times with the left button at (x, y).
    bool click(const DrivenViewer &viewer, int x, int y, int times = 1, From from = From::Screen) const
    {
        // Two main windows may cover the same screen: the one clicked goes on top first.
        bool ok = false;
        xdotool({QStringLiteral("windowraise"), viewer.window}, &ok);
        QStringList move{QStringLiteral("mousemove"), QStringLiteral("--sync")};
        if (from == From::Window)
            move << QStringLiteral("--window") << viewer.window;
        if (ok)
            xdotool(move << QString::number(x) << QString::number(y), &ok);
        // A double-click goes in one batch: clicks sent one by one, 100 ms apart, are two single
        // clicks where the sender waits longer than the double-click interval between them.
        if (ok && times > 1)
            ok = clickTogether(times);
        else if (ok)
            xdotool({QStringLiteral("click"), QStringLiteral("1")}, &ok);
        return ok;
    }

    // Presses `keys` in the main window.
    bool key(const DrivenViewer &viewer, const QString &keys) const
    {
        bool ok = false;
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), viewer.window}, &ok);
        if (ok)
            xdotool({QStringLiteral("key"), keys}, &ok);
        return ok;
    }

    // Types `text` into the focused field of `window` in place of what it holds; true once the
    // field was read back holding it (else *held says what it held).
    bool typeInto(const QString &window, const QString &text, QString *held = nullptr) const
    {
        return XTyping::typeInto(m_xdotool, window, text, held);
    }

    // Answers the window titled `title` with `keys`; true once the window is gone.
    bool answer(const DrivenViewer &viewer, const QString &title, const QString &keys) const
    {
        const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
        const QString box = waitForWindow(viewer, pattern);
        if (box.isEmpty())
            return false;
        // Pressed once: a key sent again could reach the box that this answer opens.
        bool ok = false;
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box}, &ok);
        if (ok)
            xdotool({QStringLiteral("key"), keys}, &ok);
        QDeadlineTimer deadline(kDeadlineMs);
        while (ok && windowOf(viewer, pattern) == box) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(100);
        }
        return ok;
    }

    // Ends the viewer as the session does, and checks it ended in order.
    void end(DrivenViewer &viewer) const
    {
        // The viewer itself, not a program it runs under.
        ::kill(pid_t(viewer.pid()), SIGTERM);
        // Nobody is there to answer a box: the end must not wait for one.
        QVERIFY2(viewer.process.waitForFinished(kDeadlineMs),
                 qPrintable(QStringLiteral("Still running after SIGTERM; its windows: %1").arg(windowsOf(viewer))));
        QCOMPARE(viewer.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(viewer.process.exitCode(), 0);
    }


private:
    QString m_xdotool;
};

} // namespace ViewerDrive
