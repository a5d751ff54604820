/*
 * Feeds small GPS track files, written byte for byte, to gpstrackreader::read and checks the
 * resulting track and the lines it logs. The table in lines_data gives each row a file, the
 * entries expected from it and the exact error lines, and lines runs once per row in a temporary
 * folder of its own. Two further tests cover what the table does not: two entries with the same
 * time, and a path where no file exists. No window or application object of the editor is needed.
 */
#include "gpstrackreader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_GpsTrackReader : public QObject
{
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void equalTimesKeepBothNewestFirst();
    void missingFile();
};

// One expected track item. The time is not part of it, since lines only checks that each key is
// valid and compares the exact time for positions. Markers are expected with latitude and
// longitude 0, positions with empty text and colour 0.
struct Entry
{
    bool isLabel;
    double latitude;
    double longitude;
    QString text;
    int colour;
};
// Lets the list travel through QTest's data table, which stores column values as meta types;
// addColumn and QFETCH below use it.
Q_DECLARE_METATYPE(QList<Entry>)

void tst_GpsTrackReader::lines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QStringList>("errors");
    // 55.75 and 37.62 as the recorder writes them.
    const QByteArray day = "2026:05:01\t10:00:00.250\t";
    QTest::newRow("north east") << day + "5.57500000e+01\tN\t3.76200000e+01\tE\r\n"
                                << QList<Entry>{{false, 55.75, 37.62, {}, 0}} << QStringList();
    // The hemisphere letter sets the sign: Z turns 55.75 into -55.75, while S in the next row
    // leaves it positive.
    QTest::newRow("Z is south") << day + "5.57500000e+01\tZ\t3.76200000e+01\tE\r\n"
                                << QList<Entry>{{false, -55.75, 37.62, {}, 0}} << QStringList();
    QTest::newRow("S is not") << day + "5.57500000e+01\tS\t3.76200000e+01\tE\r\n"
                              << QList<Entry>{{false, 55.75, 37.62, {}, 0}} << QStringList();
    QTest::newRow("W is west") << day + "5.57500000e+01\tN\t3.76200000e+01\tW\r\n"
                               << QList<Entry>{{false, 55.75, -37.62, {}, 0}} << QStringList();
    // Blanks next to the tabs are dropped before the fields are read, and a line may end in a bare
    // line feed.
    QTest::newRow("blanks around fields") << QByteArray("2026:05:01\t 10:00:00.250 \t 5.5e+01 \tN\t 3.7e+01\tE\n")
                                          << QList<Entry>{{false, 55.0, 37.0, {}, 0}} << QStringList();
    QTest::newRow("marker with four fields") << QByteArray("M\t2026:05:01\t10:00:01.000\t65280\r\n")
                                             << QList<Entry>{{true, 0, 0, {}, 65280}} << QStringList();
    QTest::newRow("marker with five fields") << QByteArray("M\t2026:05:01\t10:00:01.000\t255\tPipe 1\r\n")
                                             << QList<Entry>{{true, 0, 0, QStringLiteral("Pipe 1"), 255}} << QStringList();
    // A tab inside the text makes a sixth field. The marker stays with its colour, but its text is
    // empty rather than cut to "Pipe".
    QTest::newRow("marker with six fields keeps no text") << QByteArray("M\t2026:05:01\t10:00:01.000\t255\tPipe\t1\r\n")
                                                          << QList<Entry>{{true, 0, 0, {}, 255}} << QStringList();
    // A colour that does not parse becomes 0; the marker and its text are kept and no error is
    // logged.
    QTest::newRow("marker colour no number") << QByteArray("M\t2026:05:01\t10:00:01.000\tred\tx\r\n")
                                             << QList<Entry>{{true, 0, 0, QStringLiteral("x"), 0}} << QStringList();
    QTest::newRow("bad date of a position") << QByteArray("2026:13:01\t10:00:00.250\t5.5e+01\tN\t3.7e+01\tE\r\n")
                                            << QList<Entry>{} << QStringList{QStringLiteral("Incorrect date and time (GPS file): 2026:13:01 10:00:00.250")};
    QTest::newRow("bad time of a marker") << QByteArray("M\t2026:05:01\t25:00:00.000\t255\tx\r\n")
                                          << QList<Entry>{} << QStringList{QStringLiteral("Incorrect date and time (GPS file): 2026:05:01 25:00:00.000")};
    // Common start of the skip message. The rows append both coordinates as they stand after the
    // hemisphere sign is applied, so infinity with W reads -inf and 90.5 with Z reads -90.5.
    const QString skipped = QStringLiteral("Track point skipped, its coordinates are no latitude and longitude: 2026:05:01 10:00:00.250 ");
    QTest::newRow("NaN latitude skipped") << QByteArray("2026:05:01\t10:00:00.250\tNaN\tN\t3.7e+01\tE\r\n")
                                          << QList<Entry>{} << QStringList{skipped + "nan 37"};
    QTest::newRow("infinite longitude skipped") << QByteArray("2026:05:01\t10:00:00.250\t5.5e+01\tN\tinf\tW\r\n")
                                                << QList<Entry>{} << QStringList{skipped + "55 -inf"};
    QTest::newRow("longitude 1e300 skipped") << QByteArray("2026:05:01\t10:00:00.250\t5.5e+01\tN\t1e300\tE\r\n")
                                             << QList<Entry>{} << QStringList{skipped + "55 1e+300"};
    QTest::newRow("latitude 1e300 skipped") << QByteArray("2026:05:01\t10:00:00.250\t1e300\tN\t3.7e+01\tE\r\n")
                                            << QList<Entry>{} << QStringList{skipped + "1e+300 37"};
    QTest::newRow("past the pole skipped") << QByteArray("2026:05:01\t10:00:00.250\t90.5\tZ\t3.7e+01\tE\r\n")
                                           << QList<Entry>{} << QStringList{skipped + "-90.5 37"};
    QTest::newRow("past the date line skipped") << QByteArray("2026:05:01\t10:00:00.250\t5.5e+01\tN\t180.25\tE\r\n")
                                                << QList<Entry>{} << QStringList{skipped + "55 180.25"};
    // The limits belong to the valid range: 90 and -180 are kept, whereas 90.5 and 180.25 above
    // are skipped.
    QTest::newRow("pole and date line kept") << QByteArray("2026:05:01\t10:00:00.250\t90\tN\t180\tW\r\n")
                                             << QList<Entry>{{false, 90.0, -180.0, {}, 0}} << QStringList();
    // Lines that are neither a position nor a marker by their shape are dropped without an error,
    // unlike those with a bad date or coordinate.
    QTest::newRow("other lines ignored") << QByteArray("header line\r\nM\tshort\r\n1\t2\t3\t4\t5\r\n\r\n")
                                         << QList<Entry>{} << QStringList();
    QTest::newRow("lower case m is no marker") << QByteArray("m\t2026:05:01\t10:00:01.000\t255\tx\r\n")
                                               << QList<Entry>{} << QStringList();
}

