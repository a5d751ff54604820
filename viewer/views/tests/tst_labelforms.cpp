// The label dialogs: the view's small label form and the label edit dialog of the labels table.

#include "labeleditform.h"
#include "labelsform.h"
#include "labelstore.h"
#include "dialogtesting.h"
#include "synthetichost.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// 1000 traces of 100 samples at 50 mm; channel 1 covers 5 m, channel 2 10 m.
void shape(SyntheticHost &host)
{
    host.step = 50.0;
    // A relative permittivity of 9 gives a wave speed of 0.3 / sqrt(9) = 0.1 m/ns, so two-way
    // times of 100 and 200 ns reach 5 and 10 m. The expected depths and sample numbers below rest
    // on these figures.
    host.eps = 9.0f;
    host.tall = {100, 200};
    host.shift = {0, 0};
}

// Matches the exact spelling in the style sheet, without a space after the colon. If a form writes
// the colour another way, a refused field looks accepted here.
bool isYellow(QLineEdit *edit)
{
    return edit->styleSheet().contains(QLatin1String("background-color:yellow"));
}

} // namespace

class TestLabelForms : public QObject
{
    Q_OBJECT

private slots:
    void labelsFormStart_data();
    void labelsFormStart();
    void labelsFormLocalObjectToggle();
    void labelsFormDeleteNoKeepsOpen();

    void editFormStart_data();
    void editFormStart();
    void traceAndDistanceInStep_data();
    void traceAndDistanceInStep();
    void checks_data();
    void checks();
    void yPos_data();
    void yPos();
    void uncheckingUseDepth();
    void unstorableCharactersNamedBeforeOk_data();
    void unstorableCharactersNamedBeforeOk();
    void cutTextNamedBeforeOk_data();
    void cutTextNamedBeforeOk();

private:
    void answerModal(const std::function<void(QWidget *)> &act);
};

// Has to be set up before the call that opens the dialog, because that call blocks until the
// dialog closes. The leading :: is needed: the member hides the free function of the same name.
void TestLabelForms::answerModal(const std::function<void(QWidget *)> &act)
{
    ::answerModal(this, act);
}

// marker is the combo box index, -1 when no marker is chosen. Types count from 1 and indexes from
// 0, so type 4 expects index 3.
void TestLabelForms::labelsFormStart_data()
{
    QTest::addColumn<bool>("useDepth");
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("depthShown");
    QTest::addColumn<bool>("depthEnabled");
    QTest::addColumn<bool>("deleteShown");
    QTest::addColumn<int>("marker");
    QTest::newRow("new") << false << true << 0 << "Append new label" << true << true << false << -1;
    QTest::newRow("existing without depth") << false << false << 0 << "Edit label parameters" << false << true << true << -1;
    QTest::newRow("existing with depth") << true << false << 0 << "Edit label parameters" << true << true << true << -1;
    // A local object needs a depth, so its depth box is shown checked but cannot be switched off.
    QTest::newRow("local object type 4") << true << false << 4 << "Edit label parameters" << true << false << true << 3;
}

void TestLabelForms::labelsFormStart()
{
    QFETCH(bool, useDepth);
    QFETCH(bool, isNew);
    QFETCH(int, type);
    LabelsForm form(QStringLiteral("Pipe"), 0xFF123456u, useDepth, isNew, type);
    // isVisible() is true only when the parents are on screen too, so without show() the
    // visibility checks below would see false for every widget.
    form.show();
    QFETCH(QString, title);
    QCOMPARE(form.windowTitle(), title);
    QFETCH(bool, depthShown);
    QFETCH(bool, depthEnabled);
    QFETCH(bool, deleteShown);
    QFETCH(int, marker);
    QCOMPARE(child<QCheckBox>(&form, "ckUseDepth")->isVisible(), depthShown);
    QCOMPARE(child<QCheckBox>(&form, "ckUseDepth")->isEnabled(), depthEnabled);
    QCOMPARE(child<QCheckBox>(&form, "ckUseDepth")->isChecked(), useDepth);
    QCOMPARE(child<QPushButton>(&form, "btDelete")->isVisible(), deleteShown);
    QCOMPARE(child<QCheckBox>(&form, "ckLocalObject")->isChecked(), type != 0);
    QCOMPARE(child<QComboBox>(&form, "cbLocalObjecjType")->isEnabled(), type != 0);
    QCOMPARE(child<QComboBox>(&form, "cbLocalObjecjType")->currentIndex(), marker);
    QCOMPARE(child<QComboBox>(&form, "cbLocalObjecjType")->count(), 6);
    QCOMPARE(child<QLineEdit>(&form, "leLabelName")->text(), QStringLiteral("Pipe"));
    QCOMPARE(child<QLineEdit>(&form, "leLabelName")->maxLength(), 38);
    QCOMPARE(int(form.localObjectType()), type);
    QCOMPARE(form.labelColor(), 0xFF123456u);
    QVERIFY(!form.deleteRequested());
}

