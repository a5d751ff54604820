/*
 * Checks, with tables of paths and expected results, how CompanionNames turns a radargram's path
 * into the names of the files beside it, and how it decides whether a given name belongs to that
 * radargram. Most tests compare text alone; the last one creates files in a temporary folder and
 * looks for them there. Two rules tie the tables together: the suffix is taken from the file name,
 * never from a folder, and a name without a dot gets one added before the ending. SaveSet comes in
 * because its covers() has to give the same answer as isCompanionFileName().
 */
#include "companionnames.h"
#include "saveset.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test pairs the slots by name: it runs a slot ending in _data first to fill the table, then
// the slot of the same name once for each row. A test renamed without its partner loses its rows,
// and its QFETCH calls then find no data.
class TestCompanionNames : public QObject
{
    Q_OBJECT

private slots:
    void oneRuleForTheNamesOfASet_data();
    void oneRuleForTheNamesOfASet();
    void trackAndPanorama_data();
    void trackAndPanorama();
    void perChannelFiles_data();
    void perChannelFiles();
    void soundLabelCandidate_data();
    void soundLabelCandidate();
    void recordingFiles_data();
    void recordingFiles();
    void fileBaseName_data();
    void fileBaseName();
    void suffixlessNameKeepsItsOwn_data();
    void suffixlessNameKeepsItsOwn();
    void radargramSaveName_data();
    void radargramSaveName();
    void replacedFileName_data();
    void replacedFileName();
    void filesARadargramReads_data();
    void filesARadargramReads();
};

namespace {

// Every name CompanionNames gives the radargram `path`, as one or as two channels.
QStringList companionsOf(const QString &path)
{
    // Some of these calls answer with an empty text for certain paths: the track and panorama of
    // d/A.segy, for instance, though its layers still have names. The empty ones are taken out at
    // the end.
    QStringList names{CompanionNames::gpsFileName(path), CompanionNames::panoramaFileName(path),
                      CompanionNames::radargramCompanion(path, QStringLiteral(".trk"))};
    // Both channel counts are gone through because the names differ: with one channel the layers
    // of d/a.gpr2 are d/a.ldt, with two they are d/a_1.ldt and d/a_2.ldt.
    for (int channels : {1, 2}) {
        for (int index = 0; index < channels; ++index) {
            names << CompanionNames::layerFileName(path, channels, index)
                  << CompanionNames::areaFileName(path, channels, index);
        }
        // The last argument is a channel number counted from 1, not a count, so passing 1 and then
        // 2 collects a.1.gp and a.2.gp.
        names << CompanionNames::gainProfileFileName(path, channels);
    }
    for (const char *number : {"1", "2", "12", "x"})
        names << CompanionNames::soundFileName(path, QLatin1String(number));
    // An empty entry left in both lists would look like a shared companion and fail the comparison
    // of two radargrams. A null QString equals an empty one, so this removes both kinds.
    names.removeAll(QString());
    return names;
}

} // namespace

