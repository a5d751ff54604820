// The labels table: rows, order, buttons, keys, its edits of the label store, export and import.

#include "labelstableform.h"
#include "labelstore.h"
#include "dialogtesting.h"
#include "synthetichost.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QResource>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

// Both channels have the same time range here, 5 m over 100 samples, so one sample is 0.05 m and
// one trace step is also 0.05 m.
void shape(SyntheticHost &host)
{
    host.step = 50.0;
    host.eps = 9.0f;
    host.tall = {100, 100};
    host.shift = {0, 0};
}

// Reads the rows from top to bottom as the list shows them, so comparing a column checks the sort
// order as well as the cell texts.
QStringList column(QTreeWidget *list, int c)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(c);
    return out;
}

// Packs each label's id, trace, yPos, colour in hex, type and text into one string. Comparing the
// string before and after an action shows a change in any of these fields, and in the number or
// order of the labels.
QString storeState(const LabelStore &store)
{
    QStringList out;
    for (int id : store.ids())
        out << QStringLiteral("%1:%2:%3:%4:%5:%6")
                   .arg(id)
                   .arg(store.labelTrace(id))
                   .arg(store.labelYPos(id))
                   .arg(store.labelColor(id), 0, 16)
                   .arg(store.labelObjectType(id))
                   .arg(store.labelText(id));
    return out.join('|');
}

struct Buttons
{
    // The order must match the initialiser list in buttons(). All members are bool, so a swap
    // would compile and only mix up the results.
    bool change, del, deleteAll, goTo, exportOn;
};

Buttons buttons(QWidget *w)
{
    return {child<QPushButton>(w, "btChange")->isEnabled(), child<QPushButton>(w, "btDelete")->isEnabled(),
            child<QPushButton>(w, "btDeleteAll")->isEnabled(), child<QPushButton>(w, "btGoTo")->isEnabled(),
            child<QPushButton>(w, "btExport")->isEnabled()};
}

} // namespace

class TestLabelsTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void numericOrderAndCells();
    void traceZeroOfTwoChannels();
    void buttonStates();
    void createAndChange();
    void doubleClickAndDeleteKey();
    void fullIds();
    void grab();
    void exportMessages_data();
    void exportMessages();
    void importErrorsLeaveStore_data();
    void importErrorsLeaveStore();
    void importReplacesOrKeeps_data();
    void importReplacesOrKeeps();
    void importNamesTextsSavingChanges();
    void importNamesTextsCutBySaving();
    void sizeRule();

private:
    // Runs `act` and answers every message box that shows meanwhile with `answer`, recording its
    // title and text.
    QStringList withMessages(QMessageBox::StandardButton answer, const std::function<void()> &act);
};

void TestLabelsTable::initTestCase()
{
    // Has to come before a form is built, as the icon tests need the pictures in this resource. If
    // it fails, QtTest skips the other tests.
    QVERIFY(QResource::registerResource(QStringLiteral(VX_VIEWER_RCC)));
}

// act() blocks inside the message box's own event loop, and the timer keeps firing there, which is
// how the box gets its answer. Each entry reads "title: text", with the informative text on a
// second line if there is one. Other modal dialogs are left alone; those are handled by
// answerModal().
QStringList TestLabelsTable::withMessages(QMessageBox::StandardButton answer, const std::function<void()> &act)
{
    QStringList seen;
    QTimer timer;
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Between two boxes there is no active modal box, or one that is not on screen; such a
        // tick must not be recorded as a message.
        if (!box || !box->isVisible())
            return;
        seen << box->windowTitle() + QStringLiteral(": ") + box->text();
        if (!box->informativeText().isEmpty())
            seen.last() += QLatin1Char('\n') + box->informativeText();
        QAbstractButton *b = box->button(answer);
        // If the box lacks the requested button, its first one is clicked instead, so that an
        // unexpected box is recorded and does not leave the test hanging.
        if (!b)
            b = box->buttons().value(0);
        // The click closes the box, so its texts have to be recorded before this.
        b->click();
    });
    timer.start();
    act();
    return seen;
}

