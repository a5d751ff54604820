#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The mean amplitude spectrum of a channel with the two draggable border lines of a band-pass
// filter and the magnitude response of the FIR filter they give. Frequencies are in GHz; the
// right end of the axis is fmax.
class StFiltRenderArea : public QWidget
{
    Q_OBJECT
public:
    // The borders stop this many pixels apart; a border is grabbed within kHoverPixels of it.
    static constexpr int kMinGap = 20;
    static constexpr int kHoverPixels = 5;

    explicit StFiltRenderArea(QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(300, 200); }
    QSize minimumSizeHint() const override { return QSize(300, 200); }

    void setSpectrum(int count, const double *values, double fmax);
    void setFilterSize(int size);
    // Switches the axis mapping; the borders keep their frequencies.
    void setLogScale(bool on);

    bool logScale() const { return logarithmic; }
    int filterSize() const { return m_filterSize; }
    int border(int which) const { return which == 1 ? border1 : border2; }
    bool hovered(int which) const { return which == 1 ? hover1 : hover2; }
    // The border frequencies of the last paint, GHz.
    double borderFrequency(int which) const { return which == 1 ? f1 : f2; }
    const std::vector<double> &spectrum() const { return m_spectrum; }
    double spectrumMinimum() const { return minimum; }
    double spectrumMaximum() const { return maximum; }
    double fmax() const { return m_fmax; }

    // Pixel and frequency of the current axis (pixels truncated).
    double pixelToFrequency(int x) const;
    int frequencyToPixel(double f) const;
    // The response of the previewed filter, recomputed when stale; count values over 0 .. 2 pi.
    const std::vector<double> &response();

signals:
    void bordersChanged(double f1, double f2);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void placeInitialBorders();
    void computeResponse();
    void drawLinearAxis(class QPainter &p, int w, int h, int unitWidth);
    void drawLogAxis(class QPainter &p, int w, int h, int unitWidth);

    int border1 = 100;
    int border2 = 200;
    bool hover1 = false;
    bool hover2 = false;
    bool dragging = false;
    int lastX = 0;
    std::vector<double> m_spectrum;
    std::vector<double> m_response;
    double minimum = 0.0;
    double maximum = 0.0;
    double m_fmax = 0.0;
    bool logarithmic = false;
    int m_filterSize = 64;
    double f1 = 0.0;
    double f2 = 0.0;
    bool responseStale = true;
    bool bordersUnset = true;
};

// The band-pass filter designer ("Bandpass filter setup"): the spectrum of the channel in view,
// the borders, the filter length and the axis kind; Apply filters the channel through the
// application object (one undo step each), Undo takes the last of them back.
class CStFiltWindow : public QDialog
{
    Q_OBJECT
public:
    CStFiltWindow(QWidget *parent, int channelIndex);

    // The mean spectrum of the channel; false when the operator cancelled it (the previous
    // spectrum stays).
    bool calcSpectrum();

    // The unnormalised magnitudes of the forward transform of n real inputs (n a power of two),
    // in reverse order: out[count - 1 - k] = |X[k]| for k below count.
    static void fftMagnitude(const double *in, double *out, int n, int count);
    // The smallest power of two not below samples, at least 2.
    static int fftSize(int samples);
    // The mean over the traces of the magnitudes of fftMagnitude (count = fftSize(samples)) of
    // each trace of a trace-major channel, zero-padded to the transform size. After each trace
    // `cancelled` is asked with the trace number; false, with `mean` unchanged, when it said yes.
    static bool meanSpectrum(const float *data, int traces, int samples, std::vector<double> &mean,
                             const std::function<bool(int)> &cancelled);

    StFiltRenderArea *renderArea() const { return m_area; }
    QLabel *f1Label() const { return m_f1Label; }
    QLabel *f2Label() const { return m_f2Label; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *undoButton() const { return m_undo; }
    QCheckBox *logBox() const { return m_lx; }
    QRadioButton *sizeButton(int size) const;
    int appliedCount() const { return m_applied; }
    double fmax() const { return m_fmax; }
    double borderF1() const { return m_f1; }
    double borderF2() const { return m_f2; }
    int filterSize() const { return m_filterSize; }

signals:
    void updateRD(bool gainChanged);
    void showProgressBar(int minimum, int maximum, bool cancellable, const QString &title, bool waitCursorOnly);
    void hideProgressBar();
    void setProgressValue(int value, bool &cancel);
    void newFilterAction(double nf1, double nf2, double f1, double f2, int size);
    void undoSignal();

public slots:
    void btApplyClicked(bool checked = false);
    void btUndoClicked(bool checked = false);
    void setBorders(double f1, double f2);
    void filterSizeChanged(bool checked = false);
    void cbLXClicked(bool checked);

private:
    StFiltRenderArea *m_area = nullptr;
    QLabel *m_f1Label = nullptr;
    QLabel *m_f2Label = nullptr;
    QRadioButton *m_small = nullptr;
    QRadioButton *m_middle = nullptr;
    QRadioButton *m_large = nullptr;
    QPushButton *m_apply = nullptr;
    QPushButton *m_undo = nullptr;
    QCheckBox *m_lx = nullptr;
    double m_f1 = 0.0;
    double m_f2 = 0.0;
    double m_fmax = 0.0;
    int m_applied = 0;
    int m_filterSize = 64;
    int m_channelIndex = 0;
};
