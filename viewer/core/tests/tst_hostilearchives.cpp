// Archives we did not write, opened and saved by the viewer: links (made by the real zip),
// entries named "../" or with absolute paths, folders, pipes and devices (crafted with Python's
// zipfile where zip will not store them) and more entries than a radargram's file set holds.
// Each opens cleanly or fails with a clear message, and neither the open nor a later save changes
// anything outside the archive's work folder, which is compared with a snapshot taken before.
// Such entries are never unpacked: a save keeps them in the archive as they were, but for those
// under a companion's name that it writes anew.
#include "application.h"
#include "gainprofile.h"
#include "gprxarchive.h"
#include "gprrecords.h"
#include "layermodel.h"
#include "plainfile.h"
#include "privateworkroot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "applicationtestmain.h"
#include "testhelpers.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QTemporaryDir *g_root = nullptr;
QStringList g_messages;

// A small one-channel radargram of 6 traces of 16 samples.
QByteArray radargram()
{
    GprFileHeader h;
    h.magic = GprLayout::kMagic;
    h.version = 2;
    h.samples = 16;
    h.timeRange = 80;
    h.epsilon = 9.0f;
    h.step = 10;
    h.recordingMode = GprLayout::kModeByTime;
    h.traceCount = 6;
    QByteArray out = h.toBytes();
    out.resize(GprLayout::dataOffset(h.samples), '\0');
    for (int t = 0; t < h.traceCount; ++t) {
        GprTraceHeader record;
        record.distance = (t + 1) * 10;
        record.channel = 1;
        out += record.toBytes(2);
        out += QByteArray(4 * h.samples, char(t));
    }
    return out + QByteArray(4, '\0'); // no photos
}

// Everything below `folder` except the paths in `skip` (and what they hold): kind, size and
// content digest, or where a link points. Links are described, never followed.
QMap<QString, QString> snapshot(const QString &folder, const QStringList &skip)
{
    QMap<QString, QString> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (std::any_of(skip.begin(), skip.end(), [&](const QString &s) { return path == s || path.startsWith(s + QLatin1Char('/')); }))
            continue;
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        QString what;
        if (S_ISLNK(st.st_mode))
            what = QStringLiteral("link to ") + QFile::symLinkTarget(path);
        else if (S_ISDIR(st.st_mode))
            what = QStringLiteral("folder");
        else if (S_ISREG(st.st_mode))
            what = QStringLiteral("file %1 %2").arg(st.st_size).arg(QString::fromLatin1(
                QCryptographicHash::hash(readTestFile(path), QCryptographicHash::Md5).toHex()));
        else
            what = QStringLiteral("special %1").arg(st.st_mode, 0, 8);
        entries.insert(path, what);
    }
    return entries;
}

// Runs Python's zipfile on an archive; the script sees it as `z` (opened for `mode`) and
// `add(name, data, kind)` with kind a stat file type.
bool python(const QString &archive, const QString &mode, const QString &script, QByteArray *output = nullptr)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, stat, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1], sys.argv[2])\n"
                             "def add(name, data, kind=stat.S_IFREG):\n"
                             "    i = zipfile.ZipInfo(name)\n"
                             "    i.create_system = 3\n"
                             "    i.external_attr = (kind | 0o644) << 16\n"
                             "    z.writestr(i, data)\n")
                  + script + QStringLiteral("\nz.close()\n"),
              archive, mode});
    if (!py.waitForFinished(120000) || py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0)
        return false;
    if (output)
        *output = py.readAllStandardOutput();
    return true;
}

} // namespace

class TestHostileArchives : public QObject
{
    Q_OBJECT

private slots:
    void openAndSave_data();
    void openAndSave();
    void failedPackingNamesTheArchiveAndReason();
    void fullTemporaryFolderIsNamed_data();
    void fullTemporaryFolderIsNamed();

private:
    CApplication *app() const { return vxApp(); }
};