// The labels go in as 100, 9, 10. Sorting by text would give 10, 100, 9; the table must sort by
// number.
void TestLabelsTable::numericOrderAndCells()
{
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    store.addLabel("hundred", 100, 21, 0xFF00FF00u, 0);
    store.addLabel("nine", 9, 0, 0xFF00FF00u, 0);
    store.addLabel("ten", 10, 0, 0xFF00FF00u, 0);
    store.addLabel("object", 300, 41, 0xFF0000FFu, 4);
    LabelsTableForm form(store, host);
    auto *labels = child<QTreeWidget>(&form, "lvLabels");
    auto *objects = child<QTreeWidget>(&form, "lvObjects");
    QCOMPARE(column(labels, 1), (QStringList{"9", "10", "100"}));
    // The distance is the trace times 0.05 m: trace 9 gives 0.450.
    QCOMPARE(column(labels, 2), (QStringList{"0.450", "0.500", "5.000"}));
    // A yPos of 21 is 21 * 0.05 = 1.05 m. A yPos of 0 means no depth and leaves the cell empty,
    // not "0.00".
    QCOMPARE(column(labels, 3), (QStringList{"", "", "1.05"}));
    QCOMPARE(column(labels, 5), (QStringList{"nine", "ten", "hundred"}));
    QCOMPARE(labels->topLevelItem(0)->toolTip(5), QStringLiteral("nine"));
    // Column 0 holds the label id. It is hidden from the user but present in every row, and
    // fullIds() reads it.
    QVERIFY(labels->isColumnHidden(0));
    // The objects list has an extra "Marker" column at 5, which moves the text from column 5 to
    // column 6.
    QCOMPARE(column(objects, 6), QStringList{"object"});
    QCOMPARE(objects->headerItem()->text(5), QStringLiteral("Marker"));
    QVERIFY(!objects->topLevelItem(0)->icon(5).isNull());
}

