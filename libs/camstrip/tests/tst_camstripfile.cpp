// The panorama file through the exports, and every composed image against NumPy references made from
// the same file by an independent reader.
#include "camstrip.h"
#include "pythonreference.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

// Opens panorama files through the exported functions and compares the returned images, sizes and
// strip positions with references kept in a temporary directory. initTestCase runs one Python
// batch that writes both the damaged or hand-made input files and the references, so the tests
// depend on it. The case lists are shared state: a case's index is its data row and also the
// number in its file name. The image exports take no file argument and work on what
// panorama_open_panoPelvar loaded last, so each test opens its own file before asking for images.
class TestCamstripFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void openCodes_data();
    void openCodes();
    void damagedFilesNeverCrash();

    void regionMatchesReference_data();
    void regionMatchesReference();
    void wholeMatchesReference_data();
    void wholeMatchesReference();
    void wholeScaledBySizeRule_data();
    void wholeScaledBySizeRule();
    void rangeMatchesReference_data();
    void rangeMatchesReference();
    void resultsLiveUntilTheSameExportIsCalledAgain();
    void tooFewStripsGiveNoImage();
    void hugeSizesGiveNoImage_data();
    void hugeSizesGiveNoImage();

private:
    // The byte array from encodeName is a temporary that lives until the call returns, so the
    // export gets a valid pointer for the length of the call only.
    int open(const QString &path) { return panorama_open_panoPelvar(QFile::encodeName(path).data()); }
    // Copies whole rows of widthStep bytes, so a comparison with a reference covers the row
    // padding as well as the pixels. The cast comes before the product, which keeps it from being
    // computed as int.
    static QByteArray bytes(const Image_and_coordinates &r)
    {
        return QByteArray(reinterpret_cast<const char *>(r.imageData), qsizetype(r.widthStep) * r.height);
    }
    // Turns the list into [trace, x, y] triples, the layout of "coords" in the reference JSON. A
    // null list, which the range export returns, becomes an empty array.
    static QJsonArray coords(const Image_and_coordinates &r)
    {
        QJsonArray a;
        if (!r.traceCoordinates)
            return a;
        for (int i = 0; i < r.traceCoordinates->count; ++i) {
            const TraceCoordinate &t = r.traceCoordinates->items[i];
            a.append(QJsonArray{t.trace, t.x, t.y});
        }
        return a;
    }

    // Holds the generated inputs and references, and removes them when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    // Path of the random 40-strip file. It is set in initTestCase, and the tests only read it;
    // damaged versions go to a file of their own.
    QString m_pano;
};

struct OpenCase
{
    const char *tag;
    // Hex digits, two for each byte: a full header of four int32 values is 32 characters long.
    QString header;
    QString blocks;
    int code;
    // Strips still listed after opening. This can be above zero when code is an error, because
    // strips read before the bad one are kept.
    int strips;
};

