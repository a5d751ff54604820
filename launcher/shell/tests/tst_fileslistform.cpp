// The launcher's list of recorded files, opened directly over a data folder made by the test, in
// a copy of this program at the root of a temporary suite tree (see fileslistkit.h). Programs it
// starts are stand-ins that write down their arguments; its boxes and folder choosers are
// answered from their own event loops.
#include "fileslistform.h"
#include "fileslistkit.h"
#include "limitedchild.h"
#include "settingsfile.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QScreen>
#include <QSoundEffect>
#include <QStyle>
#include <QtTest>

#include <cerrno>
#include <cstring>

using namespace fileslistkit;

namespace {

// The listed data folder as the application gives it: "DataPath" and a separator.
QString dataFolder()
{
    // The folder's name holds a blank on purpose of use: a path that a program start splits at
    // blanks would arrive as two arguments, and the comparisons with argsOf() would fail. The
    // value ends with a separator, so tests append item names to it directly, while the DataPath
    // setting made in init() has none.
    return rootPath(QStringLiteral("data one/"));
}

// An item by its path in the list: "Name" or "Folder/Name".
QTreeWidgetItem *findItem(const FilesListForm &form, const QString &path)
{
    // A path without a slash gives one part and matches a top-level row; with a slash, the second
    // part is looked up among that row's children. Names are compared with column 0 as shown. If
    // the folder matches but the child does not, the search goes on and ends with a null pointer.
    const QStringList parts = path.split(QLatin1Char('/'));
    for (int i = 0; i < form.lvFiles->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = form.lvFiles->topLevelItem(i);
        if (top->text(0) != parts.first())
            continue;
        if (parts.size() == 1)
            return top;
        for (int c = 0; c < top->childCount(); ++c)
            if (top->child(c)->text(0) == parts.at(1))
                return top->child(c);
    }
    return nullptr;
}

// Replaces the selection instead of adding to it, so an empty list means "nothing selected" and
// still returns true. When a path is not listed it returns false at once and leaves the items
// before it selected, which is why callers wrap it in QVERIFY.
bool select(FilesListForm &form, const QStringList &paths)
{
    form.lvFiles->clearSelection();
    for (const QString &p : paths) {
        QTreeWidgetItem *item = findItem(form, p);
        if (!item)
            return false;
        item->setSelected(true);
    }
    return true;
}

// The enabled buttons, in the column's order.
QStringList enabledButtons(const FilesListForm &form)
{
    QStringList names;
    // The order of this array fixes the order of the returned names. Expected lists are compared
    // element by element, so they must name the buttons in this same order, for example btDelete,
    // btClear, btCopy, btSeries.
    const QPushButton *buttons[] = {form.btView, form.btDelete, form.btClear, form.btCopy, form.btSeries, form.btQuantyx};
    for (const QPushButton *b : buttons)
        if (b->isEnabled())
            names << b->objectName();
    return names;
}

// Each row of the tree: indent, name, size and date, parents before their children.
QStringList rows(const FilesListForm &form)
{
    QStringList list;
    for (int i = 0; i < form.lvFiles->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *top = form.lvFiles->topLevelItem(i);
        // The size text is taken with its leading blanks, as in "P000_01| 153|2024.05.01
        // 10:00:00", so a comparison of rows also checks how the size column is padded.
        list << top->text(0) + QLatin1Char('|') + top->text(1) + QLatin1Char('|') + top->text(2);
        for (int c = 0; c < top->childCount(); ++c) {
            const QTreeWidgetItem *child = top->child(c);
            list << QStringLiteral("  ") + child->text(0) + QLatin1Char('|') + child->text(1) + QLatin1Char('|') + child->text(2);
        }
    }
    return list;
}

QStringList argsOf(const QString &program)
{
    QString text = QString::fromUtf8(readTestFile(argsFile(program)));
    QStringList args = text.split(QLatin1Char('\n'));
    args.removeLast();  // after the last line feed
    return args;
}

// Waits until a stand-in has run.
bool waitForRun(const QString &program)
{
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(argsFile(program)) && t.elapsed() < 30000)
        QTest::qWait(20);
    return QFile::exists(argsFile(program));
}

QStringList logSince(qint64 from)
{
    // Returns the lines added after byte `from`, which comes from logSize(). logLines() removes
    // the time stamps, so a byte offset no longer fits its text; the offset is turned into a
    // number of lines instead. With two complete lines before `from`, two "\r\n" are counted and
    // two lines skipped. This needs a log that has only grown since the offset was taken.
    const QString path = rootPath(QStringLiteral("VX_Main.log"));
    const QByteArray before = readTestFile(path).left(from);
    return logLines(path).mid(before.count("\r\n"));
}

// QFileInfo gives 0 for a file that does not exist, so an offset taken before the first log entry
// makes logSince() return the whole log.
qint64 logSize()
{
    return QFileInfo(rootPath(QStringLiteral("VX_Main.log"))).size();
}

// Keys that reach it are written down.
class KeyRecorder : public QWidget
{
public:
    QList<QPair<int, Qt::KeyboardModifiers>> keys;

protected:
    // The event is accepted and not passed to QWidget's handler, which would ignore it. Each key
    // press is thus recorded here, in order of arrival, with its modifiers.
    void keyPressEvent(QKeyEvent *event) override
    {
        keys << qMakePair(event->key(), event->modifiers());
        event->accept();
    }
};

} // namespace

// Qt Test runs init() before each test function and before each row of a _data table. The tests
// share one launcher application, its settings, its log and one folder tree, so what init() does
// not reset (renamed programs, the decided map mode, folders beside the data folder) has to be put
// back or cleared by the test that changes it.
class TestFilesListForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void look();
    void optionalButtons();
    void listOfDataFolder();
    void sizeWidth_data();
    void sizeWidth();
    void enablingRules_data();
    void enablingRules();
    void headerAdjustment();
    void view_data();
    void view();
    void voiceNote_data();
    void voiceNote();
    void missingPrograms_data();
    void missingPrograms();
    void series();
    void seriesListNotWritable();
    void quantyx_data();
    void quantyx();
    void copyNormal();
    void copyOntoItself();
    void copyReplacesOnlyWhole();
    void copyFailureDoesNotStopOthers();
    void deleteSelected();
    void deleteAll();
    void deleteNeverFollowsLinks_data();
    void deleteNeverFollowsLinks();
    void browse();
    void keys_data();
    void keys();
    void shiftKeysReachParent();

private:
    // These are the running launcher's own settings. Tests change them before they build a form,
    // so that the form is made with the new values.
    SettingsFile *settings() const { return launcherApp()->settings(); }
};

