// A request to end that reaches the real VX_Viewer while it saves a large radargram: the save
// goes to its end (or to its own rollback when the disk refuses it) and only then does the
// program end, at once, with a log line that says which, naming the file the user opened (the
// archive, for a radargram from a .gprx); without a save, the line names the unsaved changes.
// The viewer runs on a real X server and is driven as a user drives it (a double-click labels a
// trace, Ctrl+S, Yes), the end comes as SIGTERM while the save's files are there, and a failing
// save is made with a file-size limit (RLIMIT_FSIZE) in the viewer's process.
#include "gpr2writer.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <vector>

namespace {

// 100000 traces of 512 samples: 209 MB, saved in place in a few tenths of a second on an idle
// machine, which is time enough to be seen saving.
constexpr int kTraces = 100000;
constexpr int kSamples = 512;
// The label the radargram comes with, far from the one the test adds.
constexpr int kPipeTrace = 90000;
// Where the double-click lands in the main window: on the picture, right of the time ruler.
constexpr int kClickX = 250;
constexpr int kClickY = 500;
// Generous: the machine may run three times more than it has processors for.
constexpr int kDeadlineMs = 60000;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool run(const QString &program, const QStringList &arguments, const QString &folder = QString())
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, arguments);
    return p.waitForFinished(kDeadlineMs * 2) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A one-channel radargram with one labelled trace, written by the suite's radargram writer.
bool writeRadargram(const QString &path)
{
    QString prefix = path;
    prefix.chop(int(qstrlen(".gpr2")));
    CGpr2Writer writer(prefix, QString(), kSamples, 50, 0, QDateTime(), true);
    if (!writer.begin(2, 0, 1.0f))
        return false;
    std::vector<float> shape(kSamples);
    for (int i = 0; i < kSamples; ++i)
        shape[size_t(i)] = float(8000.0 * std::sin(0.25 * i) * std::exp(-0.01 * i));
    std::vector<float> amplitudes(kSamples);
    for (int k = 0; k < kTraces; ++k) {
        GprTraceHeader h;
        h.time = 133000000000000000ULL + quint64(k) * 100000ULL;
        h.distance = 50 * k;
        h.channel = 1;
        if (k == kPipeTrace) {
            h.labelId = writer.appendTextLabel(QStringLiteral("Pipe"), 0xFF);
            h.setLabelPosition(12);
        }
        for (int i = 0; i < kSamples; ++i)
            amplitudes[size_t(i)] = shape[size_t(i)] * float(1 + k % 7);
        if (!writer.writeTrace(h, amplitudes.data(), kSamples))
            return false;
    }
    return writer.finish() && writer.fileName() == path;
}

// The lines of the viewer's log that tell of the save and the end, for a failure's message.
QString saveLines(const QString &log)
{
    static const QRegularExpression telling(QStringLiteral("ERROR|Ended|End requested|Save RD|Not shown|saved|Unanswered"));
    QStringList lines = log.split(QLatin1Char('\n')).filter(telling);
    return lines.mid(qMax(0, int(lines.size()) - 30)).join(QLatin1Char('\n'));
}

qint32 int32At(const QByteArray &bytes, qint64 offset)
{
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

// Empty when `after` is the radargram `before` with one more label, on one trace, and nothing
// else of its records, photos or labels changed; else what differs. Read by the file layout
// alone: the header's trace, sample and label counts (int32 at 24, 28, 32), the records after the
// header and gain curve, each with its label id at 28 and label position at 32, and the 48-byte
// label records at the end.
QString oneLabelAdded(const QByteArray &before, const QByteArray &after)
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

// Every file under the folders, hidden ones included.
QSet<QString> filesUnder(const QStringList &folders)
{
    QSet<QString> files;
    for (const QString &folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.insert(it.next());
    }
    return files;
}

QByteArray sha256(const QString &path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return f.open(QIODevice::ReadOnly) && hash.addData(&f) ? hash.result() : QByteArray();
}

} // namespace

class TestEndDuringSave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endWaitsForTheSave_data();
    void endWaitsForTheSave();

private:
    QString xdotool(const QStringList &arguments, bool *ok = nullptr) const;
    QString windowOf(qint64 pid, const QString &titlePattern) const;
    QString waitForWindow(qint64 pid, const QString &titlePattern) const;
    QString windowsOf(qint64 pid) const;

    QString m_xdotool;
};

void TestEndDuringSave::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "an X server is needed (the test runs under xvfb-run)");
    m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (m_xdotool.isEmpty())
        m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"), {QStringLiteral("/usr/bin")});
    QVERIFY2(!m_xdotool.isEmpty(), "xdotool is needed");
}

