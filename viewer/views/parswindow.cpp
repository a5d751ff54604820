/*
 * Builds the panel for gain, brightness, contrast and palette, and carries its changes to the
 * settings and on to the owner as signals. The sliders store under the channel the host shows at
 * that moment, while the palette uses shownChannel, so updateFromSettings() must follow a change
 * of channel. Wheel and keys can also work the panel through a small state machine: navigating
 * steps navRow through kControls, and editing changes the slider in editedRow. Both end in
 * refreshHighlight(), which derives the look of the rows from those fields.
 */
#include "parswindow.h"

#include "displayhost.h"
#include "gainrenderarea.h"
#include "gainwidget.h"
#include "palettefolder.h"
#include "palindicator.h"
#include "palwindow.h"
#include "settingsfile.h"
#include "visarrow.h"
#include "windowkeys.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {
// The controls that key navigation steps through, in order. Rows 0 to 4 are the gain panel's
// buttons, which it highlights itself.
struct ControlRow
{
    // Must equal the object name given in the constructor: findChild() looks the widget up by it,
    // and a mismatch makes the row do nothing.
    const char *name;
    // Confirming such a row switches editing on or off instead of clicking it.
    bool adjustable;
    // Selects both how activateControl() triggers the row and which style sheet highlight()
    // applies.
    int kind; // 0 slider, 1 push button, 2 tool button, 3 palette-coloured widget, 4 spin box
};

// The position in this table is the row number used everywhere: by navRow and editedRow, as the
// index into savedStyleSheets and, for rows 0 to 4, as the button index handed to the gain panel.
// Reordering the rows changes all of these together.
constexpr ControlRow kControls[10] = {
    {"gbLinear", false, 3}, {"gbUser", false, 3}, {"gbLoad", false, 3}, {"gbSave", false, 3},
    {"gbReset", false, 3},  {"tbBright", false, 2}, {"brightnessSlider", true, 0},
    {"tbContrast", false, 2}, {"contrastSlider", true, 0}, {"btPalette", false, 1},
};
constexpr int kRows = 10;

// The owner's keys that a focused button would take for itself: the arrows would move the focus
// on to the next button, and with key navigation (a field computer, whose label key is Space) a
// Space would click the button.
QList<int> ownerKeyList(bool keyNavigation)
{
    QList<int> keys{Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
    if (keyNavigation)
        keys << Qt::Key_Space;
    return keys;
}
} // namespace