// Rebuilds the data folder and the settings that tests change: DataPath in sizeWidth() and
// enablingRules(), MapMode in view(), Quantyx in optionalButtons(). A failed check here keeps the
// test function from running on a half-made folder.
void TestFilesListForm::init()
{
    // Clearing first matters because tests delete from this folder and add to it. The links that
    // deleteNeverFollowsLinks() leaves here are removed as links; removeRecursively() does not
    // descend through them.
    QDir(rootPath(QStringLiteral("data one"))).removeRecursively();
    QVERIFY(makeDataFolder(rootPath(QStringLiteral("data one"))));
    settings()->setValue(QStringLiteral("DataPath"), rootPath(QStringLiteral("data one")));
    settings()->setValue(QStringLiteral("MapMode"), QStringLiteral("1"));
    settings()->setValue(QStringLiteral("Quantyx"), QStringLiteral("Yes"));
    forgetRuns();
    QFile::remove(rootPath(QStringLiteral("Series.lst")));
}

void TestFilesListForm::look()
{
    FilesListForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Data files"));
    QCOMPARE(form.windowType(), Qt::Dialog);
    QVERIFY(form.windowFlags().testFlag(Qt::WindowTitleHint));
    QCOMPARE(form.font().pointSize(), 10);
    // Taller than the screen: 85 % of the screen's height (as far as its buttons allow);
    // otherwise its own size.
    const int screenHeight = form.screen()->geometry().height();
    QCOMPARE(form.width(), 1017);
    // On a screen 600 pixels high the expected height is int(0.85 * 600) = 510, or the minimum
    // size hint if that is larger. A screen of exactly 657 pixels already takes the other branch
    // and keeps the form's own height.
    if (screenHeight < 657)
        QCOMPARE(form.height(), qMax(int(0.85 * screenHeight), form.minimumSizeHint().height()));
    else
        QCOMPARE(form.height(), 657);

    // init() sets DataPath without a closing separator, so this also checks that the form adds
    // one.
    QCOMPARE(form.leDir->text(), dataFolder());
    QVERIFY(form.leDir->isReadOnly());
    QCOMPARE(form.leDir->toolTip(), QStringLiteral("Data files folder name "));
    QCOMPARE(form.btBrowse->text(), QStringLiteral("..."));
    QCOMPARE(form.btBrowse->maximumWidth(), 40);

    const QTreeWidgetItem *header = form.lvFiles->headerItem();
    QCOMPARE(form.lvFiles->columnCount(), 3);
    QCOMPARE(header->text(0), QStringLiteral("Name"));
    QCOMPARE(header->text(1), QStringLiteral("Size, KB"));
    QCOMPARE(header->text(2), QStringLiteral("Modification date"));
    QCOMPARE(form.lvFiles->selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(form.lvFiles->isSortingEnabled());
    QVERIFY(form.lvFiles->expandsOnDoubleClick());
    QVERIFY(form.lvFiles->header()->isSortIndicatorShown());
    QCOMPARE(form.lvFiles->style()->name(), QStringLiteral("windows"));

    // Pairs each button with its tip so that the loop below can check the common size and icon
    // rules once. The last tip is built with U+0430, the Cyrillic letter that looks like a Latin
    // "a"; typing the Latin letter here would make the comparison fail.
    const struct {
        QPushButton *button;
        QString tip;
    } buttons[] = {{form.btView, QStringLiteral("View selected file")},
                   {form.btDelete, QStringLiteral("Selected file deleting")},
                   {form.btClear, QStringLiteral("All files deleting")},
                   {form.btCopy, QStringLiteral("Copy selected files")},
                   {form.btSeries, QStringLiteral("View file series")},
                   {form.btQuantyx, QStringLiteral("Call %1ttribute analysis module").arg(QChar(0x0430))}};
    for (const auto &b : buttons) {
        QCOMPARE(b.button->toolTip(), b.tip);
        QCOMPARE(b.button->size(), QSize(80, 80));
        QCOMPARE(b.button->iconSize(), QSize(80, 80));
        // A QIcon made from a missing image can still be set on a button, so the pixmap it yields
        // is tested. With no text on the button, a null pixmap would leave it blank.
        QVERIFY2(!b.button->icon().pixmap(80, 80).isNull(), qPrintable(b.button->objectName()));
        QVERIFY(b.button->text().isEmpty());
    }
}

void TestFilesListForm::optionalButtons()
{
    {
        FilesListForm form;
        // isHidden() tells whether the button itself was hidden. isVisible() would be false for
        // each button here, because the form is not shown in this test.
        QVERIFY(!form.btQuantyx->isHidden());
        QVERIFY(!form.btSeries->isHidden());
    }
    settings()->setValue(QStringLiteral("Quantyx"), QStringLiteral("No"));
    const QString series = modulePath(QStringLiteral("VX_SeriesViewer"));
    QVERIFY(QFile::rename(series, series + QStringLiteral(".away")));
    {
        FilesListForm form;
        QVERIFY(form.btQuantyx->isHidden());
        QVERIFY(form.btSeries->isHidden());
    }
    QVERIFY(QFile::rename(series + QStringLiteral(".away"), series));
}

void TestFilesListForm::listOfDataFolder()
{
    FilesListForm form;
    // T = (157148 + 901000 + 3000) / 1024 = 1036.3 KB: sizes four characters wide. Newest first,
    // folders and loose radargrams together; a folder's size is the sum of its files.
    const QStringList expected{
        QStringLiteral("P000_02| 879|2024.05.03 08:00:00"),
        QStringLiteral("  P000_02.gps|   0|2024.05.03 07:01:00"),
        QStringLiteral("  P000_02.gpr2| 878|2024.05.03 07:00:00"),
        QStringLiteral("Loose.gprx|  20|2024.05.02 15:30:00"),
        QStringLiteral("P000_01| 153|2024.05.01 10:00:00"),
        QStringLiteral("  P000_01_1.wav|   4|2024.05.01 09:03:00"),
        QStringLiteral("  P000_01_1.ldt|   0|2024.05.01 09:02:00"),
        QStringLiteral("  P000_01.gps|   2|2024.05.01 09:01:00"),
        QStringLiteral("  P000_01.gpr2| 146|2024.05.01 09:00:00"),
        QStringLiteral("Notes|   2|2024.04.20 12:00:00"),
        QStringLiteral("  notes.txt|   2|2024.04.20 11:00:00"),
    };
    // Sizes are cut to whole kilobytes, not rounded: 901000 / 1024 = 879.9 shows as 879. A
    // folder's bytes are added up before the cut, so P000_01 shows 153 although its rows show 4 +
    // 0 + 2 + 146 = 152. A folder is dated and sorted by its own time, not by its newest file:
    // P000_02 has 08:00 while its files have 07:01 and 07:00.
    QCOMPARE(rows(form), expected);
    QCOMPARE(form.lvFiles->sortColumn(), 2);
    QCOMPARE(form.lvFiles->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    QVERIFY(form.lvFiles->selectedItems().isEmpty());
}

void TestFilesListForm::sizeWidth_data()
{
    // A name with a slash makes a recording folder, one without makes a loose file. T adds up the
    // folders' bytes only, and its whole kilobytes set the column's width: T = 10 pads the loose
    // "1" to " 1", while with T = 99 the loose "1024" keeps its four digits.
    QTest::addColumn<QStringList>("files");  // "name=bytes"
    QTest::addColumn<QStringList>("sizes");  // top level, newest first
    // Only loose radargrams: T = 0, no leading blanks.
    QTest::newRow("loose only") << QStringList{"A.gpr2=5000", "B.gpr=999999"} << QStringList{"4", "976"};
    // T = 1023 / 1024 < 1.
    QTest::newRow("under one kilobyte") << QStringList{"R/R.gpr2=1023", "C.gprx=40960"} << QStringList{"0", "40"};
    // T = 10240 / 1024 = 10: two characters.
    QTest::newRow("ten kilobytes") << QStringList{"R/R.gpr2=10240", "C.gprx=1024"} << QStringList{"10", " 1"};
    // T = 99 KB and a loose file wider than W: never cut.
    QTest::newRow("loose wider") << QStringList{"R/R.gpr2=101376", "C.gprx=1048576"} << QStringList{"99", "1024"};
}

void TestFilesListForm::sizeWidth()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, sizes);
    const QString folder = rootPath(QStringLiteral("sizes"));
    // This folder lies beside the data folder that init() rebuilds, so each row clears what the
    // row before it left.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // Later files are older.
    int minute = 59;
    for (const QString &f : files) {
        const QString path = folder + QLatin1Char('/') + f.section(QLatin1Char('='), 0, 0);
        QVERIFY(writeTestFile(path, QByteArray(f.section(QLatin1Char('='), 1).toInt(), 'x')));
        // The file is dated first and its folder after it, because creating a file changes the
        // folder's own modification time. Folders are sorted by that time, so it must be set too.
        // The first file gets minute 59 and the next 58, which gives the newest-first order that
        // the expected sizes rely on. For a loose file the second call dates the "sizes" folder
        // itself, which the list does not show.
        QVERIFY(setModified(path, at(3, 1, 10, minute)));
        QVERIFY(setModified(QFileInfo(path).absolutePath(), at(3, 1, 10, minute--)));
    }
    settings()->setValue(QStringLiteral("DataPath"), folder);
    FilesListForm form;
    QStringList shown;
    for (int i = 0; i < form.lvFiles->topLevelItemCount(); ++i)
        shown << form.lvFiles->topLevelItem(i)->text(1);
    QCOMPARE(shown, sizes);
}

