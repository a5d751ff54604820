/*
 * Checks how photo labels stored in a radargram file are read back and shown in their window. A
 * small file with two JPEG photos is written once; before each test the document's photo members
 * are filled from it again, so a test may damage them freely. The reading tests call
 * readPhotoLabelImage() directly, while the window gets its pictures through a callback. Results
 * are judged by pixel colours, signals and the lines collected in TestServices.
 */
#include "gpr2writer.h"
#include "photolabelimage.h"
#include "photolabelwindow.h"
#include "radargramdocument.h"
#include "testservices.h"

#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

QImage solidImage(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// JPEG is lossy, so an exact colour match cannot be expected. Each channel may be off by 24: a red
// of 231 still matches 255, 230 does not. Alpha is not compared.
bool near(QColor actual, QColor expected)
{
    return qAbs(actual.red() - expected.red()) <= 24 && qAbs(actual.green() - expected.green()) <= 24
        && qAbs(actual.blue() - expected.blue()) <= 24;
}

} // namespace

class TestPhotoLabelWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void readsTheStoredJpegs();
    void failures_data();
    void failures();
    void fileIsOpenedAgainAfterAFailure();
    void windowShowsThePhoto();
    void arrowsAndClose();

private:
    QTemporaryDir dir;
    QString path;
    RadargramDocument doc;
    TestServices services;
};

// A recorded radargram with two photo labels, written by the recording program's writer; the
// document's photo members are filled from its photo block as loading fills them.
void TestPhotoLabelWindow::initTestCase()
{
    QVERIFY(dir.isValid());
    CGpr2Writer writer(dir.filePath(QStringLiteral("survey")), QString(), 16, 10, 0, QDateTime(), true);
    QVERIFY(writer.begin(2, 0, 1.0f));
    const std::vector<float> samples(16, 0.5f);
    // Traces 0 and 2 carry a photo, trace 1 has none. Sizes and colours differ so that the tests
    // can tell ID 1 (64 x 48, red) from ID 2 (32 x 16, blue).
    for (int i = 0; i < 3; ++i) {
        GprTraceHeader trace;
        trace.channel = 1;
        if (i == 0)
            trace.photoId = writer.appendPhotoLabel(solidImage(64, 48, Qt::red));
        if (i == 2)
            trace.photoId = writer.appendPhotoLabel(solidImage(32, 16, Qt::blue));
        QVERIFY(writer.writeTrace(trace, samples.data(), 16));
    }
    QVERIFY(writer.finish());
    path = writer.fileName();
}

// Qt Test calls this before each test function and each data row, so the damage done by one
// failures() row does not reach the next.
void TestPhotoLabelWindow::init()
{
    services.lines.clear();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<GprFileHeader> header = GprFileHeader::parse(file.read(GprFileHeader::kSize));
    QVERIFY(header);
    const qint64 blockPos = header->dataOffset() + header->traceCount * header->recordSize();
    QVERIFY(file.seek(blockPos));
    GprPhotoBlock block;
    QVERIFY(GprPhotoBlock::readFrom(file, &block));
    QCOMPARE(block.records.size(), 2);

    // No file is open when a test starts; failures() relies on this to see whether a read opened
    // it.
    doc.m_file.reset();
    doc.m_fileName = path;
    doc.m_photoIds.clear();
    doc.m_photoOffsets.clear();
    doc.m_photoSizes.clear();
    doc.m_photoCount = int(block.records.size());
    doc.m_photoStorageSize = int(block.jpegData.size());
    // Picture offsets count from here: past four bytes, the records and four more bytes. With two
    // records that is blockPos + 8 + 2 * kSize.
    doc.m_photoDataPos = int(blockPos + 4 + block.records.size() * GprPhotoRecord::kSize + 4);
    for (int k = 0; k < block.records.size(); ++k) {
        const GprPhotoRecord &r = block.records.at(k);
        // A picture ends where the next one starts, the last one at the end of the photo data.
        // Offsets 0 and 700 in 1000 bytes give sizes 700 and 300. This needs the records in
        // ascending order of offset.
        const int end = k + 1 < block.records.size() ? block.records.at(k + 1).offset : doc.m_photoStorageSize;
        doc.m_photoIds << r.id;
        doc.m_photoOffsets[r.id] = r.offset;
        doc.m_photoSizes[r.id] = end - r.offset;
    }
}

void TestPhotoLabelWindow::readsTheStoredJpegs()
{
    const QImage first = readPhotoLabelImage(doc, 1, services);
    QCOMPARE(first.size(), QSize(64, 48));
    QVERIFY(near(first.pixelColor(32, 24), Qt::red));
    QVERIFY(doc.m_file && doc.m_file->isOpen()); // kept open for the next picture
    const QImage second = readPhotoLabelImage(doc, 2, services);
    QCOMPARE(second.size(), QSize(32, 16));
    QVERIFY(near(second.pixelColor(16, 8), Qt::blue));
    QCOMPARE(services.lines.at(0), QStringLiteral("D0:Get photo label image, ID=1"));
    QCOMPARE(services.lines.at(1), QStringLiteral("D0:Position=0, size=%1").arg(doc.m_photoSizes[1]));
    QVERIFY(services.lines.filter(QStringLiteral("E:")).isEmpty());
}

