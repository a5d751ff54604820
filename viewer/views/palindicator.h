#pragma once

#include <QWidget>

#include <memory>

class CPalTable;
class DisplayHost;

// A strip painted with a channel's palette, high entries on the left; grey without a palette.
class CPalIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit CPalIndicator(DisplayHost *host, QWidget *parent = nullptr);
    ~CPalIndicator() override;

    // A relative path "Palettes/<file>"; an empty one shows no palette and keeps the table.
    void setPalette(const QString &relativePath);
    const QString &shownName() const { return name; }
    QString toolTipText() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    DisplayHost *host;
    QString name;
    std::unique_ptr<CPalTable> palTable;
};