void TestFilesListForm::enablingRules_data()
{
    QTest::addColumn<bool>("emptyFolder");
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QStringList>("enabled");
    QTest::newRow("empty folder") << true << QStringList() << QStringList();
    QTest::newRow("nothing selected") << false << QStringList() << QStringList{"btClear"};
    // The track neither counts towards the two radargrams nor spoils them: two .gpr2 files are
    // left, so btSeries is enabled. In the next row the same track leaves just one, and the button
    // is off.
    QTest::newRow("two radargrams and a track")
        << false << QStringList{"P000_01/P000_01.gpr2", "P000_02/P000_02.gpr2", "P000_01/P000_01.gps"}
        << QStringList{"btDelete", "btClear", "btCopy", "btSeries"};
    QTest::newRow("a radargram and a track") << false << QStringList{"P000_01/P000_01.gpr2", "P000_01/P000_01.gps"}
                                             << QStringList{"btDelete", "btClear", "btCopy"};
    QTest::newRow("two recording folders") << false << QStringList{"P000_01", "P000_02"}
                                           << QStringList{"btDelete", "btClear", "btCopy", "btSeries"};
    // A .gprx file does not count for the series, so this selection holds one radargram instead of
    // two. Alone, the same file can be viewed but not passed to Quantyx.
    QTest::newRow("loose gprx and a radargram") << false << QStringList{"Loose.gprx", "P000_02/P000_02.gpr2"}
                                                << QStringList{"btDelete", "btClear", "btCopy"};
    // "Notes" holds no radargram, so one recording remains and btSeries stays off, although two
    // folders are selected.
    QTest::newRow("folder without radargram and a folder") << false << QStringList{"Notes", "P000_02"}
                                                           << QStringList{"btDelete", "btClear", "btCopy"};
    QTest::newRow("loose gprx") << false << QStringList{"Loose.gprx"}
                                << QStringList{"btView", "btDelete", "btClear", "btCopy"};
    QTest::newRow("folder without radargram") << false << QStringList{"Notes"}
                                              << QStringList{"btDelete", "btClear", "btCopy"};
    QTest::newRow("recording folder") << false << QStringList{"P000_01"}
                                      << QStringList{"btView", "btDelete", "btClear", "btCopy", "btQuantyx"};
    QTest::newRow("radargram") << false << QStringList{"P000_02/P000_02.gpr2"}
                               << QStringList{"btView", "btDelete", "btClear", "btCopy", "btQuantyx"};
    QTest::newRow("voice note") << false << QStringList{"P000_01/P000_01_1.wav"}
                                << QStringList{"btView", "btDelete", "btClear", "btCopy"};
    QTest::newRow("track") << false << QStringList{"P000_01/P000_01.gps"} << QStringList{"btDelete", "btClear", "btCopy"};
}

void TestFilesListForm::enablingRules()
{
    QFETCH(bool, emptyFolder);
    QFETCH(QStringList, selection);
    QFETCH(QStringList, enabled);
    if (emptyFolder) {
        const QString empty = rootPath(QStringLiteral("empty"));
        QDir().mkpath(empty);
        settings()->setValue(QStringLiteral("DataPath"), empty);
    }
    FilesListForm form;
    // Guards the row itself: the list must be empty exactly when the row asks for an empty folder.
    // Otherwise a data folder that failed to load would look like a form with its buttons rightly
    // disabled.
    QCOMPARE(form.lvFiles->topLevelItemCount() == 0, emptyFolder);
    QVERIFY(select(form, selection));
    QCOMPARE(enabledButtons(form), enabled);
}

void TestFilesListForm::headerAdjustment()
{
    FilesListForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Gives the form time to set the column width after it is shown; the width is read after that.
    QTest::qWait(200);
    const int adjusted = form.lvFiles->columnWidth(0);
    // Must follow the reading above, since it overwrites the adjusted width. It yields the width
    // to which the factor 1.4 applies: contents of 97 pixels expect int(135.8) = 135.
    form.lvFiles->resizeColumnToContents(0);
    const int contents = form.lvFiles->columnWidth(0);
    // Without a lower bound, a column of width 0 would satisfy the comparison below, as 0 equals
    // 1.4 * 0.
    QVERIFY(contents > 20);
    QCOMPARE(adjusted, int(1.4 * contents));
}

