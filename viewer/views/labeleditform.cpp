/*
 * Collects what is needed to create or change one label and offers it through getters, reading the
 * label store and the layer host without changing either. The constructor builds the widgets,
 * loads the stored label if there is one, and connects the editing signals last, so that its own
 * filling sets off no handler. After that the trace and distance handlers rewrite each other's
 * field under one guard flag, while a timer slot judges the fields and switches Ok. The getters
 * parse the fields at each call, so the dialog object must still exist when the caller reads them.
 */
#include "labeleditform.h"

#include "labelgeometry.h"
#include "labelmarkers.h"
#include "labelstore.h"
#include "labeltextnote.h"
#include "layerhost.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cmath>

namespace {

bool parseNumber(const QString &text, double *value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// Looks the text up in the context LabelEditFormBase, while tr() in this class searches
// LabelEditForm; a text moved between the two needs its translation moved as well.
QString tb(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("LabelEditFormBase", text, comment);
}

} // namespace

LabelEditForm::LabelEditForm(const LabelStore &store, const LayerHost &host, int labelId, bool localObject,
                             QWidget *parent, Qt::WindowFlags f)
    : QDialog(parent, f | Qt::Dialog | Qt::WindowTitleHint), m_store(store), m_host(host), m_labelId(labelId),
      m_localObject(localObject)
{
    resize(538, 246);
    auto *grid = new QGridLayout(this);
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);
    auto field = [this](QLineEdit *&edit, const char *name) {
        edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
    };
    auto caption = [this](QLabel *&l, const char *name, const char *text) {
        l = new QLabel(tb(text), this);
        l->setObjectName(QLatin1String(name));
    };
    caption(label_3, "label_3", "Trace");
    field(leTrace, "leTrace");
    caption(label_4, "label_4", "Distance, m");
    field(leDistance, "leDistance");
    grid->addWidget(label_3, 0, 0);
    grid->addWidget(leTrace, 0, 1);
    grid->addWidget(label_4, 0, 2);
    grid->addWidget(leDistance, 0, 3);

    caption(label_5, "label_5", "Depth, m");
    field(leDepth, "leDepth");
    ckUseDepth = new QCheckBox(tb("Use depth"), this);
    ckUseDepth->setObjectName(QStringLiteral("ckUseDepth"));
    graphicsView = new QGraphicsView(this);
    graphicsView->setObjectName(QStringLiteral("graphicsView"));
    graphicsView->setMaximumSize(112, 34);
    btColor = new QPushButton(tb("Color"), this);
    btColor->setObjectName(QStringLiteral("btColor"));
    btColor->setAutoDefault(false);
    grid->addWidget(label_5, 1, 0);
    grid->addWidget(leDepth, 1, 1);
    grid->addWidget(ckUseDepth, 1, 2);
    auto *colourRow = new QHBoxLayout;
    colourRow->addWidget(graphicsView);
    colourRow->addWidget(btColor);
    grid->addLayout(colourRow, 1, 3);

    caption(label, "label", "Text");
    field(leLabelName, "leLabelName");
    grid->addWidget(label, 2, 0);
    grid->addWidget(leLabelName, 2, 1, 1, 3);
    m_note = new LabelTextNote(leLabelName, this);
    grid->addWidget(m_note, 3, 1, 1, 3, Qt::AlignTop);

    caption(label_2, "label_2", "Marker");
    cbLocalObjecjType = new QComboBox(this);
    cbLocalObjecjType->setObjectName(QStringLiteral("cbLocalObjecjType"));
    rbChannel1 = new QRadioButton(tb("Channel 1"), this);
    rbChannel1->setObjectName(QStringLiteral("rbChannel1"));
    rbChannel2 = new QRadioButton(tb("Channel 2"), this);
    rbChannel2->setObjectName(QStringLiteral("rbChannel2"));
    grid->addWidget(label_2, 4, 0);
    grid->addWidget(cbLocalObjecjType, 4, 1);
    grid->addWidget(rbChannel1, 4, 2);
    grid->addWidget(rbChannel2, 4, 3);