// An empty expected text means that the radargram has no track or panorama name at all, which
// callers have to tell from a name.
void TestCompanionNames::trackAndPanorama_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("gps");
    QTest::addColumn<QString>("panorama");

    QTest::newRow("gpr2") << "data/a.gpr2" << "data/a.gps" << "data/a.panoPelvar";
    QTest::newRow("gpr") << "data/a.gpr" << "data/a.gps" << "data/a.panoPelvar";
    QTest::newRow("gprx") << "data/a.gprx" << "data/a.gps" << "data/a.panoPelvar";
    // A search for the first ".gpr2" in the whole path would cut at the folder and give
    // data/a.gps; the expected data/a.gpr2.dir/b.gps needs the suffix taken from the end of the
    // file name.
    QTest::newRow("folder holding the suffix") << "data/a.gpr2.dir/b.gpr2" << "data/a.gpr2.dir/b.gps"
                                               << "data/a.gpr2.dir/b.panoPelvar";
    QTest::newRow("folder ending in the suffix") << "/m/x.gpr2/y.gpr" << "/m/x.gpr2/y.gps" << "/m/x.gpr2/y.panoPelvar";
    // One suffix is taken off, not each repetition of it: p.gpr2.gpr2 keeps p.gpr2 as its base.
    QTest::newRow("suffix text inside the name") << "d/p.gpr2.gpr2" << "d/p.gpr2.gps" << "d/p.gpr2.panoPelvar";
    // The suffix counts as written, so GPR2 is as foreign here as segy, and both give no track and
    // no panorama.
    QTest::newRow("upper case") << "data/x.GPR2" << "" << "";
    QTest::newRow("other suffix") << "data/x.segy" << "" << "";
    // A radargram without a suffix has companions too: its whole name, a dot, the ending.
    QTest::newRow("no suffix") << "data.gpr2/x" << "data.gpr2/x..gps" << "data.gpr2/x..panoPelvar";
    QTest::newRow("bare name, no suffix") << "line" << "line..gps" << "line..panoPelvar";
    QTest::newRow("folder, no file name") << "data/" << "" << "";
    QTest::newRow("empty") << "" << "" << "";
}

void TestCompanionNames::trackAndPanorama()
{
    QFETCH(QString, path);
    QFETCH(QString, gps);
    QFETCH(QString, panorama);
    QCOMPARE(CompanionNames::gpsFileName(path), gps);
    QCOMPARE(CompanionNames::panoramaFileName(path), panorama);
}

// The channel column is an index from 0, while the names carry numbers from 1. With a single
// channel the layer and area names carry no number, but the gain profile still has its 1.
void TestCompanionNames::perChannelFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("layers");
    QTest::addColumn<QString>("areas");
    QTest::addColumn<QString>("gain");

    QTest::newRow("one channel") << "D:/data/P000.gpr2" << 1 << 0 << "D:/data/P000.ldt" << "D:/data/P000.ard"
                                 << "D:/data/P000.1.gp";
    QTest::newRow("two channels, index 0") << "d/a.gpr2" << 2 << 0 << "d/a_1.ldt" << "d/a_1.ard" << "d/a.1.gp";
    QTest::newRow("two channels, index 1") << "d/a.gpr2" << 2 << 1 << "d/a_2.ldt" << "d/a_2.ard" << "d/a.2.gp";
    QTest::newRow("one channel, folder with the suffix") << "s.gpr2.d/r.gpr2" << 1 << 0 << "s.gpr2.d/r.ldt"
                                                         << "s.gpr2.d/r.ard" << "s.gpr2.d/r.1.gp";
    QTest::newRow("two channels, folder with the suffix") << "s.gpr2.d/r.gpr2" << 2 << 1 << "s.gpr2.d/r_2.ldt"
                                                          << "s.gpr2.d/r_2.ard" << "s.gpr2.d/r.2.gp";
    QTest::newRow("dotted name keeps its inner dots") << "d/a.b.gpr" << 1 << 0 << "d/a.b.ldt" << "d/a.b.ard"
                                                      << "d/a.b.1.gp";
    // Unlike the track and the panorama, the files kept per channel exist for a foreign suffix
    // too: x.segy has x.ldt, but no x.gps.
    QTest::newRow("other suffix") << "d/x.segy" << 1 << 0 << "d/x.ldt" << "d/x.ard" << "d/x.1.gp";
    QTest::newRow("name without suffix") << "d.x/name" << 1 << 0 << "d.x/name..ldt" << "d.x/name..ard"
                                         << "d.x/name..1.gp";
    // The added dot comes before the channel part: name, dot, _2, .ldt gives name._2.ldt. The gain
    // profile's own dot follows the added one, hence the two dots in name..2.gp.
    QTest::newRow("two channels, name without suffix") << "d.x/name" << 2 << 1 << "d.x/name._2.ldt"
                                                       << "d.x/name._2.ard" << "d.x/name..2.gp";
    QTest::newRow("folder, no file name") << "d.x/" << 1 << 0 << "" << "" << "";
}