// Each way of opening an item is tried once, on folders, children and a loose file; a folder is
// expected to pass on the radargram inside it. The last three rows vary the two mode sources with
// the item and the button kept the same.
void TestFilesListForm::view_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("how");  // "button", "return", "enter", "double click"
    QTest::addColumn<QString>("settingsMode");
    QTest::addColumn<int>("decidedMode");
    QTest::addColumn<QString>("file");  // relative to the data folder
    QTest::newRow("folder, button") << "P000_01" << "button" << "1" << 0 << "P000_01/P000_01.gpr2";
    QTest::newRow("child, return key") << "P000_02/P000_02.gpr2" << "return" << "1" << 0 << "P000_02/P000_02.gpr2";
    QTest::newRow("loose gprx, enter key") << "Loose.gprx" << "enter" << "1" << 0 << "Loose.gprx";
    QTest::newRow("folder, double click") << "P000_02" << "double click" << "1" << 0 << "P000_02/P000_02.gpr2";
    // Until the network test decides, 0 is passed on; a mode set in the settings always wins.
    QTest::newRow("undecided") << "Loose.gprx" << "button" << "0" << 0 << "Loose.gprx";
    QTest::newRow("decided offline") << "Loose.gprx" << "button" << "0" << 2 << "Loose.gprx";
    QTest::newRow("settings offline") << "Loose.gprx" << "button" << "2" << 1 << "Loose.gprx";
}

void TestFilesListForm::view()
{
    QFETCH(QString, item);
    QFETCH(QString, how);
    QFETCH(QString, settingsMode);
    QFETCH(int, decidedMode);
    QFETCH(QString, file);
    settings()->setValue(QStringLiteral("MapMode"), settingsMode);
    // The decided mode belongs to the application, not to the form, and init() does not reset it,
    // so the old value is kept for later tests.
    const int oldMode = launcherApp()->mapMode();
    launcherApp()->setMapMode(decidedMode);
    // A settings value other than 0 wins over the decided one: "2" with 1 gives 2, "0" with 2
    // gives 2, and "0" with 0 passes 0 on.
    const int expectedMode = settingsMode.toInt() != 0 ? settingsMode.toInt() : decidedMode;

    FilesListForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(select(form, {item}));
    QTreeWidgetItem *selected = findItem(form, item);
    const bool wasExpanded = selected->isExpanded();
    // Taken right before the action, so that the exact comparison of log lines at the end sees
    // nothing from building or showing the form.
    const qint64 logFrom = logSize();
    if (how == QLatin1String("button")) {
        form.btView->click();
    } else if (how == QLatin1String("return")) {
        QTest::keyClick(form.lvFiles, Qt::Key_Return);
    } else if (how == QLatin1String("enter")) {
        QTest::keyClick(form.lvFiles, Qt::Key_Enter);
    } else {
        // The row is brought into view first, because the click is aimed at the middle of its
        // rectangle. visualItemRect() is in viewport coordinates, hence the mouse events go to the
        // viewport and not to the tree itself.
        form.lvFiles->scrollToItem(selected);
        const QRect r = form.lvFiles->visualItemRect(selected);
        // A mouse's double click: press and release, then the double-click event.
        QTest::mouseClick(form.lvFiles->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        QTest::mouseDClick(form.lvFiles->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }
    // Comes after the action, which has to see the decided mode, and before the checks of its
    // result: a failing check returns from the function and would leave the mode set for later
    // tests.
    launcherApp()->setMapMode(oldMode);
    QVERIFY(waitForRun(QStringLiteral("VX_Viewer")));
    const QStringList expected{dataFolder() + file, QStringLiteral("-mapmode=%1").arg(expectedMode)};
    QCOMPARE(argsOf(QStringLiteral("VX_Viewer")), expected);
    // A double click has two effects: it starts the viewer and it also opens or closes the
    // folder's row, so the state must be the opposite of the one noted before.
    if (how == QLatin1String("double click"))
        QCOMPARE(selected->isExpanded(), !wasExpanded);
    // The whole list is compared, so the action must log exactly one line, and a second start
    // would be noticed.
    QCOMPARE(logSince(logFrom), QStringList{QStringLiteral("Viewer started: %1 %2")
                                                .arg(modulePath(QStringLiteral("VX_Viewer")), expected.join(QLatin1Char(' ')))});
}

void TestFilesListForm::voiceNote_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("lower case") << "P000_01_1.wav";
    QTest::newRow("capitals") << "P000_01_2.WAV";
}

void TestFilesListForm::voiceNote()
{
    QFETCH(QString, name);
    const QString path = dataFolder() + QStringLiteral("P000_01/") + name;
    // Written before the form is built, so that the form's list includes it. The capitals row adds
    // a second note beside the one from makeDataFolder(); both must be recognised whatever the
    // case of the extension.
    QVERIFY(writeTestFile(path, waveBytes(800)));
    FilesListForm form;
    QVERIFY(select(form, {QStringLiteral("P000_01/") + name}));
    QVERIFY(form.btView->isEnabled());
    ModalWatcher boxes;
    form.btView->click();
    // Played here; no program is started and nothing is shown.
    auto *voice = form.findChild<QSoundEffect *>();
    QVERIFY(voice);
    // The source is checked rather than the sound: the address is kept even where no audio device
    // can play it, so the test does not depend on the machine.
    QCOMPARE(voice->source(), QUrl::fromLocalFile(path));
    // There is nothing to wait for when a program must not start, so this gives a wrongly started
    // viewer time to write its arguments file.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(argsFile(QStringLiteral("VX_Viewer"))));
    QCOMPARE(boxes.texts(), QStringList());
}

void TestFilesListForm::missingPrograms_data()
{
    // In the texts, %1 takes the program's full path. Box and log are separate columns because
    // their wording differs: a missing series viewer is "Viewer" in the box and "Series viewer" in
    // the log. The strings are compared letter for letter.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("log");
    QTest::newRow("viewer") << "VX_Viewer" << "File viewing" << "Viewer doesn't exists: %1"
                            << "ERROR: Viewer doesn't exists: %1";
    QTest::newRow("series viewer") << "VX_SeriesViewer" << "Series viewing" << "Viewer doesn't exists: %1"
                                   << "ERROR: Series viewer doesn't exists: %1";
    QTest::newRow("attribute analysis") << "Quantyx" << "Attribure analysis"
                                        << "Attribure analysis module doesn't exists: %1"
                                        << "ERROR: Quantyx module doesn't exists: %1";
}

void TestFilesListForm::missingPrograms()
{
    QFETCH(QString, program);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, log);
    FilesListForm form;
    // The selection must enable the button under test, since click() does nothing on a disabled
    // one. Series needs two recordings, while the other two programs need a single one.
    QVERIFY(select(form, program == QLatin1String("VX_SeriesViewer")
                             ? QStringList{QStringLiteral("P000_01"), QStringLiteral("P000_02")}
                             : QStringList{QStringLiteral("P000_02")}));
    const QString path = modulePath(program);
    // Renamed after the form is built and the items are selected, so the button is still enabled
    // and the missing file is first met at the click.
    QVERIFY(QFile::rename(path, path + QStringLiteral(".away")));
    const qint64 logFrom = logSize();
    {
        ModalWatcher boxes;
        if (program == QLatin1String("VX_Viewer"))
            form.btView->click();
        else if (program == QLatin1String("Quantyx"))
            form.btQuantyx->click();
        else
            form.btSeries->click();
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("critical: ") + title + QStringLiteral(" / ") + text.arg(path)});
    }
    QVERIFY(QFile::rename(path + QStringLiteral(".away"), path));
    QVERIFY(logSince(logFrom).contains(log.arg(path)));
    QTest::qWait(100);
    for (const QString &p : standIns())
        QVERIFY(!QFile::exists(argsFile(p)));
}

