#pragma once

#include <QWidget>

class QGridLayout;
class QLabel;
class QSlider;

// A horizontal slider with a title above it and a text at either end. The owner sets the range
// and connects the slider's signals itself.
class CTitledSliderWidget : public QWidget
{
    Q_OBJECT

public:
    CTitledSliderWidget(const QString &title, const QString &leftText, const QString &rightText,
                        QWidget *parent = nullptr);

    QSize sizeHint() const override { return {10, 10}; }
    QSize minimumSizeHint() const override { return {10, 10}; }

    QSlider *slider;
    QLabel *titleLabel;
    QLabel *leftLabel;
    QLabel *rightLabel;

private:
    QGridLayout *layout;
};