// With two channels, the record at trace 0 describes a channel and is not a user's label. The
// table must not list it, and Delete all must not remove it.
void TestLabelsTable::traceZeroOfTwoChannels()
{
    SyntheticHost host(2, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    TextLabel parameter;
    parameter.id = 1;
    parameter.text = "channel 1";
    // appendLoaded() takes the id as given, the way labels arrive from a file, whereas addLabel()
    // picks the id itself.
    store.appendLoaded(parameter);
    store.addLabel("a", 5, 0, 0xFF00FF00u, 0);
    store.addLabel("b", 50, 0, 0xFF00FF00u, 0);
    LabelsTableForm form(store, host);
    QSignalSpy deleted(&form, &LabelsTableForm::deleteLabel);
    QCOMPARE(column(child<QTreeWidget>(&form, "lvLabels"), 1), (QStringList{"5", "50"}));
    const QStringList asked = withMessages(QMessageBox::Yes, [&] { child<QPushButton>(&form, "btDeleteAll")->click(); });
    QCOMPARE(asked, QStringList{"Confirmation: Are you sure to delete all labels?"});
    QCOMPARE(store.ids(), QList<int>{1});
    // One signal for each deleted label, two in all, and none for the channel record that stays in
    // the store.
    QCOMPARE(deleted.size(), 2);
}

void TestLabelsTable::buttonStates()
{
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    store.addLabel("a", 5, 0, 0xFF00FF00u, 0);
    store.addLabel("b", 50, 0, 0xFF00FF00u, 0);
    LabelsTableForm form(store, host);
    // The digits stand for Change, Delete, Delete all, Go to and Export, in that order, with 1 for
    // enabled.
    auto state = [&] {
        const Buttons b = buttons(&form);
        return QStringLiteral("%1%2%3%4%5").arg(b.change).arg(b.del).arg(b.deleteAll).arg(b.goTo).arg(b.exportOn);
    };
    // Rows exist but none is selected: Delete all and Export need only a row in the list, the
    // other three need a selected one.
    QCOMPARE(state(), QStringLiteral("00101"));
    auto *list = child<QTreeWidget>(&form, "lvLabels");
    QSignalSpy repaint(&form, &LabelsTableForm::updateRD);
    // Selecting a row also selects the label in the store and asks for a repaint, so the radargram
    // can follow the table. Row 1 is trace 50, which is label id 2.
    list->setCurrentItem(list->topLevelItem(1));
    QCOMPARE(state(), QStringLiteral("11111"));
    QCOMPARE(store.selectedLabelId(), 2);
    // The number of repaints for one selection is left open; the test requires at least one.
    QVERIFY(repaint.size() >= 1);
    QSignalSpy go(&form, &LabelsTableForm::goToTrace);
    child<QPushButton>(&form, "btGoTo")->click();
    QCOMPARE(go.size(), 1);
    QCOMPARE(go[0][0].toInt(), 50);

    // The empty "Local objects" tab.
    child<QTabWidget>(&form, "tabWidget")->setCurrentIndex(1);
    // The buttons follow the list of the current tab, not the store: the two plain labels do not
    // count here. Create and Import work on an empty list and stay enabled.
    QCOMPARE(state(), QStringLiteral("00000"));
    QVERIFY(child<QPushButton>(&form, "btCreate")->isEnabled());
    QVERIFY(child<QPushButton>(&form, "btImport")->isEnabled());
    child<QTabWidget>(&form, "tabWidget")->setCurrentIndex(0);

    // After a delete no row is selected.
    QSignalSpy changed(&form, &LabelsTableForm::rdChanged);
    QSignalSpy deleted(&form, &LabelsTableForm::deleteLabel);
    const QStringList asked = withMessages(QMessageBox::Yes, [&] { child<QPushButton>(&form, "btDelete")->click(); });
    QCOMPARE(asked, QStringList{"Confirmation: Are you sure to delete selected label?"});
    QCOMPARE(store.ids(), QList<int>{1});
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted[0][0].toInt(), 2);
    // Deleting one label reports the change of the data exactly once, along with the signal that
    // carries the label's id.
    QCOMPARE(changed.size(), 1);
    // One row is left but not selected, so Change, Delete and Go to must be off again. Otherwise a
    // second click on Delete could hit a neighbour the user never picked.
    QCOMPARE(state(), QStringLiteral("00101"));
}

void TestLabelsTable::createAndChange()
{
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    LabelsTableForm form(store, host);
    // The current tab decides what Create makes: on this one a local object, on the first a plain
    // label.
    child<QTabWidget>(&form, "tabWidget")->setCurrentIndex(1);
    QSignalSpy created(&form, &LabelsTableForm::newLabel);
    answerModal(this, [](QWidget *w) {
        QCOMPARE(w->windowTitle(), QStringLiteral("Create new local object"));
        child<QLineEdit>(w, "leDistance")->setText("2.5");
        child<QLineEdit>(w, "leDepth")->setText("1.0");
        child<QLineEdit>(w, "leLabelName")->setText("Pipe");
        // Called by name because the dialog is known here only as a QWidget. It runs the check at
        // once, which switches OK on for the click that follows. A renamed slot would not be
        // noticed by the compiler.
        QMetaObject::invokeMethod(w, "parsCheckTimerSlot");
        child<QPushButton>(w, "btOk")->click();
    });
    child<QPushButton>(&form, "btCreate")->click();
    QCOMPARE(store.ids().size(), 1);
    const int id = store.ids().first();
    // 2.5 m at 50 mm is trace 50, and 1.0 m of 5 m is sample 20. With a single channel there is no
    // parity step, so 20 stays even.
    QCOMPARE(store.labelTrace(id), 50);
    QCOMPARE(store.labelYPos(id), 20);
    QCOMPARE(int(store.labelObjectType(id)), 1);
    QCOMPARE(created.size(), 1);
    // newLabel carries the trace first, the colour second and the text third.
    QCOMPARE(created[0][0].toInt(), 50);
    QCOMPARE(created[0][2].toString(), QStringLiteral("Pipe"));
    QCOMPARE(column(child<QTreeWidget>(&form, "lvObjects"), 1), QStringList{"50"});
    // The new row is listed but not selected, so Change stays off.
    QVERIFY(!buttons(&form).change);

    // A trace the store refuses is not announced.
    answerModal(this, [](QWidget *w) {
        child<QLineEdit>(w, "leTrace")->setText("-3");
        child<QLineEdit>(w, "leDepth")->setText("1.0");
        QMetaObject::invokeMethod(w, "parsCheckTimerSlot");
        QVERIFY(!child<QPushButton>(w, "btOk")->isEnabled());
        child<QPushButton>(w, "btCancel")->click();
    });
    child<QPushButton>(&form, "btCreate")->click();
    // The count is still the one from the first label: a cancelled dialog must neither add a label
    // nor announce one.
    QCOMPARE(created.size(), 1);
}

