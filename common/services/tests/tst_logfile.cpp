#include "logfile.h"

#include "cp1251.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TestLogFile : public QObject
{
    Q_OBJECT

private slots:
    void lineFormat();
    void reopensAfterDeletion();
    void rollover_data();
    void rollover();
    void unwritableFolderLosesLinesQuietly();
    void cleanedPath();
    void repeatsCollapsed_data();
    void repeatsCollapsed();
    void repeatsBoundedByMessages();

private:
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

void TestLogFile::lineFormat()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VX_Viewer.log"));
    LogFile log(path);
    QVERIFY(!QFile::exists(path)); // nothing opened before the first line
    log.write(QStringLiteral("ERROR: Файл"));
    log.write(QStringLiteral("\r\nVX.cfg\r\nA=1\r"));
    // Flushed per line: readable while the log is still open.
    const QByteArray bytes = readAll(path);
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d $"));
    QVERIFY(stamp.match(QString::fromLatin1(bytes.left(22))).hasMatch());
    QCOMPARE(bytes.mid(22, 13), QByteArray("ERROR: ") + Cp1251::encode(QStringLiteral("Файл")) + "\r\n");
    QVERIFY(bytes.endsWith(" \r\nVX.cfg\r\nA=1\r\r\n"));
    QCOMPARE(bytes.count("\r\n"), 4);
}

void TestLogFile::reopensAfterDeletion()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VX_Scan.log"));
    LogFile log(path);
    log.write(QStringLiteral("first"));
    QVERIFY(QFile::remove(path));
    log.write(QStringLiteral("second"));
    const QByteArray bytes = readAll(path);
    QVERIFY(bytes.endsWith("second\r\n"));
    QVERIFY(!bytes.contains("first"));
    QCOMPARE(bytes.count("\r\n"), 1);
}

void TestLogFile::rollover_data()
{
    QTest::addColumn<int>("extra");
    QTest::addColumn<bool>("rolled");
    QTest::newRow("exactly at the limit: kept") << 0 << false;
    QTest::newRow("one byte over: rolled") << 1 << true;
}

void TestLogFile::rollover()
{
    QFETCH(int, extra);
    QFETCH(bool, rolled);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VX_Main.log"));
    const qint64 limit = 1000;
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(limit + extra, 'a'));
        QFile old(path + QLatin1Char('1'));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("older copy");
    }
    LogFile log(path);
    log.setRolloverSize(limit);
    log.write(QStringLiteral("next"));

    const QByteArray current = readAll(path);
    if (rolled) {
        QVERIFY(current.endsWith("next\r\n"));
        QCOMPARE(current.count("\r\n"), 1);
        // The older copy was replaced by the full log: at most two files.
        QCOMPARE(readAll(path + QLatin1Char('1')), QByteArray(limit + extra, 'a'));
    } else {
        QVERIFY(current.startsWith(QByteArray(limit, 'a')));
        QVERIFY(current.endsWith("next\r\n"));
        QCOMPARE(readAll(path + QLatin1Char('1')), QByteArray("older copy"));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    // The size is checked on every line: growing past the limit rolls over within the same log.
    if (!rolled) {
        log.write(QStringLiteral("more"));
        QVERIFY(readAll(path).endsWith("more\r\n"));
        QCOMPARE(readAll(path).count("\r\n"), 1);
    }
}

void TestLogFile::unwritableFolderLosesLinesQuietly()
{
    LogFile log(QStringLiteral("/proc/no-such-folder/VX_Viewer.log"));
    log.write(QStringLiteral("lost"));
    log.write(QStringLiteral("lost again"));
    QVERIFY(!log.opened());
}

void TestLogFile::cleanedPath()
{
    QTemporaryDir dir;
    LogFile log(dir.path() + QStringLiteral("/./sub/../VX_Viewer.log"));
    QCOMPARE(log.filePath(), dir.path() + QStringLiteral("/VX_Viewer.log"));
    QCOMPARE(log.folderPath(), dir.path());
}

