/*
 * Tests CompoundDocument by writing files into a temporary folder and checking them in up to three
 * ways: raw bytes at fixed offsets, the stream as XlsProbe reads it, and sizes, hashes and
 * storages as the Python readers report them. The expected sector numbers and file sizes follow
 * from the order in which the document lays out its sectors, so a change of that order breaks them
 * even when the file stays readable. The last test turns to XlsProbe itself and feeds it damaged
 * files.
 */
#include "compounddocument.h"
#include "independentreader.h"
#include "xlsprobe.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace GExcel;

namespace {

// kFree marks an unused table entry and, in the directory, a missing child or sibling link; kEnd
// closes a sector chain or stands for a chain that does not exist.
constexpr quint32 kFree = 0xFFFFFFFF;
constexpr quint32 kEnd = 0xFFFFFFFE;

// An unreadable file comes back as an empty array, which the size comparisons then report.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Repeatable pseudo-random bytes: the same size and seed give the same data, so a test can compare
// without a stored sample. The arithmetic wraps at 32 bits.
QByteArray pattern(qsizetype size, int seed)
{
    QByteArray b(size, '\0');
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        // The top byte is taken below because the low bits of such a generator repeat after short
        // periods.
        x = x * 1664525u + 1013904223u;
        b[i] = char(x >> 24);
    }
    return b;
}

// Entry i of the FAT, read through the header's FAT sector list (first 109 only).
quint32 fatEntry(const QByteArray &file, quint32 i)
{
    // A FAT sector holds 128 entries of 4 bytes. Entry 130 is found through the second list slot
    // at 0x50, at byte 8 of that sector.
    const quint32 fatSector = XlsProbe::u32(file, 0x4C + 4 * (i / 128));
    return XlsProbe::u32(file, (qsizetype(fatSector) + 1) * 512 + 4 * (i % 128));
}

// Sector 0 starts behind the 512-byte header, so sector 1 is at 1024.
qsizetype sectorOffset(quint32 n)
{
    return (qsizetype(n) + 1) * 512;
}

// Returns the code of writeStream(), where 1 means success and other values name the error.
int write(CompoundDocument &doc, const QByteArray &data)
{
    return doc.writeStream(std::u16string(u"Workbook"), reinterpret_cast<const uint8_t *>(data.constData()),
                           uint32_t(data.size()));
}

// A new document at path holding data as its stream "Workbook".
bool writeDocument(const QString &path, const QByteArray &data)
{
    // The document is local, so it is destroyed before the caller reads the file back.
    CompoundDocument doc;
    return doc.create(path.toStdString()) && doc.makeStream(std::string("Workbook")) == 1 && write(doc, data) == 1;
}

} // namespace

// Qt Test runs the private slots as tests; a slot whose name ends in _data supplies the rows for
// the test of the same name.
class TestCompoundDocument : public QObject
{
    Q_OBJECT

private slots:
    void emptyDocument();
    void smallStreamInMiniStream();
    void largeStreamStepsOverFatSectors();
    void cutoffBetweenMiniAndRegular_data();
    void cutoffBetweenMiniAndRegular();
    void difatBeyond109FatSectors_data();
    void difatBeyond109FatSectors();
    void rewritingMovesAndShrinks();
    void smallStreamsShareTheMiniStream();
    void namesAndPaths();
    void siblingTree_data();
    void siblingTree();
    void failuresReachTheCaller();
    void probeEndsOnDamagedTables_data();
    void probeEndsOnDamagedTables();

private:
    void checkWithOlefile(const QString &file, const QMap<QString, QByteArray> &streams,
                          const QStringList &storages = {});
    // One folder serves the whole run and is removed with the test object, so tests that must not
    // share a file use different names.
    QTemporaryDir m_dir;
};

// A failing check leaves just this helper, not the test that called it; the failure is recorded
// and the caller goes on.
void TestCompoundDocument::checkWithOlefile(const QString &file, const QMap<QString, QByteArray> &streams,
                                            const QStringList &storages)
{
    QJsonObject dump;
    QString error;
    QVERIFY2(IndependentReader::dump(file, true, &dump, &error), qPrintable(error));
    const QJsonObject seen = dump.value("streams").toObject();
    // Both key lists come sorted, so the order in which streams were made does not matter.
    QCOMPARE(seen.keys(), QStringList(streams.keys()));
    for (auto it = streams.begin(); it != streams.end(); ++it) {
        const QJsonObject s = seen.value(it.key()).toObject();
        QCOMPARE(s.value("size").toInteger(), it.value().size());
        QCOMPARE(s.value("md5").toString().toLatin1(),
                 QCryptographicHash::hash(it.value(), QCryptographicHash::Md5).toHex());
    }
    QStringList seenStorages;
    for (const QJsonValue &v : dump.value("storages").toArray())
        seenStorages << v.toString();
    // Compared in order: callers list storages as the script reports them.
    QCOMPARE(seenStorages, storages);
}

