/*
 * Runs a settings store against real files in a temporary folder and compares the bytes, values
 * and messages that result. The usual path is a fixture written byte for byte, a SettingsFile
 * loaded from it, some keys set, a save, and the file read back raw. The failure tests make the
 * save fail through a size limit, a read-only folder or undecodable text, and check that the old
 * bytes, the values in memory and the reported reason survive. Some of them work in a child
 * process, so that a limit or a dropped user does not stay with the test process. The save failure
 * handler, the umask and the size limit belong to the whole process, so a test that changes one
 * has to put it back.
 */
#include "settingsfile.h"
#include "settingssavenotice.h"

#include "cp1251.h"
#include "limitedchild.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

// Qt Test calls the private slots by itself. A slot whose name ends in _data fills a table, and
// the slot with the same name without that ending then runs once for each row.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so no row sees a
    // file left by the one before it.
    void init();

    void roundTrip_data();
    void roundTrip();
    void parsing_data();
    void parsing();
    void dumpFormat();

    void missingOrUnreadable_data();
    void missingOrUnreadable();
    void hostileContent_data();
    void hostileContent();

    void notCleanTextIsKept_data();
    void notCleanTextIsKept();
    void duplicateKeysKeptOnce();
    void changedKeysOnlyKeepOtherWriters();
    void saveKeepsModeAndIsAtomic();
    void saveNewFileUsesUmask();
    void saveFailureLeavesMemory();
    void fullDiskKeepsTheFile_data();
    void fullDiskKeepsTheFile();
    void readOnlyFolderKeepsTheFile_data();
    void readOnlyFolderKeepsTheFile();
    void folderThatRefusesTheNewFileIsNamed_data();
    void folderThatRefusesTheNewFileIsNamed();
    void failedSaveNamesFileAndReason_data();
    void failedSaveNamesFileAndReason();
    void userToldOncePerRun();

    void profilePrefix_data();
    void profilePrefix();
    void perProfileKeys();
    void typedConversions_data();
    void typedConversions();
    void defaults();
    void complexViewBound_data();
    void complexViewBound();
    void perChannelSetters();
    void eightBitForm();

    void launcherKeys_data();
    void launcherKeys();
    void launcherDefaults();
    void activeSensorMaskPerProfile_data();
    void activeSensorMaskPerProfile();
    void setActiveProfileSavesAtOnce();

private:
    // Gives back the full path of the file it wrote. A file of the same name is replaced, so a
    // test can call it again and again with other content.
    QString write(const QByteArray &content, const QString &name = QStringLiteral("test.cfg"));
    // Makes `folder` (in the test's folder) one that takes no new file, holding a writable
    // "VX.cfg" with `old`; its path. Root passes every mode check: the file then belongs to an
    // ordinary user, to whom a child drops (dropRoot()) before it saves.
    QString readOnlyFolder(const QString &folder, const QByteArray &old);
    // In a child of the test: false when root could not drop to that user.
    static bool dropRoot();
    // Answers an empty array both for an empty file and for one that cannot be opened, so a
    // comparison with empty bytes does not prove that the file exists.
    static QByteArray readAll(const QString &path);
    // Owns the folder of the current test or row. Replacing or destroying it deletes the folder
    // with all its content.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSettingsFile::init()
{
    // The new folder is made before the old one is deleted by the assignment, so the two never
    // share a path.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestSettingsFile::write(const QByteArray &content, const QString &name)
{
    const QString path = m_dir->filePath(name);
    QFile f(path);
    // Opened without the Text flag, so no line end is translated and the CR LF and LF rows reach
    // the disk as they are written here.
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write fixture");
    f.write(content);
    // The file object is closed as the function returns, which flushes its buffer before the
    // caller can load the path.
    return path;
}

QByteArray TestSettingsFile::readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestSettingsFile::roundTrip_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("saved");

    // By code unit, capitals come before small letters: B is 0x42, a is 0x61 and b is 0x62, which
    // gives B, a, b and not an alphabetical a, B, b.
    QTest::newRow("sorted by code unit, CR LF") << QByteArray("b=2\na=1\nB=3\n") << QByteArray("B=3\r\na=1\r\nb=2\r\n");
    QTest::newRow("CR LF input") << QByteArray("b=2\r\na=1\r\n") << QByteArray("a=1\r\nb=2\r\n");
    // The comment begins at the first semicolon, so the second one is only part of it, and the
    // blank before the first has to come back too.
    QTest::newRow("comment kept byte for byte") << QByteArray("Key=value ;note; more\n") << QByteArray("Key=value ;note; more\r\n");
    QTest::newRow("tab before comment") << QByteArray("Key=v\t;x\n") << QByteArray("Key=v\t;x\r\n");
    QTest::newRow("comment without blank") << QByteArray("Key=v;x\n") << QByteArray("Key=v;x\r\n");
    QTest::newRow("value starting with comment") << QByteArray("Key=;all of it\n") << QByteArray("Key=;all of it\r\n");
    // A blank between the key and the equals sign makes the whole line go. The Other line shows
    // that reading carries on after it.
    QTest::newRow("blank before = dropped") << QByteArray("Key =v\nOther=1\n") << QByteArray("Other=1\r\n");
    QTest::newRow("comment and blank lines dropped") << QByteArray("; header\n\n[section]\nA=1\n") << QByteArray("A=1\r\n");
    QTest::newRow("surrounding blanks trimmed") << QByteArray("  K=  v  \n") << QByteArray("K=v\r\n");
    QTest::newRow("empty key") << QByteArray("=v\n") << QByteArray("=v\r\n");
    QTest::newRow("duplicate key: last value, once") << QByteArray("A=1\nA=2\n") << QByteArray("A=2\r\n");
    // The two parts come from different lines: the value 2 from the later one, the comment from
    // the earlier one, which gives "A=2 ;c".
    QTest::newRow("duplicate key keeps earlier comment") << QByteArray("A=1 ;c\nA=2\n") << QByteArray("A=2 ;c\r\n");
    QTest::newRow("UTF-8 text") << QByteArray("Имя=Значение\n") << QByteArray("Имя=Значение\r\n");
    QTest::newRow("no final line end") << QByteArray("A=1") << QByteArray("A=1\r\n");
}

