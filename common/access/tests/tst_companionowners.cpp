// The other radargrams of a folder that own a save target's companion names, found in real
// folders the test fills: radargrams by suffix and by their header's first bytes, the target and
// the save's own files under any spelling, names without a dot.
#include "companionowners.h"
#include "gprrecords.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks CompanionOwners on real files: which other radargrams beside a save target would share
// its companion files, and which files those are. Each data row lists the entries of a folder,
// which the test has fill() create in a temporary folder of its own; it then compares the lists
// the object gives, in their exact order, with paths built by inFolder(). Single names are checked
// the same way through the static holdsRadargram(). Rows share no files, but the entries within a
// row are created in the order listed.
QByteArray radargramBytes(int channels = 1)
{
    GprFileHeader h;
    h.magic = GprLayout::kMagic;
    h.version = 2;
    // The channel count decides whether "b_2.ldt" belongs to b_2, so the rows need headers of both
    // kinds.
    h.flags = channels == 2 ? GprLayout::kFlagTwoChannels : 0;
    h.samples = 16;
    QByteArray bytes = h.toBytes();
    bytes.resize(2048, '\0');
    return bytes;
}

// Fills `folder` from entries of a small language: "R:name" a file holding a radargram header
// (one channel; "R2:name" two),
// "name" a file of other bytes, "L:name>to" a symbolic link, "H:name>to" a second name of a file,
// "P:name" a pipe, "D:name" a folder.
bool fill(const QString &folder, const QStringList &entries)
{
    for (const QString &entry : entries) {
        // An entry without a colon is its own kind: "Demo.gps" matches no letter below and becomes
        // a file of other bytes. A plain name must therefore not be a kind letter alone.
        const QString kind = entry.section(QLatin1Char(':'), 0, 0);
        const QString spec = entry.contains(QLatin1Char(':')) ? entry.section(QLatin1Char(':'), 1) : entry;
        const QString name = folder + QLatin1Char('/') + spec.section(QLatin1Char('>'), 0, 0);
        // Without ">" this is just the folder and a slash; only L and H read it.
        const QString to = folder + QLatin1Char('/') + spec.section(QLatin1Char('>'), 1);
        bool made = false;
        if (kind == QLatin1String("L")) {
            made = QFile::link(to, name);
        } else if (kind == QLatin1String("H")) {
            // A hard link needs its file to exist, so an H entry must come after the entry that
            // makes the file.
            made = ::link(QFile::encodeName(to).constData(), QFile::encodeName(name).constData()) == 0;
        } else if (kind == QLatin1String("P")) {
            // Nothing opens the pipe for writing, so a plain blocking open for reading would hang
            // the test.
            made = ::mkfifo(QFile::encodeName(name).constData(), 0600) == 0;
        } else if (kind == QLatin1String("D")) {
            made = QDir().mkpath(name);
        } else {
            QFile f(name);
            const QByteArray bytes = kind == QLatin1String("R")    ? radargramBytes()
                                     : kind == QLatin1String("R2") ? radargramBytes(2)
                                                                   : QByteArray("not a radargram");
            made = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        }
        // The caller's QVERIFY then ends the row, so nothing is compared on a half-filled folder.
        if (!made)
            return false;
    }
    return true;
}

// Keeps the order of the names and does not clean the paths, so comparisons with the result are
// exact in order and spelling.
QStringList inFolder(const QString &folder, const QStringList &names)
{
    QStringList paths;
    for (const QString &name : names)
        paths << folder + QLatin1Char('/') + name;
    return paths;
}

} // namespace

class TestCompanionOwners : public QObject
{
    Q_OBJECT

private slots:
    void owners_data();
    void owners();
    void holdsRadargram_data();
    void holdsRadargram();
};

