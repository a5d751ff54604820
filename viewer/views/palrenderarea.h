#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class CPalTable;
class DisplayHost;

// The palette list of the selection dialog: one colour column per palette file of the
// "Palettes" folder, then a grey column for no palette. A click chooses the column's palette
// for the channel at once (settings key "Palette" + channel).
class PalRenderArea : public QWidget
{
    Q_OBJECT

public:
    explicit PalRenderArea(DisplayHost *host, QWidget *parent = nullptr);
    ~PalRenderArea() override;

    QSize sizeHint() const override { return {100, 165}; }
    QSize minimumSizeHint() const override { return {100, 165}; }

    void reload();
    void setChannel(int channel);

    const QStringList &paletteNames() const { return names; }
    int markedColumn() const { return marked; }
    // Column under a widget point: 0..n-1 a palette, n the no-palette column, -1 none.
    int columnAt(const QPoint &pos) const;

signals:
    void paletteChanged();
    void palDoubleClick();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void markChannelPalette();

    DisplayHost *host;
    QString paletteName;
    QStringList names;
    int marked = -1;
    int channel = 1;
    std::vector<std::unique_ptr<CPalTable>> tables;
};