CParsWindow::CParsWindow(DisplayHost *host, QWidget *parent, bool ownWindow, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , host(host)
{
    if (ownWindow) {
        setWindowFlags(windowFlags() | Qt::Dialog | Qt::WindowTitleHint);
        setWindowTitle(tr("Parameters window"));
    }
    gridLayout = new QGridLayout(this);
    gridLayout->setContentsMargins(0, 5, 0, 5);
    gridLayout->setSpacing(5);

    auto makeSlider = [this](const char *name) {
        auto *s = new QSlider(Qt::Vertical, this);
        s->setObjectName(QLatin1String(name));
        // Range and value are set before the signals are connected, so building the panel stores
        // nothing.
        s->setRange(1, 100);
        s->setValue(50);
        s->setTracking(true);
        s->setFocusPolicy(Qt::NoFocus);
        // Sends wheel turns over the slider through eventFilter() below.
        s->installEventFilter(this);
        return s;
    };
    brightnessSlider = makeSlider("brightnessSlider");
    contrastSlider = makeSlider("contrastSlider");

    // Only the docked form has the strip for hiding the panel; mousePressEvent() tests the pointer
    // for that reason.
    if (!ownWindow) {
        arrow = new VisArrow(false, this, true);
        arrow->setFocusPolicy(Qt::NoFocus);
        gridLayout->addWidget(arrow, 0, 0, 6, 1);
    }

    gainPanel = new CGainWidget(host, this);
    gainPanel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    btPalette = new QPushButton(tr("Palette"), this);
    btPalette->setObjectName(QStringLiteral("btPalette"));
    btPalette->setToolTip(tr("Select palette"));
    palIndicator = new CPalIndicator(host, this);
    vLayout = new QVBoxLayout;
    vLayout->setContentsMargins(0, 0, 0, 0);
    vLayout->setSpacing(0);
    vLayout->addWidget(gainPanel);
    paletteRow = new QHBoxLayout;
    paletteRow->setContentsMargins(50, 2, 2, 2);
    paletteRow->setSpacing(2);
    paletteRow->addWidget(palIndicator);
    paletteRow->addWidget(btPalette);
    vLayout->addLayout(paletteRow);
    gridLayout->addLayout(vLayout, 0, 1, 6, 1);

    auto makeToolButton = [this](const char *name, const char *icon, const QString &tip) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setIcon(QIcon(QLatin1String(icon)));
        b->setToolTip(tip);
        return b;
    };
    tbBright = makeToolButton("tbBright", ":/Images_VX_Scan/BrightLabel.bmp", tr("Set brightness default"));
    tbContrast = makeToolButton("tbContrast", ":/Images_VX_Scan/ContrastLabel.bmp", tr("Set contrast default"));
    gridLayout->addWidget(tbBright, 2, 2, Qt::AlignHCenter);
    gridLayout->addWidget(brightnessSlider, 3, 2, Qt::AlignHCenter);
    gridLayout->addWidget(tbContrast, 4, 2, Qt::AlignHCenter);
    gridLayout->addWidget(contrastSlider, 5, 2, Qt::AlignHCenter);

    for (int row = 0; row < kRows; ++row) {
        // Rows 0 to 4 get an empty entry, so that the row number can index the list directly.
        const QWidget *w = row >= 5 ? findChild<QWidget *>(QLatin1String(kControls[row].name)) : nullptr;
        savedStyleSheets.append(w ? w->styleSheet() : QString());
    }

    connect(brightnessSlider, &QSlider::valueChanged, this, &CParsWindow::brightnessChangedSlot);
    connect(contrastSlider, &QSlider::valueChanged, this, &CParsWindow::contrastChangedSlot);
    connect(brightnessSlider, &QSlider::sliderPressed, this, &CParsWindow::brightnessSliderPressedSlot);
    connect(contrastSlider, &QSlider::sliderPressed, this, &CParsWindow::contrastSliderPressedSlot);
    connect(brightnessSlider, &QSlider::sliderReleased, this, &CParsWindow::brightnessSliderReleasedSlot);
    connect(contrastSlider, &QSlider::sliderReleased, this, &CParsWindow::contrastSliderReleasedSlot);
    connect(tbBright, &QToolButton::pressed, this, &CParsWindow::setDefaultBrightness);
    connect(tbContrast, &QToolButton::pressed, this, &CParsWindow::setDefaultContrast);
    connect(btPalette, &QPushButton::clicked, this, &CParsWindow::paletteButtonClickedSlot);
    connect(gainPanel, &CGainWidget::profileChanged, this, &CParsWindow::profileChangedSlot);
    // Comes last because it registers the two sliders, which must exist by then.
    setKeyNavigationEnabled(false);
}

void CParsWindow::setKeyNavigationEnabled(bool on)
{
    keyNavigation = on;
    // The key list is given at construction, so a change of mode needs a new object.
    delete ownerKeys;
    const QList<int> keys = ownerKeyList(on);
    ownerKeys = new WindowKeys(this, keys);
    // A key that does reach a slider moves it.
    ownerKeys->leaveTo(brightnessSlider, keys);
    ownerKeys->leaveTo(contrastSlider, keys);
}

int CParsWindow::currentChannel() const
{
    // Channels count from 1 here. With a single channel the answer is 1, whatever the host reports
    // as shown.
    return host->channelCount() < 2 ? 1 : host->shownChannel();
}