// Hand-made files: header bytes and strip blocks as panoref.py "raw" writes them.
static QList<OpenCase> openCases()
{
    QList<OpenCase> cases;
    // count, height, depth, channels as little-endian int32 hex
    const QString two = QStringLiteral("02000000" "02000000" "08000000" "03000000");
    // The header for cases with a single block, so an error in that block leaves no strips at all.
    const QString one = QStringLiteral("01000000" "02000000" "08000000" "03000000");
    // A 3-pixel strip of height 2: rows of 9 bytes padded to 12.
    const QString px = QString(QStringLiteral("00")).repeated(24);
    const QString good = QStringLiteral(R"({"x":0,"y":0,"trace":1,"width":3,"pixels":"%1"})").arg(px);
    // Starts at column 3, right after the first strip, and one row higher: a negative y is legal
    // in a file.
    const QString good2 = QStringLiteral(R"({"x":3,"y":-1,"trace":2,"width":3,"pixels":"%1"})").arg(px);

    const QString hdr0 = QStringLiteral("00000000" "02000000" "08000000" "03000000");
    // ffffffff is -1 as a signed 32-bit value.
    const QString hdrNeg = QStringLiteral("ffffffff" "02000000" "08000000" "03000000");
    const QString hdrH0 = QStringLiteral("01000000" "00000000" "08000000" "03000000");
    const QString hdr16 = QStringLiteral("01000000" "02000000" "10000000" "03000000");
    // The height bytes 00100000 are 0x1000 in little-endian order, so 4096 rows.
    const QString hdrTall = QStringLiteral("01000000" "00100000" "08000000" "03000000");
    // Builds one 3-pixel block with extra fields put in before "pixels". A non-empty extra must
    // therefore end with its own comma, or the JSON is broken.
    auto block = [](const char *extra, const QString &pixels) {
        return QStringLiteral(R"([{"x":0,"y":0,"trace":1,"width":3,%1"pixels":"%2"}])").arg(QLatin1String(extra), pixels);
    };
    const QString none = QStringLiteral("[]");

    cases.append({"empty file", QString(), none, -6, 0});
    // 30 hex digits are 15 bytes, one short of the header. It gets the same code as an empty file.
    cases.append({"header cut at 15 bytes", one.left(30), none, -6, 0});
    cases.append({"header only, no strips", hdr0, none, 0, 0});
    // A negative count opens like a count of zero, with code 0 and no strips.
    cases.append({"negative count", hdrNeg, none, 0, 0});
    cases.append({"two good strips", two, QStringLiteral("[%1,%2]").arg(good, good2), 0, 2});
    // The header promises two strips and only one follows: the code reports the damage, but the
    // first strip stays usable.
    cases.append({"second block missing", two, QStringLiteral("[%1]").arg(good), -3, 1});
    cases.append({"compressed data cut", two,
                  QStringLiteral(R"([%1,{"x":3,"y":0,"trace":2,"width":3,"pixels":"%2","cut":5}])").arg(good, px), -3, 1});
    // A strip 3 pixels wide and 2 rows high takes 2 x 12 = 24 bytes, so a claim of 100 does not
    // fit its width and height.
    cases.append({"raw size larger than the image", one, block(R"("raw":100,)", px), -3, 0});
    // 36 hex digits are 18 bytes, two rows of 9. The data and the claimed size agree with each
    // other, so only the rule that rows are padded to 4 bytes rejects the block.
    cases.append({"raw size without row padding", one, block(R"("raw":18,)", px.left(36)), -3, 0});
    // The right number with the wrong sign, so a check of the magnitude alone would let it pass.
    cases.append({"negative raw size", one, block(R"("raw":-24,)", px), -3, 0});
    // Width, pixels and raw size all agree on zero bytes, so the width itself has to be refused.
    cases.append({"zero width", one, QStringLiteral(R"([{"x":0,"y":0,"trace":1,"width":0,"pixels":"","raw":0}])"), -3, 0});
    cases.append({"negative width", one, QStringLiteral(R"([{"x":0,"y":0,"trace":1,"width":-3,"pixels":"%1"}])").arg(px), -3, 0});
    cases.append({"zero height", hdrH0, QStringLiteral("[%1]").arg(good), -3, 0});
    cases.append({"16-bit samples", hdr16, QStringLiteral("[%1]").arg(good), -3, 0});
    cases.append({"compressed size beyond the file", one, block(R"("compressed":5000,)", px), -3, 0});
    cases.append({"negative compressed size", one, block(R"("compressed":-8,)", px), -3, 0});
    // The raw size of 24 is right for the strip, so the failure has to come from unpacking the
    // data.
    cases.append({"not a zlib stream", one,
                  QStringLiteral(R"([{"x":0,"y":0,"trace":1,"width":3,"packed":"0123456789abcdef0123","raw":24}])"), -3, 0});
    // The claimed 24 bytes fit the image, but the data holds only 6. The length that really comes
    // out has to be checked, not just the claim.
    cases.append({"stream shorter than the image", one, block(R"("raw":24,)", px.left(12)), -3, 0});
    // 100000 x 3 = 300000 bytes a row, times 4096 rows, is exactly the claimed 1228800000. The
    // numbers are consistent, and a single byte of pixels stands behind them.
    cases.append({"huge image claimed by a few bytes", hdrTall,
                  QStringLiteral(R"([{"x":0,"y":0,"trace":1,"width":100000,"pixels":"00","raw":1228800000}])"), -3, 0});
    // Its row of 6.4 GB times 1.5 billion rows: beyond 64 bits.
    cases.append({"image beyond 64 bits claimed", QStringLiteral("01000000" "0200005b" "08000000" "03000000"),
                  QStringLiteral(R"([{"x":0,"y":0,"trace":1,"width":2130706435,"pixels":"00","raw":24}])"), -3, 0});
    return cases;
}

