/*
 * Checks the platform helpers one by one: the Cp1251 text codec, the FileTime tick conversion,
 * PowerStatus, and the HugePageMemory allocator with the vector built on it. The tests share no
 * state. The codec and time tests compare with fixed values or with iconv, the power test builds a
 * folder tree and hands its root to PowerStatus, and the memory tests ask the kernel whether pages
 * are still mapped.
 */
#include "cp1251.h"
#include "defaultinitallocator.h"
#include "filetime.h"
#include "hugepagememory.h"
#include "powerstatus.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void cp1251KnownBytes();
    void cp1251EveryByteRoundTrips();
    void cp1251AgreesWithIconv();
    void cp1251Unmappable();
    void cp1251Field();

    void fileTimeKnownInstants_data();
    void fileTimeKnownInstants();
    void fileTimeHalves();

    void powerStatus_data();
    void powerStatus();

    void hugePageBlocks_data();
    void hugePageBlocks();
    void unwrittenVectorKeepsWhatWasWritten();

private:
    static void writeSupply(const QString &root, const QString &name, const QMap<QString, QString> &attrs);
};

void TestPlatform::cp1251KnownBytes()
{
    QCOMPARE(Cp1251::encode(QStringLiteral("Привет")), QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2"));
    QCOMPARE(Cp1251::encode(QStringLiteral("Ёё№")), QByteArray("\xA8\xB8\xB9"));
    QCOMPARE(Cp1251::decode(QByteArray("\xCD\xE5\xF2 \xC1\xD2\xCF")), QStringLiteral("Нет БТП"));
}

void TestPlatform::cp1251EveryByteRoundTrips()
{
    // Byte 0 is left out of the loop. Going through decode first means that a wrong table entry
    // shows up only if encode does not mirror it; the known bytes and the iconv comparison cover
    // that gap.
    for (int b = 1; b < 256; ++b) {
        if (b == 0x98)
            continue; // the one unassigned byte
        const QByteArray one(1, char(b));
        QCOMPARE(Cp1251::encode(Cp1251::decode(one)), one);
    }
}

void TestPlatform::cp1251AgreesWithIconv()
{
    QByteArray all;
    // Control characters, 0x7F and the unassigned 0x98 are left out, which leaves 222 bytes to
    // compare.
    for (int b = 0x20; b < 256; ++b)
        if (b != 0x98 && b != 0x7F)
            all.append(char(b));
    QProcess iconv;
    iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("CP1251"), QStringLiteral("-t"), QStringLiteral("UTF-8")});
    if (!iconv.waitForStarted())
        QSKIP("iconv is not available");
    iconv.write(all);
    // iconv reads its input up to the end, so without closing the channel it would keep waiting
    // and waitForFinished would time out.
    iconv.closeWriteChannel();
    QVERIFY(iconv.waitForFinished());
    QCOMPARE(Cp1251::decode(all), QString::fromUtf8(iconv.readAllStandardOutput()));
}

void TestPlatform::cp1251Unmappable()
{
    // A character without a code becomes one question mark, so the text keeps its length here.
    QCOMPARE(Cp1251::encode(QStringLiteral("A汉B")), QByteArray("A?B"));
    // What a label dialog names before it is accepted: each character once, in order, a
    // character beyond 16 bits whole.
    QCOMPARE(Cp1251::unencodable(QStringLiteral("Трещина №2 ±1°")), QString());
    // The second 管 is dropped as a repeat, while the spaces and the A are encodable and not named.
    QCOMPARE(Cp1251::unencodable(QStringLiteral("管道 A 管 é")), QStringLiteral("管道é"));
    // The emoji takes two UTF-16 units in a QString; handling the units separately would give two
    // broken halves instead of one character.
    QCOMPARE(Cp1251::unencodable(QString::fromUtf8("x\xF0\x9F\x98\x80y\xF0\x9F\x98\x80")), QString::fromUtf8("\xF0\x9F\x98\x80"));
    // Decoding does not fail on the unassigned byte but yields the Unicode replacement character.
    QCOMPARE(Cp1251::decode(QByteArray("\x98")), QString(QChar(0xFFFD)));
}

void TestPlatform::cp1251Field()
{
    // The bytes after the terminator stand for leftovers in a fixed-size field and must not reach
    // the result.
    const char field[8] = {'\xC0', 'b', 'c', '\0', 'x', 'y', 'z', 'w'};
    QCOMPARE(Cp1251::decodeField(field, 8), QStringLiteral("Аbc"));
    // A field filled to the last byte has no terminator, so the given length must end the reading.
    const char full[3] = {'a', 'b', 'c'};
    QCOMPARE(Cp1251::decodeField(full, 3), QStringLiteral("abc"));
}

