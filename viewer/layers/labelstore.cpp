/*
 * Keeps the id list, the label records, the marks in the trace records and the header count in
 * step as labels are added, changed and deleted. A trace has room for one mark, so changes and
 * deletions touch it only if it still carries that label's id.
 */
#include "labelstore.h"

#include "layerhost.h"

#include <cstdlib>

LabelStore::LabelStore(LayerHost *host) : host(host) {}

// Labels that no trace record carries (the channel parameters of a two-channel file sit on trace
// 0 unreferenced) must not wipe the mark of the label that trace really carries.
bool LabelStore::marks(int trace, int id) const
{
    return trace >= 0 && trace < host->traceCount() && host->traceLabelId(trace) == id;
}

void LabelStore::clear()
{
    idList.clear();
    records.clear();
}

void LabelStore::appendLoaded(const TextLabel &label)
{
    // A repeated id replaces the record but keeps its one place in the list.
    if (!records.contains(label.id))
        idList.append(label.id);
    records.insert(label.id, label);
}

int LabelStore::addLabel(const QString &text, int trace, int yPos, quint32 colour,
                         quint8 objectType)
{
    if (trace < 0 || trace >= host->traceCount())
        return -1;
    // Ids 1, 2 and 5 give 6 next; an empty store starts at 1. Id 0 is never given out here, since
    // a trace record uses it for "no label".
    quint32 highest = 0;
    for (int id : std::as_const(idList))
        highest = qMax(highest, quint32(id));
    TextLabel label;
    label.id = qint32(highest + 1);
    label.trace = trace;
    label.colour = colour;
    label.text = text;
    label.yPos = yPos;
    label.objectType = objectType;
    idList.append(label.id);
    records.insert(label.id, label);
    host->setTraceLabelId(trace, label.id);
    // The trace record keeps the low 16 bits; the label record holds the full yPos.
    host->setTraceLabelYPos(trace, quint16(yPos));
    host->setHeaderLabelCount(host->headerLabelCount() + 1);
    changed = true;
    return label.id;
}

void LabelStore::changeLabel(int id, const QString &text, int yPos, quint32 colour,
                             quint8 objectType)
{
    auto it = records.find(id);
    if (it == records.end())
        return;
    it->text = text;
    it->yPos = yPos;
    it->colour = colour;
    it->objectType = objectType;
    if (marks(it->trace, id))
        host->setTraceLabelYPos(it->trace, quint16(yPos));
    changed = true;
}

void LabelStore::deleteLabel(int id)
{
    auto it = records.find(id);
    if (it == records.end())
        return;
    // Copied first, because erasing invalidates the iterator.
    const int trace = it->trace;
    records.erase(it);
    idList.removeOne(id);
    if (marks(trace, id)) {
        host->setTraceLabelId(trace, 0);
        host->setTraceLabelYPos(trace, 0);
    }
    changed = true;
    const int count = host->headerLabelCount();
    if (count > 0)
        host->setHeaderLabelCount(count - 1);
}

int LabelStore::labelAtTrace(int trace) const
{
    // The first match in list order wins, not the nearest: a local object at trace 100 listed
    // first is found at 108 even if a label lies exactly there.
    for (int id : idList) {
        const TextLabel &label = records[id];
        const int tolerance = label.isLocalObject() ? kLocalObjectTolerance : kLabelTolerance;
        // Widened to 64 bits so that the subtraction can't overflow.
        if (std::abs(qint64(label.trace) - trace) <= tolerance)
            return id;
    }
    return -1;
}

quint32 LabelStore::labelColor(int id) const
{
    // An unknown id yields the field of a default-constructed record, as in the getters below.
    return records.value(id).colour;
}

QString LabelStore::labelText(int id) const
{
    return records.value(id).text;
}

int LabelStore::labelTrace(int id) const
{
    return records.value(id).trace;
}

int LabelStore::labelYPos(int id) const
{
    return records.value(id).yPos;
}

quint8 LabelStore::labelObjectType(int id) const
{
    return records.value(id).objectType;
}

void LabelStore::setLabelYPos(int id, int yPos)
{
    auto it = records.find(id);
    if (it != records.end())
        it->yPos = yPos;
}