void TestLogFile::repeatsCollapsed_data()
{
    // "!" marks a line written with writeRepeatable ("!text|detail" with a detail), "~" one
    // written with writeFrequent ("~text|kind" with a kind), "@MS" moves the clock to MS
    // milliseconds, "#" asks for the counts that are due (the program's timer) and marks the
    // file there.
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("expected");
    const auto repeated = [](const char *text, int n) {
        return QStringLiteral("The line \"%1\" was repeated %2 more times").arg(QLatin1String(text)).arg(n);
    };
    QTest::newRow("runs") << QStringList{"!a", "!b", "!b", "!b", "!a", "!a", "!c", "!c"}
                          << QStringList{"a", "b", "c", repeated("a", 2), repeated("b", 2), repeated("c", 1)};
    QTest::newRow("plain lines stay") << QStringList{"a", "a", "!a", "!a", "a", "!a"}
                                      << QStringList{"a", "a", "a", "a", repeated("a", 2)};
    // An error whose dump differs each time, and another error between them: each message is
    // counted on its own, its detail left out with it.
    QTest::newRow("alternating pair with details")
        << QStringList{"!E|dump 1", "!T", "debug", "!E|dump 2", "!T", "debug", "!E|dump 3", "!T"}
        << QStringList{"E", "dump 1", "T", "debug", "debug", repeated("E", 2), repeated("T", 2)};
    // After the period the count comes with the next line, and the message is written again.
    QTest::newRow("period over")
        << QStringList{"@0", "!E|d1", "!E|d2", "@59999", "!E|d3", "@60000", "!E|d4", "!E|d5", "@120001", "plain",
                       "!E|d6"}
        << QStringList{"E", "d1", repeated("E", 2), "E", "d4", repeated("E", 1), "plain", "E", "d6"};
    QTest::newRow("stopped repeating") << QStringList{"@0", "!E", "!E", "!E", "@61000", "other"}
                                       << QStringList{"E", repeated("E", 2), "other"};
    // With nothing else logged, the count comes when its period is over, once.
    QTest::newRow("stopped repeating, nothing after")
        << QStringList{"@0", "!E", "!E", "!E", "@59999", "#", "@60000", "#", "#", "!F", "!E"}
        << QStringList{"E", "#", repeated("E", 2), "#", "#", "F", "E"};
    // A unit that stopped answering for five minutes: its time-out twice a second.
    QStringList silent;
    for (int i = 0; i < 600; ++i)
        silent << QStringLiteral("@%1").arg(i * 500) << QStringLiteral("!T|0 bytes");
    QStringList silentLines{"T", "0 bytes"};
    for (int minute = 1; minute < 5; ++minute)
        silentLines << repeated("T", 119) << "T" << "0 bytes";
    QTest::newRow("silent unit") << silent + QStringList{"@299999", "#", "@300000", "#", "answered"}
                                 << silentLines + QStringList{"#", repeated("T", 119), "#", "answered"};

    // Frequent lines: a few of each kind (the text without its digits) a period.
    const auto leftOut = [](int n, const char *text) {
        return QStringLiteral("Left out %1 more lines like \"%2\"").arg(n).arg(QLatin1String(text));
    };
    QTest::newRow("frequent kinds")
        << QStringList{"@0", "~trace 1", "~sent 1", "~trace 2", "~sent 2", "~trace 3", "~trace 4", "~trace 5", "~trace 6",
                       "~trace 7", "~channel ready", "~sent 3", "plain 8"}
        << QStringList{"trace 1", "sent 1", "trace 2", "sent 2", "trace 3", "trace 4", "trace 5", "channel ready", "sent 3",
                       "plain 8", leftOut(2, "trace 5")};
    QTest::newRow("frequent, period over")
        << QStringList{"@0", "~t 1", "~t 2", "~t 3", "~t 4", "~t 5", "~t 6", "~t 7", "@999", "~t 8", "@1000", "~t 9", "@2000",
                       "other"}
        << QStringList{"t 1", "t 2", "t 3", "t 4", "t 5", leftOut(3, "t 5"), "t 9", "other"};
    // Dumps differ in every byte: their kind is given.
    QTest::newRow("frequent, counted when due")
        << QStringList{"@0", "~t 1", "~t 2", "~t 3", "~t 4", "~t 5", "~t 6", "~t 7", "@999", "#", "@1000", "#"}
        << QStringList{"t 1", "t 2", "t 3", "t 4", "t 5", "#", leftOut(2, "t 5"), "#"};
    QTest::newRow("frequent of a given kind")
        << QStringList{"@0", "~0A 1B|dump", "~FF 00|dump", "~C3 D2|dump", "~AA BB|dump", "~EE 12|dump", "~9F 77|dump",
                       "~AA BB"}
        << QStringList{"0A 1B", "FF 00", "C3 D2", "AA BB", "EE 12", "AA BB", leftOut(1, "dump")};
}

void TestLogFile::repeatsCollapsed()
{
    QFETCH(QStringList, written);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VX_Main.log"));
    {
        LogFile log(path);
        qint64 now = 0;
        log.setClock([&now] { return now; });
        for (const QString &line : written) {
            if (line.startsWith(QLatin1Char('@')))
                now = line.mid(1).toLongLong();
            else if (line.startsWith(QLatin1Char('!')))
                log.writeRepeatable(line.mid(1).section(QLatin1Char('|'), 0, 0), line.section(QLatin1Char('|'), 1));
            else if (line.startsWith(QLatin1Char('~')))
                log.writeFrequent(line.mid(1).section(QLatin1Char('|'), 0, 0), line.section(QLatin1Char('|'), 1));
            else if (line == QLatin1String("#")) {
                // A mark in the file, written past the log writer, shows what was written by then.
                log.writeDueCounts();
                QFile mark(path);
                QVERIFY(mark.open(QIODevice::Append));
                mark.write(QByteArray(22, ' ') + "#\r\n");
            }
            else
                log.write(line);
        }
    }
    QStringList lines = QString::fromLatin1(readAll(path)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.takeLast(), QString());
    for (QString &line : lines)
        line = line.mid(22); // "dd.MM.yy hh:mm:ss.zzz "
    QCOMPARE(lines, expected);
}

void TestLogFile::repeatsBoundedByMessages()
{
    // More distinct messages than are counted at once: the one unused longest gives way, with
    // its count, and comes back as a new message.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VX_Main.log"));
    {
        LogFile log(path);
        qint64 now = 0;
        log.setClock([&now] { return now; });
        for (int i = 0; i <= LogFile::kRepeatMessages; ++i) {
            log.writeRepeatable(QStringLiteral("m%1").arg(i));
            log.writeRepeatable(QStringLiteral("m%1").arg(i));
            ++now;
        }
        log.writeRepeatable(QStringLiteral("m0"));
    }
    QStringList lines = QString::fromLatin1(readAll(path)).split(QStringLiteral("\r\n"));
    lines.removeLast();
    for (QString &line : lines)
        line = line.mid(22);
    const int n = LogFile::kRepeatMessages;
    QCOMPARE(lines.mid(0, n), [&] {
        QStringList first;
        for (int i = 0; i < n; ++i)
            first << QStringLiteral("m%1").arg(i);
        return first;
    }());
    QCOMPARE(lines.mid(n, 4), (QStringList{QStringLiteral("The line \"m0\" was repeated 1 more times"),
                                           QStringLiteral("m%1").arg(n),
                                           QStringLiteral("The line \"m1\" was repeated 1 more times"),
                                           QStringLiteral("m0")}));
}

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
