// The per-profile parameter dialogs on the screen of a field computer (Xvfb, 1024 x 768): each
// has the size, place and 20-point font its form gives, and no text of a choice, label or button
// is cut. Each dialog is photographed into the folder "screenshots/launcher-dialogs" beside this
// test's build folder (VX_SCREENSHOT_DIR, when set, names another).

#include "profiledialogkit.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QtTest>

namespace {

QString screenshotFolder()
{
    const QByteArray chosen = qgetenv("VX_SCREENSHOT_DIR");
    const QString folder = chosen.isEmpty() ? QStringLiteral(VX_TEST_BINARY_DIR "/screenshots/launcher-dialogs")
                                            : QString::fromLocal8Bit(chosen);
    QDir().mkpath(folder);
    return folder;
}

} // namespace

class TestParamDialogsScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sizeFontAndTexts_data();
    void sizeFontAndTexts();
};

void TestParamDialogsScreen::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(1024, 768));
}

void TestParamDialogsScreen::sizeFontAndTexts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("frame");   // position and size on the 1024 x 768 screen
    // Centred forms of their designed size.
    QTest::newRow("samples per trace") << "points" << QRect(295, 180, 433, 407);
    QTest::newRow("recording mode") << "scanmode" << QRect(91, 147, 842, 474);
    QTest::newRow("permittivity") << "epsilon" << QRect(178, 198, 667, 372);
    QTest::newRow("permittivity table") << "epsilontable" << QRect(80, 46, 863, 676);
    // 8 steps: 60 x 8 + 300 = 780 pixels high, at most the screen less 100; 50 above the middle.
    QTest::newRow("time range") << "range" << QRect(178, 0, 667, 668);
    // 713 of 768 is more than 0.9: 0.85 of the screen high at the top; wider than the screen.
    QTest::newRow("odometer type") << "encoder" << QRect(0, 5, 1024, 652);
    QTest::newRow("GPS and video") << "gpsv" << QRect(28, 105, 967, 557);
}

void TestParamDialogsScreen::sizeFontAndTexts()
{
    QFETCH(QString, kind);
    QFETCH(QRect, frame);
    DialogRig rig(5);
    storeFieldsOffered(rig);
    std::unique_ptr<QDialog> dialog = makeProfileDialog(kind, rig, 10);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QCOMPARE(QRect(dialog->pos(), dialog->size()), frame);
    QCOMPARE(dialog->font().pointSize(), 20);

    // Every text on the form at 20 points and whole: a control is at least as large as it
    // asks to be for its text.
    QStringList faults;
    for (const QWidget *w : dialog->findChildren<QWidget *>()) {
        const auto *button = qobject_cast<const QAbstractButton *>(w);
        const auto *label = qobject_cast<const QLabel *>(w);
        if ((!button && !label) || !w->isVisibleTo(dialog.get()))
            continue;
        const QString text = button ? button->text() : label->text();
        if (text.isEmpty())
            continue;
        const int points = QFontInfo(w->font()).pointSize();
        if (points < 19 || points > 21)
            faults << QStringLiteral("%1 \"%2\" at %3 pt").arg(w->objectName(), text).arg(points);
        const bool wraps = label && label->wordWrap();
        if (w->width() < (wraps ? w->minimumSizeHint().width() : w->sizeHint().width())
            || w->height() < w->minimumSizeHint().height())
            faults << QStringLiteral("%1 \"%2\" cut: %3x%4 of %5x%6")
                          .arg(w->objectName(), text)
                          .arg(w->width())
                          .arg(w->height())
                          .arg(w->sizeHint().width())
                          .arg(w->sizeHint().height());
    }
    dialog->repaint();
    const QImage shot = dialog->screen()->grabWindow(0).toImage();
    QVERIFY(shot.save(QDir(screenshotFolder()).filePath(QStringLiteral("%1.png").arg(QTest::currentDataTag()))));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

int main(int argc, char **argv)
{
    // A real X server: the one xvfb-run started, of a field computer's screen size.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestParamDialogsScreen tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_paramdialogsscreen.moc"
