#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include <QTcpSocket>

class QTcpServer;

// The words of a link's log lines: "Map"/"map" for the map viewer's link, "TE"/"TE" for the
// track editor's; `peerName` ends "... bytes has been received from <peerName>".
struct LocalLinkNames {
    QString title = QStringLiteral("Map");
    QString lower = QStringLiteral("map");
    QString peerName = QStringLiteral("map module");
};

// The caller's end of the local TCP link to a child program that shows a map (the map viewer or
// the track editor): a server on the first free port from a start port upward, and at most one
// open connection on it. A connection that arrives while one is open waits in the server's queue
// until the open one has closed; the closed one is then deleted and the waiting one taken.
//
// The server listens on the loopback address only: the children connect to "127.0.0.1", and a
// server on every address would let any host of the network take the one connection and type
// into the program with key codes.
//
// The child sends 4-byte big-endian key codes. They arrive in any grouping, so received bytes
// are kept until they make whole codes, and every whole code is reported in order.
class LocalLinkServer : public QObject
{
    Q_OBJECT
public:
    using Names = LocalLinkNames;
    using DebugLog = std::function<void(const QString &text, int module)>;
    using ErrorLog = std::function<void(const QString &text)>;

    static constexpr int kLinkModule = 32;
    static constexpr int kKeyModule = 0;
    static constexpr int kKeyCodeSize = 4;

    explicit LocalLinkServer(const Names &names = Names(), QObject *parent = nullptr);
    ~LocalLinkServer() override;

    void setLogs(DebugLog debug, ErrorLog error);

    // Tries every port from `firstPort` while below 65535 and listens on the first free one.
    // Without a free port the server stays closed and port() is the last one tried.
    bool listenFrom(quint16 firstPort);
    bool isListening() const;
    quint16 port() const { return m_port; }
    QHostAddress listenAddress() const;
    QTcpServer *server() const { return m_server; }

    // A connection object exists (open or closed).
    bool hasConnection() const { return m_socket != nullptr; }
    // The connection exists and is open.
    bool isConnected() const;
    QTcpSocket *connection() const { return m_socket; }
    // Writes one whole message with one write; lost when there is no open connection.
    void send(const QByteArray &message);
    // Closes and deletes the connection (the child then ends).
    void closeConnection();
    // Received bytes that do not make a whole key code yet.
    int bufferedBytes() const { return int(m_buffer.size()); }

signals:
    // A connection was taken from the queue.
    void connectionTaken();
    void keyCodeReceived(int key);

private:
    void newConnection();
    void disconnected();
    void socketError(int code);
    void readyRead();
    void debug(const QString &text, int module = kLinkModule) const;

    Names m_names;
    DebugLog m_debug;
    ErrorLog m_error;
    QTcpServer *m_server = nullptr;
    QPointer<QTcpSocket> m_socket;
    quint16 m_port = 0;
    QByteArray m_buffer;
};