void TestCamstripFile::openCodes_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("strips");
    // The list is built again here, so openCases must return the same order on each call: index i
    // has to mean the file case_i that initTestCase had written.
    const QList<OpenCase> cases = openCases();
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(cases[i].tag) << i << cases[i].code << cases[i].strips;
}

void TestCamstripFile::openCodes()
{
    QFETCH(int, index);
    QFETCH(int, code);
    QFETCH(int, strips);
    QCOMPARE(open(m_dir.filePath(QStringLiteral("case_%1.panoPelvar").arg(index))), code);
    // Zero for both sides asks for the panorama in its stored size.
    const Image_and_coordinates r = panorama_get_image_and_coord(0, 0);
    // The list is there even when no image could be made, so a caller can read its count after a
    // failed open.
    QVERIFY(r.traceCoordinates);
    QCOMPARE(r.traceCoordinates->count, strips);
    // An image needs at least two strips; one surviving strip is listed but not drawn.
    QCOMPARE(r.valid, strips >= 2);
}

// Opens many damaged copies of the random file and calls the exports on each. The images are
// ignored: what counts is that each call returns and that the open code is one of the expected
// ones.
void TestCamstripFile::damagedFilesNeverCrash()
{
    // A file that cannot be opened has its own code, which tryFile does not accept, since its file
    // always exists.
    QCOMPARE(open(m_dir.filePath(QStringLiteral("missing.panoPelvar"))), -5);
    QCOMPARE(panorama_get_image_and_coord(0, 0).traceCoordinates->count, 0);

    QFile f(m_pano);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    const QString path = m_dir.filePath(QStringLiteral("damaged.panoPelvar"));
    // Cuts leave whole strips behind, so every export runs on them; flipped bytes can place a strip
    // millions of columns away, a legal but huge whole panorama, so those run the viewer's call only.
    auto tryFile = [&](const QByteArray &data, bool everyExport) {
        // The same path is used for each copy. Opening with WriteOnly truncates the file, so a
        // short copy has no tail left from a longer one.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(data);
        // Closing flushes the data to disk; without it the export could read an incomplete file.
        out.close();
        const int code = open(path);
        // The macro returns from the lambda only, so a failure is recorded and the loops below go
        // on with the next copy.
        QVERIFY2(code == 0 || code == -3 || code == -6, qPrintable(QString::number(code)));
        panorama_get_region_image_pix(3, 64, 48);
        panorama_get_region_image_pix(30, 640, 480);
        if (everyExport) {
            panorama_get_image_and_coord(0, 0);
            panorama_get_region_image(0, 1000, 0);
        }
    };
    // Every cut inside the header and the first blocks, then every 97th byte.
    for (int len = 0; len < good.size(); len += (len < 400 ? 1 : 97))
        tryFile(good.left(len), true);
    // Every byte of the header and the first records replaced, then random bytes anywhere.
    for (int pos = 0; pos < 200; ++pos)
        for (char v : {char(0x00), char(0x7f), char(0x80), char(0xff)}) {
            // Each copy starts from the good bytes, so damage does not add up from one round to
            // the next.
            QByteArray bad = good;
            bad[pos] = v;
            tryFile(bad, false);
        }
    // A fixed seed gives the same damage on each run, so a failure can be repeated.
    QRandomGenerator rng(11);
    for (int k = 0; k < 300; ++k) {
        QByteArray bad = good;
        // Up to four bytes change: two draws may hit the same position, and a drawn value may
        // equal the old one.
        for (int j = 0; j < 4; ++j)
            bad[rng.bounded(bad.size())] = char(rng.bounded(256));
        tryFile(bad, false);
    }
}

struct RegionCase
{
    const char *tag;
    // The arguments of panorama_get_region_image_pix; the Python "region" job gets the same three.
    int trace, width, height;
};

// The position in this list names the reference file region_i. initTestCase and the data function
// both walk the list, so a new case needs no other change.
static const QList<RegionCase> regionCases{
    {"middle, shorter than strips", 20, 41, 10},
    {"middle, taller than strips", 20, 40, 60},
    {"before the first strip", -5, 30, 24},
    {"first strip, wide", 0, 400, 24},
    {"last strip", 1000, 31, 24},
    {"odd width one column", 12, 1, 5},
    {"wider than the panorama", 30, 900, 40},
    {"after the last trace", 100000, 30, 24},
};

