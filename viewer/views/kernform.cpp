/*
 * Shows the layers under one trace as a depth column and lets the user edit the selected one.
 * setPosition picks channel and trace, recalculate turns the boundary samples into depths in
 * millimetres and fills the column, and layersChangedSlot loads the selected layer into the
 * fields. Permittivity, velocity and thickness are three views of one stored value, the
 * permittivity: an edit of any of them is converted, stored and followed by recalculate. The flags
 * m_loading and m_editing keep texts set by the code from being taken for user input.
 */
#include "kernform.h"

#include "colorwidget.h"
#include "layerhost.h"
#include "layerstore.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace {

// Two-way propagation velocity in cm/ns of a material of relative permittivity e.
double velocity(double e)
{
    // A permittivity of 9 gives 15 / 3 = 5 cm/ns. Zero or a negative value has no usable result,
    // so callers check the range first.
    return 15.0 / std::sqrt(e);
}

// Turns away NaN, infinities, zero and negative values. It is wider than the range the dialog
// accepts for typing: a stored 0.5 passes here.
bool usablePermittivity(double e)
{
    return std::isfinite(e) && e > 0;
}

} // namespace

// --- the column ---

CKernWidget::Scale CKernWidget::scaleSteps(int height, int fullDepth, int textHeight)
{
    // With height 500, depth 3000 mm and text height 12, g is 480 and l is 24. The major step
    // starts at 500, which leaves 480 / 6 = 80 pixels per label, and the minor step of 100 leaves
    // 480 / 30 = 16 pixels, so both stay, with 31 ticks.
    Scale s;
    const int n = fullDepth;
    // Below 5 mm the minor step M / 5 is 0 mm: no scale.
    if (n < 5)
        return s;
    const int g = height - 20;
    const int l = 2 * textHeight;
    int major = n < 1000 ? 100 : n < 5000 ? 500 : 1000;
    // Keeps n / major at 1 or more, as the divisions below need. A depth of 50 mm gets a major
    // step of 50.
    if (n < major)
        major = n;
    // Doubles the step until labels are two text heights apart. The test major < n comes first, so
    // the division never sees a zero quotient, though the last doubling may carry major past n.
    while (major < n && g / (n / major) < l)
        major *= 2;
    // Tries fifths, then halves, then the major step itself, whenever ticks would be closer than
    // 10 pixels. With g at 200 and n at 3000, steps of 100 leave 6 pixels, so 250 is used, which
    // leaves 16.
    int minor = major / 5;
    if (g / (n / minor) < 10)
        minor = major / 2;
    if (g / (n / minor) < 10)
        minor = major;
    s.valid = true;
    s.major = major;
    s.minor = minor;
    // The extra one is the tick at zero.
    s.ticks = n / minor + 1;
    s.spacing = double(g) / s.ticks;
    return s;
}

