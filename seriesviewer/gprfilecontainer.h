#pragma once

#include "gprrecords.h"
#include "seriesservices.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class GprGeometry;
class QFile;

// The header words of one trace of channel slot 0 as read, its channel word set to 1. The plan
// and the 3D feed use the distance (word 2) and the label id (word 7).
using TraceRecord = GprTraceHeader;

// One radargram of the series in memory: the samples of each channel slot, the records of slot
// 0's traces, the text labels and the few header values that the plan and the 3D feed need.
//
// In a two-channel file the traces marked 2 go to slot 0 and those marked 1 to slot 1 (11 and 22
// count as 1 and 2); slot 0's time range comes from the second text label record, slot 1's from
// the header. Records are read through the suite's record layouts; counts taken from the file
// are checked against its size, and nothing is written past a slot's rows.
class CGPRFileContainer : public QObject
{
    Q_OBJECT
public:
    explicit CGPRFileContainer(const SeriesServices &services);
    ~CGPRFileContainer() override;

    // Reads the file (a `.gpr2`, or the `.gpr2` inside a `.gprx`), once a save of it that was
    // cut short is settled; false, after one message box, when it cannot be shown.
    bool loadFile(const QString &path);
    // Depth in metres of the slot's time range.
    double depthRange(int slot) const;
    // Logs the memory figures and returns the smaller of free physical and free virtual memory.
    quint64 freeMemory() const;
    QString labelText(int id) const { return labelTexts.value(id); }
    QString fileName() const { return m_fileName; }

    // Sample s of trace t of a slot.
    float sample(int slot, int trace, int s) const
    {
        return channelData[slot][size_t(trace) * size_t(samples) + size_t(s)];
    }
    // The trace index of a label, -1 when the label stands on no stored trace.
    int labelTrace(int id) const;

    int tracesPerChannel = 0;
    int samples = 0;
    int tall[2] = {0, 0};
    std::vector<float> channelData[2];
    float sampleMaximum[2] = {0.0f, 0.0f};
    float sampleMinimum[2] = {0.0f, 0.0f};
    std::vector<TraceRecord> traceRecords;
    int channels = 1;
    QMap<int, int> labelColours;   // 0x00RRGGBB
    QMap<int, QString> labelTexts;
    QMap<int, int> labelTraces;
    QList<int> labelIds;
    float permittivity = 0.0f;
    int startDistance = 0;
    int endDistance = 0;
    bool forward = true;
    int alignOffset = 0;

private:
    bool fail(const QString &logLine, bool asError, QMessageBox::Icon icon, const QString &title, const QString &text);
    // Settles what a save cut short left beside the file, logging and telling what was done;
    // false, told, when the file must not be read.
    bool settleUnfinishedSave(const QString &path);
    void closeFile();
    void clearData();
    // The cursor is restored before a box reports a trace that stops the load.
    bool readTraces(qint64 count, qint32 version, const std::function<void()> &restoreCursor);
    void readPhotoBlockAndLabels(const GprFileHeader &header, const GprGeometry &geometry);
    // Label record `index` of the file: its colour and text, and in a two-channel file the
    // second one's time range (the header's belongs to the other channel).
    void takeLabel(int index, const GprLabelRecord &label, qint32 headerTimeRange);
    void addLabelId(int id);

    SeriesServices m_services;
    QString m_fileName;
    QFile *m_file = nullptr;
    qint64 m_fileSize = 0;
};
