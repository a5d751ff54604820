/*
 * Compares two rows by the column the tree is sorted on.
 */
#include "treewidgetitem.h"

#include <QTreeWidget>

bool CTreeWidgetItem::operator<(const QTreeWidgetItem &other) const
{
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    const QString a = text(column);
    const QString b = other.text(column);
    bool okA = false;
    bool okB = false;
    const qlonglong x = a.toLongLong(&okA, 10);
    const qlonglong y = b.toLongLong(&okB, 10);
    // Both must parse: 9 sorts before 10, but "10a" before "9", as text.
    if (okA && okB)
        return x < y;
    return a.toLower() < b.toLower();
}