CKernWidget::CKernWidget(QWidget *parent)
    : QWidget(parent)
{
    setMinimumWidth(140);
    // Qt does not clear the background with these attributes, so paintEvent must fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

void CKernWidget::setChannel(const LayerHost &host, int channel)
{
    // Metres become whole millimetres, with the fraction cut off.
    setFullDepth(int(host.depthRange(channel, true) * 1000));
}

// Drops the old boundaries as well, so it must come before any addBoundary. It does not repaint;
// finishBoundaries does.
void CKernWidget::setFullDepth(int depthMm)
{
    m_fullDepth = depthMm;
    m_boundaries.clear();
    m_colours.clear();
    m_open.clear();
}

// A depth added twice stays twice in the list, with the last colour, and its first band has no
// height. Any open mark is removed, so addOpenBoundary must come afterwards.
void CKernWidget::addBoundary(int depth, QRgb colour)
{
    m_boundaries << depth;
    m_colours[depth] = colour;
    m_open.remove(depth);
}

// An open boundary ends the band above it but starts none of its own. A depth that already has a
// colour is in the list and is only marked.
void CKernWidget::addOpenBoundary(int depth)
{
    if (!m_colours.contains(depth))
        m_boundaries << depth;
    m_open.insert(depth);
}

void CKernWidget::finishBoundaries()
{
    // paintEvent ends each band at the next entry, which works only in ascending order.
    std::sort(m_boundaries.begin(), m_boundaries.end());
    update();
}

void CKernWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int w = width();
    const int h = height();
    p.fillRect(rect(), palette().window());
    p.setBrush(Qt::white);
    p.setPen(Qt::black);
    p.drawRect(0, 0, w - 2, h - 2);

    // A channel without depth range (time range 0, or a permittivity beyond reason) has no
    // pixels per millimetre: frame only.
    if (m_fullDepth > 0) {
        // With h at 521 and a depth of 2000 mm the scale is 0.25 pixels per millimetre, so a
        // boundary at 400 mm is drawn at y = 110.
        const double scale = double(h - 21) / m_fullDepth;
        for (int i = 0; i < m_boundaries.size(); ++i) {
            const int d = m_boundaries.at(i);
            if (m_open.contains(d))
                continue;
            // The deepest band runs down to the full depth.
            const int next = i + 1 < m_boundaries.size() ? m_boundaries.at(i + 1) : m_fullDepth;
            const QColor c = QColor::fromRgb(m_colours.value(d));
            p.setPen(c);
            p.setBrush(c);
            p.drawRect(90, int(scale * d + 10), w - 12 - 90, int(scale * (next - d)));
        }
    }

    p.setBrush(Qt::NoBrush);
    p.setPen(Qt::black);
    p.drawLine(70, 10, 70, h - 10);
    const int textHeight = p.fontMetrics().boundingRect(QStringLiteral("122334")).height();
    const Scale s = scaleSteps(h, m_fullDepth, textHeight);
    if (!s.valid)
        return;
    for (int j = 0; j < s.ticks; ++j) {
        const int y = int(j * s.spacing + 10);
        p.drawLine(63, y, 70, y);
    }
    // Number of minor steps in a major one. With 31 ticks and k at 5, the loop draws long ticks 0
    // to 6, labelled 0.0 to 3.0 m for a major step of 500 mm.
    const int k = s.major / s.minor;
    for (int j = 0; j <= s.ticks / k; ++j) {
        const int y = int(j * s.spacing * k + 10);
        p.drawLine(56, y, 70, y);
        const QRect box(2, y - textHeight / 2, 48, textHeight);
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, QString::number(s.major * j / 1000.0, 'f', 1));
    }
}

// --- the dialog ---

const char *const KernForm::kValidStyle =
    "QLineEdit {font-size: 8pt; color:black; background-color:white; border-width: 1px; border-style: solid; "
    "border-color: black}QLineEdit:focus {background-color:rgba(0, 255, 0, 25%)}";
// Has no focus rule, so the yellow stays visible while the user is typing in the field.
const char *const KernForm::kInvalidStyle =
    "QLineEdit {font-size: 8pt; color:black; background-color:yellow; border-width: 1px; border-style: solid; "
    "border-color: black}";

