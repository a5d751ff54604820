/*
 * Checks CPalTable, which spreads a few key colours from a palette file over a 256-entry colour
 * table, against files whose bytes are laid out by hand. Each test gets a new temporary folder
 * from init(); most of the files come from writeKeys(), and the table is opened by the relative
 * path that it returns. Covered are the interpolated colours, the grey ramp shown when no palette
 * could be read, the key positions used for editing, and saving, including a write that fails.
 */
#include "paltable.h"

#include "limitedchild.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

class TestPalTable : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void interpolation_data();
    void interpolation();
    void notAPalette_data();
    void notAPalette();
    void byteThreeAndTrailingBytesIgnored();
    void editorKeyPositions();
    void editAndSaveRoundTrip();
    void createDefaultBytes();
    void fullDiskKeepsThePalette_data();
    void fullDiskKeepsThePalette();
    void manyKeysNoDivisionByZero();

private:
    QString writeKeys(const QString &name, const QVector<quint32> &keys, const QByteArray &tail = {});
    // Opaque grey for v from 0 to 255: the multiplication copies v into the three colour bytes, so
    // 17 gives 0xFF111111.
    static quint32 grey(int v) { return 0xFF000000u + quint32(v) * 0x010101u; }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPalTable::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("Palettes")));
}

// Stores each key as four little-endian bytes, so 0x804020 becomes 20 40 80 00, and puts tail
// straight after them. The result is relative to m_dir, as CPalTable takes the folder as its
// second argument.
QString TestPalTable::writeKeys(const QString &name, const QVector<quint32> &keys, const QByteArray &tail)
{
    QByteArray bytes(keys.size() * 4, Qt::Uninitialized);
    for (int k = 0; k < keys.size(); ++k)
        qToLittleEndian<quint32>(keys[k], bytes.data() + 4 * k);
    QFile f(m_dir->filePath(QStringLiteral("Palettes/") + name));
    if (!f.open(QIODevice::WriteOnly))
        qFatal("fixture");
    f.write(bytes + tail);
    return QStringLiteral("Palettes") + QDir::separator() + name;
}

using Entries = QList<QPair<int, quint32>>;

void TestPalTable::interpolation_data()
{
    QTest::addColumn<QVector<quint32>>("keys");
    QTest::addColumn<int>("step");
    QTest::addColumn<Entries>("entries");

    Entries twoKeys;
    // With a step of 256 the white key would sit at index 256, past the table, so index 255 only
    // reaches 255 * 255 / 256 = 254, and 128 gives 127.
    for (int i : {0, 1, 128, 200, 255})
        twoKeys.append({i, grey(i * 255 / 256)});
    QTest::newRow("black to white, 2 keys") << QVector<quint32>{0x000000, 0xFFFFFF} << 256 << twoKeys;

    Entries def;
    for (int i : {0, 17, 100, 239, 240})
        def.append({i, grey(i)});
    // The last segment climbs from 240 to 255, 15 levels in 16 steps: 241 gives 240 + 15 / 16, cut
    // to 240, and 255 gives 240 + 225 / 16, cut to 254.
    def.append({241, grey(240)});
    def.append({242, grey(241)});
    def.append({255, grey(254)});
    QTest::newRow("default 17 keys") << CPalTable::defaultKeys() << 16 << def;

    QVector<quint32> thirty;
    for (int k = 0; k < 30; ++k)
        thirty.append(quint32(k * 8) << 16); // red ramp
    // 256 / 29 gives a step of 8, which puts the last key at 29 * 8 = 232; the 23 indices after it
    // hold its colour, 0xE8 in red.
    Entries red{{0, 0xFF000000u}, {9, 0xFF090000u}, {231, 0xFFE70000u}, {232, 0xFFE80000u}, {255, 0xFFE80000u}};
    QTest::newRow("30 keys: tail takes last key") << thirty << 8 << red;

    Entries four{{0, 0xFF0000FFu}, {85, 0xFF00FF00u}, {170, 0xFFFF0000u}, {255, 0xFFFFFFFFu}, {42, 0xFF007EFFu - 0x00007E00u + 0x00007E00u}};
    four.removeLast();
    QTest::newRow("4 keys reach the last key") << QVector<quint32>{0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF} << 85 << four;
}