// Checks the exact bytes after a save, then loads that output and saves it again. The second pass
// shows that the saved form is stable, so repeated saves do not keep changing the file.
void TestSettingsFile::roundTrip()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, saved);
    const QString path = write(input);
    SettingsFile s(path);
    QVERIFY(!s.hasError());
    QVERIFY(s.save());
    QCOMPARE(readAll(path), saved);
    // A second load and save changes nothing.
    SettingsFile again(path);
    QVERIFY(again.save());
    QCOMPARE(readAll(path), saved);
}

void TestSettingsFile::parsing_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("comment");

    // The blank before the semicolon belongs to the comment and not to the value, which is how a
    // save can put the spacing back.
    QTest::newRow("value and comment") << QByteArray("K=value ;note\n") << "K" << "value" << " ;note";
    QTest::newRow("value is comment") << QByteArray("K=;note\n") << "K" << "" << ";note";
    // Without blanks the last equals sign divides the line: a=b=c gives the key "a=b" and the
    // value "c".
    QTest::newRow("greedy key over two =") << QByteArray("a=b=c\n") << "a=b" << "c" << "";
    // Here a blank follows the first equals sign, and the key cannot reach past it. The line
    // splits there, and the value "b=c" loses its leading blank.
    QTest::newRow("blank splits at first =") << QByteArray("a= b=c\n") << "a" << "b=c" << "";
    QTest::newRow("empty value present") << QByteArray("K=\n") << "K" << "" << "";
    QTest::newRow("CR LF stripped") << QByteArray("K=v\r\n") << "K" << "v" << "";
}

void TestSettingsFile::parsing()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, comment);
    SettingsFile s(write(input));
    // Tells a key that is present with an empty value from one that is missing, which a comparison
    // of values alone would not show as clearly.
    QVERIFY(s.keyList().contains(key));
    // A present key answers its own text, even empty, never the default.
    QCOMPARE(s.value(key, QStringLiteral("DEFAULT")), value);
    QCOMPARE(s.comment(key), comment);
}

void TestSettingsFile::dumpFormat()
{
    SettingsFile s(write("b=2\na=1 ;c\n", QStringLiteral("VX.cfg")));
    // The dump starts with a line end and the file name without its folder, lists the keys sorted
    // and leaves the ";c" comment out. The last line ends in CR alone, not in CR LF.
    QCOMPARE(s.dump(), QStringLiteral("\r\nVX.cfg\r\na=1\r\nb=2\r"));
}

void TestSettingsFile::missingOrUnreadable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("directory") << "dir";
}

// Loading either path reports an error, yet the object stays usable and answers its defaults. Only
// the save differs: a missing file can be created, a directory in its place cannot be replaced.
void TestSettingsFile::missingOrUnreadable()
{
    QFETCH(QString, kind);
    QString path = m_dir->filePath(QStringLiteral("VX.cfg"));
    // A directory under the settings file's own name exists but cannot be read as a file.
    if (kind == QLatin1String("dir"))
        QVERIFY(QDir().mkpath(path));
    auto s = SettingsFile::openWithProfile(path);
    QVERIFY(s->hasError());
    QCOMPARE(s->profile(), 5);
    QCOMPARE(s->saveStep(), 10);
    QCOMPARE(s->radarIp(), QStringLiteral("10.0.0.200"));
    QVERIFY(s->keyList().isEmpty());

    if (kind == QLatin1String("missing")) {
        // Saving writes only what was set since.
        s->setValue(QStringLiteral("Language"), QStringLiteral("en"));
        QVERIFY(s->save());
        QCOMPARE(readAll(path), QByteArray("Language=en\r\n"));
    } else {
        QVERIFY(!s->save());
    }
}

void TestSettingsFile::hostileContent_data()
{
    QTest::addColumn<QByteArray>("content");
    QByteArray garbage;
    // A fixed seed makes the same bytes on every run, so a failure can be repeated. The unsigned
    // arithmetic wraps at 32 bits by definition.
    quint32 x = 12345;
    for (int i = 0; i < 65536; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte, because the low bits of this kind of generator repeat after a short
        // period.
        garbage.append(char(x >> 24));
    }
    QTest::newRow("binary garbage") << garbage;
    QTest::newRow("10 MB line") << (QByteArray("Long=") + QByteArray(10 * 1024 * 1024, 'x') + "\nShort=1\n");
    QTest::newRow("invalid UTF-8") << QByteArray("K=\xff\xfe\x80 v\nShort=1\n");
    // The length is passed because the constructor would otherwise stop at the first NUL and lose
    // the rest of the text.
    QTest::newRow("NUL bytes") << QByteArray("K=a\0b\nShort=1\n", 15);
}

// None of these contents may count as a load error. A readable line after a bad one must still be
// found, and whether a save is allowed depends on whether the text decoded cleanly.
void TestSettingsFile::hostileContent()
{
    QFETCH(QByteArray, content);
    const QString path = write(content);
    SettingsFile s(path);
    QVERIFY(!s.hasError());
    QCOMPARE(s.debugLog(), false);
    if (content.contains("Short=1"))
        QCOMPARE(s.value(QStringLiteral("Short")), QStringLiteral("1"));
    // The long value must arrive whole: 10 * 1024 * 1024 characters, with the key and the line end
    // not counted.
    if (content.startsWith("Long="))
        QCOMPARE(s.value(QStringLiteral("Long")).size(), 10 * 1024 * 1024);
    // A replacement character stands for bytes that could not be decoded. None may show up in a
    // value, where a caller would take it for real text.
    for (const QString &key : s.keyList())
        QVERIFY(!s.value(key).contains(QChar::ReplacementCharacter));
    // Text that did not decode cleanly is never written back over the user's bytes.
    QCOMPARE(s.save(), s.readCleanly());
    // Rows that decoded cleanly may have been rewritten in normal form. For the others the bytes
    // must be exactly those of the fixture.
    QVERIFY(s.readCleanly() || readAll(path) == content);
    SettingsFile back(path);
    QVERIFY(!back.hasError());
}

void TestSettingsFile::notCleanTextIsKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("radarIp");

    // "DataPath=D:\Данные" in Windows-1251.
    QTest::newRow("Windows-1251") << QByteArray("DataPath=D:\\\xc4\xe0\xed\xed\xfb\xe5\r\nRadarIP=10.1.1.5\r\n")
                                  << QStringLiteral("10.1.1.5");
    QByteArray utf16("\xff\xfe");
    // Builds little-endian UTF-16 after its byte order mark: each ASCII character is followed by a
    // zero byte.
    for (const char c : QByteArray("DataPath=D:\\x\r\nRadarIP=10.1.1.5\r\n"))
        utf16.append(c).append('\0');
    // Read as UTF-8, the zero bytes stand between the letters of each key, so RadarIP is not found
    // and the default address is expected.
    QTest::newRow("UTF-16") << utf16 << QStringLiteral("10.0.0.200");
    // D0 94 is one whole character, but the last D0 starts another whose second byte is missing.
    // The RadarIP line before it is complete and must still be read.
    QTest::newRow("cut inside a character") << QByteArray("RadarIP=10.1.1.5\r\nDataPath=D:\\\xd0\x94\xd0") << QStringLiteral("10.1.1.5");
}