void TestHostileArchives::openAndSave_data()
{
    // Entries: "file:name", "link:name:target" and "dir:name" are packed by zip from a staged
    // folder (targets are relative to the test's folder outside the archive); a Python line adds
    // what zip refuses to store. The radargram "x.gpr2" is a file unless the row says otherwise.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("crafted");
    QTest::addColumn<bool>("opens");

    QTest::newRow("links to existing files")
        << QStringList{"file:x.gpr2", "link:x.1.gp:victim/existing", "link:x.ldt:victim/existing",
                       "link:x.ard:victim/existing", "link:x.gps:victim/existing"}
        << QString() << true;
    QTest::newRow("dangling links, with an old track to convert")
        << QStringList{"file:x.gpr2", "file:x.gpr2.log", "link:x.gps:victim/aliases", "link:x.1.gp:victim/new.gp",
                       "link:x.ldt:victim/new.ldt", "link:x.ard:victim/new.ard"}
        << QString() << true;
    QTest::newRow("the radargram is a link")
        << QStringList{"link:x.gpr2:victim/real.gpr2"} << QString() << false;
    QTest::newRow("link to a folder") << QStringList{"file:x.gpr2", "link:x.1.gp:victim"} << QString() << true;
    QTest::newRow("names going up and absolute names")
        << QStringList{"file:x.gpr2"}
        << QStringLiteral("add('../escaped.gps', b'x')\nadd('../../escaped.1.gp', b'x')\n"
                          "add('/tmp/absolute.ldt', b'x')\nadd('..\\\\..\\\\back.ard', b'x')")
        << true;
    QTest::newRow("a folder named like the radargram")
        << QStringList{"dir:x.gpr2", "file:x.gpr2/inside.txt"} << QString() << false;
    QTest::newRow("a folder named like a companion file")
        << QStringList{"file:x.gpr2", "dir:x.1.gp", "file:x.1.gp/inside"} << QString() << true;
    QTest::newRow("pipe and device entries")
        << QStringList{"file:x.gpr2"}
        << QStringLiteral("add('x.gps', b'', stat.S_IFIFO)\nadd('x.1.gp', b'', stat.S_IFCHR)\nadd('x.ldt', b'', stat.S_IFSOCK)")
        << true;
    QTest::newRow("a thousand entries")
        << QStringList{"file:x.gpr2"}
        << QStringLiteral("for k in range(999):\n    add('n%05d.txt' % k, b'%d' % k)")
        << true;
    QTest::newRow("ten thousand entries")
        << QStringList{"file:x.gpr2"}
        << QStringLiteral("for k in range(10000):\n    add('n%05d.txt' % k, b'%d' % k)")
        << false;
}