void TestPalTable::interpolation()
{
    QFETCH(QVector<quint32>, keys);
    QFETCH(int, step);
    QFETCH(Entries, entries);
    CPalTable t(writeKeys(QStringLiteral("p.cs"), keys), m_dir->path());
    QVERIFY(t.isLoaded());
    QCOMPARE(t.keys(), keys.size());
    QCOMPARE(t.segment(), step);
    for (const auto &[index, colour] : entries)
        QCOMPARE(QString::number(t.color(index), 16), QString::number(colour, 16));
    for (int i = 0; i < 256; ++i)
        QCOMPARE(t.color(i) >> 24, 0xFFu);
}

void TestPalTable::notAPalette_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("the Palettes folder itself (no palette chosen)") << "folder";
    QTest::newRow("one key") << "one";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("three bytes") << "short";
}

void TestPalTable::notAPalette()
{
    QFETCH(QString, kind);
    QString rel;
    if (kind == QLatin1String("missing"))
        rel = QStringLiteral("Palettes/none.cs");
    else if (kind == QLatin1String("folder"))
        rel = QStringLiteral("Palettes/");
    else if (kind == QLatin1String("one"))
        rel = writeKeys(QStringLiteral("one.cs"), {0x123456});
    else if (kind == QLatin1String("empty"))
        rel = writeKeys(QStringLiteral("empty.cs"), {});
    else
        rel = writeKeys(QStringLiteral("short.cs"), {}, QByteArray("abc"));

    CPalTable t(rel, m_dir->path());
    QVERIFY(!t.isLoaded());
    QCOMPARE(t.keys(), 0);
    for (int i = 0; i < 256; ++i)
        QCOMPARE(t.color(i), grey(i));
    // With no keys loaded the editing calls must still work: reading gives opaque black and
    // setting leaves the grey ramp alone.
    QCOMPARE(t.keyColorAt(0), 0xFF000000u);
    t.setKeyColor(0, 0xFFFF0000u);
    QCOMPARE(t.color(0), grey(0));
}

void TestPalTable::byteThreeAndTrailingBytesIgnored()
{
    CPalTable plain(writeKeys(QStringLiteral("a.cs"), {0x000000, 0x804020, 0xFFFFFF}), m_dir->path());
    // The top byte of each value is the fourth in the file. The tail makes 15 bytes, three whole
    // keys and a remainder too short for a fourth.
    CPalTable noisy(writeKeys(QStringLiteral("b.cs"), {0xAB000000, 0x12804020, 0xFFFFFFFF}, QByteArray("xyz")), m_dir->path());
    QCOMPARE(noisy.keys(), 3);
    for (int i = 0; i < 256; ++i)
        QCOMPARE(noisy.color(i), plain.color(i));
}

void TestPalTable::editorKeyPositions()
{
    CPalTable t(writeKeys(QStringLiteral("d.cs"), CPalTable::defaultKeys()), m_dir->path());
    QCOMPARE(t.keyColorAt(0), 0x000000u);
    // Each of the 17 keys owns 15 editor positions, 255 / 17, unlike the table's step of 16:
    // position 14 is still key 0, 15 is key 1 and 240 is key 16.
    QCOMPARE(t.keyColorAt(14), 0x000000u);
    QCOMPARE(t.keyColorAt(15), 0x101010u);
    QCOMPARE(t.keyColorAt(240), 0xFFFFFFu);
    QCOMPARE(t.keyColorAt(254), 0xFFFFFFu);
    // Position 255 lands on the extra copy of the last key.
    QCOMPARE(t.keyColorAt(255), 0xFFFFFFu);
}

