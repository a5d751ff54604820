#pragma once

// What the screen tests of the launcher's dialogs and menus share, on a field computer's screen
// (Xvfb, 1024 x 768): the folder the photographs go to, the texts of a form that are cut or not
// at its font size, and the photograph itself.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTest>
#include <QStringList>
#include <QWheelEvent>
#include <QWidget>

// The photographs of every dialog and menu go into one folder: VX_SCREENSHOT_DIR when set.
#ifndef VX_DIALOG_SCREENSHOTS
#define VX_DIALOG_SCREENSHOTS VX_TEST_BINARY_DIR "/screenshots/launcher-dialogs"
#endif

inline QString screenshotFolder()
{
    const QByteArray chosen = qgetenv("VX_SCREENSHOT_DIR");
    const QString folder = chosen.isEmpty() ? QStringLiteral(VX_DIALOG_SCREENSHOTS) : QString::fromLocal8Bit(chosen);
    QDir().mkpath(folder);
    return folder;
}

// The whole screen as the operator sees it, saved as `name`.png.
inline bool photographScreen(const QWidget *shown, const QString &name)
{
    const QImage shot = shown->screen()->grabWindow(0).toImage();
    return !shot.isNull() && shot.save(QDir(screenshotFolder()).filePath(name + QStringLiteral(".png")));
}

inline QString visibleText(const QWidget *w)
{
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (const auto *group = qobject_cast<const QGroupBox *>(w))
        return group->title();
    if (const auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->currentText();
    return QString();
}

// The width a control needs to show its text whole: what it asks for, except a button made
// narrower on purpose ("..."), which needs its text and the button's margins.
inline int neededWidth(const QWidget *w, const QString &text)
{
    const auto *label = qobject_cast<const QLabel *>(w);
    if ((label && label->wordWrap()) || qobject_cast<const QGroupBox *>(w))
        return w->minimumSizeHint().width();
    if (qobject_cast<const QAbstractButton *>(w) && w->maximumWidth() < w->sizeHint().width()) {
        const int margins = 2 * (w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w)
                                 + w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w));
        return w->fontMetrics().horizontalAdvance(QString(text).remove(QLatin1Char('&'))) + margins;
    }
    return w->sizeHint().width();
}

// Every text of `form` shown at `points` (the controls named in `ownPoints` at theirs) and
// whole: a button, label, group box or choice list is at least as large as it asks to be for
// its text, and no scroll area hides a part of its page to the right. One line per fault.
inline QStringList textFaults(const QWidget *form, int points, const QHash<QString, int> &ownPoints = {})
{
    QStringList faults;
    for (const QWidget *w : form->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(form))
            continue;
        if (const auto *area = qobject_cast<const QScrollArea *>(w)) {
            if (area->widget() && area->widget()->width() > area->viewport()->width())
                faults << QStringLiteral("%1: page %2 wide in a view of %3")
                              .arg(area->objectName())
                              .arg(area->widget()->width())
                              .arg(area->viewport()->width());
            continue;
        }
        const QString text = visibleText(w);
        if (text.isEmpty())
            continue;
        const int wanted = ownPoints.value(w->objectName(), points);
        const int shown = QFontInfo(w->font()).pointSize();
        if (qAbs(shown - wanted) > 1)
            faults << QStringLiteral("%1 \"%2\" at %3 pt, not %4").arg(w->objectName(), text).arg(shown).arg(wanted);
        const int needed = neededWidth(w, text);
        if (w->width() < needed || w->height() < w->minimumSizeHint().height())
            faults << QStringLiteral("%1 \"%2\" cut: %3x%4 of %5x%6")
                          .arg(w->objectName(), text)
                          .arg(w->width())
                          .arg(w->height())
                          .arg(needed)
                          .arg(w->minimumSizeHint().height());
    }
    return faults;
}

// The test runs on a field computer's screen, on a real X server.
inline void checkFieldScreen()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(1024, 768));
}

// Shows `dialog` and checks it on the screen: lying at `frame`, its font of `points`, every text
// at that size (or its own) and whole. The screen is photographed under the row's name.
inline void checkShownDialog(QDialog *dialog, const QRect &frame, int points, const QHash<QString, int> &ownPoints = {})
{
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(QRect(dialog->pos(), dialog->size()), frame);
    QCOMPARE(dialog->font().pointSize(), points);
    QStringList faults = textFaults(dialog, points, ownPoints);
    dialog->repaint();
    QVERIFY(photographScreen(dialog, QLatin1String(QTest::currentDataTag())));
    // The cursor of the wheel shows a control in bold or on black: its text stays whole
    // wherever the cursor stands.
    if (dialog->metaObject()->indexOfSlot("processWheelEvent(QWheelEvent*)") >= 0) {
        for (int notch = 0; notch < 30; ++notch) {
            QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QMetaObject::invokeMethod(dialog, "processWheelEvent", Q_ARG(QWheelEvent *, &event));
            QTest::qWait(50);
            // The bold control grows, and the window with it once the X server has answered: a
            // fault counts when it stays.
            QStringList fresh;
            QTest::qWaitFor(
                [&] {
                    fresh.clear();
                    for (const QString &fault : textFaults(dialog, points, ownPoints))
                        if (!faults.contains(fault))
                            fresh << fault;
                    return fresh.isEmpty();
                },
                2000);
            for (const QString &fault : std::as_const(fresh))
                faults << QStringLiteral("with the cursor moved %1 times: %2").arg(notch + 1).arg(fault);
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// main() of a screen test: on the real X server that xvfb-run started, of a field computer's
// screen size.
#define VX_SCREEN_TEST_MAIN(TestClass)                                                                                  \
    int main(int argc, char **argv)                                                                                      \
    {                                                                                                                    \
        qputenv("QT_QPA_PLATFORM", "xcb");                                                                               \
        QApplication app(argc, argv);                                                                                    \
        TestClass tests;                                                                                                 \
        return QTest::qExec(&tests, argc, argv);                                                                         \
    }
