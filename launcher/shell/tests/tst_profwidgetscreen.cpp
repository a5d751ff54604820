// The profile set-up menu on a real X server: the screen shows a selected button with the "on"
// face and the others with the "off" face.
#include "profmenukit.h"

#include <QScreen>
#include <QtTest>

class TestProfWidgetScreen : public QObject
{
    Q_OBJECT

private slots:
    void selectedButtonOnScreen();
};

void TestProfWidgetScreen::selectedButtonOnScreen()
{
    MenuRig rig;
    rig.test->tall[0] = 10;
    rig.parent.show();
    ProfSetupWidget *setup = rig.setupMenu(3);
    QVERIFY(QTest::qWaitForWindowExposed(setup));
    QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    rig.menu->handleKey(&down);
    QCOMPARE(setup->selectedButton, 0);
    setup->repaint();
    QCoreApplication::processEvents();
    const QImage shot = setup->screen()->grabWindow(0).toImage();
    QVERIFY(!shot.isNull());
    const QString path = QDir(QStringLiteral(VX_TEST_BINARY_DIR)).filePath(QStringLiteral("profsetupmenu.png"));
    shot.save(path);
    const QPoint origin = setup->mapToGlobal(QPoint(0, 0));
    const QRect selected = setup->buttonRects.value(0).translated(origin);
    const QRect plain = setup->buttonRects.value(1).translated(origin);
    QVERIFY(!selected.isNull() && !plain.isNull());
    // Near the top edge, clear of the caption: light "on" face against the dark "off" face.
    const QPoint inside(selected.width() / 2, 12);
    const QRgb on = shot.pixel(selected.topLeft() + inside);
    const QRgb off = shot.pixel(plain.topLeft() + inside);
    QVERIFY2(qGray(on) > qGray(off) + 60, qPrintable(QStringLiteral("%1 vs %2").arg(qGray(on)).arg(qGray(off))));
    // Every unselected button shows the same face.
    const QRect range = setup->buttonRects.value(4).translated(origin);
    QCOMPARE(shot.pixel(range.topLeft() + inside), off);
}

QTEST_MAIN(TestProfWidgetScreen)
#include "tst_profwidgetscreen.moc"
