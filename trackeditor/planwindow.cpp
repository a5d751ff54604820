/*
 * Turns button clicks, key presses and text edits into calls on one PlanRenderArea, which holds
 * the picks, the angle and the tracks, and enables or disables controls so that the steps come in
 * order. Work runs from Select or Post select, through Redirect, which is unlocked when selection
 * ends, to Shift lines and Ok, which a successful build unlocks. Key presses to child widgets pass
 * through eventFilter first, where handleKey takes those of the current mode; what no widget
 * accepts ends in keyPressEvent. The area reports back by two signals, one for the angle and one
 * for changed picks.
 */
#include "planwindow.h"

#include "application.h"
#include "planrenderarea.h"
#include "plainfile.h"

#include <QCheckBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

constexpr char kToggleStyle[] = "QPushButton:checked {background-color:rgb(255, 0, 0)}";
constexpr char kAngleStyle[] =
    "QLineEdit {font-size: 10pt; color:black; background-color:white; border-width: 1px; border-style: solid; "
    "border-color: black}QLineEdit:focus {background-color:rgba(0, 255, 0, 25%)}";

} // namespace

CPlanWindow::CPlanWindow(CApplication *app, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                          | Qt::WindowCloseButtonHint)
    , m_app(app)
{
    setWindowTitle(tr("Plan"));
    m_area = new PlanRenderArea(app, this);

    auto toggle = [this](const QString &text) {
        auto *button = new QPushButton(text, this);
        button->setCheckable(true);
        button->setStyleSheet(QLatin1String(kToggleStyle));
        return button;
    };
    m_select = toggle(tr("Select"));
    m_postSelect = toggle(tr("Post select"));
    m_straightLinks = new QCheckBox(tr("Straight links"), this);
    // Ticked before the connects below, so the area is not told; its own flag starts true as well,
    // and the two defaults must agree. The same holds for the two track boxes.
    m_straightLinks->setChecked(true);
    m_redirect = new QPushButton(tr("Redirect"), this);
    m_redirect->setEnabled(false);
    m_shiftLines = toggle(tr("Shift lines"));
    m_undo = new QPushButton(tr("Undo"), this);
    m_undo->setEnabled(false);
    m_angleLabel = new QLabel(tr("Init angle"), this);
    m_angleLabel->setAlignment(Qt::AlignHCenter);
    m_angleLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    m_angle = new QLineEdit(this);
    m_angle->setValidator(new QDoubleValidator(m_angle));
    m_angle->setStyleSheet(QLatin1String(kAngleStyle));
    m_angle->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    m_angle->setEnabled(false);
    m_initialTrack = new QCheckBox(tr("Initial track"), this);
    m_initialTrack->setChecked(true);
    m_correctedTrack = new QCheckBox(tr("Corrected track"), this);
    m_correctedTrack->setChecked(true);
    m_ok = new QPushButton(tr("Ok"), this);
    m_ok->setEnabled(false);

    auto *column = new QVBoxLayout;
    // The casts give the braced list a single element type, which the loop needs. The second
    // argument of addWidget is a stretch factor, not a size.
    for (QWidget *w : {static_cast<QWidget *>(m_select), static_cast<QWidget *>(m_postSelect),
                       static_cast<QWidget *>(m_straightLinks), static_cast<QWidget *>(m_redirect),
                       static_cast<QWidget *>(m_shiftLines), static_cast<QWidget *>(m_undo)})
        column->addWidget(w, 32);
    column->addSpacing(10);
    column->addWidget(m_angleLabel, 32);
    column->addWidget(m_angle, 32);
    column->addSpacing(10);
    column->addWidget(m_initialTrack, 32);
    column->addWidget(m_correctedTrack, 32);
    column->addItem(new QSpacerItem(10, 10, QSizePolicy::Preferred, QSizePolicy::Expanding));
    column->addWidget(m_ok, 64);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    grid->addWidget(m_area, 0, 0);
    grid->addLayout(column, 0, 1);

    // The buttons use clicked, which setChecked does not emit, so code that unchecks a button must
    // do the slot's work itself. The check boxes use toggled, which also fires on setChecked.
    connect(m_select, &QPushButton::clicked, this, &CPlanWindow::selectButtonClicked);
    connect(m_postSelect, &QPushButton::clicked, this, &CPlanWindow::selectButtonClicked);
    connect(m_straightLinks, &QCheckBox::toggled, this, &CPlanWindow::redirectModeChanged);
    connect(m_redirect, &QPushButton::clicked, this, &CPlanWindow::redirectButtonClicked);
    connect(m_shiftLines, &QPushButton::clicked, this, &CPlanWindow::shiftLineButtonClicked);
    connect(m_undo, &QPushButton::clicked, this, &CPlanWindow::deleteLastButtonClicked);
    // textChanged also fires for setText, so an angle sent by the area comes back to it through
    // this slot. The slot only stores the value, so no loop arises.
    connect(m_angle, &QLineEdit::textChanged, this, &CPlanWindow::initialAngleChangedSlot);
    connect(m_initialTrack, &QCheckBox::toggled, this, &CPlanWindow::showInitialChanged);
    connect(m_correctedTrack, &QCheckBox::toggled, this, &CPlanWindow::showCorrectedChanged);
    connect(m_ok, &QPushButton::clicked, this, &CPlanWindow::okButtonClicked);
    connect(m_area, &PlanRenderArea::setInitialAngle, this, &CPlanWindow::setInitialAngleSlot);
    connect(m_area, &PlanRenderArea::pointsStateChanged, this, &CPlanWindow::pointsChanged);

    m_area->installEventFilter(this);
    // Must follow the creation of the controls: a widget added later would not have its keys
    // filtered.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
}

