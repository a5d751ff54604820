#pragma once

#include <QObject>
#include <QString>

#include <array>

class LocalLinkServer;
class QWidget;

// The viewer's link to the map program "VX_MapViewer": starts it beside the viewer, and tells it
// over the local link what the viewer shows (the visible part of the profile, the current trace,
// labels, and with "MapByWheel" the whole track, since the map then has no track file). What the
// map cannot receive yet (no connection open) is kept and sent when it connects. Key codes the
// map sends come out of keyPressed(), to be handled as keys of the viewer's own window.
class CMapLink : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFirstPort = 10000;
    // Points closer than this to the last point sent (in X and in Y, millimetres) are not sent.
    static constexpr int kPointSpacing = 500;

    // `window`: the main window, whose native id the map program takes as its owner.
    explicit CMapLink(QWidget *window);
    ~CMapLink() override;

    LocalLinkServer *server() const { return m_server; }
    quint16 port() const;
    static QString programName() { return QStringLiteral("VX_MapViewer"); }
    // The map program in the viewer's own folder.
    QString programPath() const;

    // The "Map" command: brings an open map up, or starts the map program.
    void showMapWindow();
    // The visible part of the profile changed (first and last trace; select false when the whole
    // profile is visible).
    void selectTracePart(int first, int last, bool select);
    void sendMapShow();
    void sendMapSelection(qint32 startLow, qint32 startHigh, qint32 endLow, qint32 endHigh);
    // x and y: millimetres east and north of the start point.
    void sendMapPoint(qint32 x, qint32 y, quint64 fileTime);
    // `colour` 0x00BBGGRR. Sent whenever a connection object exists.
    void sendMapLabel(quint32 colour, const QString &text, quint64 fileTime);
    void sendMapMarker(int trace);
    // Closes the connection (the map program then ends).
    void closeConnection();

    bool trackPending() const { return m_sendTrackOnConnect; }
    int postponedMarker() const { return m_postponedMarker; }

    // Every byte as two upper-case hexadecimal digits, without separators.
    static QString hexText(const QByteArray &bytes);

signals:
    void keyPressed(int key);

private:
    void connectionTaken();
    void sendWholeTrack();
    void debug(const QString &text, int module = 32) const;

    QWidget *m_window;
    LocalLinkServer *m_server;
    bool m_sendTrackOnConnect = false;
    bool m_postponedSelection = false;
    std::array<qint32, 4> m_selection{};
    std::array<qint32, 4> m_lastSelection{};
    bool m_selectionSent = false;
    int m_postponedMarker = -1;
};