    auto *buttons = new QHBoxLayout;
    btOk = new QPushButton(tb("Ok", "Solvers list dialog"), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setDefault(true);
    btCancel = new QPushButton(tb("Cancel", "Solvers list dialog"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addStretch(1);
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    grid->addLayout(buttons, 5, 0, 1, 4);
    grid->setRowStretch(5, 1);
    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    const bool isNew = labelId < 0;
    // A stored y position of 0 stands for a label without depth, matching what labelYPos() returns
    // when the box is unchecked.
    const bool useDepth = isNew || m_store.labelYPos(labelId) != 0;
    if (localObject)
        setWindowTitle(isNew ? tr("Create new local object") : tr("Edit local object parameters"));
    else
        setWindowTitle(isNew ? tr("Create new label") : tr("Edit label parameters"));
    ckUseDepth->setVisible(!localObject);
    const bool twoChannels = m_host.channelCount() > 1;
    rbChannel1->setVisible(twoChannels);
    rbChannel2->setVisible(twoChannels);
    cbLocalObjecjType->setVisible(localObject);
    label_2->setVisible(localObject);
    // An existing label cannot move.
    for (QWidget *w : {static_cast<QWidget *>(leTrace), static_cast<QWidget *>(leDistance),
                       static_cast<QWidget *>(label_3), static_cast<QWidget *>(label_4)})
        w->setVisible(isNew);

    m_colour = 0xFFFF0000u;
    LabelMarkers::fill(cbLocalObjecjType);
    if (localObject)
        cbLocalObjecjType->setCurrentIndex(0);
    // A new label starts with trace, distance and depth empty, so the check that ends the
    // constructor leaves Ok disabled until they are filled in.
    if (isNew) {
        rbChannel1->setChecked(true);
    } else {
        const int yPos = m_store.labelYPos(labelId);
        const int trace = m_store.labelTrace(labelId);
        m_note->setLabelText(m_store.labelText(labelId));
        leTrace->setText(QString::number(trace));
        leDistance->setText(LabelGeometry::distanceText(m_host, trace));
        if (useDepth)
            leDepth->setText(LabelGeometry::depthTextOfYPos(m_host, yPos));
        m_colour = m_store.labelColor(labelId);
        if (localObject)
            cbLocalObjecjType->setCurrentIndex(int(m_store.labelObjectType(labelId)) - 1);
        // With two channels the parity of the y position tells the channel: 7 is odd and selects
        // channel 1, 8 is even and selects channel 2. The 0 of a plain label without depth is even
        // too, but useDepthChanged() below returns it to channel 1.
        if (twoChannels && yPos % 2 == 0)
            rbChannel2->setChecked(true);
        else
            rbChannel1->setChecked(true);
    }
    // A local object always has a depth.
    ckUseDepth->setChecked(localObject || useDepth);
    leDepth->setEnabled(ckUseDepth->isChecked());
    // Called directly because the check box is not connected yet; it clears and locks the depth
    // and channel fields of a label without depth.
    useDepthChanged(ckUseDepth->checkState());

    m_scene = new QGraphicsScene(this);
    graphicsView->setScene(m_scene);
    showColour();

    connect(this, &QDialog::accepted, this, &LabelEditForm::slotAccepted);
    connect(btColor, &QPushButton::clicked, this, &LabelEditForm::btColorClicked);
    connect(ckUseDepth, &QCheckBox::stateChanged, this, &LabelEditForm::useDepthChanged);
    connect(leTrace, &QLineEdit::textChanged, this, &LabelEditForm::traceChanged);
    connect(leDistance, &QLineEdit::textChanged, this, &LabelEditForm::distanceChanged);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &LabelEditForm::parsCheckTimerSlot);
    m_timer->start(500);
    // Checked at once: "Ok" must not accept what the first tick would refuse.
    parsCheckTimerSlot();
}

QString LabelEditForm::labelText() const
{
    return leLabelName->text();
}

// Box index 0 to 5 becomes type 1 to 6, and 0 is left to mean a plain label.
uchar LabelEditForm::localObjectType() const
{
    return m_localObject ? uchar(cbLocalObjecjType->currentIndex() + 1) : 0;
}

int LabelEditForm::depthChannel() const
{
    return rbChannel2->isChecked() ? 1 : 0;
}

// Turns the typed depth into a y position for the selected channel and, with several channels,
// adjusts its parity so that the channel can be read back from it. Without depth the result is 0,
// the mark the constructor looks for.
int LabelEditForm::labelYPos() const
{
    if (!ckUseDepth->isChecked())
        return 0;
    double depth = 0.0;
    parseNumber(leDepth->text(), &depth);
    const int channel = depthChannel();
    int yPos = LabelGeometry::yPosOfDepth(m_host, depth, channel);
    if (m_host.channelCount() > 1)
        yPos = LabelGeometry::withChannelParity(yPos, channel);
    return qMin(yPos, m_host.sampleCount());
}

int LabelEditForm::labelTrace() const
{
    bool ok = false;
    const int trace = leTrace->text().trimmed().toInt(&ok, 10);
    return ok ? qMin(trace, m_host.traceCount()) : 0;
}

void LabelEditForm::slotAccepted() {}

void LabelEditForm::btColorClicked(bool)
{
    if (LabelMarkers::chooseColour(this, tr("Label's color"), &m_colour))
        showColour();
}

void LabelEditForm::useDepthChanged(int)
{
    const bool on = ckUseDepth->isChecked();
    if (!on) {
        // The timer slot skips a disabled field, so a yellow mark left by a bad depth would stay;
        // the normal style is put back here.
        leDepth->setStyleSheet(QLatin1String(LabelMarkers::kValidStyle));
        leDepth->clear();
        rbChannel1->setChecked(true);
    }
    leDepth->setEnabled(on);
    rbChannel1->setEnabled(on);
    rbChannel2->setEnabled(on);
}

// setText() emits textChanged at once, so without the guard the distance handler would answer by
// rewriting the trace the user is typing. Text that is no whole number leaves the distance as it
// was.
void LabelEditForm::traceChanged(const QString &text)
{
    if (m_guard)
        return;
    m_guard = true;
    bool ok = false;
    const int trace = text.trimmed().toInt(&ok, 10);
    if (ok)
        leDistance->setText(LabelGeometry::distanceText(m_host, trace));
    m_guard = false;
}

// The mirror of traceChanged() under the same flag: a distance being typed, such as "12.30", is
// not reformatted by the trace it produces.
void LabelEditForm::distanceChanged(const QString &text)
{
    if (m_guard)
        return;
    m_guard = true;
    double metres = 0.0;
    if (parseNumber(text, &metres))
        leTrace->setText(QString::number(LabelGeometry::traceOfDistance(m_host, metres)));
    m_guard = false;
}

// The store refuses a trace outside the radargram, so the lower bound is checked with the upper.
bool LabelEditForm::traceFits(qint64 trace) const
{
    return trace >= 0 && trace < m_host.traceCount() && m_store.labelAtTrace(int(trace)) == m_labelId;
}

// Runs from the timer and once from the constructor. In traceFits() one comparison serves both
// uses: a new label opened with id -1 passes if the store reports -1 for the trace, an existing
// one if its own id is found there. So the hidden trace fields of an existing label go through the
// same check as visible ones.
void LabelEditForm::parsCheckTimerSlot()
{
    auto mark = [](QLineEdit *edit, bool ok) {
        edit->setStyleSheet(QLatin1String(ok ? LabelMarkers::kValidStyle : LabelMarkers::kInvalidStyle));
        return ok;
    };
    // Combined with &=, which evaluates its right side even after a failure, so that each bad
    // field gets its mark in the same pass.
    bool all = true;
    double metres = 0.0;
    bool distanceOk = parseNumber(leDistance->text(), &metres);
    if (distanceOk) {
        // Measured before the conversion to a trace number, which cannot hold every distance.
        const double step = m_host.traceStep();
        // With a step of 50 mm, 1.23 m gives 1230 / 50 = 24.6 and so trace 24. A step of 0 would
        // divide by zero, so a distance then counts as trace 0.
        const double t = step == 0.0 ? 0.0 : std::trunc(metres * 1000.0 / step);
        // The range test comes first because converting a double too large for qint64 is
        // undefined.
        distanceOk = t >= 0.0 && t < m_host.traceCount() && traceFits(qint64(t));
    }
    all &= mark(leDistance, distanceOk);
    bool ok = false;
    const qint64 trace = leTrace->text().trimmed().toLongLong(&ok, 10);
    all &= mark(leTrace, ok && traceFits(trace));
    if (leDepth->isEnabled()) {
        double depth = 0.0;
        // The limit is that of the selected channel, so switching the channel can change the
        // verdict at the next tick.
        const bool depthOk = parseNumber(leDepth->text(), &depth) && depth <= m_host.depthRange(depthChannel(), true);
        all &= mark(leDepth, depthOk);
    }
    btOk->setEnabled(all);
}

void LabelEditForm::showColour()
{
    m_scene->setBackgroundBrush(QColor::fromRgb(m_colour));
}
