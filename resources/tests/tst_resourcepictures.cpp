// Walks the sources for resource paths (":/..." and ":Images_...") and loads each picture the
// way a program does: the views library carries its own, VX_Viewer.rcc the viewer's,
// VX_Main.rcc the launcher's and VX_Scan.rcc the scan window's.
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QResource>
#include <QSet>
#include <QtTest>

class TestResourcePictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyNamedPictureLoads_data();
    void everyNamedPictureLoads();

private:
    QSet<QString> m_paths;
};

void TestResourcePictures::initTestCase()
{
    // The resource files the programs register (the viewer's and the launcher's).
    QVERIFY(QResource::registerResource(QStringLiteral(VX_MODULES_DIR "/VX_Viewer.rcc")));
    QVERIFY(QResource::registerResource(QStringLiteral(VX_SUITE_DIR "/VX_Main.rcc")));
    QVERIFY(QResource::registerResource(QStringLiteral(VX_MODULES_DIR "/VX_Scan.rcc")));
    // Quantyx compiles its tool-bar pictures into its library.
    Q_INIT_RESOURCE(quantyx);

    // A resource path in a string literal: a colon, an optional slash, a folder and a file.
    // Paths built at run time (with %1) are not pictures of their own and are left out.
    static const QRegularExpression literal(QStringLiteral("\"(:/?[A-Za-z0-9_]+/[A-Za-z0-9_./-]+)\""));
    const QString root = QStringLiteral(VX_SOURCE_DIR);
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.ui")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = file.mid(root.size());
        // Build trees and tests (which bring stand-ins of their own) are not the product.
        if (relative.startsWith(QLatin1String("/build")) || relative.contains(QLatin1String("/tests/")))
            continue;
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = literal.globalMatch(text); m.hasNext();) {
            const QString path = m.next().captured(1);
            // Scripts in resources (the web pages' channel script) are not pictures.
            if (!path.endsWith(QLatin1String(".js")))
                m_paths.insert(path);
        }
    }
    // The walk found what the widgets name.
    QVERIFY(m_paths.contains(QStringLiteral(":/Images_VX_Scan/kuLinear.png")));
    QVERIFY(m_paths.contains(QStringLiteral(":Images_VX_Main/SusiInd00.png")));
    QVERIFY(m_paths.contains(QStringLiteral(":/Images_VX_Viewer/left_arroy.bmp")));
    QVERIFY(m_paths.contains(QStringLiteral(":/Images_VX_Scan/MainTrans.bmp")));
}

void TestResourcePictures::everyNamedPictureLoads_data()
{
    QTest::addColumn<QString>("path");
    QStringList sorted(m_paths.begin(), m_paths.end());
    sorted.sort();
    for (const QString &p : sorted)
        QTest::newRow(qPrintable(p)) << p;
}

void TestResourcePictures::everyNamedPictureLoads()
{
    QFETCH(QString, path);
    QVERIFY2(QFile::exists(path), "no resource file holds it");
    const QImage image(path);
    QVERIFY2(!image.isNull(), "not a picture");
    QVERIFY(image.width() >= 16 && image.height() >= 16);
    // A picture, not a blank: more than one colour.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 3; ++y)
        for (int x = 0; x < image.width() && colours.size() < 3; ++x)
            colours.insert(image.pixel(x, y));
    QVERIFY(colours.size() > 1);
}

QTEST_GUILESS_MAIN(TestResourcePictures)
#include "tst_resourcepictures.moc"