void TestCompanionOwners::owners_data()
{
    // Target and own are given relative to the temporary folder, the expected owners and files
    // relative to the target's folder.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("own");
    QTest::addColumn<QStringList>("owners");
    QTest::addColumn<QStringList>("files");

    // Demo_x.wav, Demo_1_3.wav, Demox.ldt, Other.ldt and Demo.trk are near misses that must stay
    // out of the files found.
    const QStringList demo{"R:Demo.gpr2", "Demo_1.ldt", "Demo_2.ldt", "Demo_1.ard", "Demo.1.gp", "Demo.2.gp",
                           "Demo.gps", "Demo.panoPelvar", "Demo_3.wav", "Demo_x.wav", "Demo_1_3.wav", "Demox.ldt",
                           "Other.ldt", "Demo.trk"};
    const QStringList demoFiles{"Demo.1.gp", "Demo.2.gp", "Demo.gps", "Demo.panoPelvar", "Demo_1.ard",
                                "Demo_1.ldt", "Demo_2.ldt", "Demo_3.wav"};
    QTest::newRow("gpr beside a gpr2") << demo << "Demo.gpr" << QStringList() << QStringList{"Demo.gpr2"} << demoFiles;
    QTest::newRow("archive beside a gpr2") << demo << "Demo.gprx" << QStringList() << QStringList{"Demo.gpr2"} << demoFiles;
    QTest::newRow("the target is not another") << demo << "Demo.gpr2" << QStringList() << QStringList() << QStringList();
    // The folder "sub" must exist for the path to resolve. The target is then Demo.gpr2 itself,
    // though the two paths differ as text.
    QTest::newRow("nor under another spelling") << (QStringList(demo) << "D:sub") << "sub/../Demo.gpr2" << QStringList()
                                                << QStringList() << QStringList();
    QTest::newRow("nor the radargram being saved") << demo << "Demo.gprx" << QStringList{"Demo.gpr2"} << QStringList()
                                                   << QStringList();
    // Demo.old holds a radargram header and is not named in own; only its being the same file as
    // Demo.gpr2 keeps it from being an owner.
    QTest::newRow("nor a second name of it") << (QStringList(demo) << "H:Demo.old>Demo.gpr2") << "Demo.gprx"
                                             << QStringList{"Demo.gpr2"} << QStringList() << QStringList();
    QTest::newRow("a new name beside") << demo << "Demo.v2.gpr2" << QStringList() << QStringList() << QStringList();
    // An owner is reported even when no companion file exists yet; "Demo.ldt.bak" is not one.
    QTest::newRow("owners without a companion file") << QStringList{"R:Demo.gpr2", "Demo.ldt.bak"} << "Demo.gpr"
                                                     << QStringList() << QStringList{"Demo.gpr2"} << QStringList();
    // x.gprx counts by its name although its bytes are no radargram, x.v1 by its header although
    // its suffix says nothing.
    QTest::newRow("two owners") << QStringList{"R:x.gpr", "x.gprx", "R:x.v1", "x.ldt"} << "x.gpr2" << QStringList()
                                << QStringList{"x.gpr", "x.gprx", "x.v1"} << QStringList{"x.ldt"};
    QTest::newRow("archive by its name") << QStringList{"x.gprx", "x.gps"} << "x.gpr2" << QStringList()
                                         << QStringList{"x.gprx"} << QStringList{"x.gps"};
    QTest::newRow("any suffix holding a radargram") << QStringList{"R:line.old", "line_2.ard"} << "line.gpr2"
                                                    << QStringList() << QStringList{"line.old"} << QStringList{"line_2.ard"};
    QTest::newRow("a suffix holding something else") << QStringList{"line.txt", "line.ldt"} << "line.gpr2" << QStringList()
                                                     << QStringList() << QStringList();
    // The header is read through the link. The file "store" is not reported itself, since its name
    // does not match "line".
    QTest::newRow("a link to a radargram") << QStringList{"R:store", "L:line.2024>store", "line.1.gp"} << "line.gpr2"
                                           << QStringList() << QStringList{"line.2024"} << QStringList{"line.1.gp"};
    // The suffix .gpr is enough for a file but not for a folder.
    QTest::newRow("a folder named as a radargram") << QStringList{"D:x.gpr", "x.ldt"} << "x.gpr2" << QStringList()
                                                   << QStringList() << QStringList();
    QTest::newRow("a pipe is not waited on") << QStringList{"P:x.v2", "x.ldt"} << "x.gpr2" << QStringList() << QStringList()
                                             << QStringList();
    // Names without a dot: "A" has the companions "A..gps", "A._1.ldt", which "A..gpr2" (typed
    // "A.") and "A..x" share; "A." shares those of "A.gpr2".
    const QStringList bare{"R:A", "A..gps", "A._1.ldt", "A..1.gp", "A.ldt"};
    QTest::newRow("A..gpr2 beside A") << bare << "A..gpr2" << QStringList() << QStringList{"A"}
                                      << QStringList{"A..1.gp", "A..gps", "A._1.ldt"};
    // Differs from the row above by the target's suffix alone, and "A..gps" is no longer among the
    // files expected.
    QTest::newRow("A..x beside A") << bare << "A..x" << QStringList() << QStringList{"A"}
                                   << QStringList{"A..1.gp", "A._1.ldt"};
    QTest::newRow("A..gpr2 beside A, A being saved") << bare << "A..gpr2" << QStringList{"A"} << QStringList()
                                                     << QStringList();
    // A name without a suffix can count only by its header, which this file lacks.
    QTest::newRow("A..gpr2 beside A that holds no radargram") << QStringList{"A", "A..gps"} << "A..gpr2" << QStringList()
                                                              << QStringList() << QStringList();
    QTest::newRow("A. beside A.gpr2") << QStringList{"R:A.gpr2", "A.ldt", "A.gps"} << "A." << QStringList()
                                      << QStringList{"A.gpr2"} << QStringList{"A.ldt"};
    // The same companions as in the row above with the two names swapped: now A.gps is expected
    // too, so the files depend on which radargram is the target.
    QTest::newRow("A.gpr2 beside A.") << QStringList{"R:A.", "A.ldt", "A.gps"} << "A.gpr2" << QStringList()
                                      << QStringList{"A."} << QStringList{"A.gps", "A.ldt"};
    // A longer name's own: "b_2.ldt" is channel 2's layers of b and the layer file of a one-channel b_2.
    const QStringList numbered{"R:b_2.gpr2", "b_2.ldt", "b_2.ard", "b_1.ldt", "b_2.gps", "b_2_1.ldt", "b.gps"};
    // Only names both would use are expected: b_1.ldt is b's alone, while b_2.gps and b_2_1.ldt
    // are none of b's.
    QTest::newRow("b beside a one-channel b_2") << numbered << "b.gpr2" << QStringList() << QStringList{"b_2.gpr2"}
                                                << QStringList{"b_2.ard", "b_2.ldt"};
    // The reverse of the row above finds nothing: b is not reported as an owner to b_2, even with
    // two channels.
    QTest::newRow("b_2 beside b") << (QStringList(numbered) << "R2:b.gpr2") << "b_2.gpr2" << QStringList()
                                  << QStringList() << QStringList();
    // With two channels b_2 keeps its layers in names such as b_2_1.ldt, so b_2.ldt is not its own
    // and b may use it.
    QTest::newRow("b beside a two-channel b_2") << QStringList{"R2:b_2.gpr2", "b_2.ldt", "b_2_1.ldt"} << "b.gpr2"
                                                << QStringList() << QStringList() << QStringList();
    QTest::newRow("b beside b_2 being saved") << numbered << "b.gpr2" << QStringList{"b_2.gpr2"} << QStringList()
                                              << QStringList();
    QTest::newRow("b beside b_2 that holds no radargram") << QStringList{"b_2.x", "b_2.ldt"} << "b.gpr2" << QStringList()
                                                          << QStringList() << QStringList();
    // The companions of "A" start with "A." and a further dot or underscore, so A.ldt and A.gps do
    // not clash with them.
    QTest::newRow("A beside A.gpr2") << QStringList{"R:A.gpr2", "A.ldt", "A.gps"} << "A" << QStringList() << QStringList()
                                     << QStringList();
}

