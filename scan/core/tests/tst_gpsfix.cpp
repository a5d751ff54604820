/*
 * Checks GpsFix::parseGgaSentence, which updates a fix from the GGA text in a byte buffer and
 * shortens that buffer for the next read. Fixed sentences with known results cover single calls,
 * random bytes cover the buffer's size limit, and recorded gpsd logs are compared with a second
 * reading done in Python. Fix and buffer both carry over between calls, so the garbage and log
 * tests feed one pair throughout. The log comparison needs both sides to write the same event text
 * and to fold repeats in the same way.
 */
#include "gpsfix.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// Checksums worked out independently (XOR of the characters between "$" and "*").
const QByteArray kMunich = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
const QByteArray kNoFix = "$GPGGA,123520,,,,,0,00,,,M,,M,,*61\r\n";
// 33 + 45.6 / 60 = 33.76 and 151 + 0 / 60 = 151; S and W make both negative.
const QByteArray kSouthWest = "$GPGGA,123521,3345.6000,S,15100.000,W,2,09,0.9,10.0,M,0.0,M,,*7B\r\n";
// The checksum is right but the sentence stops after the latitude, so it has to be turned down for
// its missing fields.
const QByteArray kShort = "$GPGGA,123522,4807.038,N*2F\r\n";
const QByteArray kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
const QByteArray kMultiSystem = "$GNGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*59\r\n";
// Right checksums over fields that hold no position.
const QByteArray kHugeLatitude = "$GPGGA,123519,1e300,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*3E\r\n";
// Qt's own text-to-double conversion accepts both words, so a successful conversion alone does not
// prove a usable number.
const QByteArray kNotANumber = "$GPGGA,123519,nan,N,inf,E,1,08,0.9,545.4,M,46.9,M,,*75\r\n";
const QByteArray kLongitude181 = "$GPGGA,123519,4807.038,N,18100.000,E,1,08,0.9,545.4,M,46.9,M,,*4D\r\n";
const QByteArray kLetterSatellites = "$GPGGA,123519,4807.038,N,01131.000,E,1,x8,0.9,545.4,M,46.9,M,,*0F\r\n";

// Changes the second checksum digit: "*7B" becomes "*70", and a "0" there would become "1", so the
// digit differs from before in either case. The sentence must hold a "*" with two characters after
// it, because the index is not checked. The argument is a copy, so the shared constants stay as
// they are.
QByteArray withBadChecksum(QByteArray sentence)
{
    const qsizetype star = sentence.indexOf('*');
    sentence[star + 2] = sentence.at(star + 2) == '0' ? '1' : '0';
    return sentence;
}

// The events a stream of fixes gives, consecutive repeats folded: "fix lat lon sats" or "nofix".
QString eventText(const GpsFix &fix)
{
    // A quality 0 sentence leaves the old position in the fix, so valid has to be looked at before
    // the numbers.
    if (!fix.valid)
        return QStringLiteral("nofix");
    // Nine decimals and this order match the Python side's '%.9f %.9f %d'; the two are compared as
    // text.
    return QStringLiteral("fix %1 %2 %3").arg(fix.latitude, 0, 'f', 9).arg(fix.longitude, 0, 'f', 9).arg(fix.satellites);
}

} // namespace

class TestGpsFix : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls parse() once for each row that parse_data() adds, pairing the two by name.
    void parse_data();
    void parse();
    void garbageKeepsBufferBounded();
    void gpsdLogsMatchIndependentReading_data();
    void gpsdLogsMatchIndependentReading();
};

void TestGpsFix::parse_data()
{
    QTest::addColumn<QByteArray>("before");   // fed first (its own result not checked)
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<int>("satellites");
    // What the buffer must hold after the call: in each row the input from its last "$" on, so
    // that a sentence cut by the end of a read can be completed by the next one.
    QTest::addColumn<QByteArray>("rest");

    // 01131.000 is 11 degrees and 31 minutes; 4807.038 likewise gives 48 + 7.038 / 60 = 48.1173.
    const double munichLon = 11.0 + 31.0 / 60.0;
    QTest::newRow("one sentence") << QByteArray() << kMunich << true << true << 48.1173 << munichLon << 8 << kMunich;
    QTest::newRow("complete then cut") << QByteArray() << kMunich + "$GPGGA,123520," << true << true << 48.1173
                                       << munichLon << 8 << QByteArray("$GPGGA,123520,");
    // The call returns true because the sentence was read, yet valid turns false; position and
    // satellites keep the values of the earlier fix.
    QTest::newRow("quality 0 after a fix") << kMunich << kNoFix << true << false << 48.1173 << munichLon << 8 << kNoFix;
    QTest::newRow("south and west") << QByteArray() << kSouthWest << true << true << -33.76 << -151.0 << 9 << kSouthWest;
    QTest::newRow("short newest falls back") << QByteArray() << kSouthWest + kShort << true << true << -33.76 << -151.0
                                             << 9 << kShort;
    QTest::newRow("RMC only") << QByteArray() << kRmc << false << false << 0.0 << 0.0 << 0 << kRmc;
    // A newest sentence with a wrong checksum does not hide the good one before it, but it is
    // still what stays in the buffer.
    QTest::newRow("bad checksum skipped") << QByteArray() << kMunich + withBadChecksum(kSouthWest) << true << true
                                          << 48.1173 << munichLon << 8 << withBadChecksum(kSouthWest);
    QTest::newRow("cut sentence never parsed") << QByteArray() << QByteArray("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9")
                                               << false << false << 0.0 << 0.0 << 0
                                               << QByteArray("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9");
    // Kept as it is: only GPGGA is read.
    QTest::newRow("GNGGA gives no fix") << QByteArray() << kMultiSystem << false << false << 0.0 << 0.0 << 0 << kMultiSystem;
    QTest::newRow("empty") << QByteArray() << QByteArray() << false << false << 0.0 << 0.0 << 0 << QByteArray();
    QTest::newRow("latitude 1e300") << QByteArray() << kHugeLatitude << false << false << 0.0 << 0.0 << 0 << kHugeLatitude;
    QTest::newRow("nan and inf") << QByteArray() << kNotANumber << false << false << 0.0 << 0.0 << 0 << kNotANumber;
    QTest::newRow("longitude 181 degrees") << QByteArray() << kLongitude181 << false << false << 0.0 << 0.0 << 0 << kLongitude181;
    QTest::newRow("satellites not a number") << QByteArray() << kLetterSatellites << false << false << 0.0 << 0.0 << 0
                                             << kLetterSatellites;
    QTest::newRow("garbage after a fix falls back") << QByteArray() << kSouthWest + kHugeLatitude << true << true << -33.76
                                                    << -151.0 << 9 << kHugeLatitude;
}