void TestLabelsTable::doubleClickAndDeleteKey()
{
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    store.addLabel("a", 5, 21, 0xFF00FF00u, 0);
    LabelsTableForm form(store, host);
    form.show();
    // The table must be laid out on screen before visualRect() gives a usable cell position for
    // the mouse events.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *list = child<QTreeWidget>(&form, "lvLabels");

    // Delete without a selected row asks nothing.
    QStringList asked = withMessages(QMessageBox::No, [&] { QTest::keyClick(&form, Qt::Key_Delete); });
    // An empty list shows that no message box came up at all, not merely that the answer was No.
    QVERIFY(asked.isEmpty());

    QSignalSpy changed(&form, &LabelsTableForm::changeLabel);
    answerModal(this, [](QWidget *w) {
        QCOMPARE(w->windowTitle(), QStringLiteral("Edit label parameters"));
        child<QLineEdit>(w, "leLabelName")->setText("b");
        child<QPushButton>(w, "btOk")->click();
    });
    // Column 1, since the hidden column 0 has no area to click on.
    const QRect cell = list->visualRect(list->model()->index(0, 1));
    QSignalSpy clicked(list, &QTreeWidget::doubleClicked);
    // Press, release, then the double click, as a mouse delivers them.
    const QPoint p = cell.center();
    // The view remembers the index of this press. A double click on an index that was not pressed
    // before is treated as a plain press, and doubleClicked is not emitted.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(p), QPointF(list->viewport()->mapToGlobal(p)), Qt::LeftButton,
                    Qt::LeftButton, {});
    // sendEvent() returns only after the edit dialog opened by the double click has been closed,
    // so the store can be checked on the next lines.
    QCoreApplication::sendEvent(list->viewport(), &dbl);
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(store.labelText(1), QStringLiteral("b"));
    // Only the text was edited. The depth goes through the dialog as text, 1.05 m, and must come
    // back as the same sample 21.
    QCOMPARE(store.labelYPos(1), 21);
    QCOMPARE(changed.size(), 1);

    // The row is selected again explicitly, so the Delete key test does not depend on what the
    // edit did to the selection.
    list->setCurrentItem(list->topLevelItem(0));
    asked = withMessages(QMessageBox::No, [&] { QTest::keyClick(&form, Qt::Key_Delete); });
    QCOMPARE(asked, QStringList{"Confirmation: Are you sure to delete selected label?"});
    QCOMPARE(store.ids().size(), 1);

    // Shift keys go on to the window behind.
    QWidget parent;
    // Only overrides a virtual function and has no signals or slots, so this local struct does
    // without Q_OBJECT.
    struct KeyCatcher : QObject
    {
        int keys = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            keys += e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Right;
            // Returning false lets the event continue to its receiver; the filter only counts.
            return false;
        }
    } catcher;
    // Declared after parent, so it is destroyed first and takes itself off the parent's list of
    // children. In the opposite order the parent would try to delete an object on the stack.
    LabelsTableForm child2(store, host, &parent);
    parent.installEventFilter(&catcher);
    QTest::keyClick(&child2, Qt::Key_Right, Qt::ShiftModifier);
    // Exactly one: the key must arrive at the parent and must not be delivered twice.
    QCOMPARE(catcher.keys, 1);
}