void TestFilesListForm::series()
{
    FilesListForm form;
    // Mixes what the list file must treat differently: a radargram as it is, a folder that stands
    // for its radargram, a track, and a folder without a radargram.
    const QStringList selection{QStringLiteral("P000_01/P000_01.gpr2"), QStringLiteral("P000_02"),
                                QStringLiteral("P000_01/P000_01.gps"), QStringLiteral("Notes")};
    QVERIFY(select(form, selection));
    QVERIFY(form.btSeries->isEnabled());
    // The lines follow the view's list of selected items; a folder without radargram gives none.
    QByteArray expected;
    // The order is read from the view because the order of calls to select() need not be the order
    // of selectedItems(). P000_02 is replaced by the file inside it, Notes is left out, and the
    // two children keep their own paths.
    for (const QTreeWidgetItem *item : form.lvFiles->selectedItems()) {
        const QString name = item->parent() ? item->parent()->text(0) + QLatin1Char('/') + item->text(0) : item->text(0);
        if (name == QLatin1String("P000_02"))
            expected += (dataFolder() + QStringLiteral("P000_02/P000_02.gpr2")).toUtf8() + '\n';
        else if (name != QLatin1String("Notes"))
            expected += (dataFolder() + name).toUtf8() + '\n';
    }
    // Checks the loop above: four selected items minus Notes must leave three lines. The track
    // keeps its line, although it did not count towards enabling the button.
    QCOMPARE(expected.count('\n'), 3);
    const qint64 logFrom = logSize();
    form.btSeries->click();
    QVERIFY(waitForRun(QStringLiteral("VX_SeriesViewer")));
    QCOMPARE(argsOf(QStringLiteral("VX_SeriesViewer")), QStringList());
    // Read after the viewer's run, by which time the list has to be complete. Comparing raw bytes
    // also fixes the format: UTF-8, one path per line, each closed by a line feed.
    const QByteArray list = readTestFile(rootPath(QStringLiteral("Series.lst")));
    QCOMPARE(list, expected);
    QVERIFY(!list.startsWith("\xEF\xBB\xBF"));
    QVERIFY(!list.contains('\r'));
    QVERIFY(logSince(logFrom).contains(
        QStringLiteral("Series viewer started: %1 ").arg(modulePath(QStringLiteral("VX_SeriesViewer")))));

    // Every Series rewrites the whole list.
    forgetRuns();
    QVERIFY(select(form, {QStringLiteral("P000_01"), QStringLiteral("P000_02/P000_02.gpr2")}));
    form.btSeries->click();
    QVERIFY(waitForRun(QStringLiteral("VX_SeriesViewer")));
    const QByteArray second = readTestFile(rootPath(QStringLiteral("Series.lst")));
    // Two lines prove that the three of the first run are gone. The paths are then looked for one
    // by one, so this part does not depend on their order.
    QCOMPARE(second.count('\n'), 2);
    QVERIFY(second.contains((dataFolder() + QStringLiteral("P000_01/P000_01.gpr2\n")).toUtf8()));
    QVERIFY(second.contains((dataFolder() + QStringLiteral("P000_02/P000_02.gpr2\n")).toUtf8()));
}

void TestFilesListForm::seriesListNotWritable()
{
    // A folder where the list should be: it cannot be written, and the series viewer stays put.
    const QString listPath = rootPath(QStringLiteral("Series.lst"));
    // A directory cannot be opened as a file for writing, not even by a user whom file permissions
    // do not stop, so the failure is the same on each machine.
    QVERIFY(QDir().mkpath(listPath));
    FilesListForm form;
    QVERIFY(select(form, {QStringLiteral("P000_01"), QStringLiteral("P000_02")}));
    const qint64 logFrom = logSize();
    {
        ModalWatcher boxes;
        form.btSeries->click();
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("critical: Series viewing / Cannot run viewer")});
    }
    // Removed here because the QFile::remove() in init() does not take away a directory, and the
    // next series test would fail on it.
    QVERIFY(QDir(listPath).removeRecursively());
    QVERIFY(logSince(logFrom).contains(QStringLiteral("ERROR: Cannot create file: %1").arg(listPath)));
    QTest::qWait(100);
    QVERIFY(!QFile::exists(argsFile(QStringLiteral("VX_SeriesViewer"))));
}

void TestFilesListForm::quantyx_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("file");
    // A recording folder passes the radargram its enabling rule looked for, not the folder.
    QTest::newRow("recording folder") << "P000_01" << "P000_01/P000_01.gpr2";
    QTest::newRow("child") << "P000_02/P000_02.gpr2" << "P000_02/P000_02.gpr2";
}

void TestFilesListForm::quantyx()
{
    QFETCH(QString, item);
    QFETCH(QString, file);
    FilesListForm form;
    QVERIFY(select(form, {item}));
    QVERIFY(form.btQuantyx->isEnabled());
    const qint64 logFrom = logSize();
    form.btQuantyx->click();
    QVERIFY(waitForRun(QStringLiteral("Quantyx")));
    // One argument is expected, without the -mapmode that the viewer gets.
    QCOMPARE(argsOf(QStringLiteral("Quantyx")), QStringList{dataFolder() + file});
    QCOMPARE(logSince(logFrom), QStringList{QStringLiteral("Quantyx module started: %1 %2")
                                                .arg(modulePath(QStringLiteral("Quantyx")), dataFolder() + file)});
}

void TestFilesListForm::copyNormal()
{
    const QString target = rootPath(QStringLiteral("copies"));
    QDir(target).removeRecursively();
    QVERIFY(QDir().mkpath(target));
    // Taken before the copy and used twice: as the source of the expected bytes and as proof that
    // copying left the originals alone.
    const auto before = treeSnapshot(rootPath(QStringLiteral("data one")));

    FilesListForm form;
    // Covers the three kinds of item: a whole folder, a loose file and a single child. The child
    // is copied into a folder named after its own, so P000_02 appears in the target with the track
    // but without its radargram.
    QVERIFY(select(form, {QStringLiteral("P000_01"), QStringLiteral("Loose.gprx"), QStringLiteral("P000_02/P000_02.gps")}));
    ModalWatcher modal;
    modal.folder = target;
    form.btCopy->click();
    QCOMPARE(modal.texts(), (QStringList{QStringLiteral("folder: Select destination folder / ") + rootPath(QStringLiteral("data one")),
                                         QStringLiteral("information: Copying / Copying completed")}));
    const QMap<QString, QByteArray> expected{
        {QStringLiteral("P000_01"), "<dir>"},
        {QStringLiteral("P000_01/P000_01.gpr2"), before.value(QStringLiteral("P000_01/P000_01.gpr2"))},
        {QStringLiteral("P000_01/P000_01.gps"), before.value(QStringLiteral("P000_01/P000_01.gps"))},
        {QStringLiteral("P000_01/P000_01_1.ldt"), before.value(QStringLiteral("P000_01/P000_01_1.ldt"))},
        {QStringLiteral("P000_01/P000_01_1.wav"), before.value(QStringLiteral("P000_01/P000_01_1.wav"))},
        {QStringLiteral("Loose.gprx"), before.value(QStringLiteral("Loose.gprx"))},
        {QStringLiteral("P000_02"), "<dir>"},
        {QStringLiteral("P000_02/P000_02.gps"), before.value(QStringLiteral("P000_02/P000_02.gps"))},
    };
    // Whole trees are compared, so a leftover temporary file or an extra file in the target would
    // fail the test too.
    QCOMPARE(treeSnapshot(target), expected);
    QCOMPARE(treeSnapshot(rootPath(QStringLiteral("data one"))), before);

    // The next chooser starts where the last copy went.
    modal.shown.clear();
    // An empty folder answers the chooser as cancelled. Just the chooser is then expected, with no
    // message that copying was completed.
    modal.folder.clear();
    form.btCopy->click();
    QCOMPARE(modal.texts(), QStringList{QStringLiteral("folder: Select destination folder / ") + target});
}

