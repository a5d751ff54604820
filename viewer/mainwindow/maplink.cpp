/*
 * Starts or raises a separate map process and feeds it MapCommands messages through a
 * LocalLinkServer. Selections and markers that come up while no connection is open leave their
 * state in members, and connectionTaken() sends it in a fixed order: track, selection, marker.
 * Traces are named to the map by their 64-bit time stamps, not by their numbers. Positions are
 * converted from millimetre offsets to degrees just before they are sent.
 */
#include "maplink.h"

#include "application.h"
#include "layermodel.h"
#include "locallinkserver.h"
#include "mapcommands.h"

#include <QPolygon>
#include <QProcess>
#include <QWidget>

#include <cmath>
#include <cstdlib>

namespace {
constexpr double kMetresPerDegree = 111318.0;
constexpr double kPi = 3.1415;

// The halves are signed in the messages but logged as unsigned: -1 is printed as 4294967295.
QString unsignedHalf(qint32 half)
{
    return QString::number(quint32(half));
}
} // namespace

// Qt's parent chain owns the objects: the window deletes this link, and the link deletes the
// server.
CMapLink::CMapLink(QWidget *window)
    : QObject(window)
    , m_window(window)
    , m_server(new LocalLinkServer(LocalLinkServer::Names(), this))
{
    // The logs and signal connections are set up before listening starts, so that neither early
    // log text nor a first connection is missed.
    m_server->setLogs([](const QString &text, int module) { vxApp()->writeDebugLog(text, module); },
                      [](const QString &text) { vxApp()->writeErrorLog(text); });
    connect(m_server, &LocalLinkServer::connectionTaken, this, &CMapLink::connectionTaken);
    connect(m_server, &LocalLinkServer::keyCodeReceived, this, &CMapLink::keyPressed);
    m_server->listenFrom(kFirstPort);
}

CMapLink::~CMapLink() = default;

quint16 CMapLink::port() const
{
    return m_server->port();
}

QString CMapLink::programPath() const
{
    return vxApp()->appDirPath() + QLatin1Char('/') + programName();
}

void CMapLink::debug(const QString &text, int module) const
{
    vxApp()->writeDebugLog(text, module);
}

QString CMapLink::hexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

void CMapLink::showMapWindow()
{
    if (m_server->isConnected()) {
        sendMapShow();
        return;
    }
    CApplication *app = vxApp();
    QStringList args;
    // By wheel, the map gets no track file on its command line; the track follows over the link
    // once it connects.
    if (!app->m_mapByWheel)
        args << QStringLiteral("file=%1").arg(app->gpsFileName());
    args << QStringLiteral("mapmode=%1").arg(app->m_mapMode)
         << QStringLiteral("parent=%1").arg(quint64(m_window->winId()));
    // Without a server the map gets no port at all rather than one that may be a stranger's.
    if (m_server->isListening())
        args << QStringLiteral("port=%1").arg(port());
    debug(QStringLiteral("Start map viewer %1 %2").arg(programName(), args.join(QLatin1Char(' '))));
    // The map runs as an independent process. A failed start returns before the track is marked as
    // pending, so nothing is left waiting for a map that never came up.
    if (!QProcess::startDetached(programPath(), args)) {
        app->writeErrorLog(QStringLiteral("Cannot start map viewer"));
        return;
    }
    if (app->m_mapByWheel)
        m_sendTrackOnConnect = true;
}

void CMapLink::connectionTaken()
{
    // The track goes first because the selection and the marker refer to traces by time stamp, and
    // a map started without a file learns those stamps from the points.
    if (m_sendTrackOnConnect) {
        sendWholeTrack();
        m_sendTrackOnConnect = false;
    }
    if (m_postponedSelection) {
        debug(QStringLiteral("Make postponed selection"));
        // m_selection holds the range of the latest selectTracePart() call, which can be newer
        // than the one that set the flag.
        sendMapSelection(m_selection[0], m_selection[1], m_selection[2], m_selection[3]);
    }
    if (m_postponedMarker >= 0) {
        debug(QStringLiteral("Set postponed marker"));
        sendMapMarker(m_postponedMarker);
    }
}

void CMapLink::sendWholeTrack()
{
    CApplication *app = vxApp();
    debug(QStringLiteral("Send trace to the map viewer"));
    const LabelStore &labels = app->layerModel().labels();
    const int traces = qMin<qsizetype>(app->m_traceCount, qsizetype(app->m_traceHeaders.size()));
    qint32 lastX = 0, lastY = 0;
    for (int t = 0; t < traces; ++t) {
        const GprTraceHeader &h = app->m_traceHeaders[size_t(t)];
        // Thins the track by comparing with the last point sent, not with the previous trace, so
        // slow movement adds up until it counts. After a point at 0, 0 a trace at 400, 400 is
        // dropped and one at 501, 0 is sent. The differences are taken in 64 bits because two
        // 32-bit coordinates can lie further apart than 32 bits hold.
        if (t == 0 || std::abs(qint64(h.x) - lastX) > kPointSpacing || std::abs(qint64(h.y) - lastY) > kPointSpacing) {
            sendMapPoint(h.x, h.y, h.time);
            lastX = h.x;
            lastY = h.y;
        }
        // A label is sent even when its trace was thinned out, since it carries the trace's own
        // time stamp.
        if (h.labelId != 0) {
            debug(QStringLiteral("LabelID=%1").arg(quint32(h.labelId)), 2);
            if (app->m_channelCount < 2 || h.labelId > app->m_channelCount + 1)
                sendMapLabel(CApplication::swapRedBlue(labels.labelColor(h.labelId)), labels.labelText(h.labelId), h.time);
        }
    }
    const AreaStore &areas = app->layerModel().areas();
    for (int c = 0; c < app->m_channelCount && c < 2; ++c) {
        for (const RaArea &area : areas.areas(c)) {
            // The outline's x values are trace numbers, and the area becomes one label at its
            // middle trace: 100 to 141 gives 241 / 2 = 120. An area whose middle lies off the
            // profile is left out.
            const QRect bounds = QPolygon(area.outline).boundingRect();
            const int centre = (bounds.left() + bounds.right()) / 2;
            if (centre >= 0 && centre < traces)
                sendMapLabel(CApplication::swapRedBlue(area.fillColour), area.description,
                             app->m_traceHeaders[size_t(centre)].time);
        }
    }
}