// 65537 is 65536 + 1, so its low 16 bits equal those of id 1. If the table cut ids to 16 bits,
// selecting or deleting the second row would hit the first label.
void TestLabelsTable::fullIds()
{
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    for (int id : {1, 65537}) {
        TextLabel label;
        label.id = id;
        label.trace = id == 1 ? 10 : 500;
        label.text = QString::number(id);
        store.appendLoaded(label);
    }
    LabelsTableForm form(store, host);
    auto *list = child<QTreeWidget>(&form, "lvLabels");
    QCOMPARE(column(list, 0), (QStringList{"1", "65537"}));
    list->setCurrentItem(list->topLevelItem(1));
    QCOMPARE(store.selectedLabelId(), 65537);
    QSignalSpy deleted(&form, &LabelsTableForm::deleteLabel);
    withMessages(QMessageBox::Yes, [&] { child<QPushButton>(&form, "btDelete")->click(); });
    QCOMPARE(store.ids(), QList<int>{1});
    QCOMPARE(deleted[0][0].toInt(), 65537);
}

void TestLabelsTable::grab()
{
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    store.addLabel("label", 10, 0, 0xFF20C040u, 0);
    store.addLabel("object", 20, 21, 0xFFC02060u, 6);
    LabelsTableForm form(store, host);
    form.resize(700, 300);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Counts how often each colour occurs in a cell of row 0, taken from a picture of the list.
    // Alpha is forced to opaque, so the keys can be compared with the labels' 0xFF... colours.
    auto cellColour = [](QTreeWidget *list, int col) {
        const QRect r = list->visualRect(list->model()->index(0, col));
        const QImage image = list->viewport()->grab().toImage();
        QMap<QRgb, int> counts;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                ++counts[image.pixel(x, y) | 0xFF000000u];
        return counts;
    };
    const auto labelCell = cellColour(child<QTreeWidget>(&form, "lvLabels"), 4);
    // At least 100 pixels, as many as a 10 by 10 square, must have exactly the label's colour; a
    // stray blended pixel is not enough.
    QVERIFY2(labelCell.value(0xFF20C040u) >= 100, "colour icon drawn in the label's colour");
    child<QTabWidget>(&form, "tabWidget")->setCurrentIndex(1);
    // Lets the newly shown tab finish its layout and painting before cell positions are taken from
    // it.
    QApplication::processEvents();
    auto *objects = child<QTreeWidget>(&form, "lvObjects");
    QVERIFY(cellColour(objects, 4).value(0xFFC02060u) >= 100);
    // The marker cell holds more than its background.
    const auto marker = cellColour(objects, 5);
    // More than two colours rules out an empty cell, and also one with just a background and a
    // single line colour.
    QVERIFY2(marker.size() > 2, "marker icon drawn");
}