CPlanWindow::~CPlanWindow() = default;

// Returns the controls to the state before any picking. The straight links and track boxes keep
// what the operator chose.
void CPlanWindow::resetControls()
{
    m_select->setChecked(false);
    m_postSelect->setChecked(false);
    m_shiftLines->setChecked(false);
    m_shiftLines->setEnabled(false);
    m_redirect->setEnabled(false);
    m_undo->setEnabled(false);
    m_ok->setEnabled(false);
    // Clearing the text does not zero the area's angle, because an empty string fails to parse in
    // initialAngleChangedSlot.
    m_angle->clear();
    m_angle->setEnabled(false);
    m_select->setEnabled(true);
    const QString markers = m_app->markerFileName();
    m_postSelect->setEnabled(!markers.isEmpty() && PlainFile::isRegular(markers));
    m_area->resetShiftLines();
}

// Serves both selection buttons; checked is the new state of the one clicked. Each button locks
// the other while pressed and stays enabled itself, so that a second click can end the selection.
void CPlanWindow::selectButtonClicked(bool checked)
{
    m_area->setSelectMode(checked);
    if (m_postSelect->isChecked())
        m_area->loadMarkers();
    m_postSelect->setEnabled(!m_select->isChecked());
    m_select->setEnabled(!m_postSelect->isChecked());
    m_redirect->setEnabled(!checked);
    m_undo->setEnabled(checked);
    m_angle->setEnabled(!checked);
    if (m_select->isChecked() || m_postSelect->isChecked())
        m_shiftLines->setEnabled(false);
}

void CPlanWindow::pointsChanged()
{
    // Picks pair up as the start and end of a line. With 3 picks the pressed button is locked and
    // selection cannot be left by it; a fourth pick or an undo makes the count even and frees it.
    const bool even = m_area->pickCount() % 2 == 0;
    if (m_postSelect->isChecked())
        m_postSelect->setEnabled(even);
    if (m_select->isChecked())
        m_select->setEnabled(even);
}

void CPlanWindow::redirectButtonClicked(bool)
{
    m_ok->setEnabled(m_area->buildCorrectedTrack());
    m_shiftLines->setEnabled(m_ok->isEnabled());
    // Disabled whether or not the build succeeded; ending another selection enables it again.
    m_redirect->setEnabled(false);
}

void CPlanWindow::shiftLineButtonClicked(bool checked)
{
    m_area->setShiftMode(checked);
    m_postSelect->setEnabled(!checked);
    m_select->setEnabled(!checked);
}

void CPlanWindow::setInitialAngleSlot(double degrees)
{
    // The area ends up with the rounded angle: 45.678 is shown as 45.68, which is parsed back and
    // stored as about 0.7972 radians.
    m_angle->setText(QString::number(degrees, 'f', 2));
}

void CPlanWindow::initialAngleChangedSlot(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    // 3.1415 matches the angle constants of the plan area, so 180 degrees gives exactly that
    // value. Text that does not parse, such as a lone minus sign, leaves the last angle in force.
    if (ok)
        m_area->setInitialAngleValue(value * 3.1415 / 180.0);
}