// Checks only enabled and checked states, which do not depend on visibility, so the form is never
// shown. The form starts as a new label with the depth box unchecked.
void TestLabelForms::labelsFormLocalObjectToggle()
{
    LabelsForm form(QString(), 0xFFFF0000u, false, true, 0);
    auto *local = child<QCheckBox>(&form, "ckLocalObject");
    auto *depth = child<QCheckBox>(&form, "ckUseDepth");
    // Ticking the box forces the depth on and locks it, and picks the first marker, so the type
    // goes from 0 to 1.
    local->setChecked(true);
    QVERIFY(depth->isChecked());
    QVERIFY(!depth->isEnabled());
    QCOMPARE(int(form.localObjectType()), 1);
    // Unticking unlocks the depth box but does not bring back its earlier unchecked state: the
    // depth stays on until the user clears it.
    local->setChecked(false);
    QVERIFY(depth->isEnabled());
    QVERIFY(depth->isChecked());
    QCOMPARE(int(form.localObjectType()), 0);
}

// Runs two rounds inside one exec(): Delete answered with No, which must leave the form open, then
// Delete answered with Yes, which must close it. Each answer is set up before the click that opens
// the question, since that click returns only once the question is closed.
void TestLabelForms::labelsFormDeleteNoKeepsOpen()
{
    LabelsForm form(QStringLiteral("x"), 0xFFFF0000u, true, false, 0);
    QString question;
    bool openAfterNo = false;
    answerModal([&](QWidget *w) {
        answerModal([&](QWidget *box) {
            auto *mb = qobject_cast<QMessageBox *>(box);
            question = mb->text();
            mb->button(QMessageBox::No)->click();
            // The check waits until the click on No has unwound and control is back in the form's
            // own event loop. By then the outer lambda has returned and its parameter w is gone,
            // so this step uses form, which lives until the end of the test.
            QTimer::singleShot(50, &form, [&] {
                openAfterNo = form.isVisible() && !form.deleteRequested();
                answerModal([](QWidget *b) { qobject_cast<QMessageBox *>(b)->button(QMessageBox::Yes)->click(); });
                child<QPushButton>(&form, "btDelete")->click();
            });
        });
        child<QPushButton>(w, "btDelete")->click();
    });
    // Deleting closes the dialog as Accepted, so a caller cannot tell a delete from an edit by the
    // result of exec() and has to ask deleteRequested().
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QCOMPARE(question, QStringLiteral("Are you sure to delete a label?"));
    QVERIFY(openAfterNo);
    QVERIFY(form.deleteRequested());
}

// A new label starts with empty fields, hence OK is off. An existing one starts valid, with OK on.
void TestLabelForms::editFormStart_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("localObject");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("okAtStart");
    QTest::addColumn<QString>("depth");
    QTest::newRow("new label") << 1 << false << false << "Create new label" << false << "";
    QTest::newRow("new local object") << 2 << false << true << "Create new local object" << false << "";
    // The stored yPos is 20 with two channels: 20 of 100 samples over the 10 m of channel 2 is
    // 2.00 m.
    QTest::newRow("existing label") << 2 << true << false << "Edit label parameters" << true << "2.00";
    QTest::newRow("existing local object") << 2 << true << true << "Edit local object parameters" << true << "2.00";
}