QString TestEndDuringSave::xdotool(const QStringList &arguments, bool *ok) const
{
    QProcess p;
    p.start(m_xdotool, arguments);
    const bool ended = p.waitForFinished(kDeadlineMs);
    if (ok)
        *ok = ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString TestEndDuringSave::windowOf(qint64 pid, const QString &titlePattern) const
{
    return xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), titlePattern})
        .section(QLatin1Char('\n'), 0, 0);
}

QString TestEndDuringSave::waitForWindow(qint64 pid, const QString &titlePattern) const
{
    QDeadlineTimer deadline(kDeadlineMs);
    do {
        const QString window = windowOf(pid, titlePattern);
        if (!window.isEmpty())
            return window;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return QString();
}

QString TestEndDuringSave::windowsOf(qint64 pid) const
{
    QStringList names;
    const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), QStringLiteral(".")});
    for (const QString &id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        names << QLatin1Char('"') + xdotool({QStringLiteral("getwindowname"), id}) + QLatin1Char('"');
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

void TestEndDuringSave::endWaitsForTheSave_data()
{
    QTest::addColumn<bool>("archive");   // opened from line.gprx, else line.gpr2
    QTest::addColumn<bool>("saving");    // SIGTERM during a save, else with the label unsaved
    QTest::addColumn<bool>("refused");   // a file-size limit makes the save fail

    QTest::newRow(".gpr2 saved") << false << true << false;
    QTest::newRow(".gpr2, save fails") << false << true << true;
    QTest::newRow(".gpr2 unsaved") << false << false << false;
    QTest::newRow(".gprx saved") << true << true << false;
    QTest::newRow(".gprx, save fails") << true << true << true;
    QTest::newRow(".gprx unsaved") << true << false << false;
}

void TestEndDuringSave::endWaitsForTheSave()
{
    QFETCH(bool, archive);
    QFETCH(bool, saving);
    QFETCH(bool, refused);

    QTemporaryDir tree;
    QTemporaryDir data;
    QTemporaryDir tmp;
    QVERIFY(tree.isValid() && data.isValid() && tmp.isValid());
    const QString radargram = data.filePath(QStringLiteral("line.gpr2"));
    QVERIFY(writeRadargram(radargram));
    const QByteArray original = readAll(radargram);
    QVERIFY(original.size() > qint64(kTraces) * (44 + 4 * kSamples));
    QString opened = radargram;
    if (archive) {
        // The survey's files packed by the real zip, stored, as the suite packs them.
        opened = data.filePath(QStringLiteral("line.gprx"));
        const QStringList files = QDir(data.path()).entryList(QDir::Files);
        QVERIFY(run(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), QStringLiteral("-0"), opened} + files, data.path()));
        for (const QString &file : files)
            QVERIFY(QFile::remove(data.filePath(file)));
    }
    const QStringList namesBefore = QDir(data.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QByteArray openedHash = sha256(opened);

    const QString modules = tree.filePath(QStringLiteral("Modules"));
    QVERIFY(QDir().mkpath(modules));
    QVERIFY(QFile::copy(QStringLiteral(VX_VIEWER_PROGRAM), modules + QStringLiteral("/VX_Viewer")));
    const QString pictures = QStringLiteral(VX_MODULES_DIR "/VX_Viewer.rcc");
    if (QFileInfo::exists(pictures))
        QVERIFY(QFile::copy(pictures, modules + QStringLiteral("/VX_Viewer.rcc")));
    QFile config(tree.filePath(QStringLiteral("VX.cfg")));
    QVERIFY(config.open(QIODevice::WriteOnly) && config.write("DebugLog=Yes\r\nLanguage=en\r\n") > 0);
    config.close();
    const QString logPath = modules + QStringLiteral("/VX_Viewer.log");
    auto log = [&logPath] { return QString::fromLatin1(readAll(logPath)); };

    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    env.insert(QStringLiteral("VX_SUSI_LIBRARY"), QStringLiteral("/nonexistent/libSUSI-4.00.so"));
    viewer.setProcessEnvironment(env);
    viewer.setWorkingDirectory(data.path());
    viewer.setProcessChannelMode(QProcess::ForwardedChannels);
    if (refused) {
        // The radargram (and the archive's unpacked copy) fit; the label the save appends to the
        // radargram's end does not, so the save fails after it has read and kept everything.
        const rlim_t limit = rlim_t(original.size() + 16);
        viewer.setChildProcessModifier([limit] {
            const struct rlimit fsize = {limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &fsize);
        });
    }
    const auto stop = qScopeGuard([&viewer] {
        viewer.kill();
        viewer.waitForFinished(kDeadlineMs);
    });
    viewer.start(modules + QStringLiteral("/VX_Viewer"), {opened});
    QVERIFY2(viewer.waitForStarted(kDeadlineMs), qPrintable(viewer.errorString()));
    const qint64 pid = viewer.processId();
    const QString window = waitForWindow(pid, QStringLiteral("^Trakmore - "));
    QVERIFY2(!window.isEmpty(), qPrintable(log().right(900)));
    QDeadlineTimer painted(kDeadlineMs);
    while (!log().contains(QStringLiteral("Radargram painted")) && !painted.hasExpired())
        QTest::qWait(50);
    QVERIFY2(log().contains(QStringLiteral("Radargram painted")), qPrintable(log().right(900)));

    // A label on a trace (the map link is told of each new one), then Ctrl+S.
    bool ok = false;
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), window,
             QString::number(kClickX), QString::number(kClickY)},
            &ok);
    QVERIFY(ok);
    xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
             QStringLiteral("100"), QStringLiteral("1")},
            &ok);
    QVERIFY(ok);
    const QString labelled = QStringLiteral("Set label command has been sent to the map window");
    QDeadlineTimer added(kDeadlineMs);
    while (!log().contains(labelled) && !added.hasExpired())
        QTest::qWait(50);
    QVERIFY2(log().contains(labelled), qPrintable(log().right(900)));
    QSet<QString> saveFiles;
    if (saving) {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, &ok);
        QVERIFY(ok);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")}, &ok);
        QVERIFY(ok);
        const QString box = waitForWindow(pid, QStringLiteral("^Confirmation$"));
        QVERIFY2(!box.isEmpty(), qPrintable(windowsOf(pid) + QLatin1Char('\n') + log().right(900)));

        // Yes starts the save. Its files (the journal or the temporary file beside the radargram,
        // in the archive's work folder for a .gprx) say that it runs: SIGTERM then.
        const QStringList watched{data.path(), tmp.path()};
        const QSet<QString> filesBefore = filesUnder(watched);
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box}, &ok);
        QVERIFY(ok);
        xdotool({QStringLiteral("key"), QStringLiteral("alt+y")}, &ok);
        QVERIFY(ok);
        QDeadlineTimer started(kDeadlineMs);
        while (saveFiles.isEmpty() && !started.hasExpired() && viewer.state() == QProcess::Running) {
            saveFiles = filesUnder(watched) - filesBefore;
            if (saveFiles.isEmpty())
                QThread::msleep(1);
        }
        QVERIFY2(!saveFiles.isEmpty(), qPrintable(log().right(900)));
    }
    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);

    // Nobody answers anything now: the program must end by itself.
    const bool ended = viewer.waitForFinished(kDeadlineMs);
    const QString windows = ended ? QString() : windowsOf(pid);
    QVERIFY2(ended, qPrintable(QStringLiteral("still running after SIGTERM; its windows: %1; the save's files: %2\n%3")
                                   .arg(windows, QStringList(saveFiles.cbegin(), saveFiles.cend()).join(QLatin1Char(' ')),
                                        saveLines(log()))));
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.exitCode(), 0);

    // One line says what became of the changes, naming the file that was opened, and nothing
    // else claims otherwise.
    const QString text = log();
    const QStringList lines{QStringLiteral("Ended on request after the save of %1 finished").arg(opened),
                            QStringLiteral("Ended on request: the save of %1 failed, %1 is as it was before that save").arg(opened),
                            QStringLiteral("Ended on request: the changes to %1 are not saved").arg(opened)};
    const QString expected = lines.at(!saving ? 2 : refused ? 1 : 0);
    QVERIFY2(text.contains(expected), qPrintable(saveLines(text)));
    QCOMPARE(text.count(QStringLiteral("Ended on request")), 1);

    // Nothing of the save is left beside the file, and the file is whole: the old one after a
    // failed save, the old one with the new label after a finished one.
    // (A finished save of the radargram writes its gain profile beside it; the archive holds it.)
    QStringList namesAfter = namesBefore;
    if (!archive && saving && !refused) {
        namesAfter << QStringLiteral("line.1.gp");
        namesAfter.sort();
    }
    QCOMPARE(QDir(data.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), namesAfter);
    if (!saving || refused) {
        QCOMPARE(sha256(opened), openedHash);
        return;
    }
    QByteArray saved;
    if (archive) {
        const QString unpacked = data.filePath(QStringLiteral("unpacked"));
        QVERIFY(run(QStringLiteral("unzip"), {QStringLiteral("-q"), opened, QStringLiteral("line.gpr2"), QStringLiteral("-d"), unpacked}));
        saved = readAll(unpacked + QStringLiteral("/line.gpr2"));
    } else {
        saved = readAll(radargram);
    }
    const QString difference = oneLabelAdded(original, saved);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

QTEST_GUILESS_MAIN(TestEndDuringSave)
#include "tst_endduringsave.moc"
