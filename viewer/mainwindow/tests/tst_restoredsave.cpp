// VX_Viewer on a real X server with a recording that was cut short: the radargram writer's file
// never finished (a trace count of 0, its end time the creation time) with part of one more record
// after its whole ones. The viewer restores it and says so, and Ctrl+S alone, with nothing else
// changed, writes the true header: the file then counts every whole record, ends with an empty
// photo block, and no reader restores it again.
#include "viewerdriver.h"

#include <QByteArray>
#include <QDateTime>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace ViewerDrive;

namespace {

constexpr int kSamples = 64;
constexpr qint64 kDataStart = 1536 + 4 * kSamples;
constexpr qint64 kRecordSize = 44 + 4 * kSamples;

// A recording of `records` whole records over `channels` channels, left unfinished, with
// `partial` bytes of one more record.
bool writeCutShort(const QString &path, int channels, int records, int partial)
{
    QString prefix = path;
    prefix.chop(int(qstrlen(".gpr2")));
    {
        CGpr2Writer writer(prefix, QString(), kSamples, 10, channels == 2 ? GprLayout::kFlagTwoChannels : 0, QDateTime(), false);
        if (!writer.begin(2, 0, 1.0f) || writer.fileName() != path)
            return false;
        std::vector<float> samples(kSamples);
        for (int r = 0; r < records; ++r) {
            GprTraceHeader h;
            // Both records of a position carry its time and distance, as a recording writes them.
            h.time = 133000000000000000ULL + quint64(r / channels) * 100000ULL;
            h.distance = 10 * (r / channels);
            h.channel = channels == 2 ? (r % 2 == 0 ? 1 : 2) : 1;
            for (int i = 0; i < kSamples; ++i)
                samples[size_t(i)] = float(1000.0 * std::sin(0.3 * i + 0.05 * r));
            if (!writer.writeTrace(h, samples.data(), kSamples))
                return false;
        }
    }
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(QByteArray(partial, '\x55')) == partial;
}

} // namespace

class TestRestoredSave : public QObject, public ViewerDriver
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpDriver(); }
    void saveWritesTheRestoredHeader_data();
    void saveWritesTheRestoredHeader();
};

void TestRestoredSave::saveWritesTheRestoredHeader_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("partial");

    QTest::newRow("one channel, part of a record after the last") << 1 << 300 << 100;
    QTest::newRow("two channels, one channel's record of the last position") << 2 << 601 << 0;
}

void TestRestoredSave::saveWritesTheRestoredHeader()
{
    QFETCH(int, channels);
    QFETCH(int, records);
    QFETCH(int, partial);

    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("line.gpr2"));
    QVERIFY(writeCutShort(path, channels, records, partial));
    const QByteArray before = readAll(path);
    QCOMPARE(int32At(before, 24), 0);
    const int positions = records / channels;

    DrivenViewer viewer;
    start(viewer, path, data.path());
    QVERIFY2(answer(viewer, QStringLiteral("Warning"), QStringLiteral("Return")), qPrintable(viewer.log().right(3000)));
    if (channels == 2) // the writer was given no channel-parameter labels
        QVERIFY2(answer(viewer, QStringLiteral("Warning"), QStringLiteral("Return")), qPrintable(viewer.log().right(3000)));
    viewer.window = waitForWindow(viewer, QStringLiteral("^Trakmore - "));
    QVERIFY(!viewer.window.isEmpty());
    QVERIFY2(!waitForLog(viewer, {QStringLiteral("Radargram painted: %1 traces").arg(positions)}).isEmpty(),
             qPrintable(viewer.log().right(3000)));
    QVERIFY2(viewer.log().contains(QStringLiteral("ERROR: %1 is a recording that was cut short (its header counts no trace): restored "
                                                  "from its %2 whole trace records, %3 traces per channel")
                                       .arg(path)
                                       .arg(positions * channels)
                                       .arg(positions)),
             qPrintable(viewer.log().right(3000)));
    // Opening changed nothing.
    QCOMPARE(readAll(path), before);

    // Save alone, nothing else changed.
    QVERIFY(key(viewer, QStringLiteral("ctrl+s")));
    QVERIFY2(answer(viewer, QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(windowsOf(viewer)));
    QVERIFY2(!waitForLog(viewer, {QStringLiteral("Save of %1 ended: saved").arg(path)}).isEmpty(), qPrintable(viewer.log().right(3000)));
    const QByteArray after = readAll(path);
    QCOMPARE(int32At(after, 24), positions * channels);
    QCOMPARE(int32At(after, 32), 0);
    // The whole records as they were, an empty photo block after them, and nothing else.
    const qint64 recordsEnd = kDataStart + qint64(positions) * channels * kRecordSize;
    QCOMPARE(after.size(), recordsEnd + 4);
    QCOMPARE(int32At(after, recordsEnd), 0);
    for (qint64 k = 0; k < qint64(positions) * channels; ++k) {
        const qint64 at = kDataStart + k * kRecordSize;
        const QByteArray was = before.mid(at, kRecordSize);
        const QByteArray is = after.mid(at, kRecordSize);
        qsizetype differs = 0;
        while (differs < was.size() && was[differs] == is[differs])
            ++differs;
        QVERIFY2(differs == was.size(), qPrintable(QStringLiteral("record %1 differs from byte %2: %3 became %4")
                                                        .arg(k)
                                                        .arg(differs)
                                                        .arg(QString::fromLatin1(was.mid(differs, 8).toHex()),
                                                             QString::fromLatin1(is.mid(differs, 8).toHex()))));
    }
    end(viewer);
}

QTEST_GUILESS_MAIN(TestRestoredSave)
#include "tst_restoredsave.moc"
