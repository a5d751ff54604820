/*
 * Declares a dock panel whose sliders, fields and combo boxes are open to other classes, with
 * signals for display changes and slots that take both the controls' own reports and scale changes
 * from outside.
 */
#pragma once

#include <QDockWidget>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSlider;

// The parameters panel along the top of the main window: the display sliders report their
// values by signals; the processing controls store theirs in the settings at once.
class CParsWindow : public QDockWidget
{
    Q_OBJECT
public:
    explicit CParsWindow(QWidget *parent = nullptr);

    // Moves both scale sliders; values outside 10 to 400 are clamped, and only a real change is
    // signalled.
    void setScales(int horizontal, int vertical);

    // Qt's parent chain owns the widgets: the controls and labels are children of `inner`, which
    // belongs to the dock, so nothing here is to be deleted by hand.
    QWidget *inner = nullptr;
    QGridLayout *grid = nullptr;
    QSlider *kuSlider = nullptr;
    QSlider *brightnessSlider = nullptr;
    QSlider *contrastSlider = nullptr;
    QSlider *scaleHSlider = nullptr;
    QSlider *scaleVSlider = nullptr;
    QLineEdit *deltaTEdit = nullptr;
    QComboBox *intModeBox = nullptr;
    QComboBox *plotModeBox = nullptr;
    QLineEdit *plotAvSizeEdit = nullptr;
    QComboBox *procModeBox = nullptr;
    QLineEdit *avWinSizeEdit = nullptr;
    QLabel *kuLabel = nullptr;
    QLabel *brightnessLabel = nullptr;
    QLabel *contrastLabel = nullptr;
    QLabel *scaleHLabel = nullptr;
    QLabel *scaleVLabel = nullptr;
    QLabel *deltaTLabel = nullptr;
    QLabel *intModeLabel = nullptr;
    QLabel *plotModeLabel = nullptr;
    QLabel *plotAvSizeLabel = nullptr;
    QLabel *procModeLabel = nullptr;
    QLabel *avWinSizeLabel = nullptr;

signals:
    void kuChangedSignal(int value);
    void brightnessChangedSignal(int value);
    void contrastChangedSignal(int value);
    void scaleHChangedSignal(int value);
    void scaleVChangedSignal(int value);
    // Sent after the plot mode or smoothing size has been stored; it has no argument, so the
    // receiver reads the settings.
    void updatePlot();

public slots:
    void kuValueChangedSlot(int value);
    void brightnessChangedSlot(int value);
    void contrastChangedSlot(int value);
    void scaleHChangedSlot(int value);
    void scaleVChangedSlot(int value);
    // Goes through the two single slots, horizontal first.
    void scaleChangedSlot(int horizontal, int vertical);
    void deltaTChangedSlot(const QString &text);
    void intModeChangedSlot(int index);
    void plotModeChangedSlot(int index);
    void plotAvSizeChangedSlot(const QString &text);
    void procModeChangedSlot(int index);
    void avWinSizeChangedSlot(const QString &text);

private:
    // Rewrites all five slider labels from the sliders' current positions.
    void writeLabels();
};