void TestLabelForms::editFormStart()
{
    QFETCH(int, channels);
    QFETCH(bool, existing);
    QFETCH(bool, localObject);
    QFETCH(QString, title);
    QFETCH(bool, okAtStart);
    QFETCH(QString, depth);
    SyntheticHost host(channels, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    // yPos 40: even, so channel 2 with two channels (10 m over 100 samples: 4.00 m), 2.00 m in
    // channel 1 with one.
    store.addLabel(QStringLiteral("Old"), 400, channels > 1 ? 20 : 40, 0xFF00FF00u, localObject ? 5 : 0);
    // The store holds the label in every row; an id of -1 makes the form create a new one, and
    // then nothing of "Old" may show up in its fields.
    const int id = existing ? store.ids().first() : -1;
    LabelEditForm form(store, host, id, localObject);
    form.show();
    QCOMPARE(form.windowTitle(), title);
    QCOMPARE(child<QPushButton>(&form, "btOk")->isEnabled(), okAtStart);
    // The position of an existing label cannot be edited, so both fields are hidden. They are
    // still filled in, as the checks further down show: trace 400 at 50 mm is 20.000 m.
    QCOMPARE(child<QLineEdit>(&form, "leTrace")->isVisible(), !existing);
    QCOMPARE(child<QLineEdit>(&form, "leDistance")->isVisible(), !existing);
    // For a local object the box is hidden, yet it must still be checked, because the depth is
    // then compulsory.
    QCOMPARE(child<QCheckBox>(&form, "ckUseDepth")->isVisible(), !localObject);
    QVERIFY(child<QCheckBox>(&form, "ckUseDepth")->isChecked());
    QCOMPARE(child<QRadioButton>(&form, "rbChannel1")->isVisible(), channels > 1);
    QCOMPARE(child<QComboBox>(&form, "cbLocalObjecjType")->isVisible(), localObject);
    QCOMPARE(child<QLineEdit>(&form, "leDepth")->text(), depth);
    if (existing) {
        QCOMPARE(child<QLineEdit>(&form, "leTrace")->text(), QStringLiteral("400"));
        QCOMPARE(child<QLineEdit>(&form, "leDistance")->text(), QStringLiteral("20.000"));
        QCOMPARE(child<QLineEdit>(&form, "leLabelName")->text(), QStringLiteral("Old"));
        QCOMPARE(form.labelColor(), 0xFF00FF00u);
        // With two channels the parity of yPos carries the channel: the even 20 selects channel 2.
        QVERIFY(child<QRadioButton>(&form, "rbChannel2")->isChecked());
        if (localObject)
            QCOMPARE(int(form.localObjectType()), 5);
    } else {
        // Defaults of a new label: opaque red, channel 1, and type 1 for a local object or 0 for a
        // plain label.
        QCOMPARE(form.labelColor(), 0xFFFF0000u);
        QVERIFY(child<QRadioButton>(&form, "rbChannel1")->isChecked());
        QCOMPARE(int(form.localObjectType()), localObject ? 1 : 0);
    }
}

// 12.5 m at a step of 50 mm is trace 250, and trace 250 gives back 12.500 m.
void TestLabelForms::traceAndDistanceInStep_data()
{
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("other");
    QTest::newRow("distance to trace") << 50.0 << "leDistance" << "12.5" << "250";
    QTest::newRow("trace to distance") << 50.0 << "leTrace" << "250" << "12.500";
    // With a step of 0 the distance cannot be divided by it; the trace becomes 0 instead of an
    // undefined number.
    QTest::newRow("step 0") << 0.0 << "leDistance" << "12.5" << "0";
    // Text that is not a number empties the other field, so no stale position is left beside it.
    QTest::newRow("unparsable distance") << 50.0 << "leDistance" << "abc" << "";
}

void TestLabelForms::traceAndDistanceInStep()
{
    QFETCH(double, step);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, other);
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    host.step = step;
    LabelStore store(&host);
    LabelEditForm form(store, host, -1, false);
    // setText() emits textChanged but not textEdited, and the other field is read straight
    // afterwards. A form that followed textEdited would fail here.
    child<QLineEdit>(&form, field.toLatin1().constData())->setText(typed);
    const char *otherName = field == QLatin1String("leTrace") ? "leDistance" : "leTrace";
    QCOMPARE(child<QLineEdit>(&form, otherName)->text(), other);
}