void TestFilesListForm::copyOntoItself()
{
    const QString data = rootPath(QStringLiteral("data one"));
    const auto before = treeSnapshot(data);
    FilesListForm form;
    QVERIFY(select(form, {QStringLiteral("P000_01"), QStringLiteral("Loose.gprx"), QStringLiteral("P000_02/P000_02.gps")}));
    ModalWatcher modal;
    modal.folder = data;  // the chooser's own start folder
    const qint64 logFrom = logSize();
    form.btCopy->click();
    // Each item is reported; nothing is lost and nothing claims success.
    QStringList expected{QStringLiteral("folder: Select destination folder / ") + data};
    // The boxes come in the order of the view's selection, so the expected texts are built from
    // it. The folder is reported once as a whole, not once for each of its files.
    for (const QTreeWidgetItem *item : form.lvFiles->selectedItems()) {
        if (item->text(0) == QLatin1String("P000_01"))
            expected << QStringLiteral("critical: Copying / The folder cannot be copied onto itself: %1P000_01").arg(dataFolder());
        else if (item->text(0) == QLatin1String("Loose.gprx"))
            expected << QStringLiteral("critical: Copying / The file cannot be copied onto itself: %1Loose.gprx").arg(dataFolder());
        else
            expected << QStringLiteral("critical: Copying / The file cannot be copied onto itself: %1P000_02/P000_02.gps").arg(dataFolder());
    }
    QCOMPARE(modal.texts(), expected);
    // The check that matters most: a file opened for writing onto itself would be emptied before
    // it was read.
    QCOMPARE(treeSnapshot(data), before);
    QVERIFY(logSince(logFrom).contains(QStringLiteral("ERROR: Cannot copy file onto itself: %1Loose.gprx").arg(dataFolder())));
}

void TestFilesListForm::copyReplacesOnlyWhole()
{
    const QString target = rootPath(QStringLiteral("copies"));
    QDir(target).removeRecursively();
    QVERIFY(writeTestFile(target + QStringLiteral("/P000_01/P000_01_1.wav"), "old voice"));
    QVERIFY(writeTestFile(target + QStringLiteral("/P000_01/P000_01.gps"), "old track"));
    const QString data = rootPath(QStringLiteral("data one"));
    const auto before = treeSnapshot(data);

    FilesListForm form;
    QVERIFY(select(form, {QStringLiteral("P000_01")}));
    ModalWatcher modal;
    modal.folder = target;
    {
        // The folder's first file (the voice note, 5000 bytes) cannot be written whole: it is
        // reported, its old copy stays, and the folder's other files are left alone.
        FileSizeLimit limit(3000);
        // If the limit were not in force, the copy would simply succeed and the checks below would
        // point to the wrong cause.
        QVERIFY(limit.isSet());
        form.btCopy->click();
    }
    const QString source = dataFolder() + QStringLiteral("P000_01/P000_01_1.wav");
    const QString copy = target + QStringLiteral("/P000_01/P000_01_1.wav");
    // The names and the system's reason.
    QCOMPARE(modal.texts(), (QStringList{QStringLiteral("folder: Select destination folder / ") + data,
                                         QStringLiteral("critical: Copying / Error copying file: %1 to %2\n%3")
                                             .arg(source, copy, QString::fromLocal8Bit(std::strerror(EFBIG)))}));
    // The old voice note is unchanged and no partly written file lies beside it. The track is
    // still the old one, which shows that the folder's copying ended at the first failure.
    const QMap<QString, QByteArray> kept{{QStringLiteral("P000_01"), "<dir>"},
                                         {QStringLiteral("P000_01/P000_01_1.wav"), "old voice"},
                                         {QStringLiteral("P000_01/P000_01.gps"), "old track"}};
    QCOMPARE(treeSnapshot(target), kept);

    // Without the limit the whole copies replace the old ones.
    modal.shown.clear();
    form.btCopy->click();
    // The chooser now starts in the target, although the first attempt failed: the chosen folder
    // is remembered even without a completed copy.
    QCOMPARE(modal.texts(), (QStringList{QStringLiteral("folder: Select destination folder / ") + target,
                                         QStringLiteral("information: Copying / Copying completed")}));
    const auto after = treeSnapshot(target + QStringLiteral("/P000_01"));
    // The number is checked first, because the loop below would pass on an empty snapshot.
    QCOMPARE(after.size(), 4);
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        QCOMPARE(it.value(), before.value(QStringLiteral("P000_01/") + it.key()));
    QCOMPARE(treeSnapshot(data), before);
}

void TestFilesListForm::copyFailureDoesNotStopOthers()
{
    const QString target = rootPath(QStringLiteral("copies"));
    QDir(target).removeRecursively();
    // A plain file where the folder "Notes" should go.
    QVERIFY(writeTestFile(target + QStringLiteral("/Notes"), "in the way"));
    FilesListForm form;
    QVERIFY(select(form, {QStringLiteral("Notes"), QStringLiteral("P000_02"), QStringLiteral("Loose.gprx")}));
    // Guards the arrangement: the item that fails must come first, or the test would not show that
    // the later ones are still copied.
    QCOMPARE(form.lvFiles->selectedItems().first()->text(0), QStringLiteral("Notes"));
    ModalWatcher modal;
    modal.folder = target;
    const qint64 logFrom = logSize();
    form.btCopy->click();
    // One failure among three items gives one error box and no message of completion, even though
    // the other two items are copied.
    QCOMPARE(modal.texts(), (QStringList{QStringLiteral("folder: Select destination folder / ") + rootPath(QStringLiteral("data one")),
                                         QStringLiteral("critical: Copying / Unable to create folder: %1/Notes").arg(target)}));
    QVERIFY(logSince(logFrom).contains(QStringLiteral("ERROR: Cannot create directory: %1/Notes").arg(target)));
    // The later items were copied, each folder with a fresh start.
    const auto data = treeSnapshot(rootPath(QStringLiteral("data one")));
    const QMap<QString, QByteArray> expected{
        {QStringLiteral("Notes"), "in the way"},
        {QStringLiteral("P000_02"), "<dir>"},
        {QStringLiteral("P000_02/P000_02.gpr2"), data.value(QStringLiteral("P000_02/P000_02.gpr2"))},
        {QStringLiteral("P000_02/P000_02.gps"), data.value(QStringLiteral("P000_02/P000_02.gps"))},
        {QStringLiteral("Loose.gprx"), data.value(QStringLiteral("Loose.gprx"))},
    };
    QCOMPARE(treeSnapshot(target), expected);
}

