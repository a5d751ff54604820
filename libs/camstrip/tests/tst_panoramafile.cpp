// The panorama file writer: round trips through our reader and an independent zlib/struct reader.
#include "panoramafile.h"
#include "pythonreference.h"

#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/core.hpp>

// Writes strip lists with PanoramaFile and checks that nothing changes on the way, first by
// reading them back with the same class, then by comparing a JSON dump made by the Python reader.
// The second check matters because a mistake shared by writer and reader would cancel out in the
// first. The strips come from randomStrips, which gives the same list for the same seed. Writing
// an empty list and writing to a missing folder are covered too.
class TestPanoramaFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTripIsExact_data();
    void roundTripIsExact();
    void emptyListLeavesTheFileAlone();
    void unwritablePathFails();

private:
    static StripList randomStrips(int count, int height, quint32 seed);
};

// Builds strips side by side with random pixels. Two neighbours share a trace number (1000, 1000,
// 1001, ...), so repeated traces are covered.
StripList TestPanoramaFile::randomStrips(int count, int height, quint32 seed)
{
    QRandomGenerator rng(seed);
    StripList strips;
    int x = 0, y = 0;
    for (int i = 0; i < count; ++i) {
        // Widths of 1 to 12 columns give rows of 3 to 36 bytes, so rows with and without padding
        // both occur.
        const int w = 1 + rng.bounded(12);
        cv::Mat img = PanoramaStrip::paddedImage(w, height);
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < w * 3; ++c)
                img.ptr<uchar>(r)[c] = uchar(rng.bounded(256));
        strips.push_back(PanoramaStrip{1000 + i / 2, x, y, img});
        x += w;
        // The offset moves by -3 to 3 each time. The extra 5 after the first strip puts the second
        // at -8 to -2, so any list of two or more strips has a negative y.
        y += rng.bounded(7) - 3 - (i == 0 ? 5 : 0);
    }
    return strips;
}

void TestPanoramaFile::roundTripIsExact_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("height");
    QTest::newRow("one strip") << 1 << 288;
    QTest::newRow("many narrow strips") << 60 << 17;
    QTest::newRow("working-image height") << 25 << 288;
}

void TestPanoramaFile::roundTripIsExact()
{
    QFETCH(int, count);
    QFETCH(int, height);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.panoPelvar"));
    // The seed comes from the row's own numbers, so each row has different but repeatable strips:
    // 60 strips of height 17 use 1877.
    const StripList strips = randomStrips(count, height, quint32(count * 31 + height));
    QVERIFY(PanoramaFile::write(path, strips));

    StripList back;
    QCOMPARE(PanoramaFile::read(path, back), int(PanoramaFile::Ok));
    QCOMPARE(back.size(), strips.size());
    for (size_t i = 0; i < strips.size(); ++i) {
        QCOMPARE(back[i].trace, strips[i].trace);
        QCOMPARE(back[i].x, strips[i].x);
        QCOMPARE(back[i].y, strips[i].y);
        QCOMPARE(back[i].image.cols, strips[i].image.cols);
        // Equal row steps are needed before the buffers can be compared in one memcmp, which
        // includes the padding bytes.
        QCOMPARE(back[i].image.step[0], strips[i].image.step[0]);
        QCOMPARE(std::memcmp(back[i].image.data, strips[i].image.data, PanoramaStrip::bufferSize(strips[i].image)), 0);
    }

    // An independent reader sees the same records and the same padded pixel rows.
    const QString dump = dir.filePath(QStringLiteral("dump.json"));
    QVERIFY(PythonReference::run({QStringLiteral("dump"), path, dump}));
    QFile f(dump);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonArray arr = QJsonDocument::fromJson(f.readAll()).array();
    // Checked first, since a missing entry would otherwise read as zeros and empty strings.
    QCOMPARE(arr.size(), qsizetype(strips.size()));
    for (size_t i = 0; i < strips.size(); ++i) {
        const QJsonObject o = arr.at(qsizetype(i)).toObject();
        QCOMPARE(o.value(QStringLiteral("trace")).toInt(), strips[i].trace);
        QCOMPARE(o.value(QStringLiteral("x")).toInt(), strips[i].x);
        QCOMPARE(o.value(QStringLiteral("y")).toInt(), strips[i].y);
        QCOMPARE(o.value(QStringLiteral("width")).toInt(), strips[i].image.cols);
        const QByteArray pixels(reinterpret_cast<const char *>(strips[i].image.data),
                                qsizetype(PanoramaStrip::bufferSize(strips[i].image)));
        // toHex writes lowercase digits, so the dump has to use lowercase too.
        QCOMPARE(o.value(QStringLiteral("pixels")).toString().toLatin1(), pixels.toHex());
    }
}

void TestPanoramaFile::emptyListLeavesTheFileAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("e.panoPelvar"));
    // Creates the file with no bytes in it, so a header written for an empty list would show up in
    // the size.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // An empty list counts as success although nothing is written.
    QVERIFY(PanoramaFile::write(path, {}));
    QCOMPARE(QFileInfo(path).size(), 0);
    StripList back;
    // A file without any bytes is too short for a header, so reading it is an error and not an
    // empty panorama.
    QCOMPARE(PanoramaFile::read(path, back), int(PanoramaFile::ShortHeader));
}

void TestPanoramaFile::unwritablePathFails()
{
    QTemporaryDir dir;
    // Must come before the call. It keeps the expected warning out of the log and also fails the
    // test if the warning never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write the panorama file .*p\\.panoPelvar: No such file or directory")));
    QVERIFY(!PanoramaFile::write(dir.filePath(QStringLiteral("no/such/folder/p.panoPelvar")), randomStrips(2, 4, 1)));
}

QTEST_GUILESS_MAIN(TestPanoramaFile)
#include "tst_panoramafile.moc"
