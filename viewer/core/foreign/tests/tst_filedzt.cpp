/*
 * Checks how CFileDZT reads and writes DZT radar files against bytes laid out by hand. The reading
 * tests build a header with header(), append scans, save the bytes in a temporary folder and
 * compare the geometry and samples that open() and readTrace() give. The writing tests go the
 * other way: they fill the public fields of the object first, then call create(), writeTrace16()
 * and close(), in that order, because the sizes must be known before the first trace. The static
 * helpers for checksums and packed dates are checked on their own.
 */
#include "filedzt.h"
#include "testhost.h"

#include <QtTest>

class TestFileDzt : public QObject
{
    Q_OBJECT

private slots:
    void headerCodes_data();
    void headerCodes();
    void twoChannelGeometry();
    void dataOffsetOfLargerHeaders();
    void writeTrace16Converts();
    void checksum();
    void packedDateTime();
    void writeFailureIsReported();

private:
    // Builds one 1024-byte header block with five little-endian 16-bit fields set and zeros
    // elsewhere. Arguments are narrowed to 16 bits, so impossible values such as 0 channels pass
    // through unchanged, which the failure rows rely on.
    static QByteArray header(int samples, int bits, int channels, int dataOffset = 1024)
    {
        QByteArray h(1024, '\0');
        qToLittleEndian<quint16>(0xFF, h.data());
        qToLittleEndian<quint16>(quint16(dataOffset), h.data() + 2);
        qToLittleEndian<quint16>(quint16(samples), h.data() + 4);
        qToLittleEndian<quint16>(quint16(bits), h.data() + 6);
        qToLittleEndian<quint16>(quint16(channels), h.data() + 52);
        return h;
    }
    QTemporaryDir tmp;
};

void TestFileDzt::headerCodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("code");
    // 4096 bytes are four whole scans of 512 samples at 2 bytes each, so the rows that append them
    // differ from the good one only in the header or the channel asked for.
    const QByteArray data(4096, '\x80');
    QTest::newRow("good") << header(512, 16, 1) + data << 0 << 0;
    QTest::newRow("short header") << header(512, 16, 1).left(1000) << 0 << 3;
    QTest::newRow("24 bits") << header(512, 24, 1) + data << 0 << 5;
    QTest::newRow("no bits") << header(512, 0, 1) + data << 0 << 5;
    QTest::newRow("five channels") << header(512, 16, 5) + data << 0 << 7;
    QTest::newRow("no channels") << header(512, 16, 0) + data << 0 << 7;
    QTest::newRow("channel index outside") << header(512, 16, 1) + data << 1 << 4;
    QTest::newRow("negative channel index") << header(512, 16, 1) + data << -1 << 4;
    QTest::newRow("no samples per scan") << header(0, 16, 1) + data << 0 << 6;
    // The first header promises two channels but the file ends after 1024 bytes, so asking for
    // channel 1 gives the same code as a short first header.
    QTest::newRow("second header missing") << header(512, 16, 2) << 1 << 3;
}

void TestFileDzt::headerCodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, channel);
    QFETCH(int, code);
    QBuffer device(&bytes);
    QVERIFY(device.open(QIODevice::ReadOnly));
    CFileDZT dzt;
    int channels = -1, scans = -1, size = -1;
    unsigned char buffer[1024];
    QCOMPARE(dzt.readHeader(device, channels, scans, size, channel, buffer), code);
    // The header size is reported as 1024 for failing rows too.
    QCOMPARE(size, 1024);

    // open() refuses every such file (the channel index it asks for is always 0).
    const QString path = tmp.filePath(QStringLiteral("codes.dzt"));
    QVERIFY(writeBytes(path, bytes));
    // Rows with a channel index other than 0 have a sound first header, so open() accepts them
    // even though readHeader() gave an error code for that index.
    QCOMPARE(dzt.open(path), code == 0 || channel != 0);
    if (!dzt.m_open)
        QVERIFY(!dzt.readTrace(0, 0, buffer, 1024));
}