struct RangeCase
{
    const char *tag;
    // A width of 0 keeps the stored size; other values scale the image, with the height following
    // from the aspect ratio.
    int first, end, width;
};

static const QList<RangeCase> rangeCases{
    {"inner range", 10, 30, 0},
    {"from before the start", -10, 5, 0},
    {"to beyond the end", 40, 100000, 0},
    {"end at the first strip", -10, -5, 0},
    {"empty range", 20, 20, 0},
    {"scaled", 10, 30, 50},
};

// Files of two good strips of 3 x 2 pixels, the first at (0, 0) with trace 1, the second with
// trace 2 at (x, y).
struct TwoStrips
{
    // Serves as the file name without its suffix and as the key by which hugeSizesGiveNoImage
    // finds the expected positions.
    const char *name;
    int x, y;
};

static const QList<TwoStrips> twoStripFiles{
    // A billion columns apart: a legal file whose panorama is refused.
    {"far", 1000000000, 0},
    // Twenty million columns apart: a 120 MB canvas for 48 bytes of strips.
    {"sparse", 20000000, 0},
    // Twenty thousand columns apart: a 120 kB canvas for 48 bytes of strips.
    {"widespread", 20000, 0},
    // A hundred rows apart: mostly white space too, but a canvas of 2 kB, as small panoramas drift.
    {"drift", 3, 100},
    // Two million rows apart: a few megabytes, but millions of rows.
    {"tall", 3, 2000000},
    // Files of 86 bytes whose canvas is small but long and narrow, 3 x 614 and 776 x 2: scaled to
    // a width of 320 (or a height of 240) by the size rule, about 64 MiB made from 36 bytes of
    // pixels.
    {"column", 0, 612},
    {"row", 773, 0},
};

// Collects all Python jobs and runs them in one go. Qt Test runs none of the tests if this
// function fails, so they need not check that their files exist.
void TestCamstripFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_pano = m_dir.filePath(QStringLiteral("random.panoPelvar"));
    auto n = [](int v) { return QString::number(v); };
    // The job that makes the random file is added ahead of the jobs that read it; keep that order
    // when adding more.
    PythonBatch batch;
    // 40 strips of 1 to 9 columns (most rows padded), drifting y that goes negative, repeated traces.
    batch.add({QStringLiteral("make"), m_pano, n(7), n(40), n(24)});
    const QList<OpenCase> cases = openCases();
    for (int i = 0; i < cases.size(); ++i)
        batch.add({QStringLiteral("raw"), m_dir.filePath(QStringLiteral("case_%1.panoPelvar").arg(i)), cases[i].header,
                   cases[i].blocks});
    for (int i = 0; i < regionCases.size(); ++i)
        batch.add({QStringLiteral("region"), m_pano, n(regionCases[i].trace), n(regionCases[i].width),
                   n(regionCases[i].height), m_dir.filePath(QStringLiteral("region_%1").arg(i))});
    for (int i = 0; i < rangeCases.size(); ++i)
        batch.add({QStringLiteral("range"), m_pano, n(rangeCases[i].first), n(rangeCases[i].end),
                   m_dir.filePath(QStringLiteral("range_%1").arg(i))});
    batch.add({QStringLiteral("whole"), m_pano, m_dir.filePath(QStringLiteral("whole"))});
    // The reference for resultsLiveUntilTheSameExportIsCalledAgain, which must ask for the same
    // trace 15, width 33 and height 20.
    batch.add({QStringLiteral("region"), m_pano, n(15), n(33), n(20), m_dir.filePath(QStringLiteral("owned"))});
    batch.add({QStringLiteral("make"), m_dir.filePath(QStringLiteral("one.panoPelvar")), n(3), n(1), n(10)});
    const QString px = QString(QStringLiteral("00")).repeated(24);
    // The first arg fills both places marked %1, then x and y fill %2 and %3. Chaining works
    // because the pixel text is plain hex and holds no percent sign.
    for (const TwoStrips &file : twoStripFiles)
        batch.add({QStringLiteral("raw"), m_dir.filePath(QLatin1String(file.name) + QStringLiteral(".panoPelvar")),
                   QStringLiteral("02000000" "02000000" "08000000" "03000000"),
                   QStringLiteral(R"([{"x":0,"y":0,"trace":1,"width":3,"pixels":"%1"},)"
                                  R"({"x":%2,"y":%3,"trace":2,"width":3,"pixels":"%1"}])")
                       .arg(px)
                       .arg(file.x)
                       .arg(file.y)});
    // Of the two-strip files, only this one is expected to give an image, so only it needs a
    // reference.
    batch.add({QStringLiteral("whole"), m_dir.filePath(QStringLiteral("drift.panoPelvar")), m_dir.filePath(QStringLiteral("whole_drift"))});
    QVERIFY(batch.run(m_dir.path()));
}