KernForm::KernForm(LayerStore *layers, const LayerHost *host, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::Dialog | Qt::WindowTitleHint)
    , m_store(layers)
    , m_host(host)
{
    setWindowTitle(tr("Bottom sample"));
    resize(400, 500);
    auto *grid = new QGridLayout(this);

    m_column = new CKernWidget(this);
    m_column->setObjectName(QStringLiteral("kernWidget"));
    grid->addWidget(m_column, 0, 0, 8, 1);
    grid->addWidget(new QLabel(tr("Layer number"), this), 0, 1);
    grid->addWidget(new QLabel(tr("Epsilon"), this), 1, 1);
    grid->addWidget(new QLabel(tr("Velocity, sm/ns"), this), 2, 1);
    grid->addWidget(new QLabel(tr("Thickness, mm"), this), 3, 1);
    grid->addWidget(new QLabel(tr("Color"), this), 4, 1);
    grid->addWidget(new QLabel(tr("Layer description"), this), 5, 1, 1, 2);
    m_description = new QTextEdit(this);
    m_description->setObjectName(QStringLiteral("descriptionEdit"));
    grid->addWidget(m_description, 6, 1, 1, 2);
    grid->addItem(new QSpacerItem(10, 10), 7, 1);

    m_layerBox = new QComboBox(this);
    m_layerBox->setObjectName(QStringLiteral("layerBox"));
    grid->addWidget(m_layerBox, 0, 2);
    auto makeEdit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setStyleSheet(QLatin1String(kValidStyle));
        return e;
    };
    m_epsilon = makeEdit("epsilonEdit");
    m_velocity = makeEdit("velocityEdit");
    m_depth = makeEdit("thicknessEdit");
    // Numbers with a decimal point, whatever the user's locale.
    m_epsilonValidator = new QDoubleValidator(1, 100, 2, this);
    m_velocityValidator = new QDoubleValidator(0.01, 15, 2, this);
    m_depthValidator = new QIntValidator(1, 100000, this);
    for (QValidator *v : std::initializer_list<QValidator *>{m_epsilonValidator, m_velocityValidator, m_depthValidator})
        v->setLocale(QLocale::c());
    // The default notation would also accept exponents such as 1e1.
    m_epsilonValidator->setNotation(QDoubleValidator::StandardNotation);
    m_velocityValidator->setNotation(QDoubleValidator::StandardNotation);
    m_epsilon->setValidator(m_epsilonValidator);
    m_velocity->setValidator(m_velocityValidator);
    m_depth->setValidator(m_depthValidator);
    grid->addWidget(m_epsilon, 1, 2);
    grid->addWidget(m_velocity, 2, 2);
    grid->addWidget(m_depth, 3, 2);
    m_color = new ColorWidget(this);
    m_color->setObjectName(QStringLiteral("kernColor"));
    m_color->setMaximumHeight(m_depth->sizeHint().height());
    grid->addWidget(m_color, 4, 2);
    auto *close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    // In a dialog, Enter pressed in a line edit could otherwise trigger this button and close the
    // window.
    close->setAutoDefault(false);
    grid->addWidget(close, 7, 2);

    connect(m_layerBox, &QComboBox::currentIndexChanged, this, &KernForm::layersChangedSlot);
    connect(m_epsilon, &QLineEdit::textChanged, this, &KernForm::epsilonChanged);
    connect(m_depth, &QLineEdit::textChanged, this, &KernForm::depthChanged);
    connect(m_velocity, &QLineEdit::textChanged, this, &KernForm::evlChanged);
    connect(m_color, &ColorWidget::colorChanged, this, &KernForm::layerColorChanged);
    connect(close, &QPushButton::clicked, this, &KernForm::btCloseClicked);
    connect(m_description, &QTextEdit::textChanged, this, &KernForm::descrChanged);
}

// The box lists only layers that have a point at this trace, so a box index is not a layer index.
// With layers 0 and 2 present the items are "1" and "3", and the numbers are read back from the
// text.
QList<int> KernForm::shownLayers() const
{
    QList<int> list;
    for (int i = 0; i < m_layerBox->count(); ++i)
        list << m_layerBox->itemText(i).toInt() - 1;
    return list;
}

int KernForm::currentLayer() const
{
    return m_layerBox->currentIndex() < 0 ? -1 : m_layerBox->currentText().toInt() - 1;
}

void KernForm::setPosition(int channel, int trace)
{
    m_channel = channel;
    m_trace = trace;
    m_loading = true;
    m_layerBox->clear();
    if (m_store) {
        for (int i = 0; i < m_store->layerCount(channel); ++i)
            if (m_store->layerPoint(channel, trace, i) >= 0)
                m_layerBox->addItem(QString::number(i + 1));
    }
    m_loading = false;
    recalculate();
    if (m_layerBox->count() > 0) {
        if (m_layerBox->currentIndex() != 0)
            m_layerBox->setCurrentIndex(0);
        // Adding the first item already ran this slot, but with the depths of the previous
        // position. This call loads the fields again from the new ones.
        layersChangedSlot(0);
    }
}

// Converts a sample count into its share of the channel's time range: 50 of 500 samples over 100
// ns are 10 ns. Without samples the result is 0 instead of a division by zero. m_host must be set.
double KernForm::sampleTime(double samples) const
{
    const int s = m_host->sampleCount();
    return s > 0 ? samples * m_host->channelTall(m_channel) / s : 0.0;
}