void CParsWindow::updateFromSettings()
{
    // setValue() emits valueChanged, and the guard makes sliderChanged() ignore it. Without it,
    // loading a stored 0, clamped to 1, would write the 1 back and signal a change that the user
    // never made.
    updateGuard = true;
    const int c = currentChannel();
    const SettingsFile *settings = host->settings();
    brightnessSlider->setValue(std::clamp(settings->radarBrightness(c), 1, 100));
    contrastSlider->setValue(std::clamp(settings->radarContrast(c), 1, 100));
    shownChannel = c;
    // The gain panel counts channels from 0: channel 1 of the settings is its channel 0.
    gainPanel->setChannel(c - 1);
    palIndicator->setPalette(PaletteFolder::relativePath(settings->palette(c)));
    brightnessSlider->setToolTip(QString::number(brightnessSlider->value()));
    contrastSlider->setToolTip(QString::number(contrastSlider->value()));
    updateGuard = false;
}

void CParsWindow::setTraceData(const float *values, int count, int channel)
{
    gainPanel->setTraceData(values, count, channel);
}

void CParsWindow::setTraceData(const QByteArray &datagram, int display)
{
    gainPanel->setLiveTrace(datagram, display);
}

// Returns true when the key was used here, so the caller can handle the others itself. Navigation
// and slider editing are asked first; the gain area gets Enter and Escape only when neither is
// under way.
bool CParsWindow::handleKey(QKeyEvent *event)
{
    const int key = event->key();
    const bool confirm = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (navigating || editing) {
        if (key == Qt::Key_Escape) {
            if (navRow < 0 || navRow >= kRows)
                return true;
            if (kControls[navRow].adjustable) {
                editing = !editing;
                if (editing)
                    editedRow = navRow;
            }
            navigating = false;
            refreshHighlight();
            return true;
        }
        if (confirm) {
            activateControl();
            return true;
        }
    }
    GainRenderArea *area = gainPanel->renderArea();
    if (area->isKeyActive() || area->isKeyArmed()) {
        if (confirm) {
            area->keyEdit(area->isKeyArmed(), false);
            return true;
        }
        if (key == Qt::Key_Escape) {
            area->keyEdit(false, false);
            return true;
        }
    }
    return false;
}

void CParsWindow::activateControl()
{
    if (navRow >= 0 && navRow < kRows) {
        const ControlRow &row = kControls[navRow];
        if (row.adjustable) {
            // The first confirm starts editing and the second ends it. navRow does not move in
            // between, because wheel turns then go to the slider.
            editing = !editing;
            if (editing)
                editedRow = navRow;
        }
        const QLatin1String name(row.name);
        switch (row.kind) {
        case 1:
            // click() runs the connected slots before it returns. For btPalette that includes the
            // whole modal dialog, so the highlight is removed only after the dialog closes.
            if (auto *b = findChild<QPushButton *>(name))
                b->click();
            break;
        case 2:
            // click() also emits pressed, the signal to which the default buttons are connected.
            if (auto *b = findChild<QToolButton *>(name))
                b->click();
            break;
        // navRow is 0 to 4 here, the same numbering as the buttons of the gain panel.
        case 3: gainPanel->selectByIndex(navRow); break;
        default: break;
        }
    }
    // Navigation ends after each confirm, but navRow is kept, so the next wheel turn starts from
    // the same row.
    navigating = false;
    refreshHighlight();
}

void CParsWindow::store(int which, int value)
{
    // Uses the host's channel of this moment, not shownChannel. The setting is written before the
    // signal, so listeners can read either the argument or the settings.
    const int c = currentChannel();
    QSlider *slider = which == 0 ? brightnessSlider : contrastSlider;
    if (which == 0) {
        host->settings()->setRadarBrightness(c, value);
        emit brightnessChangedSignal(value);
    } else {
        host->settings()->setRadarContrast(c, value);
        emit contrastChangedSignal(value);
    }
    slider->setToolTip(QString::number(value));
}

void CParsWindow::sliderChanged(int which, int value)
{
    if (updateGuard)
        return;
    QSlider *slider = which == 0 ? brightnessSlider : contrastSlider;
    // A drag stores its value once, at the release.
    if (slider->isSliderDown()) {
        QToolTip::showText(QCursor::pos(), QString::number(value), slider);
        return;
    }
    store(which, value);
}