void TestCompoundDocument::emptyDocument()
{
    const QString path = m_dir.filePath("empty.cfb");
    CompoundDocument doc;
    QVERIFY(doc.create(path.toStdString()));
    QVERIFY(doc.isOpen());
    doc.close();

    const QByteArray f = fileBytes(path);
    // Three blocks: the header, the FAT in sector 0 and the directory in sector 1.
    QCOMPARE(f.size(), 1536);
    QCOMPARE(f.left(8).toHex(), QByteArray("d0cf11e0a1b11ae1"));
    QCOMPARE(f.mid(8, 16), QByteArray(16, '\0'));
    QCOMPARE(f.mid(0x18, 10).toHex(' '), QByteArray("3b 00 03 00 fe ff 09 00 06 00"));
    QCOMPARE(XlsProbe::u32(f, 0x28), 0u);
    QCOMPARE(XlsProbe::u32(f, 0x2C), 1u);
    QCOMPARE(XlsProbe::u32(f, 0x30), 1u);
    QCOMPARE(XlsProbe::u32(f, 0x38), 4096u);
    QCOMPARE(XlsProbe::u32(f, 0x3C), kEnd);
    QCOMPARE(XlsProbe::u32(f, 0x40), 0u);
    QCOMPARE(XlsProbe::u32(f, 0x44), kEnd);
    QCOMPARE(XlsProbe::u32(f, 0x48), 0u);
    QCOMPARE(XlsProbe::u32(f, 0x4C), 0u);
    // The header lists 109 FAT sectors; with one in use, 108 slots stay free.
    QCOMPARE(f.mid(0x50, 108 * 4), QByteArray(108 * 4, '\xFF'));
    // The FAT marks its own sector with a special value, so that it is not taken for free or for
    // part of a chain.
    QCOMPARE(fatEntry(f, 0), 0xFFFFFFFDu);
    QCOMPARE(fatEntry(f, 1), kEnd);
    // Two entries of 4 bytes are used, which leaves 504 bytes of the sector.
    QCOMPARE(f.mid(512 + 8, 504), QByteArray(504, '\xFF'));
    // The directory: "Root Entry" without a child, then three cleared slots.
    const QByteArray dir = f.mid(1024, 512);
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(dir.constData()), 10), QString("Root Entry"));
    // The length counts bytes and includes the closing null: (10 + 1) x 2 = 22.
    QCOMPARE(XlsProbe::u16(dir, 64), quint16(22));
    QCOMPARE(int(dir[66]), 5);
    QCOMPARE(int(dir[67]), 1);
    QCOMPARE(XlsProbe::u32(dir, 76), kFree);
    QCOMPARE(XlsProbe::u32(dir, 116), kEnd);
    QCOMPARE(XlsProbe::u32(dir, 120), 0u);
    // Unused slots are all zeros here, so even their sibling links read 0 and not kFree.
    QCOMPARE(dir.mid(128), QByteArray(384, '\0'));
    checkWithOlefile(path, {});
}

