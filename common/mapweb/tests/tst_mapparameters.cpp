/*
 * Checks how MapParameters are stored: the exact bytes, a save and load round trip, rejection of
 * damaged files, a missing file, a failed save and the normalising of map type names. The file
 * tests work in a temporary directory of their own, so rows and tests share no stored file. Loads
 * start from an object with defaults or with one deliberately changed field, and the result is
 * compared as a whole.
 */
#include "limitedchild.h"
#include "mapparameters.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Blanks only group the digits into fields for reading; they are removed before decoding.
static QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

class tst_MapParameters : public QObject
{
    Q_OBJECT
private slots:
    void defaultBytes();
    void roundTrip_data();
    void roundTrip();
    void badFilesGiveDefaults_data();
    void badFilesGiveDefaults();
    void missingFileIsSilent();
    void fullDiskKeepsTheStoredFile();
    void typeNames_data();
    void typeNames();
};

void tst_MapParameters::defaultBytes()
{
    // zoom 8, 55.75 and 37.62 as big-endian doubles, then the length with the zero and the text.
    QCOMPARE(MapParameters().toBytes(),
             hex("00000008 404BE00000000000 4042CF5C28F5C28F 00000008") + QByteArray("ROADMAP\0", 8));
}

void tst_MapParameters::roundTrip_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QString>("type");
    QTest::newRow("defaults") << 8 << 55.75 << 37.62 << "ROADMAP";
    QTest::newRow("satellite south-west") << 17 << -33.8688 << -151.2093 << "SATELLITE";
    QTest::newRow("hybrid") << 3 << 0.0 << 180.0 << "HYBRID";
    QTest::newRow("terrain") << 21 << 89.5 << -0.000001 << "TERRAIN";
}

void tst_MapParameters::roundTrip()
{
    QFETCH(int, zoom);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QString, type);
    QTemporaryDir dir;
    const QString path = dir.filePath(MapParameters::fileName());
    MapParameters out;
    out.zoom = zoom;
    out.latitude = latitude;
    out.longitude = longitude;
    out.type = type;
    QVERIFY(out.save(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The fixed part is 4 bytes of zoom, two 8-byte doubles and a 4-byte length, 24 in all; the
    // name and its closing zero follow. ROADMAP therefore gives 32 bytes.
    QCOMPARE(file.size(), qint64(24 + type.size() + 1));
    MapParameters in;
    in.load(path);
    QCOMPARE(in, out);
}

void tst_MapParameters::badFilesGiveDefaults_data()
{
    // A sound 20-byte start with zoom 12, latitude 50 and longitude 10. None of these are
    // defaults, so a load that kept part of a rejected file would show up in the comparison.
    const QByteArray head = hex("0000000C 4049000000000000 4024000000000000");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    // 13 bytes hold the zoom, the latitude and just one byte of the longitude.
    QTest::newRow("short head") << head.left(13);
    QTest::newRow("no type length") << head;
    // The length claims far more than the 8 bytes that follow, so it cannot be used unchecked as a
    // size to read.
    QTest::newRow("length 0xFFFFFFFF") << head + hex("FFFFFFFF") + QByteArray("ROADMAP\0", 8);
    QTest::newRow("length zero") << head + hex("00000000");
    QTest::newRow("type cut short") << head + hex("00000008") + QByteArray("ROAD");
    QTest::newRow("type without its zero") << head + hex("00000008") + QByteArray("ROADMAPX");
    QTest::newRow("type holding a quote") << head + hex("00000010") + QByteArray("ROADMAP\");alert(\0", 16);
    QTest::newRow("unknown type") << head + hex("00000006") + QByteArray("MOON\0\0", 6);
    // 0x22 is 34, which matches the 33 letters plus the zero: the length is consistent here, and
    // the type itself has to be refused.
    QTest::newRow("33 bytes of type") << head + hex("00000022") + QByteArray(33, 'A') + QByteArray(1, '\0');
    QTest::newRow("latitude not a number") << hex("00000008 7FF8000000000000 4024000000000000 00000008") + QByteArray("ROADMAP\0", 8);
    // 0x4060000000000000 is the double 128, a valid number but outside the 90 degrees a latitude
    // can have.
    QTest::newRow("latitude beyond the pole") << hex("00000008 4060000000000000 4024000000000000 00000008") + QByteArray("ROADMAP\0", 8);
    QTest::newRow("negative zoom") << hex("FFFFFFFF 4049000000000000 4024000000000000 00000008") + QByteArray("ROADMAP\0", 8);
}

void tst_MapParameters::badFilesGiveDefaults()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(MapParameters::fileName());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    MapParameters parameters;
    // Moves the object off its defaults, so the comparison proves that a failed load resets it and
    // does not merely leave it alone.
    parameters.zoom = 3;
    QStringList errors;
    parameters.load(path, LogSink{{}, [&](const QString &s) { errors << s; }});
    QCOMPARE(parameters, MapParameters());
    // One message per bad file: neither silence nor a series of follow-up errors.
    QCOMPARE(errors.size(), 1);
}

void tst_MapParameters::fullDiskKeepsTheStoredFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(MapParameters::fileName());
    QVERIFY(MapParameters().save(path));
    MapParameters changed;
    changed.zoom = 17;
    changed.type = QStringLiteral("SATELLITE");
    bool saved = true;
    {
        // 16 bytes is less than even the 24-byte fixed part, so the new contents cannot fit. The
        // inner block ends the limit's life before the stored file is read back.
        FileSizeLimit limit(16);
        QVERIFY(limit.isSet());
        saved = changed.save(path);
    }
    QVERIFY(!saved);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), MapParameters().toBytes());
    // Hidden files are counted too, so a partly written temporary file left behind by the failed
    // save would fail here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void tst_MapParameters::missingFileIsSilent()
{
    QTemporaryDir dir;
    MapParameters parameters;
    parameters.latitude = 1;
    QStringList lines;
    // Both callbacks feed the same list, so a message through either one breaks the silence
    // expected for a file that does not exist yet.
    LogSink log{[&](const QString &s) { lines << s; }, [&](const QString &s) { lines << s; }};
    parameters.load(dir.filePath(MapParameters::fileName()), log);
    QCOMPARE(parameters, MapParameters());
    QVERIFY(lines.isEmpty());
}

void tst_MapParameters::typeNames_data()
{
    QTest::addColumn<QString>("reported");
    QTest::addColumn<QString>("stored");
    QTest::newRow("lower case roadmap") << "roadmap" << "ROADMAP";
    QTest::newRow("lower case satellite") << "satellite" << "SATELLITE";
    QTest::newRow("mixed hybrid") << "Hybrid" << "HYBRID";
    QTest::newRow("terrain") << "terrain" << "TERRAIN";
    // A name that is not one of the known types gives an empty text, not a cleaned-up version, so
    // no script characters get through.
    QTest::newRow("script text") << "roadmap');x('" << "";
    QTest::newRow("empty") << "" << "";
}

void tst_MapParameters::typeNames()
{
    QFETCH(QString, reported);
    QFETCH(QString, stored);
    QCOMPARE(MapParameters::normalizedType(reported), stored);
}

QTEST_GUILESS_MAIN(tst_MapParameters)
#include "tst_mapparameters.moc"