void TestLabelsTable::exportMessages_data()
{
    // The message of a failure names the file and gives the system's reason under it.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");
    // The name of the file expected after a successful export; empty where the export must fail.
    QTest::addColumn<QString>("written");
    QTest::newRow("txt suffix added") << "out" << "Text files (*.txt)" << "" << "" << "out.txt";
    QTest::newRow("csv suffix added") << "out" << "CSV files (*.csv)" << "" << "" << "out.csv";
    // A suffix the user typed is kept, though the chosen filter still decides the format: out.dat
    // is written with CSV separators.
    QTest::newRow("own suffix kept") << "out.dat" << "CSV files (*.csv)" << "" << "" << "out.dat";
    QTest::newRow("missing folder") << "missing/out.txt" << "Text files (*.txt)" << "Error: Cannot open file for writing"
                                    << "does not exist" << "";
    // The link leads to /dev/full. The export must refuse it for not being a regular file, before
    // it writes anything.
    QTest::newRow("link to a device") << "full.txt" << "Text files (*.txt)" << "Error: Cannot open file for writing"
                                      << "is not a regular file" << "";
    QTest::newRow("disk refuses") << "big.txt" << "Text files (*.txt)" << "Error: File writing error"
                                  << QString::fromLocal8Bit(std::strerror(EFBIG)) << "";
}

void TestLabelsTable::exportMessages()
{
    QFETCH(QString, target);
    QFETCH(QString, filter);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    QFETCH(QString, written);
    QTemporaryDir dir;
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    store.addLabel("a;b", 10, 0, 0xFF00FF00u, 0);
    LabelsTableForm form(store, host);
    const QString path = dir.filePath(target);
    if (target == QLatin1String("full.txt"))
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
    QStringList seen;
    {
        // The disk refuses the export's bytes: this process may not make a file that large.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process when a write passes the size limit. With the signal
        // ignored, the write fails with EFBIG instead, and that is the reason the message must
        // show.
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        if (target == QLatin1String("big.txt")) {
            rlimit limit = saved;
            // Only the soft limit is lowered, to 10 bytes, less than the export's content. The
            // hard limit stays as it was, so the process may raise the soft one again afterwards.
            limit.rlim_cur = 10;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        seen = withMessages(QMessageBox::Ok, [&] { form.exportTo(path, filter); });
        // Both settings apply to the whole process, so they are put back before any later step
        // writes a file.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
    }
    if (message.isEmpty()) {
        QCOMPARE(seen, QStringList{});
    } else {
        QCOMPARE(seen.size(), 1);
        const QStringList lines = seen.first().split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), message);
        QCOMPARE(lines.value(1), QStringLiteral("File: %1").arg(path));
        QVERIFY2(lines.value(2).contains(reason), qPrintable(seen.first()));
        // A failed export must leave nothing behind, not even a hidden temporary file. System is
        // in the filter so that the link to the device is listed too: it has to be still there.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 target == QLatin1String("full.txt") ? QStringList{target} : QStringList{});
    }
    if (!written.isEmpty()) {
        QFile f(dir.filePath(written));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const char sep = filter.contains("csv") ? ';' : '\t';
        // The line after the header: trace 10, distance 10 * 0.05 = 0.500, no depth, then the
        // text. "a;b" is quoted only where the separator is a semicolon. The "\r" remains because
        // the lines end in "\r\n" and are split at "\n".
        QCOMPARE(f.readAll().split('\n').value(1), QByteArray("10") + sep + "0.500" + sep + sep
                                                        + (sep == ';' ? "\"a;b\"" : "a;b") + "\r");
    }
}

void TestLabelsTable::importErrorsLeaveStore_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("errorLog");
    // A data line has four fields; "2;;" has three. Line numbers in the messages start at 1 and
    // include the header.
    QTest::newRow("structure") << QByteArray("h\n1;;;a\n2;;\n") << 50.0 << "Error: Incorrect file structure, line 3"
                               << "Incorrect file structure, line 3";
    QTest::newRow("trace") << QByteArray("h\n\nx;;;\n") << 50.0 << "Error: Incorrect trace number, line 3"
                           << "Incorrect trace number, line 3";
    QTest::newRow("neither") << QByteArray("h\n;;1.0;x\n") << 50.0
                             << "Error: Trace number and distance are not set, line 2"
                             << "Trace number and distance are not set, line 2";
    // The second entry gives only a distance, which cannot be turned into a trace when the step is
    // 0. The valid entry before it must not be imported either.
    QTest::newRow("no step") << QByteArray("h\n1;;;a\n;2.0;;b\n") << 0.0
                             << "Error: Import impossible because a distance step in not set for the file"
                             << "Import impossible because a distance step in not set for the file";
    // Empty data means that the file is never created. The empty errorLog means that the log is
    // not compared in this row.
    QTest::newRow("missing file") << QByteArray() << 50.0 << "Error: Cannot open file for reading" << "";
    // Refused before any question about the labels there are.
    QTest::newRow("NUL") << QByteArray("h\n1;;;a\n2;;;b\0c\n", 17) << 50.0 << "Error: Incorrect character, line 3"
                         << "Incorrect character, line 3";
}