void TestHostileArchives::openAndSave()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, crafted);
    QFETCH(bool, opens);

    QTemporaryDir data(g_root->filePath(QStringLiteral("data-XXXXXX")));
    QVERIFY(data.isValid());
    const QString stage = data.filePath(QStringLiteral("stage"));
    const QString archive = data.filePath(QStringLiteral("x.gprx"));
    QVERIFY(writeTestFile(data.filePath(QStringLiteral("victim/existing")), "precious"));
    QVERIFY(writeTestFile(data.filePath(QStringLiteral("victim/real.gpr2")), radargram()));
    QByteArray oldTrack("\xFF\xFE");
    for (const QChar c : QStringLiteral("133618464000000000 x 50 30.0 N 30 15.0 E\r\n"))
        oldTrack.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));

    QStringList names;
    for (const QString &entry : entries) {
        const QStringList part = entry.split(QLatin1Char(':'));
        const QString path = stage + QLatin1Char('/') + part[1];
        if (part[0] == QLatin1String("file"))
            QVERIFY(writeTestFile(path, part[1] == QLatin1String("x.gpr2") ? radargram()
                                            : part[1].endsWith(QLatin1String(".log")) ? oldTrack
                                                                                     : QByteArray("content")));
        else if (part[0] == QLatin1String("dir"))
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(QDir().mkpath(stage) && QFile::link(data.filePath(part[2]), path));
        if (!part[1].contains(QLatin1Char('/')))
            names << part[1];
    }
    QProcess zip;
    zip.setWorkingDirectory(stage);
    zip.start(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), QStringLiteral("-0"), QStringLiteral("--symlinks"),
                                                 QStringLiteral("-r"), archive} + names);
    QVERIFY(zip.waitForFinished(60000) && zip.exitCode() == 0);
    if (!crafted.isEmpty())
        QVERIFY(python(archive, QStringLiteral("a"), crafted));
    QVERIFY(QDir(stage).removeRecursively());
    // The entries that are no plain files at the archive's top level, one line each.
    const QString hostileEntries = QStringLiteral(
        "for i in z.infolist():\n"
        "    if '/' in i.filename or '\\\\' in i.filename or not stat.S_ISREG(i.external_attr >> 16):\n"
        "        print(i.filename, i.external_attr, i.CRC)\n");
    QByteArray hostileBefore;
    QVERIFY(python(archive, QStringLiteral("r"), hostileEntries, &hostileBefore));

    // Everything the open and the save may not touch: the archive's folder (but the archive) and
    // the temporary folder holding the work root (but the work folder).
    const QString tmp = QDir(QDir::tempPath()).absolutePath();
    QVERIFY(!PrivateWorkRoot::path().isEmpty());
    // The work folders are the viewer's own, made new for every open.
    const QStringList heldBefore = app()->gprxArchive().heldFolders();
    auto outside = [&] {
        QMap<QString, QString> entries = snapshot(data.path(), {archive});
        entries.insert(snapshot(tmp, heldBefore + app()->gprxArchive().heldFolders()));
        return entries;
    };
    const QMap<QString, QString> before = outside();

    g_messages.clear();
    QCOMPARE(app()->loadRD(archive), opens);
    const QString work = QFileInfo(app()->m_fileName).absolutePath();
    if (!opens) {
        QCOMPARE(g_messages, QStringList{QStringLiteral("Error: File opening error")});
        // The radargram open before keeps its folder; no other is left.
        QCOMPARE(app()->gprxArchive().heldFolders(), heldBefore);
    } else {
        // Entries that are no regular files are skipped without a word to the user.
        QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
        QCOMPARE(QFileInfo(app()->m_fileName).fileName(), QStringLiteral("x.gpr2"));
        QVERIFY(work.startsWith(PrivateWorkRoot::location() + QStringLiteral("/gprx-")));
        // The folder of the radargram open before went with it.
        QCOMPARE(app()->gprxArchive().heldFolders(), QStringList{work});
    }
    QCOMPARE(outside(), before);
    // The work folder holds plain files only.
    auto plainFilesOnly = [&] {
        const QStringList left = QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        return std::all_of(left.begin(), left.end(), [&](const QString &name) {
            const QFileInfo info(work + QLatin1Char('/') + name);
            return info.isFile() && !info.isSymLink() && !name.contains(QLatin1Char('\\'));
        });
    };
    if (!opens)
        return;

    // A later save writes its companions into the work folder and packs them as plain files,
    // each in place of the entry of its name; every other entry stays as the archive held it.
    app()->gainProfile(0)->m_slope = 33;
    ++app()->gainProfile(0)->m_changeCount;
    LayerModel &model = app()->layerModel();
    QVERIFY(model.layers().addLayer(0));
    model.layers().setLayerPoint(0, 2, 0, 5);
    model.areas().addArea(0, {QPoint(1, 1), QPoint(4, 1), QPoint(4, 5)}, 0xFF00FF00u, 0x8000FF00u, QStringLiteral("a"));
    QVERIFY(app()->saveRD(QString(), true));
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QCOMPARE(outside(), before);
    QVERIFY(plainFilesOnly());
    for (const char *name : {"x.1.gp", "x.ldt", "x.ard"})
        QVERIFY2(QFileInfo::exists(work + QLatin1Char('/') + QLatin1String(name)), name);
    QByteArray listing;
    QVERIFY(python(archive, QStringLiteral("r"),
                   QStringLiteral("print(all(stat.S_ISREG(z.getinfo(n).external_attr >> 16)\n"
                                  "          for n in ('x.gpr2', 'x.1.gp', 'x.ldt', 'x.ard')))"),
                   &listing));
    QCOMPARE(listing.trimmed(), QByteArray("True"));
    QByteArrayList kept = hostileBefore.split('\n');
    kept.removeIf([&](const QByteArray &line) {
        const QByteArray name = line.left(line.lastIndexOf(' ', line.lastIndexOf(' ') - 1));
        return PlainFile::isRegular(work + QLatin1Char('/') + QFile::decodeName(name));
    });
    QByteArray hostileAfter;
    QVERIFY(python(archive, QStringLiteral("r"), hostileEntries, &hostileAfter));
    QCOMPARE(hostileAfter.split('\n'), kept);
    CGainProfile profile;
    QVERIFY(profile.load(work + QStringLiteral("/x.1.gp")));
    QCOMPARE(profile.slope(), 33);
}

void TestHostileArchives::failedPackingNamesTheArchiveAndReason()
{
    // A save in place that cannot pack the archive tells which archive and why.
    QTemporaryDir data(g_root->filePath(QStringLiteral("data-XXXXXX")));
    QVERIFY(writeTestFile(data.filePath(QStringLiteral("stage/x.gpr2")), radargram()));
    const QString archive = data.filePath(QStringLiteral("x.gprx"));
    QVERIFY(makeZip(data.filePath(QStringLiteral("stage")), archive, {QStringLiteral("x.gpr2")}));
    // Marked read-only before it is opened: the mark changes the archive's change time, which a
    // save would take for another program's change.
    QVERIFY(QFile::setPermissions(archive, QFile::ReadOwner));
    QVERIFY(app()->loadRD(archive));
    QStringList informative;
    CApplication::setInformativeHandler([&](const QString &text) { informative << text; });
    g_messages.clear();
    app()->gainProfile(0)->m_slope = 21;
    QVERIFY(!app()->saveRD(QString(), true));
    CApplication::setInformativeHandler({});
    QCOMPARE(g_messages, QStringList{QStringLiteral("Error: Cannot create GPRX file")});
    QCOMPARE(informative, QStringList{QStringLiteral("File: %1\n%1 is read-only").arg(archive)});
}

