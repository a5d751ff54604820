#pragma once

#include <QDialog>

#include <memory>

class QDialogButtonBox;
class QSlider;
class ViewerDisplayHost;
class VisRenderArea;

// The reference picker of the semi-automatic signal equalization ("Etalon trace selection"):
// a trace of the channel with a sample marked, chosen with two sliders while the radargram view
// follows. Both values are indices from 0; the sample is samples - (sample slider value), so
// the slider's top position is the first sample.
class CSignAlignVisWindow : public QDialog
{
    Q_OBJECT
public:
    CSignAlignVisWindow(int channelIndex, int trace, QWidget *parent = nullptr);
    ~CSignAlignVisWindow() override;

    // The view's current trace changed.
    void setCurrentTrace(int trace);
    // The view's selected sample changed.
    void setCurrentSample(int sample);

    int trace() const;
    int sample() const;
    QSlider *traceSlider() const { return m_traceSlider; }
    QSlider *sampleSlider() const { return m_sampleSlider; }
    VisRenderArea *traceView() const { return m_view; }

signals:
    void setTrace(int trace);
    void setSample(int sample);
    void windowClosed(int trace, int sample, int result);

public slots:
    void traceChangedSlot(int value);
    void sampleChangedSlot(int value);
    void accept() override;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showTrace(int trace);

    std::unique_ptr<ViewerDisplayHost> m_host;
    VisRenderArea *m_view = nullptr;
    QSlider *m_traceSlider = nullptr;
    QSlider *m_sampleSlider = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    int m_channelIndex = 0;
    int m_samples = 0;
    bool m_reported = false;
};