void TestCamstripFile::regionMatchesReference_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < regionCases.size(); ++i)
        QTest::newRow(regionCases[i].tag) << i;
}

void TestCamstripFile::regionMatchesReference()
{
    QFETCH(int, index);
    const int width = regionCases[index].width, height = regionCases[index].height;
    const QString ref = m_dir.filePath(QStringLiteral("region_%1").arg(index));
    const QJsonObject expected = PythonReference::json(ref);
    QCOMPARE(open(m_pano), 0);
    const Image_and_coordinates r = panorama_get_region_image_pix(regionCases[index].trace, width, height);
    // Whether there is an image at all is part of the reference. When both sides agree that there
    // is none, nothing is left to compare.
    QCOMPARE(r.valid, expected.value(QStringLiteral("valid")).toBool());
    if (!r.valid)
        return;
    QCOMPARE(r.width, width);
    QCOMPARE(r.height, height);
    // This export cuts out a window without scaling, so the original size is the requested size.
    QCOMPARE(r.width_original, width);
    QCOMPARE(r.height_original, height);
    QCOMPARE(r.nChannels, 3);
    QCOMPARE(r.depth, 8);
    QCOMPARE(r.widthStep % 4, 0);
    QCOMPARE(bytes(r), PythonReference::raw(ref));
    QCOMPARE(coords(r), expected.value(QStringLiteral("coords")).toArray());
}

void TestCamstripFile::wholeMatchesReference_data()
{
    // The file name without its suffix; the second column names the reference made from that file.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reference");
    QTest::newRow("survey") << QStringLiteral("random") << QStringLiteral("whole");
    QTest::newRow("two strips drifted far apart") << QStringLiteral("drift") << QStringLiteral("whole_drift");
}

void TestCamstripFile::wholeMatchesReference()
{
    QFETCH(QString, file);
    QFETCH(QString, reference);
    const QString ref = m_dir.filePath(reference);
    const QJsonObject expected = PythonReference::json(ref);
    QCOMPARE(open(m_dir.filePath(file + QStringLiteral(".panoPelvar"))), 0);
    const Image_and_coordinates r = panorama_get_image_and_coord(0, 0);
    QVERIFY(r.valid);
    QCOMPARE(r.width, expected.value(QStringLiteral("width")).toInt());
    QCOMPARE(r.height, expected.value(QStringLiteral("height")).toInt());
    QCOMPARE(r.width_original, r.width);
    QCOMPARE(bytes(r), PythonReference::raw(ref));
    QCOMPARE(coords(r), expected.value(QStringLiteral("coords")).toArray());
}

void TestCamstripFile::wholeScaledBySizeRule_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // A side of 0 is worked out from the other one by the aspect ratio.
    QTest::newRow("width only") << 100 << 0;
    QTest::newRow("height only") << 0 << 13;
    QTest::newRow("both") << 57 << 91;
    // Four times each side: well within what its strips hold.
    QTest::newRow("scaled up") << 800 << 0;
}

