// The cursor of the two settings dialogs, on a form that holds the controls their tables name:
// the wrap, the rows it skips, the value changes while editing and the looks.
#include "navigationcursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using paramdialog::NavigationCursor;
using paramdialog::NavigationItemKind;

namespace {

// A dialog with one control of the right kind for every row of `list`.
std::unique_ptr<QDialog> formFor(const paramdialog::DialogNavigationList &list)
{
    auto dialog = std::make_unique<QDialog>();
    auto *layout = new QVBoxLayout(dialog.get());
    for (const paramdialog::NavigationItem &item : list) {
        QWidget *w = nullptr;
        switch (item.kind) {
        case NavigationItemKind::Radio: w = new QRadioButton(item.objectName); break;
        case NavigationItemKind::Check: w = new QCheckBox(item.objectName); break;
        case NavigationItemKind::LineEdit: w = new QLineEdit(QStringLiteral("5")); break;
        case NavigationItemKind::Button: w = new QPushButton(item.objectName); break;
        case NavigationItemKind::Combo: {
            auto *combo = new QComboBox;
            combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
            w = combo;
            break;
        }
        }
        w->setObjectName(item.objectName);
        layout->addWidget(w);
    }
    return dialog;
}

QString selectedName(const NavigationCursor &cursor)
{
    return cursor.list().value(cursor.currentControl).objectName;
}

bool looksSelected(const QWidget *w)
{
    if (qobject_cast<const QPushButton *>(w))
        return w->font().bold();
    return w->styleSheet().contains(QLatin1String("background-color: black"));
}

} // namespace

class TestNavigationCursor : public QObject
{
    Q_OBJECT

private slots:
    void wrapsAround_data();
    void wrapsAround();
    void labelDurationSkipped_data();
    void labelDurationSkipped();
    void unavailableRowsSkipped();
    void editingLineEdit_data();
    void editingLineEdit();
    void comboDoesNotWrap_data();
    void comboDoesNotWrap();
    void firstMoveOnlyShows();
    void returnPressesButtons();
};

void TestNavigationCursor::wrapsAround_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QString>("to");
    const int basic = int(NavigationCursor::Variant::BasicSettings);
    const int additional = int(NavigationCursor::Variant::AdditionalSettings);
    QTest::newRow("basic forward from btCancel") << basic << "btCancel" << true << "cbPQAdd";
    QTest::newRow("basic back from cbPQAdd") << basic << "cbPQAdd" << false << "btCancel";
    QTest::newRow("additional forward from btCancel") << additional << "btCancel" << true << "leD";
    QTest::newRow("additional back from leD") << additional << "leD" << false << "btCancel";
}

void TestNavigationCursor::wrapsAround()
{
    QFETCH(int, variant);
    QFETCH(QString, from);
    QFETCH(bool, forward);
    QFETCH(QString, to);
    const auto v = NavigationCursor::Variant(variant);
    const auto &list = v == NavigationCursor::Variant::BasicSettings ? paramdialog::basicSettingsNavigation()
                                                                     : paramdialog::additionalSettingsNavigation();
    auto dialog = formFor(list);
    NavigationCursor cursor(dialog.get(), v);
    cursor.highlightVisible = true;
    for (int i = 0; i < list.size(); ++i)
        if (list[i].objectName == from)
            cursor.currentControl = i;
    cursor.moveSelection(forward);
    QCOMPARE(selectedName(cursor), to);
    QVERIFY(looksSelected(dialog->findChild<QWidget *>(to)));
    QVERIFY(!looksSelected(dialog->findChild<QWidget *>(from)));
}

void TestNavigationCursor::labelDurationSkipped_data()
{
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("after");
    QTest::newRow("simple labels") << "rbSimpleLabel" << "rbMapByGPS";
    QTest::newRow("sound labels") << "rbSoundLabel" << "leLabelDur";
}

void TestNavigationCursor::labelDurationSkipped()
{
    QFETCH(QString, checked);
    QFETCH(QString, after);
    auto dialog = formFor(paramdialog::basicSettingsNavigation());
    dialog->findChild<QRadioButton *>(checked)->setChecked(true);
    NavigationCursor cursor(dialog.get(), NavigationCursor::Variant::BasicSettings);
    cursor.highlightVisible = true;
    cursor.currentControl = 6; // rbSoundLabel
    cursor.moveSelection(true);
    QCOMPARE(selectedName(cursor), after);
}

void TestNavigationCursor::unavailableRowsSkipped()
{
    auto dialog = formFor(paramdialog::additionalSettingsNavigation());
    for (const char *name : {"leD", "leBase", "leAntOfs", "btCalibration"})
        dialog->findChild<QWidget *>(QLatin1String(name))->setEnabled(false);
    NavigationCursor cursor(dialog.get(), NavigationCursor::Variant::AdditionalSettings);
    QCOMPARE(selectedName(cursor), QStringLiteral("ckDebugLog"));
    cursor.moveSelection(true);
    QStringList visited;
    for (int i = 0; i < 20; ++i) {
        cursor.moveSelection(true);
        visited << selectedName(cursor);
    }
    for (const char *name : {"leD", "leBase", "leAntOfs", "btCalibration"})
        QVERIFY2(!visited.contains(QLatin1String(name)), name);
    QVERIFY(visited.contains(QStringLiteral("btAbout")));
}