void TestCompoundDocument::smallStreamInMiniStream()
{
    const QString path = m_dir.filePath("small.cfb");
    const QByteArray data = pattern(885, 1);
    QVERIFY(writeDocument(path, data));

    const QByteArray f = fileBytes(path);
    // 885 bytes take 14 mini sectors of 64 bytes, 896 in all, and these need two regular sectors.
    // With the header, FAT, directory and mini FAT that makes 6 blocks.
    QCOMPARE(f.size(), 3072);
    const QList<quint32> fat{fatEntry(f, 0), fatEntry(f, 1), fatEntry(f, 2), fatEntry(f, 3), fatEntry(f, 4)};
    // The mini stream starts in sector 2 and goes on in 4, because the mini FAT took sector 3 in
    // between.
    QCOMPARE(fat, (QList<quint32>{0xFFFFFFFD, kEnd, 4, kEnd, kEnd}));
    QCOMPARE(XlsProbe::u32(f, 0x3C), 3u);
    QCOMPARE(XlsProbe::u32(f, 0x40), 1u);
    const QByteArray dir = f.mid(sectorOffset(1), 512);
    QCOMPARE(XlsProbe::u16(dir, 64), quint16(22));
    QCOMPARE(XlsProbe::u32(dir, 76), 1u);
    QCOMPARE(XlsProbe::u32(dir, 116), 2u);
    // The root entry holds the size of the mini stream in whole mini sectors, 14 x 64, while the
    // stream's own entry below keeps the exact 885.
    QCOMPARE(XlsProbe::u32(dir, 120), 896u);
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(dir.constData() + 128), 8), QString("Workbook"));
    QCOMPARE(XlsProbe::u16(dir, 128 + 64), quint16(18));
    QCOMPARE(int(dir[128 + 66]), 2);
    // For a small stream the start is a mini sector number, so 0 is the first 64 bytes of the mini
    // stream and not sector 0 of the file.
    QCOMPARE(XlsProbe::u32(dir, 128 + 116), 0u);
    QCOMPARE(XlsProbe::u32(dir, 128 + 120), 885u);
    const QByteArray miniFat = f.mid(sectorOffset(3), 512);
    // Entries 0 to 12 each point to the next one; entry 13 ends the chain of 14.
    for (quint32 i = 0; i < 13; ++i)
        QCOMPARE(XlsProbe::u32(miniFat, 4 * i), i + 1);
    QCOMPARE(XlsProbe::u32(miniFat, 4 * 13), kEnd);
    QCOMPARE(XlsProbe::u32(miniFat, 4 * 14), kFree);
    // The mini stream: sectors 2 and 4.
    QCOMPARE(f.mid(sectorOffset(2), 512) + f.mid(sectorOffset(4), 885 - 512), data);
    checkWithOlefile(path, {{"Workbook", data}});
}

void TestCompoundDocument::largeStreamStepsOverFatSectors()
{
    const QString path = m_dir.filePath("large.cfb");
    const QByteArray data = pattern(130 * 512 + 17, 2);
    QVERIFY(writeDocument(path, data));

    const QByteArray f = fileBytes(path);
    // The header, the first FAT sector and the directory, 131 data sectors (130 full ones and 17
    // bytes), and a second FAT sector.
    QCOMPARE(f.size(), (1 + 2 + 131 + 1) * 512);
    QCOMPARE(XlsProbe::u32(f, 0x2C), 2u);
    QCOMPARE(XlsProbe::u32(f, 0x50), 128u);
    // The second FAT sector lies at 128, the first sector the first one cannot describe, so the
    // data chain steps from 127 to 129.
    QCOMPARE(fatEntry(f, 127), 129u);
    QCOMPARE(fatEntry(f, 128), 0xFFFFFFFDu);
    QCOMPARE(fatEntry(f, 133), kEnd);
    QCOMPARE(fatEntry(f, 134), kFree);
    const QByteArray dir = f.mid(sectorOffset(1), 512);
    QCOMPARE(XlsProbe::u32(dir, 116), kEnd); // no mini stream
    QCOMPARE(XlsProbe::u32(dir, 120), 0u);
    QCOMPARE(XlsProbe::u32(dir, 128 + 116), 2u);
    // Sectors 2 to 127 hold the first 126 pieces in one run; piece 127 follows behind the FAT
    // sector.
    QCOMPARE(f.mid(sectorOffset(2), 126 * 512), data.left(126 * 512));
    QCOMPARE(f.mid(sectorOffset(129), 512), data.mid(126 * 512, 512));
    checkWithOlefile(path, {{"Workbook", data}});
}

void TestCompoundDocument::cutoffBetweenMiniAndRegular_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("mini");
    // 4095 is the largest size kept in the mini stream; from 4096 on a stream gets regular
    // sectors.
    QTest::newRow("4095 bytes") << 4095 << true;
    QTest::newRow("4096 bytes") << 4096 << false;
    QTest::newRow("empty") << 0 << true;
}