// The rows sit on both sides of each limit. A new label must be more than 3 traces from a plain
// label and more than 10 from a local object, on a trace from 0 to 999, with a depth of at most 5
// m.
void TestLabelForms::checks_data()
{
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QString>("depth");
    QTest::addColumn<bool>("traceOk");
    QTest::addColumn<bool>("depthOk");
    // A plain label at 100 and a local object at 500 are listed.
    QTest::newRow("free trace") << "200" << "1.0" << true << true;
    QTest::newRow("3 from a label") << "103" << "1.0" << false << true;
    QTest::newRow("4 from a label") << "104" << "1.0" << true << true;
    QTest::newRow("10 from a local object") << "510" << "1.0" << false << true;
    QTest::newRow("11 from a local object") << "511" << "1.0" << true << true;
    // Traces count from 0, so with 1000 traces the number 1000 is already outside and 999 is the
    // last one.
    QTest::newRow("trace count") << "1000" << "1.0" << false << true;
    QTest::newRow("last trace") << "999" << "1.0" << true << true;
    QTest::newRow("negative trace") << "-5" << "1.0" << false << true;
    QTest::newRow("not a number") << "x" << "1.0" << false << true;
    QTest::newRow("depth at the range") << "200" << "5.0" << true << true;
    QTest::newRow("depth beyond the range") << "200" << "5.01" << true << false;
    QTest::newRow("empty depth") << "200" << "" << true << false;
    // -1 is a number and does not exceed 5 m, so the field is not marked and OK stays on; an empty
    // field is refused because it holds no number.
    QTest::newRow("negative depth") << "200" << "-1" << true << true;
}

void TestLabelForms::checks()
{
    QFETCH(QString, trace);
    QFETCH(QString, depth);
    QFETCH(bool, traceOk);
    QFETCH(bool, depthOk);
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    store.addLabel(QStringLiteral("a"), 100, 0, 0xFFFF0000u, 0);
    store.addLabel(QStringLiteral("b"), 500, 21, 0xFFFF0000u, 2);
    LabelEditForm form(store, host, -1, false);
    child<QLineEdit>(&form, "leTrace")->setText(trace);
    child<QLineEdit>(&form, "leDepth")->setText(depth);
    // Runs the form's periodic check directly, so the test neither waits for the timer nor depends
    // on its interval.
    form.parsCheckTimerSlot();
    QCOMPARE(!isYellow(child<QLineEdit>(&form, "leTrace")), traceOk);
    // Trace and distance are two views of one position, so they are marked together; the depth is
    // marked on its own.
    QCOMPARE(!isYellow(child<QLineEdit>(&form, "leDistance")), traceOk);
    QCOMPARE(!isYellow(child<QLineEdit>(&form, "leDepth")), depthOk);
    QCOMPARE(child<QPushButton>(&form, "btOk")->isEnabled(), traceOk && depthOk);
}

// The sample is depth / range * 100: 0.4 m of 5 m gives 8, 0.8 m of 10 m also gives 8. With two
// channels, channel 1 takes odd values and channel 2 even ones, and a value of the wrong parity
// moves up by one.
void TestLabelForms::yPos_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("second");
    QTest::addColumn<QString>("depth");
    QTest::addColumn<int>("yPos");
    // Channel 1: 5 m over 100 samples; channel 2: 10 m.
    QTest::newRow("one channel, depth 0") << 1 << false << "0" << 0;
    QTest::newRow("one channel, no parity") << 1 << false << "0.4" << 8;
    QTest::newRow("two channels, 8 in channel 1 made odd") << 2 << false << "0.4" << 9;
    QTest::newRow("two channels, 7 in channel 1 kept") << 2 << false << "0.35" << 7;
    QTest::newRow("two channels, 8 in channel 2 kept") << 2 << true << "0.8" << 8;
    QTest::newRow("two channels, 7 in channel 2 made even") << 2 << true << "0.7" << 8;
    // 5.0 m of channel 1 is sample 100. The limit wins over the parity step, which would otherwise
    // give 101.
    QTest::newRow("at most the sample count") << 2 << false << "5.0" << 100;
}

