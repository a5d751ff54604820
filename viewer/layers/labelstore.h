#pragma once

#include "textlabel.h"

#include <QHash>
#include <QList>
#include <QString>

class LayerHost;

// The text labels of the loaded radargram: an id list in order of addition and a record per id.
// Every scan over the labels (hit test, table, export, delete all) runs in list order. A label
// also leaves its mark in the record of its trace: the id in the label-id word and its yPos in
// the low 16 bits of the word after it.
class LabelStore
{
public:
    // Nearest distance, in traces, at which a label is found at a trace.
    static constexpr int kLabelTolerance = 3;
    static constexpr int kLocalObjectTolerance = 10;
    // Characters of a label text a radargram file keeps (one byte each in Windows-1251); saving
    // leaves out the rest. The label dialogs take no more, and say so when they cut a text.
    static constexpr int kMaxTextLength = 38;

    explicit LabelStore(LayerHost *host);

    // The loader empties the store and refills it from the file without touching the trace
    // records, the header count or the flags.
    void clear();
    void appendLoaded(const TextLabel &label);

    // The new label's id; -1 when the trace lies outside the radargram and nothing was added.
    int addLabel(const QString &text, int trace, int yPos, quint32 colour, quint8 objectType);
    void changeLabel(int id, const QString &text, int yPos, quint32 colour, quint8 objectType);
    void deleteLabel(int id);
    // First listed id within the tolerance of the listed label's own kind; -1 when none.
    int labelAtTrace(int trace) const;

    const QList<int> &ids() const { return idList; }
    bool contains(int id) const { return records.contains(id); }
    quint32 labelColor(int id) const;
    QString labelText(int id) const;
    int labelTrace(int id) const;
    int labelYPos(int id) const;
    quint8 labelObjectType(int id) const;
    // The yPos as the alignment moves it; flags and trace records are the caller's business.
    void setLabelYPos(int id, int yPos);

    int selectedLabelId() const { return selected; }
    void setSelectedLabelId(int id) { selected = id; }

    bool labelsChanged() const { return changed; }
    void setLabelsChanged(bool value) { changed = value; }

private:
    bool marks(int trace, int id) const;

    LayerHost *host;
    QList<int> idList;
    QHash<int, TextLabel> records;
    int selected = -1;
    bool changed = false;
};