void TestCompoundDocument::cutoffBetweenMiniAndRegular()
{
    QFETCH(int, size);
    QFETCH(bool, mini);
    const QString path = m_dir.filePath(QStringLiteral("cutoff%1.cfb").arg(size));
    const QByteArray data = pattern(size, 3);
    QVERIFY(writeDocument(path, data));
    const QByteArray f = fileBytes(path);
    // An empty stream counts as small but needs no mini sector, so no mini FAT may appear for it.
    QCOMPARE(XlsProbe::u32(f, 0x3C) != kEnd, mini && size > 0);
    QString error;
    QCOMPARE(XlsProbe::readStream(path, "Workbook", &error), data);
    checkWithOlefile(path, {{"Workbook", data}});
}

void TestCompoundDocument::difatBeyond109FatSectors_data()
{
    QTest::addColumn<int>("streamSectors");
    QTest::addColumn<int>("fatSectors");
    QTest::addColumn<int>("difatSectors");
    // 109 FAT sectors cover sectors 0 to 13951: the header alone lists them.
    QTest::newRow("last size without DIFAT") << 13842 << 109 << 0;
    // One sector more: FAT sector 110 at 13952, the DIFAT sector right behind it.
    QTest::newRow("first size with DIFAT") << 13843 << 110 << 1;
    // 236 FAT sectors: the first DIFAT sector is full, a second one follows.
    QTest::newRow("first DIFAT sector full") << 29970 << 236 << 1;
    // The header's 109 slots and the 127 of one DIFAT sector list 236 FAT sectors, which cover
    // 30208 sectors: 29970 of data, 236 FAT, 1 directory and 1 DIFAT. One more data sector needs
    // both a further FAT sector and a further DIFAT sector.
    QTest::newRow("second DIFAT sector") << 29971 << 237 << 2;
}

void TestCompoundDocument::difatBeyond109FatSectors()
{
    QFETCH(int, streamSectors);
    QFETCH(int, fatSectors);
    QFETCH(int, difatSectors);
    const QString path = m_dir.filePath("difat.cfb");
    const QByteArray data = pattern(qsizetype(streamSectors) * 512, 4);
    QVERIFY(writeDocument(path, data));

    const QByteArray f = fileBytes(path);
    // The 2 stands for the directory and the first FAT sector, hence fatSectors - 1. The first row
    // with a DIFAT sector gives 1 + 2 + 13843 + 109 + 1 = 13956 blocks.
    QCOMPARE(f.size(), (1 + 2 + streamSectors + fatSectors - 1 + difatSectors) * 512);
    QCOMPARE(int(XlsProbe::u32(f, 0x2C)), fatSectors);
    QCOMPARE(int(XlsProbe::u32(f, 0x48)), difatSectors);
    if (difatSectors == 0) {
        QCOMPARE(XlsProbe::u32(f, 0x44), kEnd);
    } else {
        // Each DIFAT sector sits right behind the FAT sector that first needed it.
        QCOMPARE(XlsProbe::u32(f, 0x44), 13953u);
        const QByteArray difat = f.mid(sectorOffset(13953), 512);
        QCOMPARE(XlsProbe::u32(difat, 0), 13952u);
        // A DIFAT sector has 128 slots, but the last one holds the number of the next DIFAT
        // sector.
        const int listed = std::min(fatSectors - 109, 127);
        // FAT sectors sit at multiples of 128, each at the start of the range it describes. With
        // 127 listed the last is 13952 + 128 x 126 = 30080.
        QCOMPARE(XlsProbe::u32(difat, 4 * (listed - 1)), quint32(13952 + 128 * (listed - 1)));
        if (listed < 127)
            QCOMPARE(XlsProbe::u32(difat, 4 * listed), kFree);
        const quint32 next = XlsProbe::u32(difat, 4 * 127);
        // The second DIFAT sector follows FAT sector 237, which lies at 128 x 236 = 30208, so it
        // is 30209.
        QCOMPARE(next, difatSectors > 1 ? quint32(128 * (109 + 127) + 1) : kEnd);
    }
    QString error;
    QCOMPARE(XlsProbe::readStream(path, "Workbook", &error), data);
    checkWithOlefile(path, {{"Workbook", data}});
}