void TestFilesListForm::deleteSelected()
{
    const QString data = rootPath(QStringLiteral("data one"));
    FilesListForm form;
    const QStringList selection{QStringLiteral("P000_01/P000_01.gps"), QStringLiteral("Notes"), QStringLiteral("Loose.gprx")};
    QVERIFY(select(form, selection));
    const auto before = treeSnapshot(data);
    ModalWatcher modal;
    modal.answer = QMessageBox::No;
    form.btDelete->click();
    QCOMPARE(modal.shown.size(), 1);
    // There is one question for the whole selection, although three items are selected.
    QCOMPARE(modal.texts(), QStringList{QStringLiteral("question: File deletion / Do you really want to delete the selected file?")});
    QCOMPARE(modal.shown.first().defaultButton, QMessageBox::No);
    QCOMPARE(treeSnapshot(data), before);

    modal.shown.clear();
    modal.answer = QMessageBox::Yes;
    // The refused attempt used the button and this one uses the key, so both ways to the same
    // deletion are covered.
    QTest::keyClick(form.lvFiles, Qt::Key_Delete);
    QCOMPARE(modal.shown.size(), 1);
    // The selected child goes alone, so P000_01 stays with its other files; the selected folder
    // goes together with its contents.
    auto expected = before;
    expected.remove(QStringLiteral("P000_01/P000_01.gps"));
    expected.remove(QStringLiteral("Notes/notes.txt"));
    expected.remove(QStringLiteral("Notes"));
    expected.remove(QStringLiteral("Loose.gprx"));
    QCOMPARE(treeSnapshot(data), expected);
    // Filled again, with nothing selected.
    QCOMPARE(form.lvFiles->topLevelItemCount(), 2);
    // P000_01 had four files and lost its track, which leaves three. The row is looked up again
    // because the list was refilled, and items found before that must not be used any more.
    QCOMPARE(findItem(form, QStringLiteral("P000_01"))->childCount(), 3);
    QCOMPARE(enabledButtons(form), QStringList{QStringLiteral("btClear")});
}