void TestCompanionNames::perChannelFiles()
{
    QFETCH(QString, path);
    QFETCH(int, channels);
    QFETCH(int, channel);
    QFETCH(QString, layers);
    QFETCH(QString, areas);
    QFETCH(QString, gain);
    QCOMPARE(CompanionNames::layerFileName(path, channels, channel), layers);
    QCOMPARE(CompanionNames::areaFileName(path, channels, channel), areas);
    // Layers and areas take the index from 0, the gain profile the number from 1. Index 1 of two
    // channels thus asks for a.2.gp beside a_2.ldt.
    QCOMPARE(CompanionNames::gainProfileFileName(path, channel + 1), gain);
}

void TestCompanionNames::recordingFiles_data()
{
    // What the acquisition program names after the radargram it records: a voice note, a
    // screenshot, the archive of the recording's name. Only the file name's suffix is replaced,
    // whatever the folders are called.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("screenshot");
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("labelLog");

    // The name is full of dots and is the folder's name as well. Just the part after its last dot
    // may go; a cut at the first dot would leave 17 as the base.
    QTest::newRow("recording") << "/d/17.12.2026_10.00.00/17.12.2026_10.00.00.gpr2"
                               << "/d/17.12.2026_10.00.00/17.12.2026_10.00.00_3.wav"
                               << "/d/17.12.2026_10.00.00/17.12.2026_10.00.00_3.bmp"
                               << "/d/17.12.2026_10.00.00/17.12.2026_10.00.00.gprx"
                               << "/d/17.12.2026_10.00.00/17.12.2026_10.00.00.lbl";
    QTest::newRow("data folder holding the suffix") << "/m/data.gpr2.1/x_001/x_001.gpr2" << "/m/data.gpr2.1/x_001/x_001_3.wav"
                                                    << "/m/data.gpr2.1/x_001/x_001_3.bmp" << "/m/data.gpr2.1/x_001/x_001.gprx"
                                                    << "/m/data.gpr2.1/x_001/x_001.lbl";
    // The text .gpr2 stands inside both the folder's and the file's name here, followed by more
    // letters, so replacing that text wherever it occurs would damage both.
    QTest::newRow("prefix holding the suffix") << "/m/a.gpr2b_001/a.gpr2b_001.gpr2" << "/m/a.gpr2b_001/a.gpr2b_001_3.wav"
                                               << "/m/a.gpr2b_001/a.gpr2b_001_3.bmp" << "/m/a.gpr2b_001/a.gpr2b_001.gprx"
                                               << "/m/a.gpr2b_001/a.gpr2b_001.lbl";
    QTest::newRow("file name alone") << "x_001.gpr2" << "x_001_3.wav" << "x_001_3.bmp" << "x_001.gprx" << "x_001.lbl";
    QTest::newRow("name without suffix") << "d.gpr2/x" << "d.gpr2/x._3.wav" << "d.gpr2/x._3.bmp" << "d.gpr2/x..gprx"
                                         << "d.gpr2/x..lbl";
}

void TestCompanionNames::recordingFiles()
{
    QFETCH(QString, path);
    QFETCH(QString, note);
    QFETCH(QString, screenshot);
    QFETCH(QString, archive);
    QFETCH(QString, labelLog);
    // The voice note takes its number as text and the screenshot as an integer; both put it after
    // an underscore, as in x_001_3.wav and x_001_3.bmp.
    QCOMPARE(CompanionNames::soundFileName(path, QStringLiteral("3")), note);
    QCOMPARE(CompanionNames::screenshotFileName(path, 3), screenshot);
    QCOMPARE(CompanionNames::radargramCompanion(path, QStringLiteral(".gprx")), archive);
    QCOMPARE(CompanionNames::labelLogFileName(path), labelLog);
}

