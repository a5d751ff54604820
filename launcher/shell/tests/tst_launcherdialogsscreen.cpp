// The launcher's menus and settings dialogs on the screen of a field computer (Xvfb, 1024 x 768)
// over the main window, opened by the windows that open them in the program, in every
// language the program offers: each lies where it belongs, has its size and font, and shows
// every text whole. Each is photographed into the launcher's dialog photographs
// ("screenshots/launcher-dialogs" of the setup tests' build folder, or VX_SCREENSHOT_DIR).

#include "dialogscreenkit.h"
#include "profmenukit.h"

#include "aboutform.h"
#include "application.h"
#include "addsetupform.h"
#include "addsetupformnew.h"
#include "calibrform.h"
#include "ipsetupform.h"
#include "programtranslator.h"
#include "settingsformkit.h"
#include "setupform.h"
#include "setupformnew.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QLineEdit>
#include <QtTest>

namespace {

// The languages of the launcher's language list, as its settings dialogs offer them.
QStringList offeredLanguages()
{
    FixtureHost host(false);
    QComboBox names;
    QStringList codes;
    settingsform::fillLanguages(&names, codes, host, QStringLiteral(VX_SUITE_DIR));
    return codes;
}

// The dialog of `kind` as its opener makes it: the basic settings over the main window, the
// additional settings over the basic settings of their layout, and the antenna address, the
// calibration wizard and the About dialog over the additional settings. The openers are shown
// first, as they are when the operator reaches the dialog; each belongs to its own parent.
std::unique_ptr<QDialog> openDialog(const QString &kind, MenuRig &rig)
{
    const auto shown = [](QDialog *dialog) {
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog))
            qWarning("%s is not shown", dialog->metaObject()->className());
        return dialog;
    };
    MenuHost &host = rig.host;
    CDeviceTest *test = rig.test.get();
    if (kind == QLatin1String("basic"))
        return std::make_unique<SetupFormNew>(host, test, &rig.parent);
    if (kind == QLatin1String("basic old"))
        return std::make_unique<SetupForm>(host, test, &rig.parent);
    if (kind == QLatin1String("additional old"))
        return std::make_unique<AddSetupForm>(host, test, shown(new SetupForm(host, test, &rig.parent)));
    QWidget *basic = shown(new SetupFormNew(host, test, &rig.parent));
    if (kind == QLatin1String("additional"))
        return std::make_unique<AddSetupFormNew>(host, test, basic);
    QWidget *additional = shown(new AddSetupFormNew(host, test, basic));
    if (kind == QLatin1String("antenna address"))
        return std::make_unique<IPSetupForm>(host, additional);
    if (kind == QLatin1String("antenna address refused")) {
        // Ok on an incomplete address: the reason shows under the field.
        auto address = std::make_unique<IPSetupForm>(host, additional);
        address->leIP->setText(QStringLiteral("10.0.0."));
        address->accept();
        return address;
    }
    if (kind == QLatin1String("calibration distance"))
        return std::make_unique<CalibrDistForm>(host, additional);
    if (kind == QLatin1String("calibration"))
        return std::make_unique<CalibrForm>(host, additional);
    if (kind == QLatin1String("about")) {
        // The version line as the launcher shows it; this test has no launcher application.
        auto about = std::make_unique<AboutForm>(additional);
        about->form().lbVersion->setText(AboutForm::tr("Trakmore version %1 build date %2")
                                             .arg(QLatin1String(CApplication::kVersion), CApplication::buildDateText()));
        return about;
    }
    return nullptr;
}

// The main window at `window` and over it the profiles menu where the main window puts it, or
// with `profile` >= 0 the set-up menu of that profile: the menu shown, or null.
ProfileMenuBase *showMenu(MenuRig &rig, const QRect &window, int profile, std::unique_ptr<ProfWidget> &profiles)
{
    rig.parent.setGeometry(window);
    rig.parent.show();
    if (!QTest::qWaitForWindowExposed(&rig.parent))
        return nullptr;
    profiles = std::make_unique<ProfWidget>(rig.host, rig.test.get(), &rig.parent, profilesMenuRect(&rig.parent));
    profiles->show();
    if (!QTest::qWaitForWindowExposed(profiles.get()))
        return nullptr;
    if (profile < 0)
        return profiles.get();
    rig.host.setActiveProfile(profile);
    profiles->showSetupMenu();
    return QTest::qWaitForWindowExposed(profiles->setupMenu) ? profiles->setupMenu : nullptr;
}

