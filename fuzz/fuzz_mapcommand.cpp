// The map viewer's link reader: the input is the byte stream from the caller, in arrivals of up
// to 64 bytes (each arrival's length from the input's first byte), decoded by MapCommandReader
// and carried out on a MapTrace as the map viewer's window does; then the track is drawn and
// clicked on.
#include "filetime.h"
#include "fuzzsupport.h"
#include "mapcommandreader.h"
#include "maptrace.h"

#include <algorithm>

namespace {

class TraceHandler : public MapCommandReader::Handler
{
public:
    explicit TraceHandler(MapTrace &trace) : m_trace(trace) {}
    void restoreWindow() override {}
    void selection(qint32 startLow, qint32 startHigh, qint32 endLow, qint32 endHigh) override
    {
        m_trace.selectTracePart(startLow, startHigh, endLow, endHigh);
    }
    void setPoint(qint32 low, qint32 high, double latitude, double longitude) override
    {
        m_trace.addPoint(time(low, high), latitude, longitude);
    }
    void setLabel(qint32 low, qint32 high, qint32 colour, const QString &text) override
    {
        m_trace.addLabel(time(low, high), colour, text);
    }
    void timeMarker(qint32 low, qint32 high) override { m_trace.showTimeMarker(low, high); }

    static QDateTime time(qint32 low, qint32 high) { return FileTime::toDateTime(FileTime::fromHalves(low, high), Qt::UTC); }

private:
    MapTrace &m_trace;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    qsizetype scripts = 0;
    MapTrace trace(data[0] & 0x80, [&scripts](const QString &s) { scripts += s.size(); }, &TraceHandler::time);
    trace.mapLoaded = true;
    trace.horAccuracy = 1e-5;
    trace.vertAccuracy = 1e-5;
    TraceHandler handler(trace);
    MapCommandReader reader(&handler);
    const size_t step = 1 + data[0] % 64;
    for (size_t at = 1; at < size; at += step)
        if (!reader.feed(Fuzz::bytes(data + at, std::min(step, size - at))))
            break;
    trace.drawTrace();
    if (!trace.tracePoints.isEmpty()) {
        const MapTracePoint &first = trace.tracePoints.first();
        trace.clickTime(first.latitude, first.longitude);
        trace.clickTime(first.latitude + 1e-6, first.longitude - 1e-6);
    }
    trace.deleteTrace();
    return 0;
}