void TestCompanionOwners::owners()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, target);
    QFETCH(QStringList, own);
    QFETCH(QStringList, owners);
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(fill(dir.path(), entries));
    // Taken from the target as text: "sub/../Demo.gpr2" gives a folder ending in "sub/..", not the
    // cleaned path.
    const QString folder = QFileInfo(dir.filePath(target)).path();

    const CompanionOwners found(dir.filePath(target), inFolder(dir.path(), own));
    // The order is part of the check: both lists are expected sorted, "Demo.1.gp" before
    // "Demo_1.ard".
    QCOMPARE(found.owners(), inFolder(folder, owners));
    QCOMPARE(found.files(), inFolder(folder, files));
}

void TestCompanionOwners::holdsRadargram_data()
{
    // The entry made and the name asked about are separate columns, so that a row can ask about
    // something that was never created.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("holds");
    QTest::newRow("gpr2 by name") << "x.gpr2" << "x.gpr2" << true;
    QTest::newRow("gpr by name") << "x.gpr" << "x.gpr" << true;
    QTest::newRow("gprx by name") << "x.gprx" << "x.gprx" << true;
    QTest::newRow("header, no suffix") << "R:x" << "x" << true;
    QTest::newRow("header, suffix of its own") << "R:x.2024" << "x.2024" << true;
    QTest::newRow("other bytes") << "x.txt" << "x.txt" << false;
    // The suffix counts by name only in lower case; in upper case the header decides, as the next
    // row shows.
    QTest::newRow("upper-case suffix, other bytes") << "x.GPR2" << "x.GPR2" << false;
    QTest::newRow("upper-case suffix, header") << "R:x.GPR2" << "x.GPR2" << true;
    QTest::newRow("pipe") << "P:x.v2" << "x.v2" << false;
    QTest::newRow("folder") << "D:x.v2" << "x.v2" << false;
    QTest::newRow("nothing there") << "D:y" << "x.v2" << false;
}

void TestCompanionOwners::holdsRadargram()
{
    QFETCH(QString, entry);
    QFETCH(QString, name);
    QFETCH(bool, holds);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(fill(dir.path(), {entry}));
    QCOMPARE(CompanionOwners::holdsRadargram(dir.filePath(name)), holds);
}

// Runs under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCompanionOwners)
#include "tst_companionowners.moc"