void CMapLink::selectTracePart(int first, int last, bool select)
{
    CApplication *app = vxApp();
    if (last >= app->m_traceCount)
        last = app->m_traceCount - 1;
    quint64 start = 0, end = 0;
    const bool fetched = app->traceTimeStamp(start, first) && app->traceTimeStamp(end, last);
    // Stored before the early return, so m_selection follows each call, while m_lastSelection
    // changes only when a range is sent or postponed.
    m_selection = {MapCommands::lowHalf(start), MapCommands::highHalf(start), MapCommands::lowHalf(end),
                   MapCommands::highHalf(end)};
    // The map has no message that clears a selection.
    if (!select || !fetched)
        return;
    if (m_selectionSent && m_selection == m_lastSelection) {
        debug(QStringLiteral("Don't select the same again"));
        return;
    }
    debug(QStringLiteral("Make selection %1:%2 - %3:%4")
              .arg(unsignedHalf(m_selection[1]), unsignedHalf(m_selection[0]), unsignedHalf(m_selection[3]),
                   unsignedHalf(m_selection[2])));
    if (m_server->isConnected()) {
        sendMapSelection(m_selection[0], m_selection[1], m_selection[2], m_selection[3]);
    } else {
        debug(QStringLiteral("Postpone selection"));
        m_postponedSelection = true;
    }
    // A postponed range counts as sent too, because connectionTaken() delivers it; asking for it
    // again is then dropped above.
    m_lastSelection = m_selection;
    m_selectionSent = true;
}

void CMapLink::sendMapShow()
{
    m_server->send(MapCommands::restoreWindow());
    debug(QStringLiteral("Map show command has been sent to the map window"));
}

void CMapLink::sendMapSelection(qint32 startLow, qint32 startHigh, qint32 endLow, qint32 endHigh)
{
    m_server->send(MapCommands::selection(startLow, startHigh, endLow, endHigh));
    debug(QStringLiteral("Selection command has been sent to the map window %1.%2-%3.%4")
              .arg(unsignedHalf(startHigh), unsignedHalf(startLow), unsignedHalf(endHigh), unsignedHalf(endLow)));
}

void CMapLink::sendMapPoint(qint32 x, qint32 y, quint64 fileTime)
{
    const CApplication *app = vxApp();
    const double lat0 = app->m_startLatitude;
    const double lon0 = app->m_startLongitude;
    // The offset is in millimetres, so a y of 111318000 is one degree north.
    const double latitude = lat0 + y / 1000.0 / kMetresPerDegree;
    // Degrees of longitude shrink with the cosine of the latitude, taken here midway between the
    // start point and this point, so the latitude must be worked out first. At 60 degrees the
    // cosine is 0.5, and a metre east counts for twice as many degrees as a metre north.
    const double longitude = lon0 + x / 1000.0 / kMetresPerDegree / std::cos((latitude + lat0) / 2 * kPi / 180);
    m_server->send(MapCommands::setPoint(fileTime, latitude, longitude));
    debug(QStringLiteral("Set point command has been sent to the map window %1 %2 %3.%4")
              .arg(QString::number(latitude, 'e', 8), QString::number(longitude, 'e', 8),
                   unsignedHalf(MapCommands::highHalf(fileTime)), unsignedHalf(MapCommands::lowHalf(fileTime))));
}

void CMapLink::sendMapLabel(quint32 colour, const QString &text, quint64 fileTime)
{
    const QByteArray utf8 = text.toUtf8();
    const QByteArray message = MapCommands::setLabel(fileTime, qint32(colour), utf8);
    m_server->send(message);
    debug(QStringLiteral("Coded label text: %1").arg(hexText(utf8)), 0);
    // The values go into one arg() call, which replaces the markers in a single pass, so a label
    // text that itself contains "%3" is logged as it is. The size is in UTF-8 bytes, not
    // characters.
    debug(QStringLiteral("Set label command has been sent to the map window %1 '%2' (%5) %3.%4")
              .arg(QString::number(colour), text, unsignedHalf(MapCommands::highHalf(fileTime)),
                   unsignedHalf(MapCommands::lowHalf(fileTime)), QString::number(utf8.size())));
    debug(QStringLiteral("Command %1, size %2").arg(hexText(message)).arg(message.size()));
}

void CMapLink::sendMapMarker(int trace)
{
    if (!m_server->isConnected()) {
        // The trace number is kept, not its time stamp, which is looked up when the marker is
        // sent. A later call replaces the number, so just the last marker waits.
        m_postponedMarker = trace;
        return;
    }
    quint64 time = 0;
    if (!vxApp()->traceTimeStamp(time, trace))
        return;
    m_server->send(MapCommands::timeMarker(time));
    debug(QStringLiteral("Marker set command has been sent to the map window %1.%2")
              .arg(unsignedHalf(MapCommands::highHalf(time)), unsignedHalf(MapCommands::lowHalf(time))));
}

void CMapLink::closeConnection()
{
    m_server->closeConnection();
}