void KernForm::recalculate()
{
    m_depths.clear();
    m_thickness.clear();
    m_noDepth.clear();
    if (!m_store || !m_host)
        return;
    // Also empties the column, so it has to precede the addBoundary calls.
    m_column->setChannel(*m_host, m_channel);
    // Sorts the layers from top to bottom, whatever their numbers. If two share a sample, the one
    // with the higher number replaces the other, which then gets no depth and shows a thickness of
    // 0.
    std::map<int, int> bySample;
    for (int layer : shownLayers())
        bySample[m_store->layerPoint(m_channel, m_trace, layer)] = layer;
    const int shift = std::max(0, m_host->channelShift(m_channel));
    int prev = -1;
    qint64 acc = 0;
    int previousOffset = 0;
    // Once a permittivity is not a positive finite number, no deeper boundary has a depth.
    bool known = true;
    for (const auto &[sample, layer] : bySample) {
        // The wave crosses the medium above the boundary: the host's permittivity down to the
        // first one, then that of the layer just passed.
        const double e = prev < 0 ? double(m_host->epsilon()) : m_store->layerEpsilon(m_channel, prev);
        const int offset = sample - shift;
        known = known && usablePermittivity(e);
        // Kept in samples, not millimetres, because depthChanged needs the travel time, which does
        // not depend on the permittivity.
        if (prev >= 0)
            m_thickness[prev] = offset - previousOffset;
        if (known) {
            // Centimetres times 10 give millimetres: 10 ns at permittivity 9 add 5 * 10 * 10 =
            // 500. Each step is cut to a whole number before it is added, so shown thicknesses are
            // exact differences of depths.
            acc += qint64(std::trunc(velocity(e) * sampleTime(offset - previousOffset) * 10));
            // If two boundaries fall on the same millimetre, the deeper layer takes the entry.
            m_depths[int(acc)] = layer;
            m_column->addBoundary(int(acc), m_store->layerColor(m_channel, layer));
        } else {
            m_noDepth.insert(layer);
        }
        previousOffset = offset;
        prev = layer;
    }
    // The last layer reaches to the last sample. Without layers this writes an entry under -1,
    // which depthChanged turns away by its test for a negative layer.
    m_thickness[prev] = m_host->sampleCount() - previousOffset;
    // A layer whose own permittivity is unusable has a boundary but no thickness: the band below
    // its boundary would need that permittivity, so the boundary stays open.
    for (auto it = m_depths.begin(); it != m_depths.end(); ++it) {
        const double e = m_store->layerEpsilon(m_channel, it->second);
        if (!usablePermittivity(e)) {
            // Makes layersChangedSlot leave the thickness field empty for this layer.
            m_noDepth.insert(it->second);
            m_column->addOpenBoundary(it->first);
        }
    }
    m_column->finishBoundaries();
}

void KernForm::layersChangedSlot(int)
{
    const int layer = currentLayer();
    if (layer < 0 || !m_store || !m_host)
        return;
    // The texts set below emit textChanged, and without the flag they would be stored again as
    // edits, rounded to two decimals.
    m_loading = true;
    const double e = m_store->layerEpsilon(m_channel, layer);
    if (usablePermittivity(e)) {
        m_epsilon->setText(QString::number(e, 'f', 2));
        m_velocity->setText(QString::number(velocity(e), 'f', 2));
    } else {
        m_epsilon->clear();
        m_velocity->clear();
    }
    m_color->setColor(m_store->layerColor(m_channel, layer));
    m_description->setPlainText(m_store->layerDescription(m_channel, layer));
    if (m_noDepth.contains(layer)) {
        m_depth->clear();
    } else {
        qint64 thickness = 0;
        for (auto it = m_depths.begin(); it != m_depths.end(); ++it) {
            if (it->second != layer)
                continue;
            const auto next = std::next(it);
            // With boundaries at 500 and 1200 mm and a range of 3 m, the upper layer is 700 mm
            // thick and the last one 1800 mm.
            if (next != m_depths.end())
                thickness = next->first - it->first;
            else
                thickness = qint64(std::trunc(m_host->depthRange(m_channel, true) * 1000 - it->first));
            break;
        }
        m_depth->setText(QString::number(thickness));
    }
    m_loading = false;
}

// Input that is merely incomplete, such as an empty field, does not count as acceptable. The text
// is copied because validate takes it by non-const reference.
bool KernForm::acceptable(QLineEdit *edit) const
{
    QString text = edit->text();
    int pos = 0;
    return edit->validator() && edit->validator()->validate(text, pos) == QValidator::Acceptable;
}