// A caption of lines drawn centred into `room` at `font`: every line within its width and all
// lines within its height.
QString captionFault(const QString &caption, const QFont &font, const QRect &room)
{
    const QFontMetrics metrics(font);
    const QStringList lines = caption.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        if (metrics.horizontalAdvance(line) > room.width())
            return QStringLiteral("\"%1\" %2 wide in %3").arg(line).arg(metrics.horizontalAdvance(line)).arg(room.width());
    const int high = metrics.lineSpacing() * (lines.size() - 1) + metrics.height();
    if (high > room.height())
        return QStringLiteral("\"%1\" %2 high in %3").arg(caption).arg(high).arg(room.height());
    return QString();
}

} // namespace

class TestLauncherDialogsScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void menus_data();
    void menus();
    void dialogs_data();
    void dialogs();
    void menusShowTheWindowBeneath_data();
    void menusShowTheWindowBeneath();
    void dialogsOverTheProfilesMenu_data();
    void dialogsOverTheProfilesMenu();

private:
    // The language of the row, installed as the launcher installs it.
    std::unique_ptr<ProgramTranslator> m_translator;
};

void TestLauncherDialogsScreen::initTestCase()
{
    checkFieldScreen();
    m_translator = std::make_unique<ProgramTranslator>(QStringLiteral(VX_SUITE_DIR),
                                                       QStringList{QStringLiteral("VX_Main_"), QStringLiteral("qt_")});
}

void TestLauncherDialogsScreen::menus_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("profile");   // -1: the profiles menu, else the set-up menu of that profile
    QTest::addColumn<QRect>("window");   // the main window on the screen
    QTest::addColumn<QRect>("frame");   // the menu on the screen
    QTest::addColumn<QSize>("button");
    QTest::addColumn<QPoint>("first");   // button 0
    QTest::addColumn<QPoint>("lastOfLeft");
    QTest::addColumn<QPoint>("firstOfRight");
    const QRect field(0, 0, 1024, 768);
    for (const QString &code : offeredLanguages()) {
        // 748 x 748 beside the device tiles: buttons of a third of the width, a sixth of the
        // height in five rows (a fifth in four rows for the set-up menu), even gaps.
        QTest::addRow("profiles menu %s", qPrintable(code))
            << code << -1 << field << QRect(10, 10, 748, 748) << QSize(249, 124) << QPoint(83, 21) << QPoint(83, 601)
            << QPoint(415, 21);
        for (int profile : {0, 2, 5})
            QTest::addRow("set-up menu %d %s", profile, qPrintable(code))
                << code << profile << field << QRect(10, 10, 748, 748) << QSize(249, 149) << QPoint(83, 30)
                << QPoint(83, 567) << QPoint(415, 30);
        // A main window away from the screen's corner: the menus go with it.
        QTest::addRow("profiles menu over a moved window %s", qPrintable(code))
            << code << -1 << QRect(120, 60, 880, 700) << QRect(130, 70, 640, 680) << QSize(213, 113) << QPoint(71, 19)
            << QPoint(71, 547) << QPoint(355, 19);
        // So low a window that the height of the captions decides their size: the two-line
        // captions stay whole too.
        QTest::addRow("profiles menu over a low window %s", qPrintable(code))
            << code << -1 << QRect(0, 0, 1024, 200) << QRect(10, 10, 748, 180) << QSize(249, 30) << QPoint(83, 5)
            << QPoint(83, 145) << QPoint(415, 5);
    }
}