void TestSettingsFile::notCleanTextIsKept()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, radarIp);
    const QString path = write(content, QStringLiteral("VX.cfg"));
    auto s = SettingsFile::openWithProfile(path);
    // Two separate states: the file could be opened and read, so there is no error, but its text
    // did not decode.
    QVERIFY(!s->hasError());
    QVERIFY(!s->readCleanly());
    QCOMPARE(s->radarIp(), radarIp);
    // No folder is ever named from a line that did not decode.
    QCOMPARE(s->dataPath(), QString());
    s->setValue(QStringLiteral("Language"), QStringLiteral("en"));
    QVERIFY(!s->save());
    // The same refusal has to hold when only changed keys are merged into the file, since that too
    // would write the undecoded lines again.
    s->setSaveChangedKeysOnly(true);
    s->setValue(QStringLiteral("Language"), QStringLiteral("de"));
    QVERIFY(!s->save());
    QCOMPARE(readAll(path), content);
    // Neither refused save may leave a second file beside the settings.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("VX.cfg")});
}

void TestSettingsFile::duplicateKeysKeptOnce()
{
    const QString path = write("B=0\nA=1\nA=2\n");
    SettingsFile s(path);
    // The key list follows the order of first appearance, B before A, while the saved file below
    // is sorted. The repeated A takes one place only.
    QCOMPARE(s.keyList(), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    QCOMPARE(s.value(QStringLiteral("A")), QStringLiteral("2"));
    QVERIFY(s.save());
    QCOMPARE(readAll(path), QByteArray("A=2\r\nB=0\r\n"));
}

// Two objects work on one file: `mine` writes only the keys it changed, `other` writes its whole
// copy. The test follows which value wins after each save.
void TestSettingsFile::changedKeysOnlyKeepOtherWriters()
{
    const QString path = write("ActiveProfile=5\r\nLanguage=en\r\nRadarIP=10.0.0.200\r\n", QStringLiteral("VX.cfg"));
    auto mine = SettingsFile::openWithProfile(path);
    mine->setSaveChangedKeysOnly(true);
    mine->setValue(QStringLiteral("Language"), QStringLiteral("de"));
    mine->setValue(QStringLiteral("RadarIP"), QStringLiteral("10.0.0.200")); // unchanged: not mine to write

    // Another program changes a key and adds one meanwhile.
    SettingsFile other(path);
    other.setValue(QStringLiteral("RadarIP"), QStringLiteral("192.168.1.7"));
    other.setValue(QStringLiteral("Added"), QStringLiteral("1"));
    QVERIFY(other.save());

    // A reload keeps what is not written yet.
    mine->load();
    // The file says en at this point, so de can only come from the change that was still pending
    // when the reload ran.
    QCOMPARE(mine->language(), QStringLiteral("de"));
    QVERIFY(mine->save());
    QCOMPARE(readAll(path), QByteArray("ActiveProfile=5\r\nAdded=1\r\nLanguage=de\r\nRadarIP=192.168.1.7\r\n"));
    // Saving takes in the others' keys.
    QCOMPARE(mine->radarIp(), QStringLiteral("192.168.1.7"));

    // With nothing changed since, a save leaves the file to the others.
    other.setValue(QStringLiteral("Added"), QStringLiteral("2"));
    // `other` loaded the file when Language was still en, and it saves everything it holds, so
    // this save also puts en back.
    QVERIFY(other.save());
    QVERIFY(mine->save());
    QVERIFY(readAll(path).contains("\r\nAdded=2\r\n"));
    // Its whole copy took "Language" back; only what changes here again is written.
    QVERIFY(mine->setActiveProfile(3));
    // Only ActiveProfile was changed in `mine` since its last save, so its earlier de is not
    // written a second time and en stays.
    QCOMPARE(readAll(path), QByteArray("ActiveProfile=3\r\nAdded=2\r\nLanguage=en\r\nRadarIP=192.168.1.7\r\n"));
}

void TestSettingsFile::saveKeepsModeAndIsAtomic()
{
    const QString path = write("A=1\n");
    // A mode narrower than the usual umask gives, so a replacement file that did not take over the
    // old mode would show up below.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
    struct stat before{};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &before) == 0);

    SettingsFile s(path);
    s.setValue(QStringLiteral("B"), QStringLiteral("2"));
    QVERIFY(s.save());

    struct stat after{};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &after) == 0);
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type
    // that st_mode also holds.
    QCOMPARE(after.st_mode & 07777, 0600u);
    // Written beside and renamed into place: the old file is never truncated in place.
    QVERIFY(after.st_ino != before.st_ino);
    QCOMPARE(readAll(path), QByteArray("A=1\r\nB=2\r\n"));
    // The file written beside the old one must have taken its name, with nothing left over.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("test.cfg")});
}

void TestSettingsFile::saveNewFileUsesUmask()
{
    const mode_t old = ::umask(027);
    const QString path = m_dir->filePath(QStringLiteral("new.cfg"));
    SettingsFile s(path);
    s.setValue(QStringLiteral("A"), QStringLiteral("1"));
    // The result is kept and checked only after the umask is back. A failed QVERIFY returns at
    // once and would leave 027 in force for the tests that follow.
    const bool ok = s.save();
    ::umask(old);
    QVERIFY(ok);
    struct stat st{};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    // A new file starts from 0666, and the umask 027 takes away group write and all access for
    // others: 0666 & ~027 = 0640.
    QCOMPARE(st.st_mode & 07777, 0640u);
}

void TestSettingsFile::saveFailureLeavesMemory()
{
    // None of the folders in this path exist, so the save has nowhere to put its file.
    SettingsFile s(m_dir->filePath(QStringLiteral("no/such/folder/VX.cfg")));
    s.setValue(QStringLiteral("A"), QStringLiteral("1"));
    QVERIFY(!s.save());
    QCOMPARE(s.value(QStringLiteral("A")), QStringLiteral("1"));
}