void TestFileDzt::twoChannelGeometry()
{
    // The second header carries a channel count of 0, so the 2 expected below can only come from
    // the first one. Scans of the channels alternate: 20 scans make 10 traces per channel, and
    // trace 3 of channel 1 is scan 3 * 2 + 1 = 7, filled with the byte 7.
    QByteArray file = header(512, 16, 2) + header(512, 16, 0);
    for (int scan = 0; scan < 20; ++scan)
        file += QByteArray(1024, char(scan));
    const QString path = tmp.filePath(QStringLiteral("two.dzt"));
    QVERIFY(writeBytes(path, file));
    CFileDZT dzt;
    QVERIFY(dzt.open(path));
    QVERIFY(dzt.m_open);
    QCOMPARE(dzt.m_channelCount, 2);
    QCOMPARE(dzt.m_tracesPerChannel, 10);
    QCOMPARE(dzt.m_samplesPerScan, 512);
    QCOMPARE(dzt.m_headers.size(), 2048);
    QByteArray scan(1024, '\xff');
    // Scan 3 of channel 1 starts at 2048 + 7 x 1024.
    QVERIFY(dzt.readTrace(1, 3, scan.data(), scan.size()));
    QCOMPARE(scan, QByteArray(1024, char(7)));
    // One step past each limit: channel 2 of 2, trace 10 of 10, and a 1-byte buffer for a
    // 1024-byte scan.
    QVERIFY(!dzt.readTrace(2, 0, scan.data(), scan.size()));
    QVERIFY(!dzt.readTrace(0, 10, scan.data(), scan.size()));
    QVERIFY(!dzt.readTrace(0, 0, scan.data(), 1));
}

void TestFileDzt::dataOffsetOfLargerHeaders()
{
    // 128 blocks of header, then 3 scans of 4 signed 32-bit samples.
    QByteArray file = header(4, 32, 1, 128);
    // The filler is not zero, so a reader that started right after the first 1024 bytes would
    // return wrong samples, not plausible silence.
    file += QByteArray(128 * 1024 - file.size(), '\x55');
    QByteArray scans(3 * 16, '\0');
    for (int i = 0; i < 12; ++i)
        qToLittleEndian<qint32>(-1000 * i, scans.data() + 4 * i);
    const QString path = tmp.filePath(QStringLiteral("large.dzt"));
    QVERIFY(writeBytes(path, file + scans));
    CFileDZT dzt;
    QVERIFY(dzt.open(path));
    QCOMPARE(dzt.dataStart(), qint64(128 * 1024));
    QCOMPARE(dzt.m_tracesPerChannel, 3);
    QByteArray scan(16, '\0');
    QVERIFY(dzt.readTrace(0, 2, scan.data(), scan.size()));
    // Byte 12 of scan 2 holds the last of the 12 samples, number 11, hence -1000 * 11.
    QCOMPARE(qFromLittleEndian<qint32>(scan.constData() + 12), -11000);

    // A data offset pointing past the end leaves no scans; one inside the headers is ignored.
    QByteArray beyond = header(4, 16, 1, 1000);
    QVERIFY(writeBytes(path, beyond + QByteArray(800, '\0')));
    QVERIFY(dzt.open(path));
    QCOMPARE(dzt.m_tracesPerChannel, 0);
    // An offset of 1 block is 1024 bytes, inside the two headers, so data starts at 2048. The 64
    // bytes left are 8 scans of 4 * 2 bytes, or 4 for each channel.
    QVERIFY(writeBytes(path, header(4, 16, 2, 1) + header(4, 16, 0) + QByteArray(64, '\0')));
    QVERIFY(dzt.open(path));
    QCOMPARE(dzt.dataStart(), qint64(2048));
    QCOMPARE(dzt.m_tracesPerChannel, 4);
}