// A label leads to a voice note when it is two words with one blank between them, and the second
// word becomes the number in the file name. For other forms the expected result is empty, meaning
// no candidate.
void TestCompanionNames::soundLabelCandidate_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("voice note") << "data/f.gpr2" << "Voice 3" << "data/f_3.wav";
    QTest::newRow("folder with the suffix") << "v.gpr2/f.gpr2" << "Voice 12" << "v.gpr2/f_12.wav";
    QTest::newRow("radargram without suffix") << "v.gpr2/f" << "Voice 12" << "v.gpr2/f._12.wav";
    // Splitting at each blank gives three parts here, the middle one empty, so the label is not of
    // the two-word form.
    QTest::newRow("two blanks") << "data/f.gpr2" << "Voice  3" << "";
    QTest::newRow("three words") << "data/f.gpr2" << "Voice 3 b" << "";
    QTest::newRow("one word") << "data/f.gpr2" << "Voice" << "";
    QTest::newRow("trailing blank") << "data/f.gpr2" << "Voice " << "";
    // The label's text goes into a path, so a second word with separators could otherwise lead out
    // of the radargram's folder.
    QTest::newRow("separator in the number") << "data/f.gpr2" << "Voice ../../x" << "";
}

void TestCompanionNames::soundLabelCandidate()
{
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(CompanionNames::soundLabelCandidate(path, text), expected);
}

void TestCompanionNames::fileBaseName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("dotted name") << "data/a.b.gpr2" << "a.b";
    QTest::newRow("dotted folder") << "x.gpr2.d/b.gpr2" << "b";
    // The dot at the end belongs to the base name: with .gps added it gives name..gps, the same
    // track name that gpsFileName() is expected to give.
    QTest::newRow("no dot") << "data.d/name" << "name.";
    QTest::newRow("bare name") << "P001.gpr2" << "P001";
}

void TestCompanionNames::fileBaseName()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(CompanionNames::fileBaseName(path), expected);
}

// A radargram without a suffix and one of a name beside it never share a companion: a change
// to the one's gain, layers or track never shows in the other.
void TestCompanionNames::suffixlessNameKeepsItsOwn_data()
{
    QTest::addColumn<QString>("bare");
    QTest::addColumn<QString>("other");
    QTest::newRow("A, A.gpr2") << "d/A" << "d/A.gpr2";
    QTest::newRow("A, A.gpr") << "d/A" << "d/A.gpr";
    QTest::newRow("A, A.gprx") << "d/A" << "d/A.gprx";
    QTest::newRow("A, A.segy") << "d/A" << "d/A.segy";
    QTest::newRow("A, A. (empty suffix)") << "d/A" << "d/A.";
    QTest::newRow("A, A.1.gpr2") << "d/A" << "d/A.1.gpr2";
    // This pair shows what the added dot is for. Without it, the first of two layer files of A
    // would be A_1.ldt, which is also the single-channel layer file of A_1.gpr2; with it, A has
    // A._1.ldt.
    QTest::newRow("A, A_1.gpr2") << "d/A" << "d/A_1.gpr2";
    QTest::newRow("A, A.gpr2, folder with the suffix") << "s.gpr2/A" << "s.gpr2/A.gpr2";
    QTest::newRow("A, AB, neither with a suffix") << "d/A" << "d/AB";
}

void TestCompanionNames::suffixlessNameKeepsItsOwn()
{
    QFETCH(QString, bare);
    QFETCH(QString, other);
    const QStringList own = companionsOf(bare);
    const QStringList others = companionsOf(other);
    // With an empty list the loop below would check nothing and the row would pass, so both
    // radargrams must have companions first.
    QVERIFY(!own.isEmpty() && !others.isEmpty());
    for (const QString &name : own) {
        QVERIFY2(!others.contains(name), qPrintable(name + QStringLiteral(" is a companion of both")));
        // Each begins with what the radargram's companions are looked for by.
        QVERIFY2(QFileInfo(name).fileName().startsWith(CompanionNames::fileBaseName(bare)), qPrintable(name));
    }
}