void TestSettingsFile::fullDiskKeepsTheFile_data()
{
    // A small file stays in the writer's buffer until the commit; a large one is written at once.
    QTest::addColumn<int>("valueBytes");
    QTest::newRow("8 KB, written at the commit") << 8 * 1024;
    QTest::newRow("64 KB, written at once") << 64 * 1024;
}

void TestSettingsFile::fullDiskKeepsTheFile()
{
    QFETCH(int, valueBytes);
    const QString path = m_dir->filePath(QStringLiteral("VX.cfg"));
    {
        // The inner block closes the file before the child starts, so the old content is on the
        // disk and not in a buffer.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("A=mine\r\n");
    }
    // Both value sizes are above the 4096 byte limit. Past a file-size limit a write fails with
    // EFBIG, which stands in for a full disk without filling one.
    const ChildEnd end = runWithFileSizeLimit(4096, AtSizeLimit::WriteFails, [&] {
        SettingsFile s(path);
        s.setValue(QStringLiteral("B"), QString(valueBytes, QLatin1Char('x')));
        return s.save();
    });
    QVERIFY(end.exited);
    // The child's exit code carries the lambda's result: false, a save that failed, arrives as 1.
    QCOMPARE(end.code, 1); // the save saw the failure
    // Opened here and not through readAll(), so a file that has vanished fails on its own check.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("A=mine\r\n"));
    // Hidden files are listed too, so a temporary file whose name starts with a dot would be
    // noticed.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("VX.cfg")});
}

void TestSettingsFile::readOnlyFolderKeepsTheFile_data()
{
    QTest::addColumn<bool>("changedKeysOnly");
    QTest::newRow("whole file") << false;
    QTest::newRow("changed keys merged") << true;
}

// Gives back an empty string when any step fails, which the callers check first. The caller also
// has to make the folder writable again, or its content cannot be deleted with the temporary
// folder.
QString TestSettingsFile::readOnlyFolder(const QString &name, const QByteArray &old)
{
    constexpr uid_t kNobody = 65534;
    const QString folder = m_dir->filePath(name);
    const QString path = folder + QStringLiteral("/VX.cfg");
    if (!QDir().mkdir(folder))
        return QString();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(old) != old.size())
            return QString();
    }
    // Only root needs this. QTemporaryDir makes a folder that only its owner may enter, so the
    // other user needs 0755 to pass through, and needs to own the file to write to it.
    if (::geteuid() == 0
        && (::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) != 0
            || ::chown(QFile::encodeName(path).constData(), kNobody, kNobody) != 0))
        return QString();
    // This comes last, since the file could not be made in a folder without write permission. Mode
    // 0555 forbids new names in the folder, while 0644 still lets the owner change the file
    // itself.
    if (::chmod(QFile::encodeName(path).constData(), 0644) != 0 || ::chmod(QFile::encodeName(folder).constData(), 0555) != 0)
        return QString();
    return path;
}

bool TestSettingsFile::dropRoot()
{
    constexpr uid_t kNobody = 65534;
    // The order matters: after setuid() the process may no longer change its groups, so groups and
    // group id go first. A process that is not root has nothing to drop and gets true at once.
    return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
}

void TestSettingsFile::readOnlyFolderKeepsTheFile()
{
    // A writable file in a folder that takes no new file, on a full disk: the save must not fall
    // back to writing the file in place, where the full disk would cut it short.
    QFETCH(bool, changedKeysOnly);
    const QByteArray old("A=mine\r\nRadarIP=10.0.0.200\r\n");
    const QString path = readOnlyFolder(QStringLiteral("ro"), old);
    QVERIFY(!path.isEmpty());
    const QString folder = QFileInfo(path).absolutePath();
    // The old text is 28 bytes, 8 for the first line and 20 for the second. The limit of 16 lies
    // below that, so even writing the old lines back in place would cut them short.
    const ChildEnd end = runWithFileSizeLimit(16, AtSizeLimit::WriteFails, [&] {
        // Dropped in the child only, because it cannot be undone and the test process still needs
        // its rights to restore the folder. Exit code 4 is kept apart from the codes for the
        // save's result.
        if (!dropRoot())
            _exit(4);
        auto s = SettingsFile::openWithProfile(path);
        s->setSaveChangedKeysOnly(changedKeysOnly);
        s->setValue(QStringLiteral("B"), QString(64, QLatin1Char('x')));
        return s->save();
    });
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The folder is writable again before this point, so a skip or a failed check below still
    // leaves something QTemporaryDir can delete.
    if (end.exited && end.code == 4)
        QSKIP("this machine lets no child process drop to an ordinary user (setuid)");
    QVERIFY(end.exited);
    QCOMPARE(end.code, 1); // the save saw the failure
    QCOMPARE(readAll(path), old);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("VX.cfg")});
}

void TestSettingsFile::folderThatRefusesTheNewFileIsNamed_data()
{
    QTest::addColumn<bool>("changedKeysOnly");
    QTest::newRow("whole file") << false;
    QTest::newRow("changed keys merged") << true;
}