void TestFileDzt::writeTrace16Converts()
{
    CFileDZT dzt;
    dzt.m_headers = header(8, 16, 1);
    dzt.m_channelCount = 1;
    dzt.m_tracesPerChannel = 2;
    dzt.m_samplesPerScan = 8;
    const QString path = tmp.filePath(QStringLiteral("w.dzt"));
    QVERIFY(dzt.create(path));
    const float values[] = {40000.7f, -40000.0f, 0.9f, -0.9f, -1.5f, 32767.0f};
    QVERIFY(dzt.writeTrace16(0, 1, values, 6));
    QVERIFY(!dzt.writeTrace16(0, 2, values, 6));
    QVERIFY(!dzt.writeTrace16(1, 0, values, 6));
    // A count of 1 is refused, while 6 values for 8 samples were accepted above.
    QVERIFY(!dzt.writeTrace16(0, 0, values, 1));
    QVERIFY(dzt.close());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    // The file has its full size although trace 0 was never written: trace 1 went to its own
    // offset, 16 bytes after the header.
    QCOMPARE(all.size(), 1024 + 2 * 16);
    // Values are cut toward zero, shifted by 32768 and clamped to 16 bits: -1.5 becomes -1 and
    // then 32767, while 40000.7 stops at 65535. The two samples not supplied get 32768, the zero
    // level.
    const quint16 expected[] = {65535, 0, 32768, 32768, 32767, 65535, 32768, 32768};
    for (int i = 0; i < 8; ++i)
        QCOMPARE(qFromLittleEndian<quint16>(all.constData() + 1024 + 16 + 2 * i), expected[i]);
}

void TestFileDzt::checksum()
{
    QByteArray h(1024, '\0');
    qToLittleEndian<quint16>(0xFF, h.data());
    qToLittleEndian<quint16>(1, h.data() + 52);
    // The words 0x00FF and 0x0001 add up to 0x0100.
    QCOMPARE(CFileDZT::headerChecksum(reinterpret_cast<const uchar *>(h.constData())), quint16(0x0100));
    // The checksum word itself does not count.
    qToLittleEndian<quint16>(0x1234, h.data() + 126);
    QCOMPARE(CFileDZT::headerChecksum(reinterpret_cast<const uchar *>(h.constData())), quint16(0x0100));
    const quint16 words[] = {0xFFFF, 2};
    // The overload that takes words keeps the carry: 0xFFFF + 2 is not cut to 16 bits.
    QCOMPARE(CFileDZT::headerChecksum(words, 2), 0x10001);
}

void TestFileDzt::packedDateTime()
{
    const QDateTime t(QDate(2021, 7, 15), QTime(13, 45, 31), Qt::LocalTime);
    const quint32 packed = CFileDZT::packDateTime(t);
    // Seconds are stored halved, so 31 becomes 15 and comes back as 30. The year counts from 1980,
    // which makes 2021 the number 41.
    QCOMPARE(packed, quint32(15 | 45 << 5 | 13 << 11 | 15 << 16 | 7 << 21 | 41 << 25));
    QCOMPARE(CFileDZT::unpackDateTime(packed), QDateTime(QDate(2021, 7, 15), QTime(13, 45, 30), Qt::LocalTime));
    // Zero stands for no date in both directions, since month 0 and day 0 do not exist.
    QVERIFY(!CFileDZT::unpackDateTime(0).isValid());
    QCOMPARE(CFileDZT::packDateTime(QDateTime()), quint32(0));
}

void TestFileDzt::writeFailureIsReported()
{
    CFileDZT dzt;
    dzt.m_headers = header(512, 16, 1);
    dzt.m_channelCount = 1;
    dzt.m_tracesPerChannel = 100;
    dzt.m_samplesPerScan = 512;
    QVERIFY(dzt.create(tmp.filePath(QStringLiteral("full.dzt"))));
    std::vector<float> trace(512, 1.0f);
    bool ok = true;
    {
        // The file would need 1024 + 100 * 1024 bytes, far above the limit. close() is called
        // while the limit object still lives, because buffered data may fail only when it is
        // flushed.
        FileSizeLimit full(20000);
        for (int t = 0; t < 100; ++t)
            ok = dzt.writeTrace16(0, t, trace.data(), 512) && ok;
        ok = dzt.close() && ok;
    }
    QVERIFY(!ok);
}

QTEST_GUILESS_MAIN(TestFileDzt)
#include "tst_filedzt.moc"
