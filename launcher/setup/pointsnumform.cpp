/*
 * Offers the numbers of points as radio buttons and stores the chosen one for the active profile.
 * The choices are computed once, in the constructor, from the host's status table and the current
 * profile, and the button texts themselves serve as the stored values. Wheel, arrow keys, Return
 * and Escape all act on one ChoiceCursor, and acceptance leads to slotAccepted, which writes the
 * setting and saves the file. Two helpers that work on any dialog, for centring and for key
 * handling, are defined here as well.
 */
#include "pointsnumform.h"

#include "devicetesthost.h"
#include "settingsfile.h"
#include "settingskeys.h"
#include "statustable.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace paramdialog {

// On a 1920 by 1080 screen a 433 by 407 dialog goes to (743, 336). Without a screen it stays where
// it is.
void centreOnScreen(QWidget *dialog)
{
    if (const QScreen *screen = dialog->screen()) {
        const QSize area = screen->geometry().size();
        dialog->move((area.width() - dialog->width()) / 2, (area.height() - dialog->height()) / 2);
    }
}

// With the highlight showing, Return and Escape belong to the cursor. Without it, Return is
// swallowed so that it cannot press Ok, and Escape is normally left to QDialog, which rejects.
bool choiceDialogKey(QDialog *dialog, ChoiceCursor &cursor, QKeyEvent *event)
{
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (cursor.highlightVisible && (key == Qt::Key_Escape || enter)) {
        cursor.activateSelection(enter);
        return true;
    }
    return enter || passShiftKeyToParent(dialog, event);
}

} // namespace paramdialog

namespace {

QString pointsNumText(const char *source, const char *comment = nullptr)
{
    return QCoreApplication::translate("PointsNumFormBase", source, comment);
}

int profileCap(int profile)
{
    switch (profile) {
    case 0: return 1024;
    case 1:
    case 2:
    case 3: return 2048;
    default: return 16384;
    }
}

} // namespace

// 256 always comes first, so the list is never empty. A samplesLimit of 4096 with profile 2 is
// capped at 2048 and gives 256, 512, 1024 and 2048; a limit below 1024 still leaves 256 and 512.
QStringList PointsNumForm::choiceTexts(bool allZur3, int samplesLimit, int profile)
{
    QStringList texts{QStringLiteral("256")};
    if (!allZur3) {
        texts << QStringLiteral("511");
        return texts;
    }
    const int limit = qMin(samplesLimit, profileCap(profile));
    texts << QStringLiteral("512");
    for (int n = 1024; n <= limit; n *= 2)
        texts << QString::number(n);
    return texts;
}

PointsNumForm::PointsNumForm(DeviceTestHost &host, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_host(host)
{
    setObjectName(QStringLiteral("PointsNumFormBase"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    setWindowTitle(pointsNumText("The choice of points number", "Dialog caption"));
    QFont font = this->font();
    font.setPointSize(20);
    setFont(font);
    resize(433, 407);

    auto *top = new QVBoxLayout(this);
    groupBox = new QGroupBox(pointsNumText("Number of points"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *grid = new QGridLayout(groupBox);
    grid->setObjectName(QStringLiteral("gridLayout"));
    top->addWidget(groupBox);
    paramdialog::addOkCancel(this, top, "PointsNumFormBase", btOK, btCancel);

    CStatusTable *table = m_host.statusTable();
    SettingsFile *settings = m_host.settings();
    // Any text other than exactly "1" in the first cell leads to the short list of 256 and 511.
    const QStringList texts = choiceTexts(table->value(27) == QLatin1String("1"), SettingsFile::toInt(table->value(28)),
                                          settings->profile());
    for (const QString &label : texts) {
        auto *choice = new QRadioButton(label, groupBox);
        // The first button is named rb10 whatever its label; the others take their label, as in
        // rb512.
        choice->setObjectName(m_choices.isEmpty() ? QStringLiteral("rb10") : QStringLiteral("rb%1").arg(label));
        grid->addWidget(choice, int(m_choices.size()), 0);
        m_choices << choice;
    }
    rb10 = m_choices.first();
    // The frame's sheet comes after the choices: choices made inside a box that has a sheet
    // already would lose the dialog's 20-point font.
    groupBox->setStyleSheet(paramdialog::groupBoxSheet());

    // A stored number that is not offered now, such as 4096 in a list ending at 2048, leaves the
    // first choice checked, and Ok would then store 256.
    const QString stored = QString::number(settings->samplesNum());
    QRadioButton *checked = rb10;
    for (QRadioButton *choice : std::as_const(m_choices))
        if (choice->text() == stored)
            checked = choice;
    checked->setChecked(true);

    // The cursor must exist before the widgets are watched, because eventFilter uses it without a
    // null check. The list of line edits is empty, as this dialog has no value fields.
    cursor = std::make_unique<paramdialog::ChoiceCursor>(this, m_choices, QList<QLineEdit *>{}, btOK, btCancel);
    paramdialog::watchAllWidgets(this, this);
    paramdialog::claimCursorKeys(this);
    connect(this, &QDialog::accepted, this, &PointsNumForm::slotAccepted);
    paramdialog::centreOnScreen(this);
}

PointsNumForm::~PointsNumForm() = default;

// Runs after the dialog has been accepted, so a failed save can only be logged; it does not bring
// the dialog back.
void PointsNumForm::slotAccepted()
{
    for (QRadioButton *choice : std::as_const(m_choices)) {
        if (!choice->isChecked())
            continue;
        SettingsFile *settings = m_host.settings();
        settings->setValue(settings->keyPrefix(QLatin1String(SettingsKeys::SamplesNum)), choice->text());
        if (!settings->save())
            m_host.writeErrorLog(QStringLiteral("Cannot save the settings [PointsNumForm]"));
        return;
    }
}

// Taking arrow presses here, before the focused radio button sees them, keeps them from changing
// the checked choice; they move only the cursor.
bool PointsNumForm::eventFilter(QObject *watched, QEvent *event)
{
    if (bool down = false; paramdialog::isArrowPress(event, down)) {
        cursor->moveSelection(down);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void PointsNumForm::wheelEvent(QWheelEvent *event)
{
    bool forward = false;
    if (paramdialog::wheelNotch(event, forward))
        cursor->moveSelection(forward);
}

// The cursor's rules come first, and QDialog sees only the keys they leave over.
void PointsNumForm::keyPressEvent(QKeyEvent *event)
{
    if (!paramdialog::choiceDialogKey(this, *cursor, event))
        QDialog::keyPressEvent(event);
}

void PointsNumForm::processWheelEvent(QWheelEvent *event)
{
    wheelEvent(event);
}

void PointsNumForm::processKeyPress(QKeyEvent *event)
{
    keyPressEvent(event);
}