void TestSettingsFile::folderThatRefusesTheNewFileIsNamed()
{
    // The file itself is writable; its folder refuses the new file the save writes before it
    // takes the file's name. The user is sent to the folder, with the system's reason, not told
    // that the file could not be saved.
    QFETCH(bool, changedKeysOnly);
    const QByteArray old("A=mine\r\n");
    const QString path = readOnlyFolder(QStringLiteral("refusing"), old);
    QVERIFY(!path.isEmpty());
    const QString folder = QFileInfo(path).absolutePath();
    // A child shares no variables with the test and its exit code is one small number, so the
    // texts come back through a pipe: told[0] is read here, told[1] is written by the child.
    int told[2] = {-1, -1};
    QCOMPARE(::pipe(told), 0);
    // No size limit this time; the helper is used for its child process, so the only obstacle is
    // the folder's mode.
    const ChildEnd end = runWithFileSizeLimit(RLIM_INFINITY, AtSizeLimit::WriteFails, [&] {
        ::close(told[0]);
        if (!dropRoot())
            _exit(4);
        // As the programs show it: the notice's text, and what the handler was given.
        QByteArray said;
        SettingsSaveNotice notice;
        // No event loop runs in this child, so the notice's text has to arrive while save() is
        // still running.
        QObject::connect(&notice, &SettingsSaveNotice::notSaved, [&said](const QString &text) { said += text.toUtf8(); });
        auto s = SettingsFile::openWithProfile(path);
        s->setSaveChangedKeysOnly(changedKeysOnly);
        s->setValue(QStringLiteral("B"), QStringLiteral("x"));
        const bool saved = s->save();
        // Three parts divided by line ends: the notice's text, the refusing folder and the reason.
        // The parent splits on the same character, so none of the parts may hold one.
        said += '\n' + s->saveRefusedByFolder().toUtf8() + '\n' + s->saveError().toUtf8();
        // The parent reads only after the child has ended, so the text has to fit in the pipe's
        // buffer or this write would block.
        const bool whole = ::write(told[1], said.constData(), size_t(said.size())) == ssize_t(said.size());
        // False, and so exit code 1, needs both a save that failed and a text that went out whole.
        return saved || !whole;
    });
    ::close(told[1]);
    QByteArray said;
    char buffer[4096];
    // Reads until 0, the end of the data. That comes only when every write end is closed, which is
    // why the parent closes its own copy first. An interrupted read is tried again; another error
    // ends the loop.
    for (ssize_t n; (n = ::read(told[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            said.append(buffer, n);
        else if (errno != EINTR)
            break;
    }
    ::close(told[0]);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    if (end.exited && end.code == 4)
        QSKIP("this machine lets no child process drop to an ordinary user (setuid)");
    QVERIFY(end.exited);
    QCOMPARE(end.code, 1); // the save failed, and said so
    const QStringList parts = QString::fromUtf8(said).split(QLatin1Char('\n'));
    QCOMPARE(parts.size(), 3);
    const QString reason = qt_error_string(EACCES);
    QCOMPARE(parts.at(1), folder);
    QCOMPARE(parts.at(2), reason);
    QCOMPARE(parts.at(0), SettingsSaveNotice::folderMessage(path, folder, reason));
    // The comparison above uses the program's own function and would follow a change in it. This
    // one fixes the words the user reads.
    QVERIFY2(parts.at(0).startsWith(QDir::toNativeSeparators(path) + QStringLiteral(" cannot be saved: its folder ")
                                    + QDir::toNativeSeparators(folder)
                                    + QStringLiteral(" does not let this program make a new file in it, which the save needs (")
                                    + reason + QLatin1Char(')')),
             qPrintable(parts.at(0)));
    QCOMPARE(readAll(path), old);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("VX.cfg")});
}

void TestSettingsFile::failedSaveNamesFileAndReason_data()
{
    // How the save is made to fail: "limit" a file-size limit in this process (the disk is full
    // for this writer), "folder is a file" a file where the settings' folder should be, "8-bit"
    // a file that is not UTF-8 and so is kept as it is.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("changedKeysOnly");
    QTest::addColumn<QString>("reason");
    // Three ways to fail, each with both forms of saving, make six rows. The reason must not
    // depend on the form.
    for (const bool merged : {false, true}) {
        const char *form = merged ? ", changed keys merged" : ", whole file";
        QTest::addRow("size limit%s", form) << "limit" << merged << qt_error_string(EFBIG);
        // A regular file in the middle of a path gives ENOTDIR, and not the error for a missing
        // folder.
        QTest::addRow("folder is a file%s", form) << "folder is a file" << merged << qt_error_string(ENOTDIR);
        // No system call fails here; the store refuses by itself, so the reason is its own
        // sentence and not a system text.
        QTest::addRow("8-bit file%s", form) << "8-bit" << merged
                                            << "the file holds text that is not UTF-8 and is kept as it is";
    }
}

void TestSettingsFile::failedSaveNamesFileAndReason()
{
    QFETCH(QString, how);
    QFETCH(bool, changedKeysOnly);
    QFETCH(QString, reason);
    QString path = m_dir->filePath(QStringLiteral("VX.cfg"));
    QByteArray old("A=mine\r\n");
    if (how == QLatin1String("folder is a file")) {
        write("not a folder", QStringLiteral("settings"));
        path = m_dir->filePath(QStringLiteral("settings/VX.cfg"));
        // Nothing can be read below a regular file, so readAll() gives empty bytes, and the
        // comparison at the end expects the same.
        old.clear();
    } else if (how == QLatin1String("8-bit")) {
        // EC announces a three-byte UTF-8 character, but EE cannot continue one, so the text does
        // not decode.
        old = "A=\xEC\xEE\xFF\r\n";
        write(old, QStringLiteral("VX.cfg"));
    } else {
        write(old, QStringLiteral("VX.cfg"));
    }
    QStringList told;
    // The handler is set for the class, not for one object, and it refers to the local list
    // `told`. It has to be removed before that list goes away.
    SettingsFile::setSaveFailureHandler([&](const QString &file, const QString &why, const QString &refusingFolder) {
        // The folder follows the reason with no divider, so the expected "path|reason" also proves
        // that no refusing folder was named in these cases.
        told << file + QLatin1Char('|') + why + refusingFolder;
    });
    auto s = SettingsFile::openWithProfile(path);
    s->setSaveChangedKeysOnly(changedKeysOnly);
    s->setValue(QStringLiteral("FullGuiMode"), QStringLiteral("Yes"));
    // 64 KB is far above the 4096 byte limit of the "limit" rows, so the save must run into it.
    s->setValue(QStringLiteral("B"), QString(64 * 1024, QLatin1Char('x')));
    bool saved = true;
    {
        // The limit acts on this very process, so it is held for the save alone. Leaving the block
        // lifts it, before the test reads files or saves again.
        std::unique_ptr<FileSizeLimit> limit;
        if (how == QLatin1String("limit")) {
            limit = std::make_unique<FileSizeLimit>(4096);
            QVERIFY(limit->isSet());
        }
        saved = s->save();
    }
    SettingsFile::setSaveFailureHandler(nullptr);
    QVERIFY(!saved);
    QCOMPARE(s->saveError(), reason);
    // Told once, with the file and the reason, however the save went about it.
    QCOMPARE(told, QStringList{path + QLatin1Char('|') + reason});
    QCOMPARE(readAll(path), old);
    // A save that works afterwards leaves no reason behind.
    if (how == QLatin1String("limit")) {
        // The same object saves again with the limit gone: the failed attempt must not have
        // dropped the pending values, and the success must clear the old reason.
        QVERIFY(s->save());
        QVERIFY(s->saveError().isEmpty());
        QCOMPARE(told.size(), 1);
    }
}

void TestSettingsFile::userToldOncePerRun()
{
    SettingsSaveNotice notice;
    // A regular file where the folder of both settings files should be, so each save fails with
    // ENOTDIR.
    const QString blocked = write("not a folder", QStringLiteral("settings"));
    SettingsFile first(blocked + QStringLiteral("/VX.cfg"));
    SettingsFile second(blocked + QStringLiteral("/VX_LD.cfg"));
    first.setValue(QStringLiteral("FullGuiMode"), QStringLiteral("Yes"));
    second.setValue(QStringLiteral("RoadSection"), QStringLiteral("M4"));
    // Failures of several files and keys, before the window is there to show them and after
    // the user was told: one message, naming the first.
    QVERIFY(!first.save());
    // The spy connects after the first failure, so the notice must keep that failure until
    // somebody listens.
    QSignalSpy shown(&notice, &SettingsSaveNotice::notSaved);
    QVERIFY(!second.save());
    // wait() succeeds only for a signal emitted while it runs, so the message has to come from the
    // event loop and not from inside second.save().
    QVERIFY(shown.wait(20000));
    QVERIFY(!first.save());
    // Gives a second, unwanted message time to arrive before the count is checked.
    QTest::qWait(50);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).at(0).toString(), SettingsSaveNotice::message(blocked + QStringLiteral("/VX.cfg"),
                                                                       qt_error_string(ENOTDIR)));
    QVERIFY(shown.at(0).at(0).toString().contains(QDir::toNativeSeparators(blocked + QStringLiteral("/VX.cfg"))));
    QVERIFY(shown.at(0).at(0).toString().contains(qt_error_string(ENOTDIR)));
}