void TestPalTable::editAndSaveRoundTrip()
{
    const QString rel = writeKeys(QStringLiteral("e.cs"), CPalTable::defaultKeys());
    CPalTable t(rel, m_dir->path());
    t.setKeyColor(30, 0xFFFF0000u); // key 2
    // Editor position 30 is 30 / 15 = key 2, whose place in the colour table is 2 * 16 = 32.
    QCOMPARE(t.color(32), 0xFFFF0000u);
    QVERIFY(t.save());

    QFile f(m_dir->filePath(rel));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QCOMPARE(bytes.size(), 17 * 4);
    // Key 2 starts at byte 8, and 0xFFFF0000 is stored blue first with its top byte kept. The
    // explicit length is needed because the literal starts with zero bytes.
    QCOMPARE(bytes.mid(8, 4), QByteArray("\x00\x00\xFF\xFF", 4));

    CPalTable again(rel, m_dir->path());
    for (int i = 0; i < 256; ++i)
        QCOMPARE(again.color(i), t.color(i));
}

void TestPalTable::createDefaultBytes()
{
    const QString rel = QStringLiteral("Palettes/new.cs");
    QVERIFY(CPalTable::createDefault(rel, m_dir->path()));
    QFile f(m_dir->filePath(rel));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QCOMPARE(bytes.size(), 68);
    QCOMPARE(bytes.left(8), QByteArray("\x00\x00\x00\x00\x10\x10\x10\x00", 8));
    QCOMPARE(bytes.mid(60, 8), QByteArray("\xF0\xF0\xF0\x00\xFF\xFF\xFF\x00", 8));
    QVERIFY(!CPalTable::createDefault(QStringLiteral("no/such/dir/x.cs"), m_dir->path()));
}

void TestPalTable::fullDiskKeepsThePalette_data()
{
    QTest::addColumn<bool>("createDefault");
    QTest::newRow("edited palette saved") << false;
    QTest::newRow("default palette written over it") << true;
}

void TestPalTable::fullDiskKeepsThePalette()
{
    QFETCH(bool, createDefault);
    // 20 keys (80 bytes) in place; the new content does not fit under the limit.
    QVector<quint32> keys;
    for (quint32 k = 0; k < 20; ++k)
        keys.append(k * 0x0C0C0Cu);
    const QString rel = writeKeys(QStringLiteral("old.cs"), keys);
    const QString path = m_dir->filePath(rel);
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray old = before.readAll();
    before.close();

    const ChildEnd end = runWithFileSizeLimit(40, AtSizeLimit::WriteFails, [&] {
        // Both variants write more than the 40 bytes allowed: the default palette has 68 and the
        // edited one 80.
        if (createDefault)
            return CPalTable::createDefault(rel, m_dir->path());
        CPalTable t(rel, m_dir->path());
        t.setKeyColor(0, 0xFFFF0000u);
        return t.save();
    });
    QVERIFY(end.exited);
    QCOMPARE(end.code, 1); // the failure is reported
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), old);
    // Hidden files are listed too, so a partly written temporary file left beside the palette
    // would show up here.
    QCOMPARE(QDir(m_dir->filePath(QStringLiteral("Palettes"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("old.cs")});
}

void TestPalTable::manyKeysNoDivisionByZero()
{
    QVector<quint32> keys;
    for (int k = 0; k < 300; ++k)
        keys.append(quint32(k));
    CPalTable t(writeKeys(QStringLiteral("many.cs"), keys), m_dir->path());
    // 256 / 299 is 0 in integers, so the step has to be held at 1; keys from 256 on then have no
    // index, and 255 shows key 255.
    QCOMPARE(t.segment(), 1);
    QCOMPARE(t.color(255), 0xFF0000FFu);
    QCOMPARE(t.keyColorAt(7), 7u);
    t.setKeyColor(7, 0xFFABCDEFu);
    QCOMPARE(t.color(7), 0xFFABCDEFu);
}

QTEST_MAIN(TestPalTable)
#include "tst_paltable.moc"