void CParsWindow::sliderReleased(int which)
{
    const int c = currentChannel();
    QSlider *slider = which == 0 ? brightnessSlider : contrastSlider;
    const int stored = which == 0 ? host->settings()->radarBrightness(c) : host->settings()->radarContrast(c);
    // A press and release without movement leaves the value equal to the setting, so nothing is
    // written or signalled.
    if (slider->value() != stored)
        store(which, slider->value());
}

void CParsWindow::brightnessChangedSlot(int value) { sliderChanged(0, value); }
void CParsWindow::contrastChangedSlot(int value) { sliderChanged(1, value); }
void CParsWindow::brightnessSliderPressedSlot()
{
    QToolTip::showText(QCursor::pos(), QString::number(brightnessSlider->value()), brightnessSlider);
}
void CParsWindow::contrastSliderPressedSlot()
{
    QToolTip::showText(QCursor::pos(), QString::number(contrastSlider->value()), contrastSlider);
}
void CParsWindow::brightnessSliderReleasedSlot() { sliderReleased(0); }
void CParsWindow::contrastSliderReleasedSlot() { sliderReleased(1); }

void CParsWindow::setDefaultBrightness()
{
    // If the slider moves, valueChanged stores the 50 already. If it stood at 50, no signal comes,
    // and sliderReleased() stores the value only when the setting differs.
    brightnessSlider->setValue(50);
    sliderReleased(0);
}

void CParsWindow::setDefaultContrast()
{
    contrastSlider->setValue(50);
    sliderReleased(1);
}

void CParsWindow::paletteButtonClickedSlot(bool)
{
    CPalWindow window(host, this);
    // The dialog signals while exec() is still running, so each palette pressed in the list takes
    // effect before the dialog closes.
    connect(&window, &CPalWindow::paletteChanged, this, &CParsWindow::paletteChangedSlot);
    window.resize(350, 220);
    window.setChannel(shownChannel);
    window.exec();
}

void CParsWindow::paletteChangedSlot()
{
    emit paletteChanged();
    // Set again even for an unchanged name, because the signal also follows an edit of the
    // palette's file.
    palIndicator->setPalette(PaletteFolder::relativePath(host->settings()->palette(shownChannel)));
}

void CParsWindow::profileChangedSlot()
{
    emit kuChangedSignal(1);
}