void TestSettingsFile::profilePrefix_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("profile");
    QTest::addColumn<QString>("prefixed");
    QTest::newRow("0") << QByteArray("ActiveProfile=0\n") << 0 << "Concrete.SaveStep";
    QTest::newRow("1") << QByteArray("ActiveProfile=1\n") << 1 << "Trundle2D.SaveStep";
    QTest::newRow("2") << QByteArray("ActiveProfile=2\n") << 2 << "Tunnels.SaveStep";
    QTest::newRow("3") << QByteArray("ActiveProfile=3\n") << 3 << "Roads.SaveStep";
    QTest::newRow("4") << QByteArray("ActiveProfile=4\n") << 4 << "Geology.SaveStep";
    QTest::newRow("5") << QByteArray("ActiveProfile=5\n") << 5 << "SaveStep";
    // A number without a known profile is kept as it is, 7, and its keys are read without a
    // prefix.
    QTest::newRow("7: no prefix") << QByteArray("ActiveProfile=7\n") << 7 << "SaveStep";
    // Text that is no number turns into 0, which is a real profile with its own prefix. A missing
    // key gives 5 instead, as in the next row.
    QTest::newRow("not a number: profile 0") << QByteArray("ActiveProfile=abc\n") << 0 << "Concrete.SaveStep";
    QTest::newRow("missing: profile 5") << QByteArray("Other=1\n") << 5 << "SaveStep";
}

void TestSettingsFile::profilePrefix()
{
    QFETCH(QByteArray, content);
    QFETCH(int, profile);
    QFETCH(QString, prefixed);
    auto s = SettingsFile::openWithProfile(write(content));
    QCOMPARE(s->profile(), profile);
    QCOMPARE(s->keyPrefix(QStringLiteral("SaveStep")), prefixed);
}

void TestSettingsFile::perProfileKeys()
{
    // Each value differs between the prefixed and the plain key, so the result shows which one was
    // read: SaveStep 20 or 5, TallStep2 4 or 9.
    const QByteArray both("Roads.SaveStep=20\nSaveStep=5\nRoads.TallStep2=4\nTallStep2=9\nRoads.Epsilon=6.5\n");
    QCOMPARE(SettingsFile::openWithProfile(write("ActiveProfile=3\n" + both))->saveStep(), 20);
    QCOMPARE(SettingsFile::openWithProfile(write("ActiveProfile=5\n" + both))->saveStep(), 5);
    QCOMPARE(SettingsFile::openWithProfile(write("ActiveProfile=3\n"))->saveStep(), 10);
    // Channel number first, then the profile prefix before the whole.
    QCOMPARE(SettingsFile::openWithProfile(write("ActiveProfile=3\n" + both))->tallStep(2), 4);
    QCOMPARE(SettingsFile::openWithProfile(write("ActiveProfile=5\n" + both))->tallStep(2), 9);
    // The file has keys for channel 2 only, so channel 1 answers the default 1 and does not borrow
    // from its neighbour.
    QCOMPARE(SettingsFile::openWithProfile(write("ActiveProfile=3\n" + both))->tallStep(1), 1);
    QCOMPARE(SettingsFile::openWithProfile(write("ActiveProfile=3\n" + both))->epsilon(), 6.5);
    // A plain (not profile-aware) store reads the unprefixed keys.
    QCOMPARE(SettingsFile(write("Roads.SaveStep=20\nSaveStep=5\n")).saveStep(), 5);
}

void TestSettingsFile::typedConversions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<double>("asDouble");
    QTest::addColumn<bool>("asBool");
    QTest::newRow("Yes") << "Yes" << 0 << 0.0 << true;
    QTest::newRow("yes lower case") << "yes" << 0 << 0.0 << false;
    QTest::newRow("digit 1") << "1" << 1 << 1.0 << false;
    QTest::newRow("empty") << "" << 0 << 0.0 << false;
    // As an integer this is 0, not 2: the whole text has to be a number of the asked type, and
    // nothing is cut off or rounded.
    QTest::newRow("decimal point") << "2.5" << 0 << 2.5 << false;
    // The comma is not accepted whatever the system's language, so a settings file reads the same
    // on every machine.
    QTest::newRow("decimal comma") << "2,5" << 0 << 0.0 << false;
    QTest::newRow("negative") << "-42" << -42 << -42.0 << false;
    QTest::newRow("garbage") << "12abc" << 0 << 0.0 << false;
}

