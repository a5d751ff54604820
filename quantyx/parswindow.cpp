/*
 * Builds the dock's row of labelled controls from the stored settings and passes later edits on by
 * two routes. A slider change runs a slot that emits a signal with the value and then rewrites the
 * slider labels. An edit in a field or combo box goes straight to the settings object, followed by
 * updatePlot when the plot mode or its smoothing changed. The scale sliders can also be moved from
 * outside, and pass that on like a user's move. CApplication supplies the settings, so it has to
 * exist before the panel does.
 */
#include "parswindow.h"

#include "quantyxapplication.h"
#include "quantyxsettings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <climits>

namespace {

// The application owns this object; the panel asks for it at each use and keeps no pointer to it
// in a member.
QuantyxSettings *settings()
{
    return CApplication::instance()->settings();
}

// Intermediate text that is no whole number counts as 0.
int wholeNumber(const QString &text)
{
    // An empty field, "12a" or a number too large for int all leave ok false and give 0.
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : 0;
}

QSlider *makeSlider(QWidget *parent, int minimum, int maximum, int value)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    // The range goes in before the value, so QSlider clamps a value outside it: 150 on a slider of
    // 1 to 100 becomes 100.
    s->setRange(minimum, maximum);
    s->setValue(value);
    // Without tracking, a drag reports its value once, on release, so the listeners do not run for
    // every position passed.
    s->setTracking(false);
    return s;
}

QLabel *makeLabel(QWidget *parent, const QString &text, bool wrap)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(wrap);
    return l;
}

} // namespace