void TestCompoundDocument::rewritingMovesAndShrinks()
{
    // The same stream rewritten with other sizes: regular sectors, mini stream and back. Freed
    // sectors leave the file, and a FAT or DIFAT sector that is no longer needed goes too.
    const QString path = m_dir.filePath("rewrite.cfb");
    CompoundDocument doc;
    QVERIFY(doc.create(path.toStdString()));
    QCOMPARE(doc.makeStream(std::string("Workbook")), 1);
    // fileBlocks counts the header block too and is written as a sum that shows the parts.
    struct Step
    {
        int size;
        int fileBlocks;
    };
    // In the first step 16384 data sectors need 130 FAT sectors, one of them within the 2, and so
    // one DIFAT sector. 700000 bytes fill 1368 sectors and need 11 FAT sectors.
    const QList<Step> steps{
        {16384 * 512, 1 + 2 + 16384 + 129 + 1},
        {100, 1 + 4},          // FAT, directory, mini stream, mini FAT
        {1000, 1 + 5},         // the mini stream grows by a sector
        {10000, 1 + 2 + 20},   // no mini stream or mini FAT left behind
        {5000, 1 + 2 + 10},
        {9000, 1 + 2 + 18},
        {700000, 1 + 2 + 1368 + 10},
        {300, 1 + 4},
        {20000, 1 + 2 + 40},   // the partly used mini stream goes with its mini FAT
    };
    int seed = 10;
    for (const Step &step : steps) {
        // A new seed for each step, so bytes left over from an earlier size cannot pass for the
        // new data.
        const QByteArray data = pattern(step.size, ++seed);
        QCOMPARE(write(doc, data), 1);
        // The document is still open here, so writeStream() must have brought the file to its
        // final length by the time it returns.
        QCOMPARE(QFileInfo(path).size(), qint64(step.fileBlocks) * 512);
        QString error;
        QCOMPARE(XlsProbe::readStream(path, "Workbook", &error), data);
        checkWithOlefile(path, {{"Workbook", data}});
        const QByteArray f = fileBytes(path);
        // The comparison adds 1 for the first step alone, whose 8 MB are the one size that needs a
        // DIFAT sector.
        QCOMPARE(XlsProbe::u32(f, 0x48), 0u + (step.size > 7 * 1024 * 1024));
        QCOMPARE(XlsProbe::u32(f, 0x3C) == kEnd, step.size >= 4096);
    }
}

void TestCompoundDocument::smallStreamsShareTheMiniStream()
{
    // When one small stream leaves the mini stream, the mini sectors of the others move down
    // with everything else in it.
    const QString path = m_dir.filePath("shared-mini.cfb");
    CompoundDocument doc;
    QVERIFY(doc.create(path.toStdString()));
    QMap<QString, QByteArray> streams;
    // Records the expected bytes before writing, so the map mirrors the last content given to each
    // stream.
    const auto put = [&](const QString &name, const QByteArray &data) {
        streams[name] = data;
        return doc.writeStream(name.toStdString(), reinterpret_cast<const uint8_t *>(data.constData()),
                               uint32_t(data.size()));
    };
    for (const char *name : {"A", "B", "C"})
        QCOMPARE(doc.makeStream(std::string(name)), 1);
    // The three streams take 16, 47 and 4 mini sectors, one behind the other.
    QCOMPARE(put("A", pattern(1000, 21)), 1);
    QCOMPARE(put("B", pattern(3000, 22)), 1);
    QCOMPARE(put("C", pattern(200, 23)), 1);
    checkWithOlefile(path, streams);
    // A leaves 16 free mini sectors in front of B and C, so the starts and chains of both have to
    // change without harm to their data.
    QCOMPARE(put("A", pattern(5000, 24)), 1); // out of the mini stream
    checkWithOlefile(path, streams);
    // B shrinks from 47 mini sectors to 1, which moves C again.
    QCOMPARE(put("B", pattern(64, 25)), 1);   // shorter: its freed mini sectors go
    checkWithOlefile(path, streams);
    QCOMPARE(put("A", pattern(10, 26)), 1);   // back in
    checkWithOlefile(path, streams);
    // 384 mini sectors: three mini FAT sectors, chained in the FAT.
    for (int i = 0; i < 6; ++i) {
        const std::string name = "S" + std::to_string(i);
        QCOMPARE(doc.makeStream(name), 1);
        // 4000 bytes take 63 mini sectors, six streams 378. With 1 for A, 1 for B and 4 for C that
        // is 384, exactly three mini FAT sectors of 128 entries.
        QCOMPARE(put(QString::fromStdString(name), pattern(4000, 30 + i)), 1);
    }
    doc.close();
    checkWithOlefile(path, streams);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(XlsProbe::u32(f.read(512), 0x40), 3u);
}