void TestGpsFix::parse()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, input);
    GpsFix fix;
    QByteArray buffer = before;
    if (!before.isEmpty())
        fix.parseGgaSentence(buffer);
    // Only the state inside fix passes from the first call to the second; the bytes left of
    // "before" are replaced.
    buffer = input;
    QTEST(fix.parseGgaSentence(buffer), "result");
    QTEST(fix.valid, "valid");
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    // An absolute tolerance, since degrees plus minutes / 60 need not give the same last bits as
    // the decimal constant.
    QVERIFY2(qAbs(fix.latitude - latitude) < 1e-9, qPrintable(QString::number(fix.latitude, 'g', 12)));
    QVERIFY2(qAbs(fix.longitude - longitude) < 1e-9, qPrintable(QString::number(fix.longitude, 'g', 12)));
    QTEST(fix.satellites, "satellites");
    QTEST(buffer, "rest");
}

void TestGpsFix::garbageKeepsBufferBounded()
{
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator random(33);
    GpsFix fix;
    QByteArray buffer;
    // 1 MB in the reads a port gives (4096 bytes at most), "$" among the garbage.
    for (int read = 0; read < 256; ++read) {
        QByteArray chunk(4096, Qt::Uninitialized);
        for (char &c : chunk)
            c = char(random.bounded(256));
        buffer += chunk;
        fix.parseGgaSentence(buffer);
        QVERIFY2(buffer.size() <= GpsFix::kMaxPending, qPrintable(QString::number(buffer.size())));
    }
    QVERIFY(!fix.valid);
    // The line end closes whatever garbage is still pending, so the good sentence starts on a line
    // of its own.
    buffer += "\r\n" + kMunich;
    QVERIFY(fix.parseGgaSentence(buffer));
    QVERIFY(fix.valid);
    QCOMPARE(fix.satellites, 8);
}

void TestGpsFix::gpsdLogsMatchIndependentReading_data()
{
    QTest::addColumn<QString>("log");
    const QStringList logs = QDir(QStringLiteral(VX_REFERENCE_DATA_DIR "/gpsd")).entryList({QStringLiteral("*.log")});
    // A failed check in a data function aborts the whole program; a row without a log fails alone.
    if (logs.isEmpty())
        QTest::newRow("no logs") << QString();
    for (const QString &name : logs)
        QTest::newRow(qPrintable(name)) << QStringLiteral(VX_REFERENCE_DATA_DIR "/gpsd/") + name;
}

void TestGpsFix::gpsdLogsMatchIndependentReading()
{
    QFETCH(QString, log);
    QVERIFY2(!log.isEmpty(), "no gpsd logs in " VX_REFERENCE_DATA_DIR "/gpsd");
    // Each GGA line read on its own: checksum, at least 8 fields, quality above 0.
    static const char *reference = R"(
import sys
from functools import reduce
out = []
for raw in open(sys.argv[1], 'rb').read().decode('ascii').splitlines():
    line = raw.strip()
    if not line.startswith('$GPGGA'):
        continue
    body, star, tail = line[1:].partition('*')
    if not star or len(tail) < 2 or reduce(lambda a, c: a ^ ord(c), body, 0) != int(tail[:2], 16):
        continue
    f = body.split(',')
    if len(f) < 8:
        continue
    if not f[6].isdigit() or int(f[6]) == 0:
        ev = 'nofix'
    elif not f[7]:
        continue
    else:
        def deg(s):
            v = float(s) if s else 0.0
            d = int(v / 100)
            return d + (v - d * 100) / 60
        lat = deg(f[2]) * (-1 if f[3] == 'S' else 1)
        lon = deg(f[4]) * (-1 if f[5] == 'W' else 1)
        ev = 'fix %.9f %.9f %d' % (lat, lon, int(f[7]))
    if not out or out[-1] != ev:
        out.append(ev)
print('\n'.join(out))
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(reference), log});
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    // Skipping empty parts drops the text after the last newline, and gives an empty list when the
    // script found no event.
    const QStringList expected = QString::fromLatin1(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    GpsFix fix;
    QByteArray buffer;
    QStringList events;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // trimmed() took the line end off, so one is put back to finish the sentence in the
        // buffer.
        buffer += line + "\r\n";
        if (!fix.parseGgaSentence(buffer))
            continue;
        const QString event = eventText(fix);
        // A finished sentence stays in the buffer and may be read again when the next line
        // arrives, so repeats must be folded here as the script folds them.
        if (events.isEmpty() || events.constLast() != event)
            events << event;
    }
    QCOMPARE(events, expected);
}

QTEST_GUILESS_MAIN(TestGpsFix)
#include "tst_gpsfix.moc"