// An import is all or nothing: a fault on any line must show before the store is touched. The NUL
// row passes an explicit length, because a QByteArray built from a plain literal would stop at the
// first NUL.
void TestLabelsTable::importErrorsLeaveStore()
{
    QFETCH(QByteArray, data);
    QFETCH(double, step);
    QFETCH(QString, message);
    QFETCH(QString, errorLog);
    QTemporaryDir dir;
    const QString path = dir.filePath("in.csv");
    if (!data.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    host.step = step;
    LabelStore store(&host);
    store.addLabel("old", 500, 21, 0xFF00FF00u, 0);
    // The deletion between two additions means the comparison also covers a store whose labels
    // have been changed, not only a freshly filled one.
    store.deleteLabel(1);
    store.addLabel("kept", 600, 0, 0xFF0000FFu, 0);
    const QString before = storeState(store);
    LabelsTableForm form(store, host);
    QSignalSpy created(&form, &LabelsTableForm::newLabel);
    const QStringList seen = withMessages(QMessageBox::Yes, [&] { form.importFrom(path, "CSV files (*.csv)"); });
    // The single entry also shows the order of steps. The store holds a label and every box is
    // answered with Yes, so a question about deleting asked before the error would appear here and
    // cost the label.
    QCOMPARE(seen, QStringList{message});
    QCOMPARE(storeState(store), before);
    QCOMPARE(created.size(), 0);
    if (!errorLog.isEmpty())
        QCOMPARE(host.errors, QStringList{errorLog});
}

void TestLabelsTable::importReplacesOrKeeps_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("traces");
    // The old label at 100 is deleted first, so the entry at 101 finds its place free. The other
    // entry has only a distance: 15.0 / 0.05 = 300.
    QTest::newRow("Yes: old labels go") << int(QMessageBox::Yes) << QStringList{"101", "300"};
    // With the old label kept, 101 is only 1 trace away from it, within the 3 that are refused.
    // The entry is skipped without a message and the rest is still imported.
    QTest::newRow("No: old ones stay, near entries skipped") << int(QMessageBox::No) << QStringList{"100", "300"};
}

void TestLabelsTable::importReplacesOrKeeps()
{
    QFETCH(int, answer);
    QFETCH(QStringList, traces);
    QTemporaryDir dir;
    const QString path = dir.filePath("in.txt");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#Trace\tDistance, m\tDepth, m\tText\r\n101\t\t\tnear\r\n\t15.0\t1.0\tfar\r\n");
    f.close();
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    store.addLabel("old", 100, 0, 0xFF00FF00u, 0);
    LabelsTableForm form(store, host);
    QSignalSpy created(&form, &LabelsTableForm::newLabel);
    QSignalSpy deleted(&form, &LabelsTableForm::deleteLabel);
    const QStringList seen = withMessages(QMessageBox::StandardButton(answer), [&] {
        form.importFrom(path, "Text files (*.txt)");
    });
    QCOMPARE(seen, QStringList{"Confirmation: Do you want to delete all existing labels?"});
    QCOMPARE(column(child<QTreeWidget>(&form, "lvLabels"), 1), traces);
    QCOMPARE(deleted.size(), answer == QMessageBox::Yes ? 1 : 0);
    // Only labels really added are announced: two after Yes, one after No, when the near entry is
    // left out.
    QCOMPARE(created.size(), answer == QMessageBox::Yes ? 2 : 1);
    // The file has no colour column, so imported labels get red, the same default as a label made
    // in the dialog.
    QCOMPARE(created.last()[1].value<QColor>(), QColor(Qt::red));
    QVERIFY(host.debug.contains("Try to import labels: " + path));
}