void TestCompoundDocument::namesAndPaths()
{
    const QString path = m_dir.filePath("names.cfb");
    CompoundDocument doc;
    QVERIFY(doc.create(path.toStdString()));
    // 31 characters and the closing null fill the 64-byte name field, so 32 characters are
    // refused.
    QCOMPARE(doc.makeStream(std::u16string(31, u'n')), 1);
    QCOMPARE(doc.makeStream(std::u16string(32, u'n')), int(CompoundDocument::BadName));
    QCOMPARE(doc.makeStream(std::string("Workbook")), 1);
    QCOMPARE(doc.makeStream(std::string("Workbook")), int(CompoundDocument::NameExists));
    QCOMPARE(doc.makeStream(std::string("")), int(CompoundDocument::BadName));
    // Storages made on the way stay when the entry itself is refused.
    QCOMPARE(doc.makeStream(std::string("Dir\\")), int(CompoundDocument::BadName));
    // A missing storage on the path is made first, the stream inside it.
    QCOMPARE(doc.makeStream(std::string("Missing\\Inner")), 1);
    // A leading backslash starts at the root and ".." goes back up, so Top ends up beside Missing
    // and not inside it.
    QCOMPARE(doc.makeStream(std::string("\\Missing\\..\\Top")), 1);
    // Workbook is a stream, so a path cannot lead through it, and no storage is made in its place.
    QCOMPARE(doc.makeStream(std::string("Workbook\\Below")), int(CompoundDocument::NoSuchEntry));
    QCOMPARE(doc.makeStorage(std::string("Missing")), int(CompoundDocument::NameExists));
    // The names are compared as UTF-8 below, so this covers letters outside ASCII in both a
    // storage and a stream.
    QCOMPARE(doc.makeStream(std::string("Ж\\Ünicode")), 1);
    const QByteArray inner = pattern(5000, 5);
    QCOMPARE(doc.writeStream(std::string("\\Missing\\.\\Inner"), reinterpret_cast<const uint8_t *>(inner.constData()),
                             uint32_t(inner.size())),
             1);
    // The name exists but is a storage; writing to it gives the same code as a name that does not
    // exist.
    QCOMPARE(doc.writeStream(std::string("Missing"), reinterpret_cast<const uint8_t *>(inner.constData()), 10),
             int(CompoundDocument::NoSuchEntry));
    QCOMPARE(doc.writeStream(std::string("Nowhere"), reinterpret_cast<const uint8_t *>(inner.constData()), 10),
             int(CompoundDocument::NoSuchEntry));
    doc.close();
    // Dir is expected although the stream behind it was refused. Streams that were never written
    // count as empty ones.
    checkWithOlefile(path,
                     {{QString(31, 'n'), {}}, {"Workbook", {}}, {"Missing/Inner", inner}, {"Top", {}},
                      {QString::fromUtf8("Ж/Ünicode"), {}}},
                     {"Dir", "Missing", QString::fromUtf8("Ж")});
}

void TestCompoundDocument::siblingTree_data()
{
    QTest::addColumn<int>("children");
    QTest::addColumn<quint32>("rootChild");
    QTest::addColumn<QList<quint32>>("links"); // left, right of entries 1..n
    QTest::newRow("one") << 1 << 1u << QList<quint32>{kFree, kFree};
    QTest::newRow("two") << 2 << 2u << QList<quint32>{kFree, kFree, 1, kFree};
    QTest::newRow("three") << 3 << 2u << QList<quint32>{kFree, kFree, 1, 3, kFree, kFree};
    // The middle entry 3 hangs below the root with 2 and 4 at its sides; 2 has 1 on its left and 4
    // has 5 on its right. As entries are numbered by name, left links lead to smaller numbers.
    QTest::newRow("five") << 5 << 3u
                          << QList<quint32>{kFree, kFree, 1, kFree, 2, 4, kFree, 5, kFree, kFree};
}

