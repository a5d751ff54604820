#pragma once

#include <QTreeWidgetItem>

// A list row that sorts numbers as numbers: two cells that both read as decimal integers compare
// by value, any others by their lower-case texts.
class CTreeWidgetItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override;
};
