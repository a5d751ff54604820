/*
 * Lets the user pick one trace and one sample with two sliders, whose positions are the only
 * record of the choice. Each slider change updates the view and is emitted as setTrace or
 * setSample, so a listener can follow the choice live. When the dialog ends, windowClosed reports
 * the trace, the sample and the dialog's result. The sample slider runs backwards, so its value
 * has to be converted with m_samples in both directions.
 */
#include "signalignviswindow.h"

#include "application.h"
#include "viewerdisplayhost.h"
#include "visrenderarea.h"
#include "windowkeys.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QSlider>

CSignAlignVisWindow::CSignAlignVisWindow(int channelIndex, int trace, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_host(std::make_unique<ViewerDisplayHost>(vxApp()))
    , m_channelIndex(channelIndex)
{
    CApplication *app = vxApp();
    m_samples = app->m_sampleCount;
    setWindowTitle(tr("Etalon trace selection"));

    // The view numbers the channels from the last one.
    m_view = new VisRenderArea(m_host.get(), app->m_channelCount - channelIndex, this);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->showCaption = false;
    m_view->showFrame = false;

    m_traceSlider = new QSlider(Qt::Horizontal, this);
    // The lower limit of 0 keeps the range valid when no traces are loaded.
    m_traceSlider->setRange(0, std::max(app->m_traceCount - 1, 0));
    // The slider clamps a trace outside its range, which is why the code below reads the value
    // back instead of using the argument.
    m_traceSlider->setValue(trace);
    m_sampleSlider = new QSlider(Qt::Vertical, this);
    // A vertical slider has its maximum at the top, so the sample is m_samples minus the value.
    // With 512 samples the value 512 is sample 0 at the top, and the value 1 is sample 511 at the
    // bottom.
    m_sampleSlider->setRange(1, std::max(m_samples, 1));
    m_sampleSlider->setValue(m_samples);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);
    layout->addWidget(m_view, 0, 0);
    layout->addWidget(m_sampleSlider, 0, 1);
    layout->addWidget(m_traceSlider, 1, 0);
    layout->addWidget(m_buttons, 2, 0, 1, 2);
    if (parent)
        resize(parent->width() / 5, int(parent->height() * 0.8));

    // Connected after the starting values are set, so the first display comes from the direct
    // calls at the end of the constructor.
    connect(m_traceSlider, &QSlider::valueChanged, this, &CSignAlignVisWindow::traceChangedSlot);
    connect(m_sampleSlider, &QSlider::valueChanged, this, &CSignAlignVisWindow::sampleChangedSlot);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &CSignAlignVisWindow::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CSignAlignVisWindow::reject);

    // The arrows choose trace and sample, Return and Escape end the choice, and the page keys go
    // to the main window, also while a slider or a button has the focus.
    new WindowKeys(this, {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown,
                          Qt::Key_Home, Qt::Key_End, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape});

    showTrace(m_traceSlider->value());
    emit setTrace(m_traceSlider->value());
    sampleChangedSlot(m_sampleSlider->value());
}

CSignAlignVisWindow::~CSignAlignVisWindow() = default;

int CSignAlignVisWindow::trace() const
{
    return m_traceSlider->value();
}

int CSignAlignVisWindow::sample() const
{
    return m_samples - m_sampleSlider->value();
}

void CSignAlignVisWindow::showTrace(int trace)
{
    CApplication *app = vxApp();
    const float *data = app->channelData(m_channelIndex);
    // The traces lie one after another, m_samples values each: with 512 samples, trace 3 starts at
    // value 1536. The offset is computed in qsizetype because a long profile could overflow an
    // int. Without data the view keeps what it showed before.
    if (data && trace >= 0 && trace < app->m_traceCount)
        m_view->setTraceData(data + qsizetype(trace) * m_samples, m_samples);
    m_traceSlider->setToolTip(tr("Trace: %1").arg(trace));
}

void CSignAlignVisWindow::setCurrentTrace(int trace)
{
    m_traceSlider->setValue(trace);
    // setValue() emits nothing when the trace is already the current one, so the view is refreshed
    // here as well.
    showTrace(m_traceSlider->value());
}

void CSignAlignVisWindow::setCurrentSample(int sample)
{
    // A sample outside the range is clamped by the slider: m_samples itself gives 0, which becomes
    // 1, the last sample.
    m_sampleSlider->setValue(m_samples - sample);
}

void CSignAlignVisWindow::traceChangedSlot(int value)
{
    showTrace(value);
    emit setTrace(value);
}

void CSignAlignVisWindow::sampleChangedSlot(int value)
{
    const int s = m_samples - value;
    m_view->setSelectedSample(s);
    m_sampleSlider->setToolTip(tr("Sample: %1").arg(s));
    emit setSample(s);
}

void CSignAlignVisWindow::accept()
{
    // The base call sets the result code, so it has to come before result() is read for the
    // report.
    QDialog::accept();
    m_reported = true;
    emit windowClosed(trace(), sample(), result());
}

void CSignAlignVisWindow::reject()
{
    // A cancelled choice is reported with its trace and sample too, so the receiver has to look at
    // the result to tell the two endings apart.
    QDialog::reject();
    m_reported = true;
    emit windowClosed(trace(), sample(), result());
}

void CSignAlignVisWindow::closeEvent(QCloseEvent *event)
{
    // A window already reported by accept or reject must not report twice.
    if (!m_reported) {
        m_reported = true;
        emit windowClosed(trace(), sample(), result());
    }
    // The base class handler is not called: for a visible dialog it would run reject(), which
    // would report a second time.
    event->accept();
}

void CSignAlignVisWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        return;
    case Qt::Key_Left:
        // A step past either end needs no check, since the slider keeps its value within the
        // range.
        m_traceSlider->setValue(m_traceSlider->value() - 1);
        return;
    case Qt::Key_Right:
        m_traceSlider->setValue(m_traceSlider->value() + 1);
        return;
    case Qt::Key_Up:
        m_sampleSlider->setValue(m_sampleSlider->value() - 1);
        return;
    case Qt::Key_Down:
        m_sampleSlider->setValue(m_sampleSlider->value() + 1);
        return;
    default:
        break;
    }
    // Other keys, such as the page keys, are passed to the parent as a new event; without a parent
    // they are dropped. sendEvent() returns after delivery, so the event can live on the stack.
    if (QWidget *target = parentWidget()) {
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                       ushort(event->count()));
        QCoreApplication::sendEvent(target, &copy);
    }
}
