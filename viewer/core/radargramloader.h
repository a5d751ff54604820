#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <optional>

class GprGeometry;

class CApplication;
struct GprTraceHeader;

// A text label as the loader found it: the trace and position come from the first trace record
// that names the id, colour, text and object type from the label record after the traces
// (red, empty and 0 when the file gave none).
struct LoadedLabel
{
    qint32 id = 0;
    int trace = 0;
    int yPos = 0;
    quint32 colour = 0xFFFF0000u;
    QString text;
    quint8 objectType = 0;
    bool hasRecord = false;
};

// A further trace that names a label id already placed elsewhere; it becomes a new label.
struct LabelDuplicate
{
    qint32 id = 0;
    int trace = 0;
    int yPos = 0;
};

// Reads a radargram file (`.gpr2`, `.gpr`, or a `.gprx` archive unpacked first) into the
// application object's radargram, whole: header, trace records of one or two channels, locator
// values, photo labels and text labels, then the companion files.
//
// Every count in the file is checked before it is used: the trace records against the file
// size (with the record size of the file's version), buffer sizes in 64 bits against the memory
// that is free, the photo block and the text labels against what follows the traces. A file
// that does not hold what its header promises fails with a message; damaged label or photo
// blocks drop their labels with a warning. A recording that was never finished is restored
// from its size.
//
// A load commits whole or not at all: the previous radargram is moved aside and the file is read
// into an empty document; only when every trace has been read are the previous radargram's
// memory, layers, labels and undo snapshots given up. A failed or cancelled load puts the
// previous radargram back as it was (or leaves the empty document, not loaded, when there was
// none).
class RadargramLoader
{
public:
    explicit RadargramLoader(CApplication &app);

    bool load(const QString &path);

    // Called once the header is read, before the traces: a test lets another program save the
    // file there, to show what a read that a save overlaps gives.
    static void setHeaderReadHook(void (*hook)());

    // What the loader found for the text labels; handed to the application object's label
    // store at the end of the load.
    const QList<LoadedLabel> &labels() const { return m_labels; }
    const QList<LabelDuplicate> &duplicates() const { return m_duplicates; }

private:
    // Reads the file into the (emptied) document; touches nothing else of the application.
    bool read(const QString &path);
    // Hands the read radargram to the rest of the application: layers, labels, undo ring and
    // the companion files.
    void commit(const QString &path);
    // A journal beside the file, left by a save that did not finish, is rolled back or removed
    // and the user told what the file now holds; false (with the message given) when the file
    // must not be read: another program saves it now, or it could not be restored.
    bool settleUnfinishedSave(const QString &path);
    bool fail();
    bool failWith(const QString &errorLine, bool errorLineIsDebug, const QString &title, const QString &text);
    // The file could not be used: the message with the file's name and the reason.
    bool failWithFile(const QString &errorLine, const QString &text, const QString &path, const QString &reason);
    bool readExact(char *data, qint64 size);
    bool readTraces(qint64 records);
    void takePhotoAndTiWords(const GprTraceHeader &record, int trace);
    void takeLabelWord(const GprTraceHeader &record, int recordIndex, int channel, int trace);
    // Reads the photo block; false when it does not fit the file (the labels are then dropped).
    bool readPhotoBlock(const GprGeometry &geometry);
    // Keeps the photo block in memory (RadargramDocument::m_loadedPhotoBlock) when it is small
    // enough; false when it could not be read.
    bool keepPhotoBlock();
    // The label records one after another.
    void readTextLabels(const QByteArray &bytes);
    void allocateUndo(quint64 bufferBytes, qsizetype valuesPerChannel);
    void computeScale(int headerStep);

    CApplication &m_app;
    QList<LoadedLabel> m_labels;
    QList<LabelDuplicate> m_duplicates;
    QSet<int> m_firstMetTraces;
    QHash<qint32, qsizetype> m_labelIndex; // id -> index in m_labels
    qint32 m_lastDistance = 0;
    QString m_readPath;  // the radargram file read (inside the work folder for an archive)
    // Of a recording cut short whose photo block never reached the file: the labels restored.
    std::optional<QByteArray> m_cutLabels;
};