void TestLabelsTable::importNamesTextsSavingChanges()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("in.txt");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // UTF-8, as an editor writes it: the radargram keeps Windows-1251, which has no Chinese.
    f.write(QStringLiteral("#Trace\tDistance, m\tDepth, m\tText\r\n"
                           "100\t\t\t管道\r\n"
                           "200\t\t\tТруба\r\n"
                           "300\t\t\tCafé 管\r\n").toUtf8());
    f.close();
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    LabelsTableForm form(store, host);
    const QStringList seen = withMessages(QMessageBox::Ok, [&] { form.importFrom(path, "Text files (*.txt)"); });
    QCOMPARE(seen, QStringList{QStringLiteral("Warning: The radargram file cannot store these characters of 2 imported label(s); "
                                              "saving will replace each of them with \"?\":\n"
                                              "line 2, trace 100: 管道\n"
                                              "line 4, trace 300: é管")});
    // The labels are taken as the file gives them; the log names each one.
    QCOMPARE(column(child<QTreeWidget>(&form, "lvLabels"), 1), (QStringList{"100", "200", "300"}));
    // The log gives the full text with the characters in question in brackets, one entry for each
    // label.
    QCOMPARE(host.errors, (QStringList{QStringLiteral("Label text cannot be stored as it is, line 2, trace 100: 管道 (管道)"),
                                       QStringLiteral("Label text cannot be stored as it is, line 4, trace 300: Café 管 (é管)")}));
}

// The first text is longer than 38 characters, the second is exactly 38 and must not be counted,
// so the warning speaks of 1 label.
void TestLabelsTable::importNamesTextsCutBySaving()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("in.txt");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#Trace\tDistance, m\tDepth, m\tText\r\n"
                           "100\t\t\tГазопровод высокого давления, труба номер 12345 (проверить)\r\n"
                           "200\t\t\tГазопровод высокого давления, труба но\r\n").toUtf8());
    f.close();
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    LabelsTableForm form(store, host);
    const QStringList seen = withMessages(QMessageBox::Ok, [&] { form.importFrom(path, "Text files (*.txt)"); });
    QCOMPARE(seen, QStringList{QStringLiteral("Warning: The radargram file keeps 38 characters of a label text; saving will "
                                              "keep only these beginnings of 1 imported label(s):\n"
                                              "line 2, trace 100: \"Газопровод высокого давления, труба но\"")});
    // The label holds the whole text until it is saved; the log names it.
    QCOMPARE(store.labelText(store.ids().first()),
             QStringLiteral("Газопровод высокого давления, труба номер 12345 (проверить)"));
    QCOMPARE(host.errors, QStringList{QStringLiteral("Label text is longer than 38 characters, line 2, trace 100: "
                                                     "Газопровод высокого давления, труба номер 12345 (проверить)")});
}

// The form's size is set when it is built, so it is neither shown nor given any labels here.
void TestLabelsTable::sizeRule()
{
    SyntheticHost host(1, 1000, 100, false);
    LabelStore store(&host);
    LabelsTableForm form(store, host);
    const int screenWidth = form.screen()->geometry().width();
    // 30 percent of the screen width, but at most 728: a screen 1920 wide gives 576, one 2560 wide
    // would give 768 and is held at 728.
    const int expected = qMin(728, int(0.3 * screenWidth));
    QCOMPARE(form.width(), expected);
    QVERIFY(form.height() <= form.width());
}

QTEST_MAIN(TestLabelsTable)
#include "tst_labelstable.moc"