bool CParsWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Swallows the wheel over both sliders and hands it to wheelEvent(). It moves a slider only in
    // the editing state, and with key navigation off it does nothing.
    if (event->type() == QEvent::Wheel && (watched == brightnessSlider || watched == contrastSlider)) {
        wheelEvent(static_cast<QWheelEvent *>(event));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CParsWindow::mousePressEvent(QMouseEvent *event)
{
    if (!arrow)
        return;
    const int x = int(event->position().x());
    // Only presses within the arrow strip's width from the left edge hide the panel.
    if (x < 0 || x >= arrow->width())
        return;
    // Settles the navigation state before the owner hides the panel.
    if (keyNavigation && host->settings()->susiInterface())
        navigationPress();
    emit hideWindow();
}

void CParsWindow::wheelEvent(QWheelEvent *event)
{
    if (!keyNavigation || !host->settings()->susiInterface())
        return;
    // An active gain panel takes the wheel first, so rows and sliders stay as they are meanwhile.
    if (gainPanel->isKeyActive()) {
        gainPanel->forwardWheel(event);
        return;
    }
    navigationWheel(event->angleDelta().y());
}

void CParsWindow::navigationWheel(int delta)
{
    // Works as a threshold: a usual wheel notch of 120 gives 2, while turns below 45 give 0 and
    // are dropped, not added up. Only the sign is used afterwards, so each event moves one row or
    // one slider unit, however far the wheel turned.
    const int steps = delta / 45;
    if (steps == 0)
        return;
    // Turning towards the user goes to the next row, or lowers the slider being edited.
    const bool forward = steps < 0;
    if (editing) {
        QSlider *slider = findChild<QSlider *>(QLatin1String(kControls[editedRow].name));
        // The slider is not held down here, so each step is stored at once through
        // sliderChanged().
        if (slider)
            slider->setValue(std::clamp(slider->value() + (forward ? -1 : 1), slider->minimum(), slider->maximum()));
        return;
    }
    if (navigating) {
        // Skips disabled rows, such as a greyed button, and tries each row once at most. Adding
        // kRows - 1 steps back without going negative: row 0 leads to 9.
        for (int tries = 0; tries < kRows; ++tries) {
            navRow = forward ? (navRow + 1) % kRows : (navRow + kRows - 1) % kRows;
            if (rowEnabled(navRow))
                break;
        }
    } else {
        // The first turn only shows the row where navigation last stood; moving starts with the
        // second.
        navigating = true;
    }
    refreshHighlight();
}

void CParsWindow::navigationPress()
{
    if (!navigating && !editing)
        return;
    // Unlike activateControl(), a press clicks nothing: on a row that is not adjustable it just
    // ends navigation.
    if (kControls[navRow].adjustable) {
        editing = !editing;
        if (editing)
            editedRow = navRow;
    }
    navigating = false;
    refreshHighlight();
}

bool CParsWindow::rowEnabled(int row) const
{
    // The gain panel's buttons count as enabled without being asked, so the search in
    // navigationWheel() finds a row in the end.
    if (row < 5)
        return true;
    const QWidget *w = findChild<QWidget *>(QLatin1String(kControls[row].name));
    return w && w->isEnabled();
}

void CParsWindow::highlight(int row, bool current)
{
    QWidget *w = findChild<QWidget *>(QLatin1String(kControls[row].name));
    if (!w)
        return;
    const int kind = kControls[row].kind;
    if (kind == 3) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Base, current ? Qt::black : Qt::white);
        pal.setColor(QPalette::Text, current ? Qt::white : Qt::black);
        w->setPalette(pal);
        return;
    }
    if (!current) {
        // Puts back the style sheet recorded by the constructor, so style sheets set on these
        // widgets later would be lost.
        w->setStyleSheet(savedStyleSheets.value(row));
        return;
    }
    switch (kind) {
    case 0: w->setStyleSheet(QStringLiteral("QSlider { background-color: black}")); break;
    case 1: w->setStyleSheet(QStringLiteral("QPushButton { background-color: black; color: white}")); break;
    case 2: w->setStyleSheet(QStringLiteral("QToolButton { background-color: red}")); break;
    case 4: w->setStyleSheet(QStringLiteral("QSpinBox { background-color: black; color: white}")); break;
    default: break;
    }
}

void CParsWindow::refreshHighlight()
{
    for (int row = 0; row < kRows; ++row) {
        // Goes through all rows, not just the old and the new one, so no caller has to remember
        // which row was highlighted before.
        const bool current = row == navRow && navigating;
        if (row < 5)
            gainPanel->highlightButton(row, current);
        else
            highlight(row, current);
    }
    // While a slider is edited navigating is false, so the loop has just cleared its row. The
    // highlight therefore goes back on here, after the loop.
    if (kControls[editedRow].adjustable && kControls[editedRow].kind == 0) {
        if (editing)
            highlight(editedRow, true);
        else
            findChild<QWidget *>(QLatin1String(kControls[editedRow].name))->setStyleSheet(savedStyleSheets.value(editedRow));
    }
}

void CParsWindow::keyPressEvent(QKeyEvent *event)
{
    // Sent on by hand because Qt stops passing ignored keys upwards at a window, which this panel
    // can be. The owner thus sees the keys in both forms of the panel.
    if (parentWidget())
        QCoreApplication::sendEvent(parentWidget(), event);
    else
        QWidget::keyPressEvent(event);
}

void CParsWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(192, 192, 192));
}

void CParsWindow::closeEvent(QCloseEvent *event)
{
    // The same signal as a press on the arrow strip, so the owner handles both ways of hiding the
    // panel in one place.
    emit hideWindow();
    event->accept();
}
