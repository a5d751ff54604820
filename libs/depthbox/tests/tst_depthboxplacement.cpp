// A stored window placement that no screen can show: the window opens on the screen with a
// working framebuffer, and the file stays as the user had it.
#include "depthboxinstance.h"
#include "render.h"
#include "volumewindow.h"

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QGuiApplication>
#include <QOpenGLWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// Lays the fields out in the order of the file, 4 bytes each and lowest byte first on any host;
// seven fields make 28 bytes.
QByteArray placementBytes(const QList<qint32> &fields)
{
    QByteArray bytes(fields.size() * 4, '\0');
    for (int i = 0; i < fields.size(); ++i)
        qToLittleEndian(fields.at(i), bytes.data() + 4 * i);
    return bytes;
}

} // namespace

// Checks the correction twice: as plain arithmetic on a made-up screen area, and through a real
// window opened from a stored file.
class TestDepthboxPlacement : public QObject
{
    Q_OBJECT
private slots:
    void fitPlacement_data();
    void fitPlacement();
    void impossiblePlacementIsCorrectedAndKept();
};

void TestDepthboxPlacement::fitPlacement_data()
{
    QTest::addColumn<QList<qint32>>("stored");
    QTest::addColumn<QList<qint32>>("fitted"); // empty: unchanged
    // Width, height, x, y, maximized, tool x, tool y on a 1920 x 1040 area starting at (0, 40).
    QTest::newRow("fits") << QList<qint32>{640, 480, 50, 60, 0, 7, 48} << QList<qint32>{};
    QTest::newRow("whole area, maximized") << QList<qint32>{1920, 1040, 0, 40, 1, 0, 40} << QList<qint32>{};
    // A size that does not fit is replaced by 400 x 300, not trimmed to the area; the corner stays
    // if it is valid.
    QTest::newRow("100000 x 100000") << QList<qint32>{100000, 100000, 0, 40, 0, 7, 48}
                                     << QList<qint32>{400, 300, 0, 40, 0, 7, 48};
    QTest::newRow("negative size") << QList<qint32>{-5, 0, 10, 50, 0, 7, 48} << QList<qint32>{400, 300, 10, 50, 0, 7, 48};
    // The window is pushed back until it just fits: 0 + 1920 - 640 = 1280 and 40 + 1040 - 480 =
    // 600.
    QTest::newRow("off the right and bottom") << QList<qint32>{640, 480, 5000, 5000, 0, 7, 48}
                                              << QList<qint32>{640, 480, 1280, 600, 0, 7, 48};
    // Adding a width to INT_MAX would overflow an int, so the limits have to be worked out without
    // that. The tool corner is held to the last column, 1919, and the first row, 40.
    QTest::newRow("extreme corner") << QList<qint32>{640, 480, INT_MIN, INT_MAX, 0, INT_MAX, INT_MIN}
                                    << QList<qint32>{640, 480, 0, 600, 0, 1919, 40};
    QTest::newRow("random flag") << QList<qint32>{640, 480, 50, 60, 0x3A7F01C2, 7, 48} << QList<qint32>{640, 480, 50, 60, 0, 7, 48};
}

void TestDepthboxPlacement::fitPlacement()
{
    QFETCH(QList<qint32>, stored);
    QFETCH(QList<qint32>, fitted);
    WindowPlacement p{stored[0], stored[1], stored[2], stored[3], stored[4], stored[5], stored[6]};
    // fitPlacement() changes p in place and returns true only if it had to.
    QCOMPARE(cDepthbox::fitPlacement(p, QRect(0, 40, 1920, 1040)), !fitted.isEmpty());
    const QList<qint32> got{p.width, p.height, p.x, p.y, p.maximized, p.toolX, p.toolY};
    // In an unchanged row p must still equal the stored fields, so a change made in spite of a
    // false result is caught.
    QCOMPARE(got, fitted.isEmpty() ? stored : fitted);
}

void TestDepthboxPlacement::impossiblePlacementIsCorrectedAndKept()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("Save3D")));
    const QString sav = folder.filePath(QStringLiteral("Save3D/CommonOptions.sav"));
    const QByteArray stored = placementBytes({100000, 100000, -70000, 90000, 0, 7, 8});
    {
        // The inner block closes the file, so the bytes are on disk before the window reads them.
        QFile file(sav);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(stored), stored.size());
    }
    // The folder has to be set before the window opens, because the stored placement is looked up
    // under it.
    cDepthbox::setFolder(folder.path());
    QVERIFY(cDepthbox::create());
    QCOMPARE(cDepthbox::instance()->openWindow(0, 1033), 1);
    VolumeWindow *window = cDepthbox::instance()->window();
    QVERIFY(window);
    // Geometry and framebuffer can be relied on only once the window system has shown the window.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(available.contains(window->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(window->x()).arg(window->y()).arg(window->width()).arg(window->height())));
    // The view draws: its framebuffer is complete.
    QVERIFY(cDepthbox::instance()->render()->ready());
    const QImage shot = window->findChild<QOpenGLWidget *>()->grabFramebuffer();
    QVERIFY(!shot.isNull());
    QVERIFY(shot.width() > 10 && shot.height() > 10);
    // The file is read after closing, so a corrected placement saved on close would show up as a
    // difference.
    cDepthbox::instance()->closeWindow();
    QCOMPARE(cDepthbox::instance()->hasWindow(), false);
    QFile file(sav);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), stored);
}

int main(int argc, char **argv)
{
    // A real X server: the one xvfb-run started.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The platform is chosen when the application object is built, so the variable must be set
    // before this line. Widgets need a QApplication, hence a main() of its own here.
    QApplication app(argc, argv);
    TestDepthboxPlacement tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_depthboxplacement.moc"
