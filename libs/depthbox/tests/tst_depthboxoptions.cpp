// The display options' file: its bytes, the folder it needs, short and damaged files.
#include "limitedchild.h"
#include "useroptions.h"

#include <QtTest>

namespace {
// Splits each number with shifts, lowest byte first, so the bytes come out the same on any host.
// 0x3e800000 becomes 00 00 80 3e.
QByteArray fieldsLE(const QList<quint32> &fields)
{
    QByteArray bytes;
    for (quint32 f : fields)
        for (int b = 0; b < 4; ++b)
            bytes.append(char((f >> (8 * b)) & 0xff));
    return bytes;
}

// A failed check returns from this helper alone: the test is marked as failed, but the calling
// function goes on. The file is closed when the helper returns, so the caller can read it back at
// once.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}
} // namespace

// Pins the stored layout byte by byte in one test; the others rely on it through the 56-byte size
// or through fields built by hand. Each test works in a temporary folder of its own, so their
// order does not matter.
class TestDepthboxOptions : public QObject
{
    Q_OBJECT

private slots:
    void defaultsAreWrittenAsFourteenFields()
    {
        QTemporaryDir dir;
        // The folder has to be made first, because write() fails without it, as
        // withoutTheFolderNothingIsWritten() checks.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Save3D")));
        const QString path = dir.filePath(QStringLiteral("Save3D/UserOptions.sav"));
        QVERIFY(UserOptionsFile::write(path, UserOptions{}));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // 0.5 as an IEEE single is 0x3f000000.
        QCOMPARE(file.readAll().toHex(' '),
                 QByteArray("00 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00 02 00 00 00 00 00 00 00 "
                            "01 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 00 00 00 3f 00 00 00 3f "
                            "00 00 00 00 00 00 00 00"));
    }

    // Stores the defaults, then lets a second write run out of room. The failed write must report
    // false and leave the earlier file at its full length.
    void fullDiskKeepsTheStoredOptions()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Save3D")));
        const QString path = dir.filePath(QStringLiteral("Save3D/UserOptions.sav"));
        QVERIFY(UserOptionsFile::write(path, UserOptions{}));
        UserOptions changed;
        changed.grid = 0;
        // Starts as true, so the check below can pass only through the result of write().
        bool written = true;
        {
            // 16 bytes hold four of the fourteen fields, so the write has to fail partway. The
            // inner block ends the life of the limit before the checks run.
            FileSizeLimit limit(16);
            QVERIFY(limit.isSet());
            written = UserOptionsFile::write(path, changed);
        }
        QVERIFY(!written);
        // 14 fields of 4 bytes: a file cut off by the limit would be shorter.
        QCOMPARE(QFileInfo(path).size(), 56);
        // Hidden files are counted too, so a temporary file left beside the options would make
        // this 2.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("Save3D"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void withoutTheFolderNothingIsWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Save3D/UserOptions.sav"));
        QVERIFY(!UserOptionsFile::write(path, UserOptions{}));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Save3D"))));
        UserOptions options;
        // 1 differs from the default 0, so a read() that reset the options on a missing file would
        // show.
        options.grid = 1;
        UserOptionsFile::read(path, options);
        QCOMPARE(options.grid, 1);
    }

    void everyOptionComesBack()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Save3D")));
        const QString path = dir.filePath(QStringLiteral("Save3D/UserOptions.sav"));
        // Every value set here differs from its default, so a field that write() or read() left
        // out would come back wrong. A new option needs a line here as well.
        UserOptions changed;
        changed.grid = 1;
        changed.compass = 0;
        changed.radargram = 0;
        changed.trajectory = 0;
        changed.compassPosition = 3;
        changed.boundingBox = 1;
        changed.backgroundPicture = 0;
        changed.textLabels = 0;
        changed.specialShapes = 0;
        changed.volumeRepresentation = 1;
        changed.threshold = 0.25f;
        changed.layerOpacity = 0.75f;
        changed.drawScales = 1;
        changed.timeScale = 1;
        QVERIFY(UserOptionsFile::write(path, changed));
        QCOMPARE(QFileInfo(path).size(), 56);
        UserOptions read;
        UserOptionsFile::read(path, read);
        // Compares the raw bytes, so floats must match bit for bit and a newly added member is
        // covered too. It depends on the struct having no padding between its members.
        QCOMPARE(std::memcmp(&read, &changed, sizeof read), 0);
    }

    // A shorter file sets the fields it holds; a value out of its range keeps the option.
    void partialAndDamagedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("grid");
        QTest::addColumn<int>("compass");
        QTest::addColumn<int>("compassPosition");
        QTest::addColumn<float>("threshold");
        // Nothing is read, so this row lists the defaults: 0, 1, 2 and 0.5.
        QTest::newRow("empty") << QByteArray() << 0 << 1 << 2 << 0.5f;
        QTest::newRow("two fields") << fieldsLE({1, 0}) << 1 << 0 << 2 << 0.5f;
        // Ten bytes: two whole fields and half of a third. The broken tail must not spoil the two
        // fields before it.
        QTest::newRow("two fields and a half") << fieldsLE({1, 0}) + QByteArray(2, '\1') << 1 << 0 << 2 << 0.5f;
        QTest::newRow("position 1") << fieldsLE({0, 1, 1, 1, 1}) << 0 << 1 << 1 << 0.5f;
        // 7 is no flag value and 9 no position, so the defaults 0 and 2 stay, while the valid
        // fields between them cause no trouble.
        QTest::newRow("flag 7, position 9") << fieldsLE({7, 1, 1, 1, 9}) << 0 << 1 << 2 << 0.5f;
        // The threshold is the eleventh field, so ten valid ones come before it. 0x3e800000 is
        // 0.25 as an IEEE single, and 0x40000000 in the next row is 2.0.
        QTest::newRow("threshold 0.25") << fieldsLE({0, 1, 1, 1, 2, 0, 1, 1, 1, 0, 0x3e800000}) << 0 << 1 << 2 << 0.25f;
        QTest::newRow("threshold 2") << fieldsLE({0, 1, 1, 1, 2, 0, 1, 1, 1, 0, 0x40000000}) << 0 << 1 << 2 << 0.5f;
        // NaN compares false with everything, so a range check that only asks whether the value is
        // too small or too large would let it through.
        QTest::newRow("threshold NaN") << fieldsLE({0, 1, 1, 1, 2, 0, 1, 1, 1, 0, 0x7fc00000}) << 0 << 1 << 2 << 0.5f;
    }
    void partialAndDamagedFiles()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("UserOptions.sav"));
        writeFile(path, bytes);
        UserOptions options;
        UserOptionsFile::read(path, options);
        QTEST(options.grid, "grid");
        QTEST(options.compass, "compass");
        QTEST(options.compassPosition, "compassPosition");
        QTEST(options.threshold, "threshold");
        // The longest row has eleven fields and the opacity is the twelfth, so it keeps its
        // default in all rows.
        QCOMPARE(options.layerOpacity, 0.5f);
    }
};

QTEST_GUILESS_MAIN(TestDepthboxOptions)
#include "tst_depthboxoptions.moc"