void TestCompoundDocument::siblingTree()
{
    QFETCH(int, children);
    QFETCH(quint32, rootChild);
    QFETCH(QList<quint32>, links);
    const QString path = m_dir.filePath("tree.cfb");
    CompoundDocument doc;
    QVERIFY(doc.create(path.toStdString()));
    // Made out of order; the directory keeps them by name.
    QMap<QString, QByteArray> streams;
    // With three children C, B and A are made in this order, yet entry 1 must be A.
    for (int i = children; i >= 1; --i) {
        const std::string name(1, char('A' + i - 1));
        QCOMPARE(doc.makeStream(name), 1);
        streams.insert(QString::fromStdString(name), {});
    }
    doc.close();
    QString error;
    const QByteArray f = fileBytes(path);
    QByteArray dir = f.mid(sectorOffset(1), 512);
    // A directory sector holds four entries, the root and three children. The next one is found
    // through FAT entry 1, at byte 4 of the FAT in sector 0.
    if (children > 3)
        dir += f.mid(sectorOffset(XlsProbe::u32(f.mid(512, 512), 4)), 512);
    QCOMPARE(XlsProbe::u32(dir, 76), rootChild);
    QList<quint32> seen;
    // Child i is directory entry i, since the root is entry 0; its left link is at byte 68 and its
    // right link at 72.
    for (int i = 1; i <= children; ++i)
        seen << XlsProbe::u32(dir, 128 * i + 68) << XlsProbe::u32(dir, 128 * i + 72);
    QCOMPARE(seen, links);
    checkWithOlefile(path, streams);
}

void TestCompoundDocument::failuresReachTheCaller()
{
    CompoundDocument doc;
    // The folders on the path do not exist, and create() is expected to fail instead of making
    // them.
    QVERIFY(!doc.create(m_dir.filePath("no/such/folder/x.cfb").toStdString()));
    QVERIFY(!doc.isOpen());
    // Without an open file both calls must return WriteFailed, even for a write of no bytes from a
    // null pointer.
    QCOMPARE(doc.makeStream(std::string("Workbook")), int(CompoundDocument::WriteFailed));
    QCOMPARE(doc.writeStream(std::string("Workbook"), nullptr, 0), int(CompoundDocument::WriteFailed));
    // A full disk: the writes fail and so does the document.
    if (QFileInfo::exists("/dev/full"))
        QVERIFY(!doc.create(std::filesystem::path("/dev/full")));
}

void TestCompoundDocument::probeEndsOnDamagedTables_data()
{
    // A header and one sector; the header's FAT lists sector 0 and the directory is sector 0.
    auto put = [](QByteArray &b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); };
    // All fields not set below stay zero, the signature too, so the probe has to get past the
    // header without one to give the expected error.
    QByteArray base(1024, '\0');
    put(base, 0x2C, 1);
    put(base, 0x30, 0);
    put(base, 0x38, 4096);
    put(base, 0x3C, 0xFFFFFFFE);
    put(base, 0x44, 0xFFFFFFFE);
    for (int i = 0; i < 109; ++i)
        put(base, 0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
    // The same four bytes are also the start of the directory, since sector 0 plays both parts.
    put(base, 512, 0xFFFFFFFE); // the FAT ends the directory chain after sector 0
    QTest::addColumn<QByteArray>("file");

    // Every FAT and DIFAT count at its largest, the DIFAT sector naming itself as the next one.
    QByteArray looping = base;
    put(looping, 0x2C, 0xFFFFFFFF);
    put(looping, 0x44, 0);
    put(looping, 0x48, 0xFFFFFFFF);
    // Slot 127 is the link to the next DIFAT sector. It names sector 0, the sector it is in, so a
    // reader that trusts the link and the huge count goes round without reaching an end.
    put(looping, 512 + 4 * 127, 0);
    QTest::newRow("DIFAT sector naming itself") << looping;
    // A directory entry (sector 0 read as the directory) claiming a 65,535-byte name.
    QByteArray longName = base;
    put(longName, 512 + 64, 0xFFFF);
    // Type 2 makes the entry a stream, so the probe has reason to look at its name.
    longName[512 + 66] = 2;
    QTest::newRow("name longer than its entry") << longName;
}

void TestCompoundDocument::probeEndsOnDamagedTables()
{
    QFETCH(QByteArray, file);
    const QString path = m_dir.filePath(QStringLiteral("damaged.xls"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(file), file.size());
    // Closed before the probe opens the path, so that no bytes are left in this object's buffer.
    f.close();
    QString error;
    QVERIFY(XlsProbe::readStream(path, QStringLiteral("Workbook"), &error).isEmpty());
    // Both rows must end in the plain answer for a missing stream: the damage may neither hang the
    // probe nor yield data.
    QCOMPARE(error, QStringLiteral("no stream Workbook"));
}

// Runs without a GUI application, which is enough for QProcess and needs no display. The .moc file
// is included below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestCompoundDocument)
#include "tst_compounddocument.moc"
