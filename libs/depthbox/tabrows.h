#pragma once
// The tab captions of the tool window on as many rows as they need within the window's width,
// every caption whole and in view (a single row would hide some behind scroll arrows).
#include <QList>
#include <QWidget>

class QToolButton;

class TabRows : public QWidget
{
    Q_OBJECT
public:
    explicit TabRows(QWidget *parent = nullptr);

    void addTab(const QString &text);
    int count() const { return int(m_tabs.size()); }
    QString tabText(int index) const;
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    // The caption's place in this widget.
    QRect tabRect(int index) const;
    // The rows needed at `width`, laid out at it; the widget's height follows.
    int layoutRows(int width);

signals:
    void currentChanged(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<QToolButton *> m_tabs;
    int m_current = -1;
};