void TestCamstripFile::wholeScaledBySizeRule()
{
    QFETCH(int, width);
    QFETCH(int, height);
    const QString ref = m_dir.filePath(QStringLiteral("whole"));
    const QJsonObject expected = PythonReference::json(ref);
    const float sw = float(expected.value(QStringLiteral("width")).toInt());
    const float sh = float(expected.value(QStringLiteral("height")).toInt());
    // Repeats the size rule in float with the division first and the fraction dropped; another
    // order or double could differ by one pixel. A 200 x 26 panorama asked for height 13 gives 13
    // / 26 x 200 = 100 columns.
    const int ew = width ? width : int(float(height) / sh * sw);
    const int eh = height ? height : int(float(width) / sw * sh);

    QCOMPARE(open(m_pano), 0);
    const Image_and_coordinates r = panorama_get_image_and_coord(width, height);
    QVERIFY(r.valid);
    QCOMPARE(r.width, ew);
    QCOMPARE(r.height, eh);
    QCOMPARE(r.width_original, int(sw));
    QCOMPARE(r.height_original, int(sh));
    // Rounds the row up to a multiple of 4: 57 columns take 171 bytes, and (171 + 3) & ~3 is 172.
    QCOMPARE(r.widthStep, (ew * 3 + 3) & ~3);
    const QJsonArray stored = expected.value(QStringLiteral("coords")).toArray();
    // Comes before the loop because the loop reads items by the reference's length.
    QCOMPARE(r.traceCoordinates->count, stored.size());
    for (int i = 0; i < stored.size(); ++i) {
        const QJsonArray s = stored.at(i).toArray();
        const TraceCoordinate &t = r.traceCoordinates->items[i];
        QCOMPARE(t.trace, s.at(0).toInt());
        // Each axis has its own factor, since giving both sides can change the aspect ratio. The
        // result is cut, not rounded: x = 15 at half size becomes 7.
        QCOMPARE(t.x, int(float(s.at(1).toInt()) * (float(ew) / sw)));
        QCOMPARE(t.y, int(float(s.at(2).toInt()) * (float(eh) / sh)));
    }
}

void TestCamstripFile::rangeMatchesReference_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < rangeCases.size(); ++i)
        QTest::newRow(rangeCases[i].tag) << i;
}

void TestCamstripFile::rangeMatchesReference()
{
    QFETCH(int, index);
    const int first = rangeCases[index].first, end = rangeCases[index].end, width = rangeCases[index].width;
    const QString ref = m_dir.filePath(QStringLiteral("range_%1").arg(index));
    const QJsonObject expected = PythonReference::json(ref);
    QCOMPARE(open(m_pano), 0);
    const Image_and_coordinates r = panorama_get_region_image(first, end, width);
    QCOMPARE(r.valid, expected.value(QStringLiteral("valid")).toBool());
    // The range export returns no positions, whether or not there is an image.
    QVERIFY(!r.traceCoordinates);
    if (!r.valid)
        return;
    const int sw = expected.value(QStringLiteral("width")).toInt();
    const int sh = expected.value(QStringLiteral("height")).toInt();
    QCOMPARE(r.width_original, sw);
    QCOMPARE(r.height_original, sh);
    // The reference is made at the stored size, so pixels can be compared only without scaling.
    // For the scaled case the test checks the width and the height that follows from it.
    if (width == 0) {
        QCOMPARE(r.width, sw);
        QCOMPARE(bytes(r), PythonReference::raw(ref));
    } else {
        QCOMPARE(r.width, width);
        QCOMPARE(r.height, int(float(width) / float(sw) * float(sh)));
    }
}

void TestCamstripFile::resultsLiveUntilTheSameExportIsCalledAgain()
{
    const QString ref = m_dir.filePath(QStringLiteral("owned"));
    QCOMPARE(open(m_pano), 0);
    // The struct holds pointers into memory kept by the library, so copying it does not copy the
    // pixels or the list.
    const Image_and_coordinates first = panorama_get_region_image_pix(15, 33, 20);
    QVERIFY(first.valid);
    // Other exports keep their own results and leave this one alone.
    QVERIFY(panorama_get_image_and_coord(0, 0).valid);
    QVERIFY(panorama_get_region_image(0, 100, 0).valid);
    QCOMPARE(bytes(first), PythonReference::raw(ref));
    QCOMPARE(coords(first), PythonReference::json(ref).value(QStringLiteral("coords")).toArray());
    // The next call of the same export replaces the result: the list the caller held is now the new one.
    const Image_and_coordinates second = panorama_get_region_image_pix(30, 9, 20);
    QVERIFY(second.valid);
    // Equal addresses show that the list was replaced in place. The pixels of the first result are
    // not read after the second call, because they are no longer its own.
    QCOMPARE(first.traceCoordinates, second.traceCoordinates);
    QCOMPARE(coords(second).size(), second.traceCoordinates->count);
}

void TestCamstripFile::tooFewStripsGiveNoImage()
{
    const QString path = m_dir.filePath(QStringLiteral("one.panoPelvar"));
    // One strip is a legal file: opening succeeds, and only the image requests fail.
    QCOMPARE(open(path), 0);
    QVERIFY(!panorama_get_region_image_pix(0, 20, 10).valid);
    QVERIFY(!panorama_get_image_and_coord(0, 0).valid);
    QVERIFY(!panorama_get_region_image(0, 10, 0).valid);
    // The strip is still listed although there is no image to place it on.
    QCOMPARE(panorama_get_image_and_coord(0, 0).traceCoordinates->count, 1);
}

