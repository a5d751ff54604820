/*
 * Offers the steps each channel can take and writes the chosen ones back to the settings. The
 * constructor fixes the flow: maxStepCount() gives a limit, stepList() the steps, buildChoices()
 * the buttons, and one cursor is then laid over both columns. m_steps and m_buttons run in
 * parallel, so the index of a checked button is also the index of its step when slotAccepted()
 * stores it. Wheel turns and arrow presses that reach the form both end in moveHighlight().
 */
#include "rangeform.h"

#include "devicetest.h"
#include "devicetesthost.h"
#include "pointsnumform.h"
#include "settingsfile.h"
#include "settingskeys.h"
#include "statustable.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// The limit maxStepCount() falls back on when status value 27 is not "1" or the sample count is
// not positive.
constexpr int kNotZur3Steps = 8;
constexpr int kFewChoices = 4;

// Translations are looked up by context and source text together, so the context has to match the
// catalogue; the "ns" labels use "RangeForm" instead.
QString rangeText(const char *source, const char *comment = nullptr)
{
    return QCoreApplication::translate("RangeFormBase", source, comment);
}

} // namespace

RangeForm::RangeForm(DeviceTestHost &host, int tall1, int tall2, bool doubling1, bool doubling2, CDeviceTest *deviceTest,
                     QWidget *parent, Qt::WindowFlags flags)
    : ScrolledForm(parent, flags), m_host(host), m_deviceTest(deviceTest), m_tall{tall1, tall2}, m_doubling{doubling1, doubling2}
{
    setObjectName(QStringLiteral("RangeFormBase"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    setWindowTitle(rangeText("The choice of range", "Dialog caption"));
    QFont font = this->font();
    font.setPointSize(20);
    setFont(font);
    resize(667, 287);

    auto *top = new QVBoxLayout(this);
    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setWidgetResizable(true);
    auto *contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    auto *row = new QHBoxLayout(contents);
    QVBoxLayout *columns[2];
    QGroupBox *boxes[2];
    for (int c = 0; c < 2; ++c) {
        boxes[c] = new QGroupBox(rangeText(c == 0 ? "Channel 1" : "Channel 2"), contents);
        boxes[c]->setObjectName(QStringLiteral("groupBox_%1").arg(c + 1));
        columns[c] = new QVBoxLayout(boxes[c]);
        columns[c]->setContentsMargins(10, 30, 0, 10);
        row->addWidget(boxes[c], 0, Qt::AlignTop);
    }
    groupBox_1 = boxes[0];
    groupBox_2 = boxes[1];
    scrollArea->setWidget(contents);
    top->addWidget(scrollArea);
    paramdialog::addOkCancel(this, top, "RangeFormBase", btOK, btCancel);

    // A channel without a positive base range gets no buttons, and its step list stays empty.
    for (int c = 0; c < 2; ++c)
        if (m_tall[c] > 0)
            buildChoices(c, boxes[c], columns[c]);
    // The frame's sheet comes after the choices: choices made inside a box that has a sheet
    // already would lose the dialog's 20-point font.
    for (QGroupBox *box : boxes)
        box->setStyleSheet(paramdialog::groupBoxSheet());
    groupBox_2->setVisible(m_tall[1] > 0);

    // The area, its viewport and its scroll bar receive wheel events separately, so each needs the
    // filter that hands the turn back to the dialog.
    scrollArea->installEventFilter(this);
    scrollArea->viewport()->installEventFilter(this);
    scrollArea->verticalScrollBar()->installEventFilter(this);
    installEventFilter(this);
    paramdialog::claimCursorKeys(this);
    groupBox_1->installEventFilter(this);
    groupBox_2->installEventFilter(this);

    // Has to follow buildChoices(), since the cursor is handed the joined button list. Channel 1
    // comes first, and the cursor's index runs on from one channel into the next. The empty list
    // means there are no number fields to stop at.
    cursor = std::make_unique<paramdialog::ChoiceCursor>(this, m_buttons[0] + m_buttons[1], QList<QLineEdit *>{}, btOK,
                                                         btCancel);
    cursor->scrollArea = scrollArea;
    connect(this, &QDialog::accepted, this, &RangeForm::slotAccepted);

    if (const QScreen *screen = this->screen()) {
        const QSize area = screen->geometry().size();
        // The longer column sets the height: 4 choices ask for 60 * 4 + 300 = 540 pixels, 8 ask
        // for 780, which a screen 768 pixels high cuts to 668. The top edge then falls at (768 -
        // 668) / 2 - 50 = 0.
        const int m = int(qMax(m_buttons[0].size(), m_buttons[1].size()));
        const int h = qMin(60 * m + 300, area.height() - 100);
        move((area.width() - width()) / 2, (area.height() - h) / 2 - 50);
        resize(width(), h);
    }
}

RangeForm::~RangeForm() = default;

// Divides status value 28 by the sample count, so more samples per trace leave fewer steps. With
// 4096 and 512 samples the result is 8; a multiplier of 2 raises it to 16, and a maxRange of 12
// then cuts it to 12. If the samples exceed the status value, the integer division gives 0 and the
// channel is left without choices.
int RangeForm::maxStepCount(int channel) const
{
    CStatusTable *table = m_host.statusTable();
    const int samples = m_host.settings()->samplesNum();
    if (table->value(27) != QLatin1String("1") || samples <= 0)
        return kNotZur3Steps;
    int n = SettingsFile::toInt(table->value(28)) / samples;
    // A multiplier or cap of 0 or less, or a null device test, leaves the number as it is. The cap
    // comes second because it applies to the multiplied number.
    if (m_deviceTest && m_deviceTest->rangesMult[channel] > 0)
        n *= m_deviceTest->rangesMult[channel];
    if (m_deviceTest && m_deviceTest->maxRange[channel] > 0 && m_deviceTest->maxRange[channel] < n)
        n = m_deviceTest->maxRange[channel];
    return n;
}

// The limit is tested before a step is added: 10 with doubling gives 1, 2, 4, 8, and 0 gives an
// empty list.
QList<int> RangeForm::stepList(int maxSteps, bool doubling)
{
    QList<int> steps;
    for (int k = 1; k <= maxSteps; k = doubling ? 2 * k : k + 1)
        steps << k;
    return steps;
}

void RangeForm::buildChoices(int channel, QGroupBox *box, QVBoxLayout *layout)
{
    SettingsFile *settings = m_host.settings();
    QList<int> steps = stepList(maxStepCount(channel), m_doubling[channel]);
    const int profile = settings->profile();
    // The list ascends, so cutting it keeps the smallest steps: 1, 2, 3, 4 or, doubling, 1, 2, 4,
    // 8.
    if (profile != 4 && profile != 5 && steps.size() > kFewChoices)
        steps.resize(kFewChoices);
    // Counts started blocks of 256 samples: 256 gives 1, 511 and 512 both give 2, 1024 gives 4.
    // With 512 samples, step 3 and a base range of 50 the label reads 2 * 3 * 50 = "300 ns".
    const int blocks = (settings->samplesNum() - 1) / 256 + 1;
    // A stored step below 1 counts as 1. One that is not offered, say 6 in a list ending at 4,
    // leaves the channel with no checked button.
    const int stored = qMax(1, settings->tallStep(channel + 1));
    for (int step : std::as_const(steps)) {
        auto *choice = new QRadioButton(QCoreApplication::translate("RangeForm", "%1 ns").arg(blocks * step * m_tall[channel]),
                                        box);
        choice->setObjectName(QStringLiteral("rbRange%1_%2").arg(channel + 1).arg(step));
        choice->installEventFilter(this);
        layout->addWidget(choice);
        if (step == stored)
            choice->setChecked(true);
        m_buttons[channel] << choice;
    }
    m_steps[channel] = steps;
}

// A channel without a checked button keeps its previous setting, because nothing is written for
// it. The setting names count channels from 1, the arrays from 0.
void RangeForm::slotAccepted()
{
    SettingsFile *settings = m_host.settings();
    for (int c = 0; c < 2; ++c) {
        if (m_tall[c] <= 0)
            continue;
        for (int i = 0; i < m_buttons[c].size(); ++i) {
            if (m_buttons[c][i]->isChecked()) {
                settings->setValue(settings->keyPrefix(QStringLiteral("TallStep%1").arg(c + 1)),
                                   QString::number(m_steps[c][i]));
                break;
            }
        }
    }
    if (!settings->save())
        m_host.writeErrorLog(QStringLiteral("Cannot save the settings [RangeForm]"));
}

bool RangeForm::eventFilter(QObject *watched, QEvent *event)
{
    // The area never scrolls by the wheel: the turn belongs to the cursor.
    if (event->type() == QEvent::Wheel && (watched == scrollArea || watched == scrollArea->viewport()
                                           || watched == scrollArea->verticalScrollBar())) {
        // Returning true alone would end the event here. Being ignored as well, it travels up
        // through the parent widgets to the dialog's wheelEvent().
        event->ignore();
        return true;
    }
    // Taking the press here stops a focused radio button from using the arrow to change the
    // checked choice itself.
    if (bool down = false; paramdialog::isArrowPress(event, down)) {
        moveHighlight(down);
        return true;
    }
    return ScrolledForm::eventFilter(watched, event);
}

void RangeForm::wheelEvent(QWheelEvent *event)
{
    bool forward = false;
    if (paramdialog::wheelNotch(event, forward))
        moveHighlight(forward);
}

void RangeForm::moveHighlight(bool forward)
{
    // With no stored step offered the first notch shows the cursor on the first choice.
    if (!cursor->highlightVisible) {
        const QList<QRadioButton *> all = m_buttons[0] + m_buttons[1];
        bool anyChecked = false;
        for (const QRadioButton *b : all)
            anyChecked = anyChecked || b->isChecked();
        // moveSelection() looks for a checked button to start from and does nothing without one,
        // so the first stop is set up by hand.
        if (!anyChecked && !all.isEmpty()) {
            cursor->highlightVisible = true;
            cursor->currentRadio = 0;
            paramdialog::highlightWidget(this, all.first(), true, false, true);
            return;
        }
    }
    cursor->moveSelection(forward);
}

void RangeForm::keyPressEvent(QKeyEvent *event)
{
    if (!paramdialog::choiceDialogKey(this, *cursor, event))
        ScrolledForm::keyPressEvent(event);
}

void RangeForm::processWheelEvent(QWheelEvent *event) { wheelEvent(event); }
void RangeForm::processKeyPress(QKeyEvent *event) { keyPressEvent(event); }