void tst_GpsTrackReader::lines()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<Entry>, entries);
    QFETCH(QStringList, errors);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("track.gps"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    QStringList errorLines, debugLines;
    const MapTrack track = gpstrackreader::read(path, LogSink{[&](const QString &s) { debugLines << s; },
                                                              [&](const QString &s) { errorLines << s; }});
    QCOMPARE(errorLines, errors);
    QCOMPARE(track.size(), entries.size());
    // The debug line is expected exactly when the track has no entries, so also for a file whose
    // lines were all skipped or ignored.
    QCOMPARE(debugLines.contains(QStringLiteral("GPS file is empty")), entries.isEmpty());
    int i = 0;
    for (auto it = track.cbegin(); it != track.cend(); ++it, ++i) {
        const Entry &e = entries.at(i);
        QCOMPARE(it.value().isLabel, e.isLabel);
        QCOMPARE(it.value().latitude, e.latitude);
        QCOMPARE(it.value().longitude, e.longitude);
        QCOMPARE(it.value().text, e.text);
        QCOMPARE(it.value().colour, e.colour);
        QVERIFY(it.value().shown);
        QVERIFY(it.key().isValid());
    }
    // Checks that the milliseconds survive. Marker rows are left out because their time is one
    // second later.
    if (!track.isEmpty() && !track.first().isLabel)
        QCOMPARE(track.firstKey(), QDateTime(QDate(2026, 5, 1), QTime(10, 0, 0, 250)));
}

void tst_GpsTrackReader::equalTimesKeepBothNewestFirst()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("track.gps"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("2026:05:01\t10:00:00.000\t1.0e+01\tN\t2.0e+01\tE\r\nM\t2026:05:01\t10:00:00.000\t255\tA\r\n");
    f.close();
    // The marker comes second in the file but first in the track, as entries with equal keys are
    // ordered newest first. The call also shows that read works without a log sink.
    const MapTrack track = gpstrackreader::read(path);
    QCOMPARE(track.size(), 2);
    QVERIFY(track.first().isLabel);
    QCOMPARE(track.last().latitude, 10.0);
}

void tst_GpsTrackReader::missingFile()
{
    QTemporaryDir dir;
    QStringList errors;
    const QString path = dir.filePath(QStringLiteral("none.gps"));
    // Only the error callback is filled in. A file that cannot be opened gives an empty track and
    // exactly one error, which names the path.
    QVERIFY(gpstrackreader::read(path, LogSink{{}, [&](const QString &s) { errors << s; }}).isEmpty());
    QCOMPARE(errors, QStringList{QStringLiteral("Cannot open file: ") + path});
}

QTEST_GUILESS_MAIN(tst_GpsTrackReader)
#include "tst_gpstrackreader.moc"