void KernForm::epsilonChanged(const QString &text)
{
    if (m_loading || m_editing)
        return;
    if (!acceptable(m_epsilon)) {
        m_epsilon->setStyleSheet(QLatin1String(kInvalidStyle));
        return;
    }
    m_epsilon->setStyleSheet(QLatin1String(kValidStyle));
    const double x = QLocale::c().toDouble(text);
    // Narrower than the validator, which lets values up to 100 through.
    if (x < 1 || x > 81) {
        m_epsilon->setStyleSheet(QLatin1String(kInvalidStyle));
        return;
    }
    const int layer = currentLayer();
    // The box is filled only from a store, so a valid layer also means that m_store is set.
    if (layer < 0)
        return;
    m_editing = true;
    m_velocity->setText(QString::number(velocity(x), 'g', 2));
    // Must come before recalculate, which reads the permittivities back from the store.
    m_store->setLayerEpsilon(m_channel, layer, x);
    recalculate();
    layersChangedSlot();
    m_editing = false;
}

void KernForm::evlChanged(const QString &text)
{
    if (m_loading || m_editing)
        return;
    if (!acceptable(m_velocity)) {
        m_velocity->setStyleSheet(QLatin1String(kInvalidStyle));
        return;
    }
    m_velocity->setStyleSheet(QLatin1String(kValidStyle));
    const int layer = currentLayer();
    if (layer < 0)
        return;
    const double a = QLocale::c().toDouble(text);
    // Inverts velocity(), 225 being 15 squared: 5 cm/ns gives 9. The validator's range of 0.01 to
    // 15 excludes a division by zero and keeps the result at 1 or more.
    const double e = 225.0 / (a * a);
    m_editing = true;
    m_epsilon->setText(QString::number(e, 'g', 2));
    m_store->setLayerEpsilon(m_channel, layer, e);
    recalculate();
    layersChangedSlot();
    m_editing = false;
}

// Keeps the layer's boundaries in samples and finds the permittivity that gives the typed
// thickness. For 50 samples lasting 10 ns, travel is 100, so 500 mm means 5 cm/ns and permittivity
// 9, while 100 mm would need 225 and is marked invalid.
void KernForm::depthChanged(const QString &text)
{
    if (m_loading)
        return;
    if (!acceptable(m_depth)) {
        m_depth->setStyleSheet(QLatin1String(kInvalidStyle));
        return;
    }
    m_depth->setStyleSheet(QLatin1String(kValidStyle));
    const int layer = currentLayer();
    const auto found = m_thickness.find(layer);
    // Entries exist only after recalculate ran with both store and host, so neither is tested
    // here.
    if (layer < 0 || found == m_thickness.end() || found->second <= 0)
        return;
    const double travel = sampleTime(found->second) * 10;
    if (!(travel > 0))
        return;
    const double a = QLocale::c().toDouble(text) / travel;
    const double e = 225.0 / (a * a);
    if (e < 1 || e > 81) {
        m_depth->setStyleSheet(QLatin1String(kInvalidStyle));
        return;
    }
    // Both setText calls would otherwise start epsilonChanged and evlChanged.
    m_editing = true;
    m_epsilon->setText(QString::number(e, 'f', 2));
    m_velocity->setText(QString::number(a, 'f', 2));
    m_store->setLayerEpsilon(m_channel, layer, e);
    // layersChangedSlot is not called afterwards, so the thickness being typed is not replaced by
    // the recomputed one, which may differ through rounding.
    recalculate();
    m_editing = false;
}

void KernForm::layerColorChanged()
{
    const int layer = currentLayer();
    if (layer < 0 || !m_store)
        return;
    m_store->setLayerColor(m_channel, layer, m_color->color());
    emit colorChanged(layer);
    // The column keeps its own copy of the colours, so the bands have to be built again.
    recalculate();
}

void KernForm::descrChanged()
{
    const int layer = currentLayer();
    // Loading a layer also sets the text, and that must not be written back.
    if (m_loading || layer < 0 || !m_store)
        return;
    m_store->setLayerDescription(m_channel, layer, m_description->toPlainText());
}

void KernForm::btCloseClicked(bool)
{
    close();
}

void KernForm::keyPressEvent(QKeyEvent *event)
{
    // Escape closes like the close button, so the view hears of it.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void KernForm::closeEvent(QCloseEvent *event)
{
    // The close button and Escape both arrive here through close(), so the signal needs to be
    // emitted only in this place.
    emit windowClosed();
    QDialog::closeEvent(event);
}