void TestSettingsFile::typedConversions()
{
    QFETCH(QString, text);
    QFETCH(int, asInt);
    QFETCH(double, asDouble);
    QFETCH(bool, asBool);
    QCOMPARE(SettingsFile::toInt(text), asInt);
    QCOMPARE(SettingsFile::toDouble(text), asDouble);
    QCOMPARE(SettingsFile::toBool(text), asBool);

    // The same text goes through the file under three keys, so the getters are held to the same
    // rules as the static conversions.
    SettingsFile s(write("DebugLog=" + text.toUtf8() + "\nSaveStep=" + text.toUtf8() + "\nWriteMode=" + text.toUtf8() + "\n"));
    QCOMPARE(s.debugLog(), asBool);
    // For the empty row the line is "SaveStep=", a key that is present without a value. It gives 0
    // and not the default 10 that a missing key would give.
    QCOMPARE(s.saveStep(), asInt);
    QCOMPARE(s.writeMode(), asInt);
}

void TestSettingsFile::defaults()
{
    // The file exists but is empty, so it loads without any key, and each getter below has to
    // answer its own default.
    auto s = SettingsFile::openWithProfile(write(""));
    QCOMPARE(s->debugLog(), false);
    QCOMPARE(s->debugModulesMask(), 65535);
    QCOMPARE(s->defCalibrPars(), QStringLiteral("494 600 450 0 200"));
    QCOMPARE(s->pqAdd(), 2);
    QCOMPARE(s->tiMul50(), 1);
    QCOMPARE(s->reverseRD(), true);
    QCOMPARE(s->extGpsPortName(), QStringLiteral("COM1"));
    QCOMPARE(s->extGpsSpeed(), QStringLiteral("9600"));
    QCOMPARE(s->fileNamePrefix(), QStringLiteral("P000"));
    QCOMPARE(s->writeMode(), 0);
    QCOMPARE(s->panoramaMode(), 2);
    QCOMPARE(s->fmSaveStep(), 1);
    QCOMPARE(s->epsilon(), 5.0);
    QCOMPARE(s->samplesNum(), 511);
    QCOMPARE(s->radarBrightness(1), 50);
    QCOMPARE(s->radarContrast(2), 0);
    QCOMPARE(s->palette(1), QString());
    QCOMPARE(s->moveForward(), true);
    QCOMPARE(s->upTop(1), 10.0);
    QCOMPARE(s->upBottom(1), 100.0);
    QCOMPARE(s->bottomTop(2), 110.0);
    QCOMPARE(s->bottomBottom(2), 200.0);
    QCOMPARE(s->maxThick(), 200.0);
    QCOMPARE(s->reportOn(), true);
    QCOMPARE(s->reportHtml(), false);
    QCOMPARE(s->cacheSize(), 100);
    QCOMPARE(s->cacheDir(), QStringLiteral("offlineStorage"));
    QCOMPARE(s->ldTransparency(), 127);
    QCOMPARE(s->subAvWinSize(), 50);
    QCOMPARE(s->subAvAccuracy(), 100);
    QCOMPARE(s->smoothFilterSize(), 3);
    QCOMPARE(s->ldReportUseStep(), true);
    QCOMPARE(s->eaSmoothFactor(), 2);
    QCOMPARE(s->fileRecordingEnabled(), true);
    // Defaults are answered, never stored.
    QVERIFY(s->keyList().isEmpty());
}

void TestSettingsFile::complexViewBound_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("bound");
    // The result is the smaller of the two values: 900 against 511 samples gives 511.
    QTest::newRow("capped by samples") << QByteArray("ComplexViewBound=900\nSamplesNum=511\n") << 511;
    // The missing bound defaults to 100, which is below 511 and so stays uncapped.
    QTest::newRow("missing key") << QByteArray("SamplesNum=511\n") << 100;
    // Profile 0 reads its samples from the Concrete key, but the bound from the plain one:
    // min(900, 255) = 255. A prefixed bound would be missing here and would give 100.
    QTest::newRow("profile's samples") << QByteArray("ActiveProfile=0\nComplexViewBound=900\nConcrete.SamplesNum=255\n") << 255;
}

void TestSettingsFile::complexViewBound()
{
    QFETCH(QByteArray, content);
    QFETCH(int, bound);
    QCOMPARE(SettingsFile::openWithProfile(write(content))->complexViewBound(), bound);
}

void TestSettingsFile::perChannelSetters()
{
    const QString path = write("RadarBrightness1=10\n");
    SettingsFile s(path);
    s.setRadarBrightness(2, 75);
    s.setRadarContrast(1, -5);
    s.setPalette(2, QStringLiteral("Gray"));
    // The channel number is joined to the key name and the value is stored as decimal text, so
    // channel 2 becomes RadarBrightness2=75 beside the untouched RadarBrightness1.
    QCOMPARE(s.value(QStringLiteral("RadarBrightness2")), QStringLiteral("75"));
    QCOMPARE(s.radarBrightness(2), 75);
    QCOMPARE(s.radarContrast(1), -5);
    QCOMPARE(s.palette(2), QStringLiteral("Gray"));
    // Nothing reaches the file before save.
    QCOMPARE(readAll(path), QByteArray("RadarBrightness1=10\n"));
    QVERIFY(s.save());
    QCOMPARE(readAll(path), QByteArray("Palette2=Gray\r\nRadarBrightness1=10\r\nRadarBrightness2=75\r\nRadarContrast1=-5\r\n"));
}

void TestSettingsFile::eightBitForm()
{
    const QByteArray cp = Cp1251::encode(QStringLiteral("Файл=Радар ;Примечание\n"));
    const QString path = write(cp, QStringLiteral("Quantyx.cfg"));
    // The encoding has to be named by the caller. Read as UTF-8, these bytes would not decode, and
    // the save below would be refused.
    SettingsFile s(path, SettingsFile::Encoding::Cp1251);
    QCOMPARE(s.value(QStringLiteral("Файл")), QStringLiteral("Радар"));
    QVERIFY(s.save());
    // The save encodes back to one byte per character and keeps the comment; only the line end
    // changes, from LF to CR LF.
    QCOMPARE(readAll(path), Cp1251::encode(QStringLiteral("Файл=Радар ;Примечание\r\n")));
}

