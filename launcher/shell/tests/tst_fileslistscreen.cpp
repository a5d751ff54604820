// The list of recorded files on a real X server (Xvfb), photographed from the screen: the header
// shows its three titles and the list as many drawn rows as it has items, with empty list
// background below them. VX_SCREENSHOT_DIR, when set, keeps a copy of the picture there.
#include "fileslistform.h"
#include "fileslistkit.h"

#include <QHeaderView>
#include <QScreen>
#include <QSet>
#include <QtTest>

using namespace fileslistkit;

namespace {

// How many colours a rectangle of the picture holds (at most `enough` are counted).
int colours(const QImage &shot, const QRect &r, int enough = 3)
{
    QSet<QRgb> seen;
    for (int y = r.top(); y <= r.bottom() && seen.size() < enough; ++y)
        for (int x = r.left(); x <= r.right() && seen.size() < enough; ++x)
            seen.insert(shot.pixel(x, y) | 0xFF000000u);
    return int(seen.size());
}

} // namespace

class TestFilesListScreen : public QObject
{
    Q_OBJECT

private slots:
    void dialogOnTheScreen();
};

void TestFilesListScreen::dialogOnTheScreen()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(makeDataFolder(rootPath(QStringLiteral("data one"))));
    FilesListForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.lvFiles->topLevelItem(2)->setExpanded(true);  // P000_01 and its four files
    QTest::qWait(300);  // the header adjustment, and the X server's last paint
    QCoreApplication::processEvents();

    const QImage shot = form.screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!shot.isNull());
    if (const QByteArray dir = qgetenv("VX_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/launcher-data-files.png"));

    // The three column titles, each drawn into its own header section.
    QHeaderView *header = form.lvFiles->header();
    QCOMPARE(header->count(), 3);
    const QStringList titles{QStringLiteral("Name"), QStringLiteral("Size, KB"), QStringLiteral("Modification date")};
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(form.lvFiles->headerItem()->text(c), titles.at(c));
        const QPoint topLeft = header->viewport()->mapToGlobal(QPoint(header->sectionViewportPosition(c), 0));
        const QRect section(topLeft + QPoint(4, 3), QSize(qMin(header->sectionSize(c), 120) - 8, header->height() - 6));
        QVERIFY2(colours(shot, section) > 2, qPrintable(titles.at(c)));
    }

    // Four entries, one of them open with four files: eight rows with text, then background.
    QCOMPARE(form.lvFiles->topLevelItemCount(), 4);
    QList<QTreeWidgetItem *> shownRows;
    for (int i = 0; i < form.lvFiles->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = form.lvFiles->topLevelItem(i);
        shownRows << top;
        if (top->isExpanded())
            for (int c = 0; c < top->childCount(); ++c)
                shownRows << top->child(c);
    }
    QCOMPARE(shownRows.size(), 8);
    QWidget *viewport = form.lvFiles->viewport();
    int drawnRows = 0;
    int lastBottom = 0;
    for (QTreeWidgetItem *item : shownRows) {
        const QRect r = form.lvFiles->visualItemRect(item);
        // The date column: its text begins at the same place in every row.
        const QRect date(viewport->mapToGlobal(QPoint(header->sectionViewportPosition(2) + 2, r.top() + 1)),
                         QSize(qMin(header->sectionSize(2), 150) - 4, r.height() - 2));
        if (colours(shot, date) > 2)
            ++drawnRows;
        lastBottom = r.bottom();
    }
    QCOMPARE(drawnRows, 8);
    const int rowHeight = form.lvFiles->visualItemRect(shownRows.first()).height();
    const QRect below(viewport->mapToGlobal(QPoint(0, lastBottom + 2)), QSize(viewport->width(), rowHeight * 2));
    QVERIFY(below.bottom() < viewport->mapToGlobal(QPoint(0, viewport->height())).y());
    QCOMPARE(colours(shot, below), 1);
}

int main(int argc, char **argv)
{
    // A real X server: the one xvfb-run started.
    return runInSuiteTree(argc, argv, "xcb", [&] {
        TestFilesListScreen tests;
        return QTest::qExec(&tests, argc, argv);
    });
}

#include "tst_fileslistscreen.moc"
