#pragma once

#include "companionfiles.h"
#include "filestamp.h"
#include "ldlayer.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

class ByteReader;

// The layer file of one radargram channel (".ldt"): for every trace the layer boundaries with the
// depth, velocity and thickness derived from them, so that tools without the radargram can use
// it, then the layer descriptions. Little-endian; 40-byte point records; see write() for the
// values. The acquisition program writes files of the same layout with fixed placeholder
// records (a surface record at sample 1, two tracked boundaries, the bottom); read() takes both.
class LdtFile
{
public:
    // Length fields of the layout: the radargram name has a signed length byte, the name entries
    // an unsigned one. Longer texts are cut to these at write so the file stays readable.
    static constexpr int kMaxRadargramNameBytes = 127;
    static constexpr int kMaxDescriptionBytes = 255;
    static constexpr int kRecordBytes = 40;
    // Points of all layers a file may bring (1 GiB, each layer's own bookkeeping counted as
    // kLayerOverheadPoints more); a damaged layer count never goes past it.
    static constexpr qint64 kMaxLayerPoints = qint64(1) << 28;
    static constexpr qint64 kLayerOverheadPoints = 64;
    // Layer numbers a file may name: far above any survey (a few dozen layers), far below what a
    // damaged number field asks for.
    static constexpr qint32 kMaxLayers = 10000;

    // What the writer needs of the radargram besides the layers.
    struct Frame
    {
        qint32 traceCount = 0;
        qint32 sampleCount = 0;
        qint32 timeRange = 0; // the channel's own time range, ns
        qint32 shift = 0;     // the channel's signal start (may be -1)
        double epsilon = 1.0; // the radargram's permittivity
        QString radargramName; // file name without folder
    };

    // One layer as the reader found it. The permittivity and colour (0x00RRGGBB) are those of the
    // layer's last record in the file and valid only when hasRecord; an empty description means
    // the file gave none. Without a record the point list is empty (no point anywhere).
    struct ReadLayer
    {
        QVector<qint32> points;
        bool hasRecord = false;
        double permittivity = 0.0;
        quint32 colour = 0;
        QString description;
    };

    enum class ReadResult { Ok, CannotOpen, BadLayerCount };

    struct Contents
    {
        qint32 traceBlocks = 0;     // trace count stored in the header
        // A file whose recording was cut short: its header counts no block, and no names follow
        // the blocks. restoredBlocks are its whole blocks, read as one per trace.
        bool cutShort = false;
        qint32 restoredBlocks = 0;
        qint32 lastLayerNumber = 0; // number of layers + 1 as stored in the header
        qint32 timeRange = 0;
        QList<ReadLayer> layers;
    };

    using WriteResult = CompanionFiles::WriteResult;
    // Replaces the file whole (the old one stays on any failure); a link or other non-regular
    // file at the name is refused (CannotOpen). The reason of a failure in `error`; `written`,
    // when given, receives the stamp of the file put in place.
    static WriteResult write(const QString &path, const Frame &frame, const QList<LdLayer> &layers,
                             QString *error, FileStamp *written = nullptr);

    // Reads a file for a radargram of traceCount traces of sampleCount samples: points of traces
    // beyond traceCount are skipped, points outside 1 .. sampleCount - 1 are not taken. Damage
    // (counts that run past the end, a short file) is reported in `damage` and read leniently:
    // whatever the file does not hold reads as zero. Only layers that bring a point or a name are
    // taken, in the file's order; a layer without points has an empty point list. A link or
    // non-regular file is not opened (CannotOpen). BadLayerCount when the header announces fewer
    // than one layer (contents.lastLayerNumber holds the value read). `stamp`, when given,
    // receives the stamp of the file opened, taken before a byte is read.
    static ReadResult read(const QString &path, int traceCount, int sampleCount, Contents *contents,
                           QStringList *damage, FileStamp *stamp = nullptr);

private:
    // The trace blocks that follow from the reader's position, whole and of the announced lines.
    // Whether the file holds nothing but zeros (or nothing); the reader's position stays.
    static bool onlyZeros(ByteReader &in);
    static qint32 wholeBlocks(ByteReader &in, qint32 lastLayerNumber);
};
