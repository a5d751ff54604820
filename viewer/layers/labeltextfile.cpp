#include "labeltextfile.h"

#include "cp1251.h"
#include "labelgeometry.h"
#include "labelstore.h"
#include "layerhost.h"
#include "replacingfile.h"

#include <QFile>
#include <QStringDecoder>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <vector>

namespace LabelTextFile {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString quotedIfNeeded(const QString &text, QChar separator)
{
    const bool needs = text.contains(separator) || text.contains(QLatin1Char('"'))
                       || (!text.isEmpty() && (isBlank(text.front()) || isBlank(text.back())));
    if (!needs)
        return text;
    QString inner = text;
    inner.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// Written after the header of an export that would otherwise read as UTF-8: the no-break space of
// Windows-1251, which is no UTF-8 on its own.
constexpr char kWindows1251Mark = '\xA0';

// What every Linux editor writes: a file that is valid UTF-8 and not plain ASCII is UTF-8; any
// other is Windows-1251, as the files we write.
bool isUtf8Text(const QByteArray &data)
{
    if (std::all_of(data.cbegin(), data.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(data);
    Q_UNUSED(text)
    return !decoder.hasError();
}

// NUL and the other control characters but the tab have no place in a label file's line.
bool hasControlCharacter(const QByteArray &data, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        const auto c = static_cast<unsigned char>(data.at(i));
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return true;
    }
    return false;
}

// Splits at the separator; a field that begins with a double quote runs to the closing quote
// (a doubled quote stands for one) and must end there. False for an unclosed or ill-ended quote.
bool splitLine(const QString &line, QChar separator, QStringList *fields)
{
    fields->clear();
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (true) {
        QString field;
        if (i < n && line.at(i) == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < n) {
                if (line.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && line.at(i + 1) == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                field += line.at(i++);
            }
            if (!closed || (i < n && line.at(i) != separator))
                return false;
        } else {
            const qsizetype end = line.indexOf(separator, i);
            const qsizetype stop = end < 0 ? n : end;
            field = line.mid(i, stop - i);
            i = stop;
        }
        fields->append(field);
        if (i >= n)
            return true;
        ++i; // the separator
        if (i == n) {
            fields->append(QString());
            return true;
        }
    }
}

bool parseNumber(const QString &field, double *value)
{
    bool ok = false;
    const double v = field.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// Where the import puts a depth of the given channel: the sample of the channel's parity
// nearest to it (odd in the first channel, even in the second). An unset signal start puts depth
// 0 before the first sample: the channel's first sample takes it (0 would mean no depth). The
// caller checks the upper end, which the parity step may pass.
int yPosOfImportedDepth(const LayerHost &host, double metres, int channel)
{
    const int yPos = LabelGeometry::withChannelParity(LabelGeometry::yPosOfDepth(host, metres, channel), channel);
    return std::max(yPos, channel == 0 ? 1 : 2);
}

// The depth of a label as the file gives it: two decimals where they lead the import back to the
// label's own sample, more where the samples lie closer than that.
QString depthField(const LayerHost &host, int yPos)
{
    const int channel = LabelGeometry::channelOfYPos(host, yPos);
    const double depth = LabelGeometry::depthOfYPos(host, yPos);
    for (int decimals = 2; decimals <= 6; ++decimals) {
        const QString text = QString::number(depth, 'f', decimals);
        if (yPosOfImportedDepth(host, text.toDouble(), channel) == yPos)
            return text;
    }
    return LabelGeometry::depthTextOfYPos(host, yPos);
}

} // namespace

QList<int> idsOfKind(const LabelStore &store, const LayerHost &host, bool localObjects)
{
    QList<int> ids;
    for (int id : store.ids()) {
        if (host.channelCount() > 1 && store.labelTrace(id) == 0)
            continue;
        if ((store.labelObjectType(id) != 0) == localObjects)
            ids.append(id);
    }
    return ids;
}

QByteArray exportBytes(const LabelStore &store, const LayerHost &host, bool localObjects, char separator)
{
    const QChar sep = QLatin1Char(separator);
    // A depth alone cannot tell the channels of a two-channel radargram apart (their depth ranges
    // overlap): such files name the channel of every label with a depth in a fifth column.
    const bool twoChannels = host.channelCount() > 1;
    QString out = QStringLiteral("#Trace") + sep + QStringLiteral("Distance, m") + sep
                  + QStringLiteral("Depth, m") + sep + QStringLiteral("Text");
    if (twoChannels)
        out += sep + QStringLiteral("Channel");
    out += QStringLiteral("\r\n");
    for (int id : idsOfKind(store, host, localObjects)) {
        const int trace = store.labelTrace(id);
        const int yPos = store.labelYPos(id);
        out += QString::number(trace) + sep + LabelGeometry::distanceText(host, trace) + sep;
        if (yPos > 0)
            out += depthField(host, yPos);
        out += sep + quotedIfNeeded(store.labelText(id), sep);
        if (twoChannels) {
            out += sep;
            if (yPos > 0)
                out += QString::number(LabelGeometry::channelOfYPos(host, yPos) + 1);
        }
        out += QStringLiteral("\r\n");
    }
    QByteArray bytes = Cp1251::encode(out);
    // Some Windows-1251 texts are valid UTF-8 as well ("Р°" reads as "а"), and the import would
    // take such a file for UTF-8. A no-break space at the end of the header, a byte that UTF-8
    // never holds alone, keeps the file Windows-1251 for the import, which passes over the header.
    if (isUtf8Text(bytes))
        bytes.insert(bytes.indexOf("\r\n"), kWindows1251Mark);
    return bytes;
}

WriteError exportFile(const QString &path, const LabelStore &store, const LayerHost &host,
                      bool localObjects, char separator, QString *detail)
{
    ReplacingFile target(path);
    if (!target.open()) {
        if (detail)
            *detail = target.errorString();
        return WriteError::Open;
    }
    const QByteArray bytes = exportBytes(store, host, localObjects, separator);
    if (target.file().write(bytes) != bytes.size() || !target.commit()) {
        if (detail)
            *detail = target.errorString().isEmpty() ? target.file().errorString() : target.errorString();
        target.cancel();
        return WriteError::Write;
    }
    return WriteError::None;
}

const char *errorText(ReadError error)
{
    switch (error) {
    case ReadError::None:
        return "";
    case ReadError::Open:
        return "Cannot open file for reading";
    case ReadError::Structure:
        return "Incorrect file structure, line %1";
    case ReadError::Trace:
        return "Incorrect trace number, line %1";
    case ReadError::Distance:
        return "Incorrect distance, line %1";
    case ReadError::NotSet:
        return "Trace number and distance are not set, line %1";
    case ReadError::Depth:
        return "Incorrect depth, line %1";
    case ReadError::Control:
        return "Incorrect character, line %1";
    }
    return "";
}

ReadResult parse(const QByteArray &data, char separator)
{
    ReadResult result;
    const bool utf8 = isUtf8Text(data);
    const QChar sep = QLatin1Char(separator);
    bool headerSeen = false;
    int lineNumber = 0;
    qsizetype pos = 0;
    const qsizetype size = data.size();
    QStringList fields;
    while (pos < size) {
        qsizetype end = data.indexOf('\n', pos);
        qsizetype next = end < 0 ? size : end + 1;
        if (end < 0)
            end = size;
        qsizetype stop = end;
        // Only the line end goes: blanks belong to the fields.
        if (stop > pos && data.at(stop - 1) == '\r')
            --stop;
        ++lineNumber;
        const qsizetype length = stop - pos;
        const qsizetype from = pos;
        pos = next;
        if (length == 0)
            continue;
        auto fail = [&](ReadError e) {
            result.error = e;
            result.line = lineNumber;
            result.entries.clear();
            return result;
        };
        if (hasControlCharacter(data, from, stop))
            return fail(ReadError::Control);
        if (!headerSeen) {
            headerSeen = true;
            continue;
        }
        const QByteArray bytes = data.mid(from, length);
        const QString line = utf8 ? QString::fromUtf8(bytes) : Cp1251::decode(bytes);
        if (!splitLine(line, sep, &fields) || fields.size() < 4 || fields.size() > 5)
            return fail(ReadError::Structure);
        Entry e;
        e.line = lineNumber;
        const QString traceField = fields.at(0).trimmed();
        if (!traceField.isEmpty()) {
            bool ok = false;
            e.trace = traceField.toInt(&ok, 10);
            if (!ok)
                return fail(ReadError::Trace);
            e.hasTrace = true;
        }
        const QString distanceField = fields.at(1).trimmed();
        if (!distanceField.isEmpty()) {
            if (!parseNumber(distanceField, &e.distance))
                return fail(ReadError::Distance);
            e.hasDistance = true;
        }
        if (!e.hasTrace && !e.hasDistance)
            return fail(ReadError::NotSet);
        const QString depthField = fields.at(2).trimmed();
        if (!depthField.isEmpty()) {
            if (!parseNumber(depthField, &e.depth))
                return fail(ReadError::Depth);
            e.hasDepth = true;
        }
        e.text = fields.at(3);
        if (fields.size() == 5) {
            const QString channelField = fields.at(4).trimmed();
            if (channelField == QLatin1String("1") || channelField == QLatin1String("2"))
                e.channel = channelField.toInt();
            else if (!channelField.isEmpty())
                return fail(ReadError::Structure);
        }
        result.entries.append(e);
    }
    return result;
}

ReadResult readFile(const QString &path, char separator)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ReadResult result;
        result.error = ReadError::Open;
        return result;
    }
    // A read error ends the data where it happened, as the end of the file would.
    QByteArray data;
    char buffer[1 << 16];
    while (true) {
        const qint64 got = file.read(buffer, sizeof buffer);
        if (got <= 0)
            break;
        data.append(buffer, got);
    }
    return parse(data, separator);
}

bool needsStep(const QList<Entry> &entries)
{
    for (const Entry &e : entries)
        if (e.hasDistance && !e.hasTrace)
            return true;
    return false;
}

QList<Added> apply(const QList<Entry> &entries, LabelStore &store, LayerHost &host, quint8 objectType)
{
    QList<Added> added;
    const double step = host.traceStep();
    const int traces = host.traceCount();
    const int samples = host.sampleCount();
    // The traces at which the store would find a label (LabelStore::labelAtTrace), kept up to date
    // as labels are added: asking the store for every line would walk all its labels each time.
    std::vector<bool> claimed(size_t(std::max(0, traces)), false);
    auto claim = [&claimed, traces](qint64 trace, quint8 type) {
        const int tolerance = type != 0 ? LabelStore::kLocalObjectTolerance : LabelStore::kLabelTolerance;
        const qint64 last = std::min<qint64>(trace + tolerance, qint64(traces) - 1);
        for (qint64 t = std::max<qint64>(trace - tolerance, 0); t <= last; ++t)
            claimed[size_t(t)] = true;
    };
    for (int id : store.ids())
        claim(store.labelTrace(id), store.labelObjectType(id));
    for (const Entry &e : entries) {
        qint64 trace = e.trace;
        if (!e.hasTrace || e.trace < 0) {
            if (step == 0.0)
                continue;
            const double metres = e.hasDistance ? e.distance : -1.0;
            const double t = std::trunc(metres * 1000.0 / step);
            trace = !std::isfinite(t) ? qint64(traces) : t >= 1e15 ? qint64(1e15) : t <= -1e15 ? qint64(-1e15) : qint64(t);
        }
        if (trace >= traces) {
            host.writeDebugLog(QStringLiteral("Trace number is too large %1 (line %2)").arg(trace).arg(e.line));
            continue;
        }
        // The store refuses such a trace; say so instead of logging an append that never happens.
        if (trace < 0) {
            host.writeDebugLog(QStringLiteral("Trace number is negative %1 (line %2)").arg(trace).arg(e.line));
            continue;
        }
        const int t = int(trace);
        if (claimed[size_t(t)]) {
            host.writeDebugLog(QStringLiteral("Label is already present at trace %1 (line %2)").arg(t).arg(e.line));
            continue;
        }
        int yPos = 0;
        if (e.hasDepth && e.depth >= 0.0) {
            if (e.channel > 0) {
                // The file names the channel: the depth is taken in that one (a one-channel
                // radargram has only the first).
                yPos = yPosOfImportedDepth(host, e.depth, std::min(e.channel, std::max(1, host.channelCount())) - 1);
            } else {
                // The first channel that reaches the depth takes it.
                yPos = yPosOfImportedDepth(host, e.depth, 0);
                if (yPos >= samples && host.channelCount() >= 2)
                    yPos = yPosOfImportedDepth(host, e.depth, 1);
            }
            // Checked after the parity step, which may move the last sample one past the end.
            if (yPos >= samples) {
                host.writeDebugLog(QStringLiteral("Depth is too large, YPos=%1 (line %2)").arg(yPos).arg(e.line));
                continue;
            }
        }
        host.writeDebugLog(QStringLiteral("Append label: x=%1, y=%2 (%3)").arg(t).arg(yPos).arg(e.text));
        const int id = store.addLabel(e.text, t, yPos, kImportColour, objectType);
        if (id >= 0) {
            added.append({id, t, e.text, e.line});
            claim(t, objectType);
        }
    }
    return added;
}

} // namespace LabelTextFile
