/*
 * Arranges checkable buttons as tab captions over several rows and keeps one of them current.
 * Adding a tab or changing the widget's width runs the layout again, which in turn sets the
 * widget's height. Clicks and calls from code both go through setCurrentIndex, which emits the
 * signal only on a real change.
 */
#include "tabrows.h"

#include <QResizeEvent>
#include <QToolButton>

TabRows::TabRows(QWidget *parent)
    : QWidget(parent)
{
}

void TabRows::addTab(const QString &text)
{
    auto *tab = new QToolButton(this);
    tab->setText(text);
    tab->setCheckable(true);
    tab->setAutoRaise(false);
    tab->setFocusPolicy(Qt::TabFocus);
    const int index = int(m_tabs.size());
    m_tabs << tab;
    // The captured index stays valid because tabs are only ever appended.
    connect(tab, &QToolButton::clicked, this, [this, index] { setCurrentIndex(index); });
    // The first tab becomes current by itself, so currentChanged(0) is emitted during this call.
    if (m_current < 0)
        setCurrentIndex(index);
    layoutRows(width());
}

QString TabRows::tabText(int index) const
{
    return index >= 0 && index < m_tabs.size() ? m_tabs[index]->text() : QString();
}

void TabRows::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    // Done even for the current tab: a click on it has just unchecked the button, and this checks
    // it again.
    for (int i = 0; i < m_tabs.size(); ++i)
        m_tabs[i]->setChecked(i == index);
    if (index == m_current)
        return;
    m_current = index;
    emit currentChanged(index);
}

QRect TabRows::tabRect(int index) const
{
    return index >= 0 && index < m_tabs.size() ? m_tabs[index]->geometry() : QRect();
}

int TabRows::layoutRows(int width)
{
    if (m_tabs.isEmpty() || width <= 0)
        return 0;
    // Captions in order, a new row when the next one no longer fits; each row shares out the
    // width that is left among its captions, as a multi-line tab control does.
    QList<QList<QToolButton *>> rows{{}};
    int used = 0;
    for (QToolButton *tab : std::as_const(m_tabs)) {
        const int w = tab->sizeHint().width();
        // The test for an empty row gives a caption wider than the widget a row of its own, with
        // no blank row before it.
        if (!rows.last().isEmpty() && used + w > width) {
            rows.append(QList<QToolButton *>());
            used = 0;
        }
        rows.last() << tab;
        used += w;
    }
    const int rowHeight = m_tabs.first()->sizeHint().height();
    int y = 0;
    for (const QList<QToolButton *> &row : std::as_const(rows)) {
        int natural = 0;
        for (QToolButton *tab : row)
            natural += tab->sizeHint().width();
        const int spare = qMax(0, width - natural);
        int x = 0;
        for (int i = 0; i < row.size(); ++i) {
            int w = row[i]->sizeHint().width() + spare / int(row.size());
            // The last caption takes the division's remainder: three of 60 in a width of 200
            // become 66, 66 and 68.
            if (i == row.size() - 1)
                w = width - x;
            row[i]->setGeometry(x, y, w, rowHeight);
            x += w;
        }
        y += rowHeight;
    }
    // The resize event this causes does not loop, since resizeEvent lays out again only when the
    // width differs.
    if (height() != y)
        resize(width, y);
    return int(rows.size());
}

void TabRows::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (event->oldSize().width() != event->size().width())
        layoutRows(event->size().width());
}
