// The panorama window with the real camera panorama library, on panorama files written here
// from the file layout (not by the library's own writer, so that each checks the other).
#include "panoramarenderarea.h"
#include "panoramawindow.h"
#include "testservices.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <zlib.h>

namespace {

void putInt(QByteArray &out, qint32 value)
{
    const qint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), 4);
}

// A ".panoPelvar" file: count, height, depth 8, 3 channels; then per strip x, y, trace, width,
// raw size, compressed size and the zlib stream of its rows padded to 4 bytes.
struct Strip
{
    int trace, x, y, width;
    QRgb colour;
};

bool writePanorama(const QString &path, const QList<Strip> &strips, int height)
{
    QByteArray out;
    putInt(out, qint32(strips.size()));
    putInt(out, height);
    putInt(out, 8);
    putInt(out, 3);
    for (const Strip &s : strips) {
        const int row = (s.width * 3 + 3) & ~3;
        QByteArray raw(row * height, '\0');
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < s.width; ++x) {
                char *p = raw.data() + y * row + 3 * x;
                p[0] = char(qRed(s.colour));
                p[1] = char(qGreen(s.colour));
                p[2] = char(qBlue(s.colour));
            }
        uLongf packedSize = compressBound(uLong(raw.size()));
        QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
        if (compress(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
                     reinterpret_cast<const Bytef *>(raw.constData()), uLong(raw.size())) != Z_OK)
            return false;
        putInt(out, s.x);
        putInt(out, s.y);
        putInt(out, s.trace);
        putInt(out, s.width);
        putInt(out, qint32(raw.size()));
        putInt(out, qint32(packedSize));
        out.append(packed.constData(), qsizetype(packedSize));
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

} // namespace

class TestPanoramaCamstrip : public QObject
{
    Q_OBJECT

private slots:
    // In this order: the library starts without a panorama, and a short file leaves it empty.
    void missingFileBeforeAnyPanorama();
    void shortFile();
    void recordedPanorama();

private:
    QTemporaryDir dir;
    const QString library = QStringLiteral(CAMSTRIP_LIBRARY);
};

void TestPanoramaCamstrip::missingFileBeforeAnyPanorama()
{
    TestServices services;
    services.table.setValue(3, QStringLiteral("9"));
    CPanoramaWindow window(services, dir.filePath(QStringLiteral("none.panoPelvar")), 100, nullptr, library);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.renderArea()->hasLibrary());
    const QImage image = window.renderArea()->grab().toImage();
    QCOMPARE(image.pixel(image.width() / 2, image.height() / 2), qRgb(0, 0, 0));
    QCOMPARE(services.table.value(2), QStringLiteral("0"));
    QCOMPARE(services.table.value(3), QStringLiteral("0"));
    QCOMPARE(services.lines, QStringList{QStringLiteral("D0:Panorama doesn't exist")});
}

void TestPanoramaCamstrip::shortFile()
{
    const QString path = dir.filePath(QStringLiteral("short.panoPelvar"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(10, '\1'));
    file.close();
    TestServices services;
    PanoramaRenderArea area(services, path, 100, library);
    QCOMPARE(services.lines, QStringList{QStringLiteral("E:Panorama file format error: %1").arg(path)});
}

void TestPanoramaCamstrip::recordedPanorama()
{
    // Forty strips 16 pixels wide, one every 5 traces, in two colours.
    QList<Strip> strips;
    for (int i = 0; i < 40; ++i)
        strips.append(Strip{i * 5, i * 16, 0, 16, i % 2 ? qRgb(30, 160, 220) : qRgb(220, 60, 30)});
    const QString path = dir.filePath(QStringLiteral("survey.panoPelvar"));
    QVERIFY(writePanorama(path, strips, 120));

    TestServices services;
    CPanoramaWindow window(services, path, 200, nullptr, library);
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PanoramaRenderArea *area = window.renderArea();
    QCOMPARE(services.lines.first(), QStringLiteral("D0:Panorama file loaded: %1").arg(path));
    const QImage image = area->grab().toImage();
    QVERIFY(area->hasRegion());
    const int first = services.table.value(2).toInt();
    const int last = services.table.value(3).toInt();
    QVERIFY2(first >= 0 && last > first && last <= 195, qPrintable(QStringLiteral("%1-%2").arg(first).arg(last)));
    QCOMPARE(area->traceStep(), (last - first) / 2);
    QVERIFY(image.pixel(image.width() / 2, image.height() / 2) != qRgb(0, 0, 0));

    // The right arrow moves by half the region.
    const int step = area->traceStep();
    QTest::mousePress(window.rightButton(), Qt::LeftButton);
    QCOMPARE(area->currentTrace(), step);
    QCOMPARE(services.table.value(1), QString::number(step));
    QVERIFY(services.table.value(3).toInt() >= last);
}

QTEST_MAIN(TestPanoramaCamstrip)
#include "tst_panoramacamstrip.moc"