// The damage text is a keyword that failures() turns into a change of the document. opensFile
// tells whether the request is rejected only after the file was opened.
void TestPhotoLabelWindow::failures_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("opensFile");
    QTest::newRow("no photo data") << "storage 0" << 1 << "D0:No photo labels in the file" << false;
    QTest::newRow("unknown id") << "" << 9 << "D0:Incorrect ID" << false;
    QTest::newRow("size 0") << "size 0" << 1 << "D0:Incorrect label size" << true;
    // This size is 15 below the largest int and the second picture's offset is greater than 15, so
    // offset + size would overflow in 32 bits. It must be rejected all the same.
    QTest::newRow("size beyond the photo data") << "size huge" << 2 << "D0:Incorrect label size" << true;
    QTest::newRow("negative offset") << "offset -4" << 1 << "D0:Incorrect label size" << true;
    QTest::newRow("bytes are no JPEG") << "offset +2" << 1 << "E:Cannot create image" << true;
    QTest::newRow("data beyond the file") << "data pos" << 1 << "E:Cannot create image" << true;
}

void TestPhotoLabelWindow::failures()
{
    QFETCH(QString, damage);
    QFETCH(int, id);
    QFETCH(QString, line);
    QFETCH(bool, opensFile);

    if (damage == QLatin1String("storage 0"))
        doc.m_photoStorageSize = 0;
    else if (damage == QLatin1String("size 0"))
        doc.m_photoSizes[1] = 0;
    else if (damage == QLatin1String("size huge"))
        doc.m_photoSizes[2] = 0x7FFFFFF0;
    else if (damage == QLatin1String("offset -4"))
        doc.m_photoOffsets[1] = -4;
    else if (damage == QLatin1String("offset +2")) {
        // Skipping two bytes cuts off the JPEG start marker. The size shrinks by the same two, so
        // the picture still ends where it did and the range stays valid; the failure comes from
        // decoding.
        doc.m_photoOffsets[1] += 2;
        doc.m_photoSizes[1] -= 2;
    } else if (damage == QLatin1String("data pos"))
        doc.m_photoDataPos += 1 << 20;

    // Starts as true to prove that the call resets it: none of these failures is an opening error.
    bool openFailed = true;
    QVERIFY(readPhotoLabelImage(doc, id, services, &openFailed).isNull());
    QVERIFY(!openFailed);
    QCOMPARE(services.lines.last(), line);
    QCOMPARE(bool(doc.m_file), opensFile);
}

// A failed opening must leave m_file empty, so that the next call tries again and succeeds with
// the right name.
void TestPhotoLabelWindow::fileIsOpenedAgainAfterAFailure()
{
    doc.m_fileName = dir.filePath(QStringLiteral("moved.gpr2"));
    bool openFailed = false;
    QVERIFY(readPhotoLabelImage(doc, 1, services, &openFailed).isNull());
    QVERIFY(openFailed);
    QCOMPARE(services.lines.last(), QStringLiteral("E:File opening error: %1").arg(doc.m_fileName));
    QVERIFY(!doc.m_file);

    doc.m_fileName = path;
    QVERIFY(!readPhotoLabelImage(doc, 1, services, &openFailed).isNull());
    QVERIFY(!openFailed);
}

void TestPhotoLabelWindow::windowShowsThePhoto()
{
    CPhotoLabelWindow window(services, [this](int id) { return readPhotoLabelImage(doc, id, services); });
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PhotoLabelRenderArea *area = window.renderArea();
    QCOMPARE(window.windowTitle(), QStringLiteral("Photo label"));
    QCOMPARE(window.focusWidget(), area);
    QCOMPARE(area->grab().toImage().pixelColor(10, 10), QColor(Qt::black)); // nothing shown yet

    window.setLabel(1);
    QImage image = area->grab().toImage();
    // Stretched over the whole widget, whatever its aspect ratio.
    QVERIFY(near(image.pixelColor(2, 2), Qt::red));
    QVERIFY(near(image.pixelColor(area->width() - 3, area->height() - 3), Qt::red));

    window.setLabel(2);
    QVERIFY(near(area->grab().toImage().pixelColor(area->width() / 2, area->height() / 2), Qt::blue));

    // The reader returns a null image for this ID, and the blue photo shown before must not
    // remain.
    window.setLabel(9); // a label without a picture shows black
    image = area->grab().toImage();
    QCOMPARE(image.pixelColor(area->width() / 2, area->height() / 2), QColor(Qt::black));
}

void TestPhotoLabelWindow::arrowsAndClose()
{
    CPhotoLabelWindow window(services, {});
    QSignalSpy steps(&window, &CPhotoLabelWindow::changeSelectedLabelNum);
    QSignalSpy cleared(&window, &CPhotoLabelWindow::clearLabelNum);
    window.show();
    // Pressed without a release: the step signal comes with the press itself, -1 for left and 1
    // for right.
    QTest::mousePress(window.leftButton(), Qt::LeftButton);
    QTest::mousePress(window.rightButton(), Qt::LeftButton);
    QCOMPARE(steps.count(), 2);
    QCOMPARE(steps.at(0).at(0).toInt(), -1);
    QCOMPARE(steps.at(1).at(0).toInt(), 1);
    // Clicking an arrow must not take the focus from the render area.
    QCOMPARE(window.leftButton()->focusPolicy(), Qt::NoFocus);
    window.close();
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(services.lines.last(), QStringLiteral("D0:Photo label window close event"));
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included below it.
QTEST_MAIN(TestPhotoLabelWindow)
#include "tst_photolabelwindow.moc"