void TestHostileArchives::fullTemporaryFolderIsNamed_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("tenthsOfCopies"); // the work root's room, in tenths of the radargram
    QTest::addColumn<bool>("saved");
    // A packed copy does not fit beside the radargram.
    QTest::newRow("gain changed, room for 1.5 copies") << QStringLiteral("gain") << 15 << false;
    // The radargram itself cannot be written anew in the work folder.
    QTest::newRow("every trace changed, room for 1.5 copies") << QStringLiteral("traces") << 15 << false;
    // The radargram is written anew: the one it replaced is let go before the packing (neither
    // the document nor zip holds it), so the packed copy and the new radargram with their margin
    // are all the room it takes.
    QTest::newRow("every trace changed, room for 2.6 copies") << QStringLiteral("traces") << 26 << true;
    QTest::newRow("every trace changed, room for 2.2 copies") << QStringLiteral("traces") << 22 << true;
    QTest::newRow("gain changed, room for 2.2 copies") << QStringLiteral("gain") << 22 << true;
}

void TestHostileArchives::fullTemporaryFolderIsNamed()
{
    QFETCH(QString, edit);
    QFETCH(int, tenthsOfCopies);
    QFETCH(bool, saved);
    // A save into an archive whose work folder lies on a full file system: the user learns that
    // the temporary folder is full, and which it is (not the archive's own disk). The work root
    // is a small file system of its own, in a mount namespace of a child process.
    QTemporaryDir data(g_root->filePath(QStringLiteral("data-XXXXXX")));
    QByteArray big = radargram();
    // About 3 MB of samples: unpacked it fits, a packed copy beside it does not.
    GprFileHeader h = GprFileHeader::fromBytes(big.constData());
    h.traceCount = 3000;
    h.samples = 256;
    QByteArray file = h.toBytes();
    file.resize(GprLayout::dataOffset(h.samples), '\0');
    for (int t = 0; t < h.traceCount; ++t) {
        GprTraceHeader record;
        record.distance = (t + 1) * 10;
        record.channel = 1;
        file += record.toBytes(2);
        file += QByteArray(4 * h.samples, char(t));
    }
    file += QByteArray(4, '\0');
    QVERIFY(writeTestFile(data.filePath(QStringLiteral("stage/x.gpr2")), file));
    const QString archive = data.filePath(QStringLiteral("x.gprx"));
    QVERIFY(makeZip(data.filePath(QStringLiteral("stage")), archive, {QStringLiteral("x.gpr2")}));
    const QString workRoot = PrivateWorkRoot::path();
    QVERIFY(!workRoot.isEmpty());
    const QByteArray before = readTestFile(archive);

    const QByteArray room = "size=" + QByteArray::number(file.size() * tenthsOfCopies / 10);
    const SmallFileSystemRun run = onSmallFileSystem(workRoot, room, [&]() -> QString {
        g_messages.clear();
        if (!vxApp()->loadRD(archive))
            return QStringLiteral("not loaded: ") + g_messages.join(QLatin1Char('\n'));
        if (edit == QLatin1String("gain")) {
            vxApp()->gainProfile(0)->m_slope = 21;
        } else {
            for (float &v : vxApp()->m_data[0])
                v = -v - 1.0f;
        }
        const bool done = vxApp()->saveRD(QString(), true);
        if (done != saved)
            return QStringLiteral("saved: %1; told: %2").arg(done).arg(g_messages.join(QLatin1Char('\n')));
        if (done)
            return QString();
        const QString expected = QStringLiteral("the temporary folder %1 is full").arg(QDir::toNativeSeparators(QDir::tempPath()));
        if (g_messages.isEmpty() || !g_messages.last().contains(expected) || !g_messages.last().contains(archive))
            return QStringLiteral("told: ") + g_messages.join(QLatin1Char('\n'));
        return QString();
    });
    if (run.refused)
        QSKIP("a mount namespace of its own needs root here");
    QVERIFY2(run.ended, run.said.constData());
    QCOMPARE(readTestFile(archive) == before, !saved);
}

int main(int argc, char **argv)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    g_root = &root;
    const QString modules = prepareSuiteTree(root.path(), quint64(64) << 30);
    return runWithApplication<TestHostileArchives>(argc, argv, root.path(), modules, &g_messages);
}

#include "tst_hostilearchives.moc"