void TestLabelForms::yPos()
{
    QFETCH(int, channels);
    QFETCH(bool, second);
    QFETCH(QString, depth);
    QFETCH(int, yPos);
    SyntheticHost host(channels, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    LabelEditForm form(store, host, -1, false);
    child<QLineEdit>(&form, "leDepth")->setText(depth);
    child<QRadioButton>(&form, second ? "rbChannel2" : "rbChannel1")->setChecked(true);
    // No check runs between setting the fields and this call, so labelYPos() has to reflect what
    // the fields hold at this moment.
    QCOMPARE(form.labelYPos(), yPos);
}

// Starts from a form blocked by a bad depth on channel 2, then drops the depth. The clearing of
// the field, the return to channel 1 and the locking of both must leave nothing that still blocks
// OK.
void TestLabelForms::uncheckingUseDepth()
{
    SyntheticHost host(2, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    LabelEditForm form(store, host, -1, false);
    child<QLineEdit>(&form, "leTrace")->setText("10");
    child<QLineEdit>(&form, "leDepth")->setText("abc");
    child<QRadioButton>(&form, "rbChannel2")->setChecked(true);
    form.parsCheckTimerSlot();
    QVERIFY(!child<QPushButton>(&form, "btOk")->isEnabled());
    child<QCheckBox>(&form, "ckUseDepth")->setChecked(false);
    QVERIFY(child<QLineEdit>(&form, "leDepth")->text().isEmpty());
    QVERIFY(child<QRadioButton>(&form, "rbChannel1")->isChecked());
    QVERIFY(!child<QRadioButton>(&form, "rbChannel2")->isEnabled());
    QVERIFY(!child<QLineEdit>(&form, "leDepth")->isEnabled());
    // The test runs the check again before it looks at OK, so it does not require the toggle
    // itself to switch the button on.
    form.parsCheckTimerSlot();
    QVERIFY(child<QPushButton>(&form, "btOk")->isEnabled());
    // A yPos of 0 stands for a label without a depth.
    QCOMPARE(form.labelYPos(), 0);
    QCOMPARE(form.labelTrace(), 10);
}

// The note names each character once, in order of first appearance, and leaves out spaces: "管道 管"
// gives "管道". Cyrillic and "№" can be stored, "é" cannot. The last row starts with a note and must
// lose it once the text is storable.
void TestLabelForms::unstorableCharactersNamedBeforeOk_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("named"); // empty: the note stays hidden
    QTest::newRow("Russian") << QString() << QStringLiteral("Труба №2") << QString();
    QTest::newRow("Chinese") << QString() << QStringLiteral("管道 管") << QStringLiteral("管道");
    QTest::newRow("accent and Russian") << QString() << QStringLiteral("Café труба") << QStringLiteral("é");
    QTest::newRow("an existing label") << QStringLiteral("管道") << QStringLiteral("pipe") << QString();
}

void TestLabelForms::unstorableCharactersNamedBeforeOk()
{
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, named);
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    const int id = start.isEmpty() ? -1 : store.addLabel(start, 10, 0, 0xFFFF0000u, 0);
    LabelEditForm edit(store, host, id, false);
    LabelsForm small(start, 0xFFFF0000u, false, start.isEmpty(), 0);
    // Both dialogs use the same object names for the text field and the note, so one loop body
    // tests both. The casts give the braced list a single element type.
    for (QDialog *form : {static_cast<QDialog *>(&edit), static_cast<QDialog *>(&small)}) {
        form->show();
        auto *note = form->findChild<QLabel *>(QStringLiteral("lbUnstorable"));
        QVERIFY(note);
        // An existing label shows what it holds before anything is typed.
        QCOMPARE(note->isVisibleTo(form), !start.isEmpty());
        child<QLineEdit>(form, "leLabelName")->setText(typed);
        // isVisibleTo() asks whether the note itself is hidden within the form, regardless of
        // whether the window system has the form on screen.
        QCOMPARE(note->isVisibleTo(form), !named.isEmpty());
        if (!named.isEmpty())
            QCOMPARE(note->text(), QStringLiteral("The radargram file cannot store %1: saving turns each of them into \"?\".").arg(named));
    }
}