void TestPlatform::fileTimeKnownInstants_data()
{
    QTest::addColumn<QDateTime>("fields");
    QTest::addColumn<quint64>("ticks");
    QTest::newRow("1601 origin") << QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC) << quint64(0);
    // Ticks are 100 ns long and count from 1601: 11644473600 seconds times 10000000.
    QTest::newRow("unix epoch") << QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC) << quint64(116444736000000000ULL);
    QTest::newRow("2000") << QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC) << quint64(125911584000000000ULL);
    // The last seven digits, 7890000, are the 789 ms. The row is in local time, yet its ticks are
    // those of the same clock reading in UTC.
    QTest::newRow("local fields, ms") << QDateTime(QDate(2026, 12, 12), QTime(12, 34, 56, 789), Qt::LocalTime)
                                      << quint64(134415524967890000ULL);
    // This is 2^31 seconds after the Unix epoch, the first second that a signed 32-bit count
    // cannot hold.
    QTest::newRow("past 2038") << QDateTime(QDate(2038, 1, 19), QTime(3, 14, 8), Qt::LocalTime) << quint64(137919572480000000ULL);
}

void TestPlatform::fileTimeKnownInstants()
{
    QFETCH(QDateTime, fields);
    QFETCH(quint64, ticks);
    // The clock fields convert as they stand, whatever the time zone.
    QCOMPARE(FileTime::fromDateTime(fields), ticks);
    // Date and time are compared as separate fields, as the conversion is about the clock reading
    // and not about the instant.
    const QDateTime back = FileTime::toDateTime(ticks, fields.timeSpec());
    QCOMPARE(back.date(), fields.date());
    QCOMPARE(back.time(), fields.time());
}

void TestPlatform::fileTimeHalves()
{
    const quint64 t = 134415524967890000ULL;
    QCOMPARE(FileTime::lowHalf(t), qint32(839007312));
    QCOMPARE(FileTime::highHalf(t), qint32(31296053));
    // A low half above 2^31 travels as a negative signed value and still comes back.
    const quint64 epoch = 116444736000000000ULL;
    // The low half here is 3577643008, which as a signed 32-bit value reads -717324288. Joining
    // the halves must not extend that sign into the high half.
    QVERIFY(FileTime::lowHalf(epoch) < 0);
    QCOMPARE(FileTime::fromHalves(FileTime::lowHalf(epoch), FileTime::highHalf(epoch)), epoch);
}

// Builds one supply the way sysfs shows it: a folder per supply, a file per attribute, each value
// ending in a newline that the reader has to cope with.
void TestPlatform::writeSupply(const QString &root, const QString &name, const QMap<QString, QString> &attrs)
{
    QDir(root).mkpath(name);
    for (auto it = attrs.cbegin(); it != attrs.cend(); ++it) {
        QFile f(root + QLatin1Char('/') + name + QLatin1Char('/') + it.key());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(it.value().toLatin1() + "\n");
    }
}

using Supplies = QList<QMap<QString, QString>>;

// Expected values use 255 for "not known": as the percentage when there is no battery, as the line
// state when nothing tells. Otherwise the line state is 1 on mains and 0 on battery.
void TestPlatform::powerStatus_data()
{
    QTest::addColumn<bool>("haveFolder");
    QTest::addColumn<Supplies>("supplies");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("acLine");

    const QMap<QString, QString> mainsOn{{"type", "Mains"}, {"online", "1"}};
    const QMap<QString, QString> mainsOff{{"type", "Mains"}, {"online", "0"}};
    const QMap<QString, QString> battery80{{"type", "Battery"}, {"capacity", "80"}, {"status", "Discharging"}};
    const QMap<QString, QString> batteryCharging{{"type", "Battery"}, {"capacity", "42"}, {"status", "Charging"}};
    const QMap<QString, QString> batteryUnknown{{"type", "Battery"}, {"capacity", "42"}, {"status", "Unknown"}};
    const QMap<QString, QString> batteryAbsent{{"type", "Battery"}, {"present", "0"}, {"capacity", "0"}};

    QTest::newRow("no power-supply class: desktop") << false << Supplies{} << 255 << 1;
    QTest::newRow("empty class: desktop") << true << Supplies{} << 255 << 1;
    QTest::newRow("mains only") << true << Supplies{mainsOn} << 255 << 1;
    QTest::newRow("laptop on battery") << true << Supplies{mainsOff, battery80} << 80 << 0;
    // The mains entry outranks the battery: it is online, so the answer is 1 although the battery
    // says "Discharging".
    QTest::newRow("laptop on mains") << true << Supplies{mainsOn, battery80} << 80 << 1;
    // With no mains entry the line state comes from the battery's own status.
    QTest::newRow("battery charging, no mains entry") << true << Supplies{batteryCharging} << 42 << 1;
    QTest::newRow("battery state unknown") << true << Supplies{batteryUnknown} << 42 << 255;
    // The capacity of 0 must not be reported as an empty battery, because "present" says there is
    // none.
    QTest::newRow("battery slot empty") << true << Supplies{batteryAbsent, mainsOn} << 255 << 1;
}