void TestNavigationCursor::editingLineEdit_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QString>("expected");
    const int basic = int(NavigationCursor::Variant::BasicSettings);
    const int additional = int(NavigationCursor::Variant::AdditionalSettings);
    QTest::newRow("label duration stops at 1") << basic << "leLabelDur" << "1" << true << "1";
    QTest::newRow("no number backward gives 1") << basic << "leLabelDur" << "x" << false << "1";
    QTest::newRow("label duration up") << basic << "leLabelDur" << "7" << false << "8";
    QTest::newRow("antenna offset stops at 0") << additional << "leAntOfs" << "0" << true << "0";
    QTest::newRow("antenna offset down to 0") << additional << "leAntOfs" << "1" << true << "0";
    QTest::newRow("diameter stops at 1") << additional << "leD" << "1" << true << "1";
}

void TestNavigationCursor::editingLineEdit()
{
    QFETCH(int, variant);
    QFETCH(QString, name);
    QFETCH(QString, start);
    QFETCH(bool, forward);
    QFETCH(QString, expected);
    const auto v = NavigationCursor::Variant(variant);
    const auto &list = v == NavigationCursor::Variant::BasicSettings ? paramdialog::basicSettingsNavigation()
                                                                     : paramdialog::additionalSettingsNavigation();
    auto dialog = formFor(list);
    if (auto *sound = dialog->findChild<QRadioButton *>(QStringLiteral("rbSoundLabel")))
        sound->setChecked(true);
    auto *edit = dialog->findChild<QLineEdit *>(name);
    edit->setText(start);
    NavigationCursor cursor(dialog.get(), v);
    for (int i = 0; i < list.size(); ++i)
        if (list[i].objectName == name)
            cursor.currentControl = i;
    cursor.highlightVisible = true;
    cursor.activateControl(true);
    QVERIFY(cursor.editing);
    QVERIFY(edit->font().bold());
    cursor.moveSelection(forward);
    QCOMPARE(edit->text(), expected);
    QCOMPARE(selectedName(cursor), name);
    cursor.activateControl(false);
    QVERIFY(!cursor.editing);
    QVERIFY(!edit->font().bold());
}

void TestNavigationCursor::comboDoesNotWrap_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("expected");
    QTest::newRow("last entry backward") << 2 << false << 2;
    QTest::newRow("first entry forward") << 0 << true << 0;
    QTest::newRow("middle backward") << 1 << false << 2;
}

void TestNavigationCursor::comboDoesNotWrap()
{
    QFETCH(int, start);
    QFETCH(bool, forward);
    QFETCH(int, expected);
    auto dialog = formFor(paramdialog::basicSettingsNavigation());
    auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("cbPQAdd"));
    combo->setCurrentIndex(start);
    NavigationCursor cursor(dialog.get(), NavigationCursor::Variant::BasicSettings);
    cursor.moveSelection(true);
    cursor.activateControl(true);
    cursor.moveSelection(forward);
    QCOMPARE(combo->currentIndex(), expected);
}

void TestNavigationCursor::firstMoveOnlyShows()
{
    auto dialog = formFor(paramdialog::basicSettingsNavigation());
    NavigationCursor cursor(dialog.get(), NavigationCursor::Variant::BasicSettings);
    auto *first = dialog->findChild<QWidget *>(QStringLiteral("cbPQAdd"));
    QVERIFY(!looksSelected(first));
    cursor.moveSelection(true);
    QCOMPARE(cursor.currentControl, 0);
    QVERIFY(looksSelected(first));
    cursor.moveSelection(true);
    QCOMPARE(cursor.currentControl, 1);
    // Return on a plain row hides the cursor; the next notch shows it where it was.
    cursor.activateControl(true);
    QVERIFY(!cursor.highlightVisible);
    cursor.moveSelection(true);
    QCOMPARE(cursor.currentControl, 1);
}

void TestNavigationCursor::returnPressesButtons()
{
    auto dialog = formFor(paramdialog::basicSettingsNavigation());
    auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("btOk"));
    QSignalSpy clicks(ok, &QPushButton::clicked);
    NavigationCursor cursor(dialog.get(), NavigationCursor::Variant::BasicSettings);
    cursor.currentControl = 17;
    cursor.highlightVisible = true;
    ok->setEnabled(false);
    cursor.activateControl(true);
    QCOMPARE(clicks.count(), 0);
    ok->setEnabled(true);
    cursor.activateControl(true);
    QCOMPARE(clicks.count(), 1);
    auto *check = dialog->findChild<QCheckBox *>(QStringLiteral("ckReverse"));
    cursor.currentControl = 11;
    cursor.activateControl(true);
    QVERIFY(check->isChecked());
}

QTEST_MAIN(TestNavigationCursor)
#include "tst_navigationcursor.moc"