void TestCamstripFile::hugeSizesGiveNoImage_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("whole"); // else the range export
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // 20,000 x 20,000 x 3 bytes is beyond the 1 GiB canvas limit; one side given makes the other
    // from the aspect ratio, far beyond it.
    QTest::newRow("whole, both sides") << QStringLiteral("random") << true << 20000 << 20000;
    // 8000 x 4000 x 3 bytes: within the canvas limit, but scaled up past 64 MiB.
    QTest::newRow("whole, scaled up past 64 MiB") << QStringLiteral("random") << true << 8000 << 4000;
    // Even rows of a single pixel, padded to 4 bytes, would need 8 GB for two billion rows, so the
    // request is too large whatever width is derived.
    QTest::newRow("whole, tall from a wide request") << QStringLiteral("random") << true << 0 << 2000000000;
    // The canvas would be 1,000,000,003 columns wide, about 3 GB for one row, so it is refused
    // before the requested width of 800 matters.
    QTest::newRow("whole of a refused canvas") << QStringLiteral("far") << true << 800 << 0;
    QTest::newRow("range, width only") << QStringLiteral("random") << false << 2000000000 << 0;
    QTest::newRow("range of a refused canvas") << QStringLiteral("far") << false << 800 << 0;
    QTest::newRow("whole of millions of rows") << QStringLiteral("tall") << true << 0 << 0;
    // 20,000,003 columns by 2 rows are about 120 MB, well within the 1 GiB limit. The refusal
    // depends on how little of the canvas the strips fill.
    QTest::newRow("whole of a canvas of white space") << QStringLiteral("sparse") << true << 0 << 0;
    QTest::newRow("range of millions of rows") << QStringLiteral("tall") << false << 0 << 0;
    // About 120 kB is refused here, while the drift file's canvas of about 2 kB is accepted in
    // wholeMatchesReference although it is mostly white too.
    QTest::newRow("whole of a small canvas of white space") << QStringLiteral("widespread") << true << 0 << 0;
    QTest::newRow("range of a small canvas of white space") << QStringLiteral("widespread") << false << 0 << 0;
    // What a scaled image costs is bounded by the strips' pixels, not only by 64 MiB.
    QTest::newRow("whole of two strips, 320 columns wide") << QStringLiteral("column") << true << 320 << 0;
    // 240 rows are 120 times the stored 2, so 776 columns become 93,120. At 3 bytes a pixel that
    // is 67,046,400 bytes, just under 64 MiB (67,108,864), so the byte limit alone would let it
    // through.
    QTest::newRow("whole of two strips, 240 rows high") << QStringLiteral("row") << true << 0 << 240;
    QTest::newRow("range of two strips, 200 columns wide") << QStringLiteral("column") << false << 200 << 0;
}

void TestCamstripFile::hugeSizesGiveNoImage()
{
    QFETCH(QString, file);
    QFETCH(bool, whole);
    QFETCH(int, width);
    QFETCH(int, height);
    // The files themselves are legal and open with code 0; the refusal comes when the image is
    // composed.
    QCOMPARE(open(m_dir.filePath(file + QStringLiteral(".panoPelvar"))), 0);
    const Image_and_coordinates r =
        whole ? panorama_get_image_and_coord(width, height) : panorama_get_region_image(0, 1 << 30, width);
    QVERIFY(!r.valid);
    // A refused image comes back as a 1 x 1 placeholder, not with sides of zero, so callers must
    // look at valid and not at the size.
    QCOMPARE(r.width, 1);
    QCOMPARE(r.height, 1);
    if (!whole)
        return;
    // The positions come back as stored, not scaled from the placeholder's size.
    QJsonArray stored = PythonReference::json(m_dir.filePath(QStringLiteral("whole"))).value(QStringLiteral("coords")).toArray();
    // The random file matches no name and keeps the coordinates of the reference. For the
    // two-strip files the expected positions come straight from the table.
    for (const TwoStrips &two : twoStripFiles)
        if (file == QLatin1String(two.name))
            stored = QJsonArray{QJsonArray{1, 0, 0}, QJsonArray{2, two.x, two.y}};
    QCOMPARE(coords(r), stored);
}

QTEST_GUILESS_MAIN(TestCamstripFile)
#include "tst_camstripfile.moc"