void TestLauncherDialogsScreen::menus()
{
    QFETCH(QString, language);
    QFETCH(int, profile);
    QFETCH(QRect, window);
    QFETCH(QRect, frame);
    QFETCH(QSize, button);
    QFETCH(QPoint, first);
    QFETCH(QPoint, lastOfLeft);
    QFETCH(QPoint, firstOfRight);
    m_translator->setLanguage(language);
    MenuRig rig;
    // Two channels: the longest time range line.
    rig.test->tall[0] = 10;
    rig.test->tall[1] = 20;
    std::unique_ptr<ProfWidget> profiles;
    ProfileMenuBase *menu = showMenu(rig, window, profile, profiles);
    QVERIFY(menu);
    menu->repaint();
    QCoreApplication::processEvents();

    QCOMPARE(QRect(menu->pos(), menu->size()), frame);
    QCOMPARE(menu->buttonRects.value(0), QRect(first, button));
    const int rows = menu->buttonCount() / 2;
    QCOMPARE(menu->buttonRects.value(rows - 1), QRect(lastOfLeft, button));
    QCOMPARE(menu->buttonRects.value(rows), QRect(firstOfRight, button));

    // The caption font grows until the longest line nearly fills a button: the next smaller size
    // would leave room on every side.
    QFont font = menu->font();
    font.setPointSize(menu->captionPointSize);
    QString longest;
    int mostLines = 1;
    for (int i = 0; i < menu->buttonCount(); ++i) {
        if (!menu->buttonExists(i))
            continue;
        const QStringList lines = menu->buttonCaption(i).split(QLatin1Char('\n'));
        mostLines = qMax(mostLines, int(lines.size()));
        for (const QString &line : lines)
            if (line.size() > longest.size())
                longest = line;
    }
    QFont smaller = font;
    smaller.setPointSize(font.pointSize() - 1);
    const QFontMetrics less(smaller);
    QVERIFY2(less.horizontalAdvance(QStringLiteral(" %1 ").arg(longest)) < 0.9 * button.width()
                 && less.lineSpacing() * mostLines < button.height(),
             qPrintable(QStringLiteral("%1 pt for \"%2\"").arg(menu->captionPointSize).arg(longest)));

    // Every caption whole in its button, above the value line where there is one; the value
    // line whole in its part of the button, at four fifths of the caption size or as much
    // smaller as it takes to leave a twentieth of the button free.
    QStringList faults;
    for (int i = 0; i < menu->buttonCount(); ++i) {
        if (!menu->buttonExists(i))
            continue;
        QRect room = menu->buttonRects.value(i);
        const QString value = menu->valueText(i);
        if (!value.isEmpty())
            room.setBottom(menu->captionRect(i).bottom());
        QString fault = captionFault(menu->buttonCaption(i), font, room);
        if (!value.isEmpty() && fault.isEmpty()) {
            QFont valueFont = font;
            valueFont.setPointSize(int(font.pointSize() * 0.8));
            while (QFontMetrics(valueFont).horizontalAdvance(QStringLiteral(" %1 ").arg(value)) > 0.95 * button.width())
                valueFont.setPointSize(valueFont.pointSize() - 1);
            fault = captionFault(value, valueFont, menu->valueRect(i));
        }
        if (!fault.isEmpty())
            faults << QStringLiteral("button %1: %2").arg(i).arg(fault);
    }
    QVERIFY(photographScreen(menu, QLatin1String(QTest::currentDataTag())));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    profiles->close();
}

void TestLauncherDialogsScreen::dialogs_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("frame");   // position and size on the 1024 x 768 screen
    QTest::addColumn<int>("points");
    for (const QString &code : offeredLanguages()) {
        const auto row = [&](const char *kind, QRect frame, int points) {
            QTest::addRow("%s %s", kind, qPrintable(code)) << code << QString::fromLatin1(kind) << frame << points;
        };
        // Higher and wider than the main window: as wide as it, 0.9 of its height, 5 from the top.
        row("basic", QRect(0, 5, 1024, 691), 15);
        row("basic old", QRect(0, 5, 1024, 691), 10);
        // Centred over their opener as Qt places a dialog, which leaves room for a window frame
        // of 10 pixels at the side and 40 at the top, and at most up to the top of the screen.
        // Over the basic settings:
        row("additional", QRect(111, 0, 782, 735), 15);
        row("additional old", QRect(199, 0, 606, 679), 10);
        // Over the additional settings:
        row("antenna address", QRect(265, 132, 455, 391), 10);
        row("antenna address refused", QRect(265, 132, 455, 391), 10);
        row("calibration distance", QRect(229, 153, 526, 349), 10);
        row("calibration", QRect(162, 121, 660, 412), 10);
        row("about", QRect(39, 158, 907, 338), 20);
    }
}

void TestLauncherDialogsScreen::dialogs()
{
    QFETCH(QString, language);
    QFETCH(QString, kind);
    QFETCH(QRect, frame);
    QFETCH(int, points);
    m_translator->setLanguage(language);
    MenuRig rig;
    // Both channels, the odometer unit and every geometry field filled.
    rig.host.fixture.table.setValue(4, QStringLiteral("300"));
    rig.host.fixture.table.setValue(5, QStringLiteral("500"));
    rig.host.fixture.table.setValue(10, QStringLiteral("0"));
    rig.parent.setGeometry(0, 0, 1024, 768);
    rig.parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.parent));
    std::unique_ptr<QDialog> dialog = openDialog(kind, rig);
    QVERIFY(dialog);
    // The calibration's instruction is larger than the rest of its form.
    checkShownDialog(dialog.get(), frame, points, {{QStringLiteral("lbText"), 14}});
}