CParsWindow::CParsWindow(QWidget *parent)
    : QDockWidget(parent)
{
    QuantyxSettings *s = settings();
    setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable
                | QDockWidget::DockWidgetVerticalTitleBar);
    inner = new QWidget(this);
    grid = new QGridLayout(inner);

    // Each control gets its starting value before its connect, so building the panel emits none of
    // its signals and writes no setting.
    kuSlider = makeSlider(inner, 1, 100, s->ku());
    kuLabel = makeLabel(inner, QString(), true);
    connect(kuSlider, &QSlider::valueChanged, this, &CParsWindow::kuValueChangedSlot);
    brightnessSlider = makeSlider(inner, 1, 100, s->brightness());
    brightnessLabel = makeLabel(inner, QString(), false);
    connect(brightnessSlider, &QSlider::valueChanged, this, &CParsWindow::brightnessChangedSlot);
    contrastSlider = makeSlider(inner, 1, 100, s->contrast());
    contrastLabel = makeLabel(inner, QString(), false);
    connect(contrastSlider, &QSlider::valueChanged, this, &CParsWindow::contrastChangedSlot);
    // The scales start at 100 percent and are not taken from the settings; setScales and
    // scaleChangedSlot set them later.
    scaleHSlider = makeSlider(inner, 10, 400, 100);
    scaleHLabel = makeLabel(inner, QString(), true);
    connect(scaleHSlider, &QSlider::valueChanged, this, &CParsWindow::scaleHChangedSlot);
    scaleVSlider = makeSlider(inner, 10, 400, 100);
    scaleVLabel = makeLabel(inner, QString(), true);
    connect(scaleVSlider, &QSlider::valueChanged, this, &CParsWindow::scaleVChangedSlot);

    // The computation needs a window of at least one sample.
    deltaTEdit = new QLineEdit(QString::number(s->deltaT()), inner);
    deltaTEdit->setValidator(new QIntValidator(1, INT_MAX, deltaTEdit));
    deltaTLabel = makeLabel(inner, QStringLiteral("delta T, нс"), true);
    connect(deltaTEdit, &QLineEdit::textChanged, this, &CParsWindow::deltaTChangedSlot);

    intModeBox = new QComboBox(inner);
    // The item's index is what gets stored, so the order of the texts fixes what a saved value
    // means. The same holds for the other two boxes.
    intModeBox->addItems({QStringLiteral("Выше линии"), QStringLiteral("Ниже линии"), QStringLiteral("Симметрично")});
    intModeBox->setCurrentIndex(s->intMode());
    intModeLabel = makeLabel(inner, QStringLiteral("Режим интервала"), false);
    connect(intModeBox, &QComboBox::currentIndexChanged, this, &CParsWindow::intModeChangedSlot);

    plotModeBox = new QComboBox(inner);
    plotModeBox->addItems({QStringLiteral("Максимальная амплитуда"), QStringLiteral("Корреляция"),
                           QStringLiteral("Энергия сигнала"), QStringLiteral("Площадь нормир.спектра"),
                           QStringLiteral("Частота средневзвешенная"), QStringLiteral("Q фактор"),
                           QStringLiteral("A макс. спектральная"), QStringLiteral("f максимальная"),
                           QStringLiteral("Площадь н.с./частота средневзв.")});
    plotModeBox->setCurrentIndex(s->plotMode());
    plotModeLabel = makeLabel(inner, QStringLiteral("График"), false);
    connect(plotModeBox, &QComboBox::currentIndexChanged, this, &CParsWindow::plotModeChangedSlot);

    plotAvSizeEdit = new QLineEdit(QString::number(s->plotAvSize()), inner);
    // The validator does not hold back textChanged: typing 25 reports "2" first, although 2 is
    // below the minimum.
    plotAvSizeEdit->setValidator(new QIntValidator(3, 50, plotAvSizeEdit));
    plotAvSizeLabel = makeLabel(inner, QStringLiteral("Сглаж. графика"), true);
    connect(plotAvSizeEdit, &QLineEdit::textChanged, this, &CParsWindow::plotAvSizeChangedSlot);

    procModeBox = new QComboBox(inner);
    procModeBox->addItems({QStringLiteral("График"), QStringLiteral("2D")});
    procModeBox->setCurrentIndex(s->procMode());
    procModeLabel = makeLabel(inner, QStringLiteral("Режим обработки"), true);
    connect(procModeBox, &QComboBox::currentIndexChanged, this, &CParsWindow::procModeChangedSlot);

    avWinSizeEdit = new QLineEdit(QString::number(s->avWinSize()), inner);
    avWinSizeEdit->setValidator(new QIntValidator(3, 50, avWinSizeEdit));
    avWinSizeLabel = makeLabel(inner, QStringLiteral("Окно усреднения"), true);
    connect(avWinSizeEdit, &QLineEdit::textChanged, this, &CParsWindow::avWinSizeChangedSlot);

    // The texts are read from the sliders, so all five sliders and their labels must exist by this
    // point.
    writeLabels();
    const QList<QPair<QLabel *, QWidget *>> columns = {
        {kuLabel, kuSlider}, {brightnessLabel, brightnessSlider}, {contrastLabel, contrastSlider},
        {nullptr, nullptr}, {scaleHLabel, scaleHSlider}, {scaleVLabel, scaleVSlider},
        {deltaTLabel, deltaTEdit}, {intModeLabel, intModeBox}, {plotModeLabel, plotModeBox},
        {plotAvSizeLabel, plotAvSizeEdit}, {procModeLabel, procModeBox}, {avWinSizeLabel, avWinSizeEdit}};
    // The index in the list is the grid column. The empty pair takes up column 3 without adding a
    // widget, so the horizontal scale lands in column 4.
    for (int column = 0; column < columns.size(); ++column) {
        if (!columns[column].first)
            continue;
        grid->addWidget(columns[column].first, 0, column);
        grid->addWidget(columns[column].second, 1, column);
    }
    // The labels' row holds three lines: at the window's start width the gain and scale labels
    // get narrow columns and break their three words onto three lines.
    grid->setRowMinimumHeight(0, 3 * QFontMetrics(kuLabel->font()).lineSpacing());
    grid->setContentsMargins(10, 5, 10, 0);
    grid->setSpacing(10);
    inner->setLayout(grid);
    setWidget(inner);
}