void TestCompanionNames::radargramSaveName_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("saved");
    QTest::newRow("version 2, its own suffix") << "d/a.gpr2" << 2 << "d/a.gpr2";
    QTest::newRow("version 1, its own suffix") << "d/a.gpr" << 1 << "d/a.gpr";
    QTest::newRow("older version read as 1") << "d/a.gpr" << 0 << "d/a.gpr";
    QTest::newRow("archive of version 2") << "d/a.gprx" << 2 << "d/a.gprx";
    QTest::newRow("archive of version 1") << "d/a.gprx" << 1 << "d/a.gprx";
    QTest::newRow("a suffix of the user's") << "d/Demo.v2" << 2 << "d/Demo.v2.gpr2";
    QTest::newRow("a year as suffix") << "d/line.2024" << 2 << "d/line.2024.gpr2";
    QTest::newRow("old") << "d/line.old" << 1 << "d/line.old.gpr";
    // Replacing the suffix would turn Demo.gpr into Demo.gpr2, a name the user did not ask for and
    // which may be another radargram's. Adding it gives Demo.gpr.gpr2.
    QTest::newRow("version 1 suffix for version 2") << "d/Demo.gpr" << 2 << "d/Demo.gpr.gpr2";
    QTest::newRow("version 2 suffix for version 1") << "d/Demo.gpr2" << 1 << "d/Demo.gpr2.gpr";
    QTest::newRow("upper case") << "d/Demo.GPR2" << 2 << "d/Demo.GPR2.gpr2";
    // The bare dot is kept, so A. is saved as A..gpr2 and does not fall together with A, which is
    // saved as A.gpr2.
    QTest::newRow("empty suffix") << "d/A." << 2 << "d/A..gpr2";
    QTest::newRow("no suffix") << "d/A" << 2 << "d/A.gpr2";
    QTest::newRow("dot in the folder only") << "d.gpr2/A" << 2 << "d.gpr2/A.gpr2";
    QTest::newRow("folder, no file name") << "d/" << 2 << "";
    QTest::newRow("empty") << "" << 2 << "";
}

void TestCompanionNames::radargramSaveName()
{
    QFETCH(QString, asked);
    QFETCH(int, version);
    QFETCH(QString, saved);
    QCOMPARE(CompanionNames::radargramSaveName(asked, version), saved);
    // Asked again, the name stays: the window and the save both apply the rule.
    if (!saved.isEmpty())
        QCOMPARE(CompanionNames::radargramSaveName(saved, version), saved);
}

