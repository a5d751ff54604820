#pragma once

#include <QWidget>

#include <memory>

class CPalTable;
class DisplayHost;

// The palette editor's drawing: the 256 table colours in a band above the key colours each
// table position edits. A press on either band opens a colour dialog for that key.
class PalEditRenderArea : public QWidget
{
    Q_OBJECT

public:
    PalEditRenderArea(DisplayHost *host, const QString &relativePath, QWidget *parent = nullptr);
    ~PalEditRenderArea() override;

    QSize sizeHint() const override { return {100, 165}; }
    QSize minimumSizeHint() const override { return {100, 165}; }

    // False when the palette file cannot be written (logged).
    bool savePalette();
    const CPalTable &table() const { return *palTable; }
    // Table position under a widget point, or -1 outside both bands.
    int positionAt(const QPoint &pos) const;

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Bands
    {
        int b, tableTop, keyTop;
    };
    Bands bands() const;

    DisplayHost *host;
    std::unique_ptr<CPalTable> palTable;
};