void CParsWindow::writeLabels()
{
    kuLabel->setText(QStringLiteral("Коэфф. усиления (%1)").arg(kuSlider->value()));
    // Only %1 is replaced and the last percent sign stays: 80 gives "(80%)".
    brightnessLabel->setText(QStringLiteral("Яркость (%1%)").arg(brightnessSlider->value()));
    contrastLabel->setText(QStringLiteral("Контраст (%1%)").arg(contrastSlider->value()));
    scaleHLabel->setText(QStringLiteral("Масштаб гориз (%1%)").arg(scaleHSlider->value()));
    scaleVLabel->setText(QStringLiteral("Масштаб вертик (%1%)").arg(scaleVSlider->value()));
}

// Unlike scaleChangedSlot, this stays silent for a scale the slider already has, because setValue
// reports only a change. A change runs the matching slot before setValue returns, so the
// horizontal signal is out before the vertical slider moves.
void CParsWindow::setScales(int horizontal, int vertical)
{
    scaleHSlider->setValue(horizontal);
    writeLabels();
    scaleVSlider->setValue(vertical);
    writeLabels();
}

void CParsWindow::kuValueChangedSlot(int value)
{
    // The listeners run first. The labels are then read from the sliders, not from `value`, so
    // they are right even if a listener moved a slider.
    emit kuChangedSignal(value);
    writeLabels();
}

void CParsWindow::brightnessChangedSlot(int value)
{
    emit brightnessChangedSignal(value);
    writeLabels();
}

void CParsWindow::contrastChangedSlot(int value)
{
    emit contrastChangedSignal(value);
    writeLabels();
}

void CParsWindow::scaleHChangedSlot(int value)
{
    // Serves both the slider and outside callers. With the slider at 100, a call with 500 moves it
    // to its limit of 400, which calls this slot again with 400; that inner call emits the signal
    // and the outer one returns, so listeners hear of the change once.
    if (scaleHSlider->value() != value) {
        // The slider reports the new value back through this slot.
        scaleHSlider->setValue(value);
        return;
    }
    emit scaleHChangedSignal(value);
    writeLabels();
}

void CParsWindow::scaleVChangedSlot(int value)
{
    if (scaleVSlider->value() != value) {
        scaleVSlider->setValue(value);
        return;
    }
    emit scaleVChangedSignal(value);
    writeLabels();
}

// A scale equal to the slider's own value is still emitted, since each slot then skips the move
// and goes straight to its signal.
void CParsWindow::scaleChangedSlot(int horizontal, int vertical)
{
    scaleHChangedSlot(horizontal);
    scaleVChangedSlot(vertical);
}

void CParsWindow::deltaTChangedSlot(const QString &text)
{
    // A window shorter than one nanosecond cannot be computed: the key keeps its last whole
    // value while the field holds anything else.
    const int value = wholeNumber(text);
    // Replacing the text by 40 stores nothing while the field is empty, then 4, then 40.
    if (value >= 1)
        settings()->setDeltaT(value);
}

void CParsWindow::intModeChangedSlot(int index)
{
    settings()->setIntMode(index);
}

void CParsWindow::plotModeChangedSlot(int index)
{
    // updatePlot carries no value, so the setting must be written before it is emitted for a
    // listener to find the new mode.
    settings()->setPlotMode(index);
    emit updatePlot();
}

void CParsWindow::plotAvSizeChangedSlot(const QString &text)
{
    // An emptied field stores 0 here; CApplication::plotValue raises the size to at least 1 before
    // it divides by it.
    settings()->setPlotAvSize(wholeNumber(text));
    emit updatePlot();
}

void CParsWindow::procModeChangedSlot(int index)
{
    settings()->setProcMode(index);
}

void CParsWindow::avWinSizeChangedSlot(const QString &text)
{
    settings()->setAvWinSize(wholeNumber(text));
}