void TestLauncherDialogsScreen::menusShowTheWindowBeneath_data()
{
    QTest::addColumn<int>("profile");   // -1: the profiles menu, else the set-up menu of that profile
    QTest::newRow("profiles menu") << -1;
    QTest::newRow("set-up menu") << 2;
}

// Between its buttons a menu shows the main window beneath it, also on a screen without a
// compositor (plain Xvfb), where a translucent window's clear pixels would be black.
void TestLauncherDialogsScreen::menusShowTheWindowBeneath()
{
    QFETCH(int, profile);
    m_translator->setLanguage(QStringLiteral("en"));
    MenuRig rig;
    const QColor beneath(40, 90, 140);
    QPalette palette = rig.parent.palette();
    palette.setColor(QPalette::Window, beneath);
    rig.parent.setPalette(palette);
    rig.parent.setAutoFillBackground(true);
    std::unique_ptr<ProfWidget> profiles;
    ProfileMenuBase *menu = showMenu(rig, QRect(0, 0, 1024, 768), profile, profiles);
    QVERIFY(menu);
    menu->repaint();
    // A point in the gap left of the first button, and the middle of that button.
    const QRect button = menu->buttonGeometry(0);
    const QPoint gap = menu->mapToGlobal(QPoint(button.left() / 2, button.center().y()));
    const QPoint face = menu->mapToGlobal(button.center());
    QColor gapShown, faceShown;
    QDeadlineTimer deadline(20000);
    do {
        QTest::qWait(100);
        const QImage screen = menu->screen()->grabWindow(0).toImage();
        gapShown = screen.pixelColor(gap);
        faceShown = screen.pixelColor(face);
    } while (gapShown != beneath && !deadline.hasExpired());
    QVERIFY(photographScreen(menu, QStringLiteral("window beneath the ") + QLatin1String(QTest::currentDataTag())));
    QCOMPARE(gapShown, beneath);
    QVERIFY2(faceShown != beneath, qPrintable(faceShown.name()));
}

void TestLauncherDialogsScreen::dialogsOverTheProfilesMenu_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"basic", "additional", "antenna address", "calibration distance", "calibration", "about"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// The dialogs the profiles menu opens, on a screen without a compositor (plain Xvfb, as a field
// computer often runs): what the screen itself shows where the dialog lies is the dialog, not
// the menu's window or black.
void TestLauncherDialogsScreen::dialogsOverTheProfilesMenu()
{
    QFETCH(QString, kind);
    m_translator->setLanguage(QStringLiteral("en"));
    MenuRig rig;
    std::unique_ptr<ProfWidget> profiles;
    QVERIFY(showMenu(rig, QRect(0, 0, 1024, 768), -1, profiles));
    std::unique_ptr<QDialog> dialog = openDialog(kind, rig);
    QVERIFY(dialog);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->repaint();
    const QImage own = dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect frame(dialog->pos(), dialog->size());
    // The X server draws what it was sent in its own time: the screen is read until it shows
    // the dialog, or the deadline passes.
    QImage screen;
    double same = 0;
    QDeadlineTimer deadline(20000);
    do {
        QTest::qWait(100);
        screen = dialog->screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32).copy(frame);
        qint64 equal = 0;
        for (int y = 0; y < own.height() && y < screen.height(); ++y)
            for (int x = 0; x < own.width() && x < screen.width(); ++x) {
                const QRgb a = own.pixel(x, y), b = screen.pixel(x, y);
                equal += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) < 24;
            }
        same = double(equal) / (qint64(own.width()) * own.height());
    } while (same < 0.98 && !deadline.hasExpired());
    QVERIFY(photographScreen(dialog.get(), QStringLiteral("over the profiles menu ") + kind));
    QVERIFY2(same >= 0.98, qPrintable(QStringLiteral("%1 % of the dialog on the screen").arg(100 * same, 0, 'f', 1)));
}

VX_SCREEN_TEST_MAIN(TestLauncherDialogsScreen)

#include "tst_launcherdialogsscreen.moc"