void CPlanWindow::redirectModeChanged(bool on)
{
    m_area->setStraightLinks(on);
}

void CPlanWindow::showInitialChanged(bool)
{
    m_area->setTrackVisibility(m_initialTrack->isChecked(), m_correctedTrack->isChecked());
}

void CPlanWindow::showCorrectedChanged(bool)
{
    m_area->setTrackVisibility(m_initialTrack->isChecked(), m_correctedTrack->isChecked());
}

void CPlanWindow::deleteLastButtonClicked(bool)
{
    m_area->undoLastPick();
}

void CPlanWindow::okButtonClicked(bool)
{
    // The corrected coordinates are written before the signals, so that directly connected
    // receivers work from the new records.
    m_area->applyCorrectedTrack();
    emit resetFileDirection();
    emit rebuildTraceOnMap();
    close();
}

// The keys of the two modes; true when the key was handled (and so consumed).
bool CPlanWindow::handleKey(int key)
{
    if (m_area->selectMode()) {
        switch (key) {
        case Qt::Key_Space:
        case Qt::Key_5:
            m_area->pickAtCursor();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // An odd count leaves a line without its end, so the key is consumed but selection
            // goes on.
            if (m_area->pickCount() % 2 == 0) {
                // Both buttons are unchecked first because selectButtonClicked reads their state;
                // with Post select still checked it would load the markers again.
                m_select->setChecked(false);
                m_postSelect->setChecked(false);
                selectButtonClicked(false);
            }
            return true;
        case Qt::Key_Left:
        case Qt::Key_4:
            m_area->moveCursor(-1);
            return true;
        case Qt::Key_Right:
        case Qt::Key_6:
            m_area->moveCursor(1);
            return true;
        case Qt::Key_Up:
        case Qt::Key_8:
            m_area->moveCursor(10);
            return true;
        case Qt::Key_Down:
        case Qt::Key_2:
            m_area->moveCursor(-10);
            return true;
        default:
            return false;
        }
    }
    if (m_area->shiftMode()) {
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Repeats what shiftLineButtonClicked(false) does, since setChecked does not call it;
            // keep the two in step.
            m_shiftLines->setChecked(false);
            m_area->setShiftMode(false);
            m_postSelect->setEnabled(true);
            m_select->setEnabled(true);
            return true;
        case Qt::Key_Left:
        case Qt::Key_4:
            m_area->shiftCurrentLine(-1, 0);
            return true;
        case Qt::Key_Right:
        case Qt::Key_6:
            m_area->shiftCurrentLine(1, 0);
            return true;
        case Qt::Key_Up:
        // Up is positive, as plan Y grows upwards.
        case Qt::Key_8:
            m_area->shiftCurrentLine(0, 1);
            return true;
        case Qt::Key_Down:
        case Qt::Key_2:
            m_area->shiftCurrentLine(0, -1);
            return true;
        case Qt::Key_PageUp:
        case Qt::Key_9:
            m_area->selectNextLine();
            return true;
        case Qt::Key_PageDown:
        case Qt::Key_3:
            m_area->selectPreviousLine();
            return true;
        default:
            return false;
        }
    }
    return false;
}

bool CPlanWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps the key from the focused widget. Otherwise Space, meant as a pick,
    // would also press the Select button just clicked.
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent *>(event)->key()))
        return true;
    return QDialog::eventFilter(watched, event);
}

void CPlanWindow::keyPressEvent(QKeyEvent *event)
{
    // Qt does not pass key events on from a window to its parent, so Shift combinations are sent
    // there as a copy.
    if (event->modifiers() & Qt::ShiftModifier) {
        if (parentWidget()) {
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                           ushort(event->count()));
            QCoreApplication::sendEvent(parentWidget(), &copy);
        }
        return;
    }
    if (event->text() == QLatin1String("+") || event->text() == QLatin1String("-")) {
        const bool up = event->text() == QLatin1String("+");
        if (m_area->selectMode())
            m_area->scaleCursorStep(up);
        else if (m_area->shiftMode())
            m_area->scaleShiftStep(up);
        event->accept();
        return;
    }
    // QDialog would close on Escape; here it takes back a pick, and the base handler is not
    // called.
    if (event->key() == Qt::Key_Escape) {
        m_area->undoLastPick();
        event->accept();
        return;
    }
    event->ignore();
}
