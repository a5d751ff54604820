#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <optional>

// The photo stored with one photo label, stretched over the whole widget.
class PhotoLabelRenderArea : public QWidget
{
    Q_OBJECT

public:
    // Answers the picture of a photo label id; a null image when it has none.
    using ImageSource = std::function<QImage(int id)>;

    explicit PhotoLabelRenderArea(ImageSource source, QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(100, 100); }
    QSize minimumSizeHint() const override { return QSize(100, 100); }

    // Shows the label's picture, or black when it has none.
    void setLabel(int id);
    bool hasPhoto() const { return photo.has_value(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    ImageSource source;
    std::optional<QPixmap> photo;
};