// The second flag is the narrower one: in these rows a companion is also of the set, but the
// radargram and its journal are of the set without being companions.
void TestCompanionNames::oneRuleForTheNamesOfASet_data()
{
    // A name as a journal or a save gives it; whether it is of the radargram's set, and one of the
    // files that travel with it, which a save stages with it and a journal may name.
    QTest::addColumn<QString>("radargram");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ofTheSet");
    QTest::addColumn<bool>("companion");
    QTest::newRow("layer of channel 1") << "data/line.gpr2" << "line_1.ldt" << true << true;
    QTest::newRow("voice note") << "data/line.gpr2" << "line_2.wav" << true << true;
    QTest::newRow("label log") << "data/line.gpr2" << "line.lbl" << true << true;
    QTest::newRow("label log of a name without a suffix") << "data/line" << "line..lbl" << true << true;
    // A label log has no number, so line_2.lbl can only be the log of line_2, whereas line_2.wav
    // is a voice note of line.
    QTest::newRow("label log of another radargram") << "data/line.gpr2" << "line_2.lbl" << false << false;
    QTest::newRow("label log kept by a Save as") << "data/line.gpr2" << "line.replaced.lbl" << true << true;
    QTest::newRow("the radargram") << "data/line.gpr2" << "line.gpr2" << true << false;
    QTest::newRow("its journal") << "data/line.gpr2" << "line.gpr2.journal" << true << false;
    QTest::newRow("another radargram") << "data/line.gpr2" << "line_2.gpr2" << false << false;
    QTest::newRow("a name that begins alike") << "data/line.gpr2" << "lineup.txt" << false << false;
    // The length of 16 is needed: 11 characters, the NUL and the 4 of .wav. Without it the text
    // would end at the NUL and the row would test plain line_2.gpr2. A system call that reads the
    // name as a C string stops there too, at another radargram's file, though the name seems to
    // end in .wav.
    QTest::newRow("NUL before a voice note's ending") << "data/line.gpr2" << QString::fromUtf8("line_2.gpr2\0.wav", 16) << false << false;
    QTest::newRow("line feed in a voice note") << "data/line.gpr2" << "line_2\n.wav" << false << false;
    QTest::newRow("track of a name without a suffix") << "data/line" << "line..gps" << true << true;
    // The files of a radargram a Save as replaced, kept beside the new one (replacedFileName).
    QTest::newRow("replaced track") << "data/line.gpr2" << "line.replaced.gps" << true << true;
    QTest::newRow("replaced voice note") << "data/line.gpr2" << "line.replaced_1.wav" << true << true;
    QTest::newRow("replaced panorama, third") << "data/line.gpr2" << "line.replaced.3.panoPelvar" << true << true;
    // The 2 here is the gain profile's channel number, as in line.2.gp, and not the number of a
    // second replacement.
    QTest::newRow("replaced gain profile") << "data/line.gpr2" << "line.replaced.2.gp" << true << true;
    QTest::newRow("replaced track of a name without a suffix") << "data/line" << "line.replaced..gps" << true << true;
    QTest::newRow("a radargram of the replaced name") << "data/line.gpr2" << "line.replaced.gpr2" << false << false;
    // The first replacement carries no number and the numbering starts with 2, so a 1 here is no
    // name that replacedFileName() gives. The same holds for a leading zero: each kept file has
    // one spelling.
    QTest::newRow("replaced, numbered 1") << "data/line.gpr2" << "line.replaced.1.gps" << false << false;
    QTest::newRow("replaced, numbered 02") << "data/line.gpr2" << "line.replaced.02.gps" << false << false;
    QTest::newRow("replaced twice") << "data/line.gpr2" << "line.replaced.replaced.gps" << false << false;
    QTest::newRow("replaced, another name") << "data/line.gpr2" << "line.replacedx.gps" << false << false;
    QTest::newRow("replaced, of another radargram") << "data/line.gpr2" << "line_2.replaced.gps" << false << false;
}

// The mark goes between the radargram's base name and the rest, so t_1.wav becomes
// t.replaced_1.wav and keeps its voice note number. From the second replacement on, n follows the
// mark, as in t.replaced.2.panoPelvar. An empty result means that the file is no companion of this
// radargram or that n is below 1.
void TestCompanionNames::replacedFileName_data()
{
    QTest::addColumn<QString>("radargram");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("kept");
    QTest::newRow("track") << "d/t.gpr2" << "d/t.gps" << 1 << "d/t.replaced.gps";
    QTest::newRow("voice note") << "d/t.gpr2" << "d/t_1.wav" << 1 << "d/t.replaced_1.wav";
    QTest::newRow("panorama, second") << "d/t.gpr2" << "d/t.panoPelvar" << 2 << "d/t.replaced.2.panoPelvar";
    QTest::newRow("dotted name") << "d.x/a.b.gpr" << "d.x/a.b.gps" << 1 << "d.x/a.b.replaced.gps";
    // The mark comes before the dot that a name without a suffix gets, so the kept file still
    // shows that dot: line.replaced._3.wav.
    QTest::newRow("name without a suffix") << "d/line" << "d/line._3.wav" << 1 << "d/line.replaced._3.wav";
    QTest::newRow("no companion") << "d/t.gpr2" << "d/t.txt" << 1 << "";
    QTest::newRow("another radargram's") << "d/t.gpr2" << "d/u.gps" << 1 << "";
    QTest::newRow("no number") << "d/t.gpr2" << "d/t.gps" << 0 << "";
}

void TestCompanionNames::replacedFileName()
{
    QFETCH(QString, radargram);
    QFETCH(QString, file);
    QFETCH(int, n);
    QFETCH(QString, kept);
    QCOMPARE(CompanionNames::replacedFileName(file, radargram, n), kept);
    // A kept file must itself count as a companion of the radargram, or a save could not stage it
    // in the set and the journal could not name it.
    if (!kept.isEmpty())
        QVERIFY(CompanionNames::isCompanionFileName(QFileInfo(kept).fileName(), radargram));
}