void TestSettingsFile::launcherKeys_data()
{
    QTest::addColumn<QByteArray>("content");
    // Holds a getter's name as text. launcherKeys() looks it up in its map, so a new getter needs
    // an entry there as well as a row here.
    QTest::addColumn<QString>("getter");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("MapMode 2") << QByteArray("MapMode=2\n") << "mapMode" << QVariant(2);
    QTest::newRow("MapMode missing: network test") << QByteArray("") << "mapMode" << QVariant(0);
    QTest::newRow("calibration date") << QByteArray("LastCalibrationDate=01.02.18 10:20\n") << "lastCalibrationDate"
                                      << QVariant(QStringLiteral("01.02.18 10:20"));
    QTest::newRow("NewInterface Yes") << QByteArray("NewInterface=Yes\n") << "newInterface" << QVariant(true);
    QTest::newRow("NewInterface lower case is No") << QByteArray("NewInterface=yes\n") << "newInterface" << QVariant(false);
    QTest::newRow("NewInterface YES is No") << QByteArray("NewInterface=YES\n") << "newInterface" << QVariant(false);
    QTest::newRow("external program") << QByteArray("ExternalProgram=\"/opt/x y/run\" -a\n") << "externalProgram"
                                      << QVariant(QStringLiteral("\"/opt/x y/run\" -a"));
    QTest::newRow("BTPImpMult") << QByteArray("BTPImpMult=4\n") << "btpImpMult" << QVariant(4);
    QTest::newRow("Quantyx Yes") << QByteArray("Quantyx=Yes\n") << "quantyxEnabled" << QVariant(true);
    // The key is spelled this way in the file and has to stay so to be found. Letters give 0,
    // while a missing key gives 255.
    QTest::newRow("SusiBrigtness letters: dark") << QByteArray("SusiBrigtness=bright\n") << "susiBrightness" << QVariant(0);
    QTest::newRow("SusiBrigtness 128") << QByteArray("SusiBrigtness=128\n") << "susiBrightness" << QVariant(128);
    QTest::newRow("SusiWiFi No") << QByteArray("SusiWiFi=No\n") << "susiWiFi" << QVariant(false);
    // The mask is read as hexadecimal: 1F is 1 * 16 + 15 = 31.
    QTest::newRow("mask 1F") << QByteArray("ActiveSensorMask=1F\n") << "activeSensorMask" << QVariant(31u);
    QTest::newRow("mask lower case with 0x") << QByteArray("ActiveSensorMask=0xff\n") << "activeSensorMask" << QVariant(255u);
    QTest::newRow("mask not hexadecimal") << QByteArray("ActiveSensorMask=G1\n") << "activeSensorMask" << QVariant(0u);
}

void TestSettingsFile::launcherKeys()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, getter);
    QFETCH(QVariant, expected);
    const auto s = SettingsFile::openWithProfile(write(content));
    // Calls all the listed getters for each row and lets the row pick one result by name, so one
    // table can hold values of different types.
    const QMap<QString, QVariant> got{
        {QStringLiteral("mapMode"), s->mapMode()},
        {QStringLiteral("lastCalibrationDate"), s->lastCalibrationDate()},
        {QStringLiteral("newInterface"), s->newInterface()},
        {QStringLiteral("externalProgram"), s->externalProgram()},
        {QStringLiteral("btpImpMult"), s->btpImpMult()},
        {QStringLiteral("quantyxEnabled"), s->quantyxEnabled()},
        {QStringLiteral("susiBrightness"), s->susiBrightness()},
        {QStringLiteral("susiWiFi"), s->susiWiFi()},
        {QStringLiteral("activeSensorMask"), s->activeSensorMask()},
    };
    // Without this, a misspelt name in a row would compare an invalid QVariant and hide the real
    // cause.
    QVERIFY(got.contains(getter));
    QCOMPARE(got.value(getter), expected);
}

void TestSettingsFile::launcherDefaults()
{
    const auto s = SettingsFile::openWithProfile(write(""));
    QCOMPARE(s->mapMode(), 0);
    QCOMPARE(s->lastCalibrationDate(), QString());
    QCOMPARE(s->activeSensorMask(), 0u);
    // A missing key answers true, but a key that is present with anything other than "Yes" answers
    // false, as the rows above show.
    QCOMPARE(s->newInterface(), true);
    QCOMPARE(s->externalProgram(), QString());
    QCOMPARE(s->btpImpMult(), 1);
    QCOMPARE(s->quantyxEnabled(), false);
    QCOMPARE(s->susiBrightness(), 255);
    QCOMPARE(s->susiWiFi(), true);
    QVERIFY(s->keyList().isEmpty());
}

void TestSettingsFile::activeSensorMaskPerProfile_data()
{
    QTest::addColumn<int>("profile");
    QTest::addColumn<unsigned>("mask");
    // The prefixed key holds 1F, the plain key 7: profiles 0 to 4 see only their own key.
    QTest::newRow("0 Concrete") << 0 << 0u;
    QTest::newRow("1 cart") << 1 << 0u;
    QTest::newRow("2 Tunnel") << 2 << 0u;
    // Roads is the prefix of profile 3, so only this row reads 1F, which is 31. The other prefixed
    // profiles get 0 and do not fall back to the plain key's 7.
    QTest::newRow("3 Highway") << 3 << 31u;
    QTest::newRow("4 Geophysics") << 4 << 0u;
    QTest::newRow("5 User's settings: plain key") << 5 << 7u;
}

void TestSettingsFile::activeSensorMaskPerProfile()
{
    QFETCH(int, profile);
    QFETCH(unsigned, mask);
    const QByteArray content = "ActiveProfile=" + QByteArray::number(profile) + "\nRoads.ActiveSensorMask=1F\nActiveSensorMask=7\n";
    QCOMPARE(SettingsFile::openWithProfile(write(content))->activeSensorMask(), mask);
}

void TestSettingsFile::setActiveProfileSavesAtOnce()
{
    const QString path = write("ActiveProfile=5\nSaveStep=5\nRoads.SaveStep=20\n");
    auto s = SettingsFile::openWithProfile(path);
    QCOMPARE(s->saveStep(), 5);
    // There is no save() in this test: the call itself has to write the file, and from then on the
    // getters use the new profile's keys.
    QVERIFY(s->setActiveProfile(3));
    QCOMPARE(s->profile(), 3);
    QCOMPARE(s->saveStep(), 20);
    QCOMPARE(s->keyPrefix(QStringLiteral("SaveStep")), QStringLiteral("Roads.SaveStep"));
    QCOMPARE(readAll(path), QByteArray("ActiveProfile=3\r\nRoads.SaveStep=20\r\nSaveStep=5\r\n"));
    // A fresh object proves that the change is in the file and not only in the memory of `s`.
    QCOMPARE(SettingsFile::openWithProfile(path)->profile(), 3);
}

// Makes a main() with a QCoreApplication, so the tests need no display but still have the event
// loop that the signal spy waits in. The moc file is included because the Q_OBJECT class is
// declared in a source file.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