void TestFilesListForm::deleteAll()
{
    const QString data = rootPath(QStringLiteral("data one"));
    // A hidden file keeps its recording folder, which is then reported.
    QVERIFY(writeTestFile(data + QStringLiteral("/P000_02/.keep"), "k"));
    FilesListForm form;
    // Taken after the hidden file is written, so that it belongs to the state that a refused
    // deletion must leave unchanged.
    const auto before = treeSnapshot(data);
    ModalWatcher modal;
    modal.answer = QMessageBox::No;
    QTest::keyClick(form.lvFiles, Qt::Key_F3);
    const QString question = QStringLiteral("question: Data removing / Do you really want to delete all data files of the folder %1?").arg(dataFolder());
    QCOMPARE(modal.texts(), QStringList{question});
    QCOMPARE(modal.shown.first().defaultButton, QMessageBox::No);
    QCOMPARE(treeSnapshot(data), before);

    modal.shown.clear();
    modal.answer = QMessageBox::Yes;
    const qint64 logFrom = logSize();
    form.btClear->click();
    // The folder that cannot be removed is reported once, after the question; the other items are
    // deleted all the same.
    QCOMPARE(modal.texts(), (QStringList{question, QStringLiteral("critical: File deletion / Error folder deletion")}));
    QVERIFY(logSince(logFrom).contains(QStringLiteral("ERROR: Cannot delete directory: %1P000_02").arg(dataFolder())));
    // What the list did not show is still there.
    const QMap<QString, QByteArray> expected{
        {QStringLiteral("readme.txt"), before.value(QStringLiteral("readme.txt"))},
        {QStringLiteral(".hidden.gpr2"), before.value(QStringLiteral(".hidden.gpr2"))},
        {QStringLiteral(".trash"), "<dir>"},
        {QStringLiteral(".trash/old.gpr2"), before.value(QStringLiteral(".trash/old.gpr2"))},
        {QStringLiteral("P000_02"), "<dir>"},
        {QStringLiteral("P000_02/.keep"), "k"},
    };
    // P000_02 remains as a folder, but its listed files are gone; the hidden one is what keeps it.
    QCOMPARE(treeSnapshot(data), expected);
    // Deleting files changes the folder's modification time, so the expected date is read from the
    // disk instead of written here. The size has no leading blanks, since the total is 0, and the
    // hidden file is not listed under the folder.
    QCOMPARE(rows(form), QStringList{QStringLiteral("P000_02|0|") + QFileInfo(data + QStringLiteral("/P000_02")).lastModified().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"))});
}

void TestFilesListForm::deleteNeverFollowsLinks_data()
{
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<bool>("all");
    // Tells whether the link in the data folder must be gone afterwards. For the file shown inside
    // the linked folder it must stay, as deleting that file would reach through the link into the
    // other folder.
    QTest::addColumn<bool>("linkGone");
    QTest::newRow("the linked folder") << QStringList{QStringLiteral("Linked")} << false << true;
    QTest::newRow("a file shown inside it") << QStringList{QStringLiteral("Linked/Outside.gpr2")} << false << false;
    QTest::newRow("the linked radargram") << QStringList{QStringLiteral("LinkedFile.gpr2")} << false << true;
    QTest::newRow("all data files") << QStringList{} << true << true;
}

void TestFilesListForm::deleteNeverFollowsLinks()
{
    QFETCH(QStringList, selection);
    QFETCH(bool, all);
    QFETCH(bool, linkGone);
    const QString data = rootPath(QStringLiteral("data one"));
    const QString outside = rootPath(QStringLiteral("outside"));
    // init() does not clear this folder, so each row starts it afresh.
    QDir(outside).removeRecursively();
    QVERIFY(writeTestFile(outside + QStringLiteral("/Outside.gpr2"), "radargram"));
    QVERIFY(writeTestFile(outside + QStringLiteral("/notes.txt"), "notes"));
    QVERIFY(QFile::link(outside, data + QStringLiteral("/Linked")));
    QVERIFY(QFile::link(outside + QStringLiteral("/Outside.gpr2"), data + QStringLiteral("/LinkedFile.gpr2")));
    const auto outsideBefore = treeSnapshot(outside);

    FilesListForm form;
    // The linked folder must be listed at all; otherwise deleting all files would leave the
    // outside folder alone for want of anything to delete.
    QVERIFY(findItem(form, QStringLiteral("Linked")));
    ModalWatcher modal;
    modal.answer = QMessageBox::Yes;
    if (all) {
        form.btClear->click();
    } else {
        QVERIFY(select(form, selection));
        form.btDelete->click();
    }
    // The targets must be unchanged in each row, whether the link itself was removed or not.
    QCOMPARE(treeSnapshot(outside), outsideBefore);
    // An empty selection stands for the "all data files" row, where both links are checked. For
    // "Linked/Outside.gpr2" the part before the slash is used, so it is the link that is examined
    // and not the file behind it.
    for (const QString &link : selection.isEmpty() ? QStringList{QStringLiteral("Linked"), QStringLiteral("LinkedFile.gpr2")} : selection) {
        const QString top = link.section(QLatin1Char('/'), 0, 0);
        // isSymLink() looks at the link itself and is false once it is gone. exists() would follow
        // the link and so report on the target.
        QCOMPARE(QFileInfo(data + QLatin1Char('/') + top).isSymLink(), !linkGone);
    }
}

void TestFilesListForm::browse()
{
    const QString other = rootPath(QStringLiteral("other folder"));
    QDir(other).removeRecursively();
    QVERIFY(writeTestFile(other + QStringLiteral("/Line9/Line9.gpr2"), QByteArray(2048, 'l')));
    FilesListForm form;
    ModalWatcher modal;
    // Cancelled: nothing changes.
    form.btBrowse->click();
    QCOMPARE(form.listedFolder(), dataFolder());
    // The four rows are P000_01, P000_02, Loose.gprx and Notes.
    QCOMPARE(form.lvFiles->topLevelItemCount(), 4);

    modal.folder = other;
    QTest::keyClick(form.lvFiles, Qt::Key_F1);
    // Two entries are expected because the cancelled chooser's record was not cleared. Both start
    // in the configured folder, since cancelling changed nothing.
    QCOMPARE(modal.texts(), (QStringList{QStringLiteral("folder: Selecting data folder / ") + rootPath(QStringLiteral("data one")),
                                         QStringLiteral("folder: Selecting data folder / ") + rootPath(QStringLiteral("data one"))}));
    QCOMPARE(form.listedFolder(), other + QLatin1Char('/'));
    QCOMPARE(form.leDir->text(), other + QLatin1Char('/'));
    // The date is left out because the file was made just now; 2048 bytes give the "2".
    QCOMPARE(rows(form).first().section(QLatin1Char('|'), 0, 1), QStringLiteral("Line9|2"));
    QVERIFY(select(form, {QStringLiteral("Line9")}));
    form.btView->click();
    QVERIFY(waitForRun(QStringLiteral("VX_Viewer")));
    QCOMPARE(argsOf(QStringLiteral("VX_Viewer")).first(), other + QStringLiteral("/Line9/Line9.gpr2"));
    // The settings keep the configured folder, and the next opening lists it again.
    QCOMPARE(settings()->dataPath(), rootPath(QStringLiteral("data one")));
    // Built while the first form still shows the other folder, so the folder browsed to must be
    // kept by that form alone.
    FilesListForm next;
    QCOMPARE(next.listedFolder(), dataFolder());
}

void TestFilesListForm::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("withSelection");
    // Holds just the kind and the title; the full texts are checked by the tests of each action.
    QTest::addColumn<QString>("shown");  // what the key opened, "" for nothing
    QTest::newRow("F1 browses") << int(Qt::Key_F1) << false << "folder: Selecting data folder";
    QTest::newRow("F2 deletes") << int(Qt::Key_F2) << true << "question: File deletion";
    QTest::newRow("F2 without selection") << int(Qt::Key_F2) << false << "";
    QTest::newRow("Delete deletes") << int(Qt::Key_Delete) << true << "question: File deletion";
    QTest::newRow("F3 deletes all") << int(Qt::Key_F3) << false << "question: Data removing";
    QTest::newRow("F4 copies") << int(Qt::Key_F4) << true << "folder: Select destination folder";
    QTest::newRow("F4 without selection") << int(Qt::Key_F4) << false << "";
}

void TestFilesListForm::keys()
{
    QFETCH(int, key);
    QFETCH(bool, withSelection);
    QFETCH(QString, shown);
    FilesListForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (withSelection)
        QVERIFY(select(form, {QStringLiteral("Loose.gprx")}));
    ModalWatcher modal;
    // Questions are answered with No, and the empty folder cancels the choosers, so the keys open
    // their boxes without changing a file.
    modal.answer = QMessageBox::No;
    QTest::keyClick(form.lvFiles, Qt::Key(key));
    QStringList seen;
    for (const Shown &s : modal.shown)
        seen << s.kind + QStringLiteral(": ") + s.title;
    QCOMPARE(seen, shown.isEmpty() ? QStringList() : QStringList{shown});
    // None of these keys may close the form, which is also needed for the Escape press that
    // follows to have something to close.
    QVERIFY(form.isVisible());
    QTest::keyClick(form.lvFiles, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
}

void TestFilesListForm::shiftKeysReachParent()
{
    KeyRecorder window;
    window.resize(400, 300);
    window.show();
    // The form is a window of its own, and Qt does not carry an ignored key press beyond a window.
    // The keys can therefore reach the recorder only if the form hands them on itself.
    FilesListForm form(&window);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // With an item selected, the keys for deleting, copying and viewing would have something to
    // act on if the form wrongly took them.
    QVERIFY(select(form, {QStringLiteral("Loose.gprx")}));
    ModalWatcher modal;
    const auto before = treeSnapshot(rootPath(QStringLiteral("data one")));
    const int keys[] = {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_Delete, Qt::Key_Return, Qt::Key_Escape};
    for (int key : keys)
        QTest::keyClick(form.lvFiles, Qt::Key(key), Qt::ShiftModifier);
    QTest::qWait(100);
    // The Shift key's own presses (which carry the modifier too) go the same way.
    window.keys.removeIf([](const QPair<int, Qt::KeyboardModifiers> &k) { return k.first == Qt::Key_Shift; });
    // Also guards the indexes used in the loop below.
    QCOMPARE(window.keys.size(), 7);
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(window.keys.at(i).first, keys[i]);
        QCOMPARE(window.keys.at(i).second, Qt::ShiftModifier);
    }
    // The dialog itself did nothing with them.
    QCOMPARE(modal.texts(), QStringList());
    // Shift+Escape was among the keys, so a form still open shows that it was not taken as Escape.
    QVERIFY(form.isVisible());
    QVERIFY(!QFile::exists(argsFile(QStringLiteral("VX_Viewer"))));
    QCOMPARE(treeSnapshot(rootPath(QStringLiteral("data one"))), before);
}

int main(int argc, char **argv)
{
    // The test object is created inside the function that is handed over, as its tests need the
    // launcher application to exist. qExec() returns 0 when no test failed, and that value is
    // passed on.
    return runInSuiteTree(argc, argv, "offscreen", [&] {
        TestFilesListForm tests;
        return QTest::qExec(&tests, argc, argv);
    });
}

#include "tst_fileslistform.moc"