void TestLabelForms::cutTextNamedBeforeOk_data()
{
    // How the text reaches the field: "type" keys it in, "paste" pastes it with Ctrl+V, "start"
    // is the text the label already has (an imported one may be longer than a dialog takes).
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("cut");
    const QString pipe = QStringLiteral("Газопровод высокого давления, труба номер 12345 (проверить)");
    // Exactly 38 characters, so the cut falls inside the word "номер". The same text also serves
    // as the longest one that must be accepted without a note.
    const QString pipeKept = QStringLiteral("Газопровод высокого давления, труба но");
    QTest::newRow("typed on past the end") << "type" << pipe << pipeKept << true;
    QTest::newRow("pasted") << "paste" << pipe << pipeKept << true;
    QTest::newRow("an imported label") << "start" << pipe << pipeKept << true;
    QTest::newRow("38 characters typed") << "type" << pipeKept << pipeKept << false;
    QTest::newRow("38 characters pasted") << "paste" << pipeKept << pipeKept << false;
    QTest::newRow("a short label") << "start" << "Труба" << "Труба" << false;
}

void TestLabelForms::cutTextNamedBeforeOk()
{
    QFETCH(QString, how);
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QFETCH(bool, cut);
    // Only the "start" rows give the dialogs a text to open with; the others open as new labels
    // and receive the text through the field.
    const QString start = how == QLatin1String("start") ? text : QString();
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    const int id = start.isEmpty() ? -1 : store.addLabel(start, 10, 0, 0xFFFF0000u, 0);
    LabelEditForm edit(store, host, id, false);
    LabelsForm small(start, 0xFFFF0000u, false, start.isEmpty(), 0);
    for (QDialog *form : {static_cast<QDialog *>(&edit), static_cast<QDialog *>(&small)}) {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        auto *field = child<QLineEdit>(form, "leLabelName");
        auto *note = form->findChild<QLabel *>(QStringLiteral("lbUnstorable"));
        QVERIFY(note);
        // A new label must open without the note. With a starting text the note may already be
        // there; whether it should be is checked below.
        QVERIFY(!note->isVisibleTo(form) || !start.isEmpty());
        field->setFocus();
        if (how == QLatin1String("type")) {
            // Key by key with the character's text, as a keyboard layout delivers Cyrillic.
            for (const QChar c : text)
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        } else if (how == QLatin1String("paste")) {
            // Set again for each dialog, so the second paste does not depend on what the first one
            // left in the clipboard.
            QApplication::clipboard()->setText(text);
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        }
        QCOMPARE(field->text(), kept);
        // When typing, the keys after the 38th no longer change the text, so the note cannot
        // depend on a text change alone. Text of exactly 38 characters must not raise it.
        QCOMPARE(note->isVisibleTo(form), cut);
        if (cut)
            QCOMPARE(note->text(), QStringLiteral("The radargram file keeps 38 characters of a label text: "
                                                  "the rest has been left out."));
        // Once shorter than the field holds, the text is the user's own again.
        QTest::keyClick(field, Qt::Key_End);
        // The End key above puts the cursor behind the last character, so Backspace surely removes
        // one: 38 characters become 37 and the note must go.
        QTest::keyClick(field, Qt::Key_Backspace);
        QVERIFY(!note->isVisibleTo(form));
    }
}

QTEST_MAIN(TestLabelForms)
#include "tst_labelforms.moc"