void TestPlatform::powerStatus()
{
    QFETCH(bool, haveFolder);
    QFETCH(Supplies, supplies);
    QFETCH(int, percent);
    QFETCH(int, acLine);

    QTemporaryDir tmp;
    const QString root = tmp.path() + QStringLiteral("/power_supply");
    // A missing folder and an empty one are separate cases, so the root is made only on request.
    if (haveFolder)
        QDir().mkpath(root);
    for (int i = 0; i < supplies.size(); ++i)
        writeSupply(root, QStringLiteral("S%1").arg(i), supplies[i]);

    PowerStatus status(root);
    // The getters are asked after this call, which takes in the files written above.
    status.read();
    QCOMPARE(int(status.batteryLifePercent()), percent);
    QCOMPARE(int(status.acLineStatus()), acLine);
}

// Sizes sit on both sides of the two limits that matter: a quarter of a huge page, from which
// blocks are aligned, and whole multiples, where the count of pages changes.
void TestPlatform::hugePageBlocks_data()
{
    constexpr qint64 k = qint64(HugePageMemory::kPage);
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("nothing") << qint64(0);
    QTest::newRow("one byte") << qint64(1);
    QTest::newRow("just under a quarter of a huge page") << k / 4 - 1;
    QTest::newRow("a quarter of a huge page") << k / 4;
    QTest::newRow("just under a huge page") << k - 1;
    QTest::newRow("one huge page") << k;
    QTest::newRow("just over one") << k + 1;
    QTest::newRow("three and a bit") << 3 * k + 5;
}

// Every byte asked for can be written and read back; a block of huge pages is aligned to them,
// and giving it back unmaps all of it (a wrong size would leave pages mapped, or unmap others).
void TestPlatform::hugePageBlocks()
{
    QFETCH(qint64, bytes);
    const size_t n = size_t(bytes);
    unsigned char *p = static_cast<unsigned char *>(HugePageMemory::allocate(n));
    // Holds for a request of zero bytes too.
    QVERIFY(p);
    // Neighbouring bytes differ by 7 modulo 256, so a shifted or stuck byte is noticed.
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<unsigned char>(i * 7 + 1);
    for (size_t i = 0; i < n; ++i)
        QCOMPARE(p[i], static_cast<unsigned char>(i * 7 + 1));
    const size_t k = HugePageMemory::kPage;
    // Smaller blocks carry no promise of alignment, and the page checks below do not apply to
    // them.
    if (n < k / 4) {
        HugePageMemory::release(p, n);
        return;
    }
    QCOMPARE(reinterpret_cast<std::uintptr_t>(p) % k, std::uintptr_t(0));
    // Rounds up: 3k + 5 bytes take four huge pages, and a quarter page takes one.
    const size_t pages = (n + k - 1) / k;
    unsigned char resident[1];
    // mincore succeeds on a mapped range and fails with ENOMEM on an unmapped one. It wants a
    // page-aligned address, which the alignment check above ensures; 4096 bytes at the start of
    // each huge page are probed.
    for (size_t page = 0; page < pages; ++page)
        QCOMPARE(::mincore(p + page * k, 4096, resident), 0);
    HugePageMemory::release(p, n);
    for (size_t page = 0; page < pages; ++page) {
        // Cleared so that a value left by an earlier call cannot pass for the expected one.
        errno = 0;
        QCOMPARE(::mincore(p + page * k, 4096, resident), -1);
        QCOMPARE(errno, ENOMEM);
    }
}

void TestPlatform::unwrittenVectorKeepsWhatWasWritten()
{
    // Growing past a huge page moves the elements into a new block; they must come along.
    UnwrittenVector<float> v;
    const size_t first = 1000, second = HugePageMemory::kPage; // floats: four huge pages
    v.resize(first);
    for (size_t i = 0; i < first; ++i)
        v[i] = float(i) * 0.5f;
    v.resize(second);
    // The new elements are written before any is read, so the test does not depend on what resize
    // leaves in them. Their negative sign sets them apart from the first thousand.
    for (size_t i = first; i < second; ++i)
        v[i] = -float(i);
    for (size_t i = 0; i < first; ++i)
        QCOMPARE(v[i], float(i) * 0.5f);
    QCOMPARE(v[second - 1], -float(second - 1));
    QCOMPARE(reinterpret_cast<std::uintptr_t>(v.data()) % HugePageMemory::kPage, std::uintptr_t(0));
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