void TestCompanionNames::oneRuleForTheNamesOfASet()
{
    QFETCH(QString, radargram);
    QFETCH(QString, name);
    QFETCH(bool, ofTheSet);
    QFETCH(bool, companion);
    QCOMPARE(CompanionNames::isSetFileName(name, radargram), ofTheSet);
    QCOMPARE(CompanionNames::isCompanionFileName(name, radargram), companion);
    // Nothing is staged in this set; it is made just to be asked. The radargrams of the table lie
    // in data/, so the folder matches in each row and the answer depends on the name alone.
    const SaveSet set(radargram);
    QCOMPARE(set.covers(QStringLiteral("data/") + name), companion);
}

void TestCompanionNames::filesARadargramReads_data()
{
    // The radargram, the files in its folder, and those it reads beside it by the one rule (its
    // numbered voice notes and the companions of its channel count) that are there.
    QTest::addColumn<QString>("radargram");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("reads");
    // Beside the real companions stand names that come close: a letter, two numbers or nothing
    // after the underscore, a digit one that is not ASCII (U+0661), another base name, no
    // underscore, and an ending in capitals. None of these may be taken for a numbered voice note.
    const QStringList folder{"x.gps", "x.panoPelvar", "x.ldt", "x_1.ldt", "x_2.ard", "x.1.gp", "x.2.gp", "x_1.wav",
                             "x_12.wav", "x_a.wav", "x_1_2.wav", "x_\u0661.wav", "xy_1.wav", "x_.wav", "x.wav",
                             "notes.wav", "x_3.WAV"};
    // With one channel x_1.ldt, x_2.ard and x.2.gp are left out though they exist, while with two
    // channels x.ldt is the one left out.
    QTest::newRow("one channel") << "x.gpr2" << 1 << folder
                                 << QStringList{"x.1.gp", "x.gps", "x.ldt", "x.panoPelvar", "x_1.wav", "x_12.wav"};
    QTest::newRow("two channels") << "x.gpr2" << 2 << folder
                                  << QStringList{"x.1.gp", "x.2.gp", "x.gps", "x.panoPelvar", "x_1.ldt", "x_1.wav", "x_12.wav", "x_2.ard"};
    // line_3.wav and line.gps would belong to a radargram such as line.gpr2; the one named line
    // has the forms with the added dot.
    QTest::newRow("no suffix") << "line" << 1 << QStringList{"line..gps", "line._3.wav", "line_3.wav", "line.gps", "line..ldt"}
                               << QStringList{"line..gps", "line..ldt", "line._3.wav"};
}

void TestCompanionNames::filesARadargramReads()
{
    QFETCH(QString, radargram);
    QFETCH(int, channels);
    QFETCH(QStringList, files);
    QFETCH(QStringList, reads);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &file : files) {
        // Opening for writing creates the file, and its content does not matter, so it stays
        // empty. It is closed when f goes out of scope.
        QFile f(dir.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString path = dir.filePath(radargram);
    QStringList found;
    // The two lists are joined without removing duplicates, so a file given by both would appear
    // twice in the result and fail the comparison.
    for (const QString &name : CompanionNames::readCompanions(path, channels) + CompanionNames::numberedVoiceNotes(path)) {
        // Names of companions that are not in the folder are dropped here. The radargram itself is
        // never created, so both calls have to work from its path.
        if (QFileInfo::exists(name))
            found << QFileInfo(name).fileName();
    }
    // Both lists are sorted the same way, so the order in which the names are found does not
    // count.
    found.sort();
    reads.sort();
    QCOMPARE(found, reads);
}

// This main function sets up an application object without a GUI, so the test runs where there is
// no display.
QTEST_GUILESS_MAIN(TestCompanionNames)
#include "tst_companionnames.moc"
