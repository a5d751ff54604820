/*
 * Listens on the loopback address and turns the bytes of one accepted peer into key code signals.
 * listenFrom() opens the port; each arrival then runs newConnection(), which ties the socket's
 * signals to readyRead(), disconnected() and socketError(). These handlers share the socket
 * pointer and the byte buffer, and the buffer is emptied when another socket is taken, so that a
 * tail from one peer cannot join the next peer's bytes. setLogs() has to come before listenFrom()
 * if the port lines are to be logged.
 */
#include "locallinkserver.h"

#include <QDataStream>
#include <QTcpServer>
#include <QTcpSocket>

LocalLinkServer::LocalLinkServer(const Names &names, QObject *parent)
    : QObject(parent)
    , m_names(names)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LocalLinkServer::newConnection);
}

LocalLinkServer::~LocalLinkServer()
{
    // No log line from a connection that goes with the server.
    if (m_socket)
        m_socket->disconnect(this);
    // The socket belongs to m_server as its child, so it is deleted while that server still
    // exists; deleting null does nothing.
    delete m_socket;
    m_server->close();
}

void LocalLinkServer::setLogs(DebugLog debug, ErrorLog error)
{
    m_debug = std::move(debug);
    m_error = std::move(error);
}

void LocalLinkServer::debug(const QString &text, int module) const
{
    if (m_debug)
        m_debug(text, module);
}

bool LocalLinkServer::listenFrom(quint16 firstPort)
{
    quint32 p = firstPort;
    bool created = false;
    // Port 65535 is left out: a start at 65534 makes one attempt.
    while (p < 65535) {
        debug(QStringLiteral("Test server port %1").arg(p));
        if (m_server->listen(QHostAddress::LocalHost, quint16(p))) {
            created = true;
            break;
        }
        ++p;
    }
    // After a failed run p stands one past the last attempt: with 65534 taken, p is 65535 and
    // m_port becomes 65534.
    m_port = quint16(created ? p : p - 1);
    if (created)
        debug(QStringLiteral("%1 server has been created om port %2").arg(m_names.title).arg(m_port));
    else if (m_error)
        m_error(QStringLiteral("%1 server creation error").arg(m_names.title));
    return created;
}

bool LocalLinkServer::isListening() const
{
    return m_server->isListening();
}

QHostAddress LocalLinkServer::listenAddress() const
{
    return m_server->serverAddress();
}

bool LocalLinkServer::isConnected() const
{
    return m_socket && m_socket->isOpen() && m_socket->state() == QAbstractSocket::ConnectedState;
}

void LocalLinkServer::send(const QByteArray &message)
{
    if (m_socket && m_socket->isOpen())
        m_socket->write(message);
}

void LocalLinkServer::closeConnection()
{
    if (!m_socket)
        return;
    // The member is cleared before the socket is touched, so that the loop in readyRead() sees the
    // change and stops.
    QTcpSocket *s = m_socket;
    m_socket = nullptr;
    // Cut before close(), which could otherwise call disconnected() from in here.
    s->disconnect(this);
    s->close();
    // Later: this may run inside one of the socket's own signals.
    s->deleteLater();
    m_buffer.clear();
}

void LocalLinkServer::newConnection()
{
    debug(QStringLiteral("New %1 connection established").arg(m_names.lower));
    // Returning without nextPendingConnection() leaves the peer queued; it is looked at again when
    // another arrival emits newConnection.
    if (isConnected()) {
        debug(QStringLiteral("%1 connection already exists").arg(m_names.title));
        return;
    }
    if (m_socket) {
        debug(QStringLiteral("Delete previous %1 connection").arg(m_names.lower));
        closeConnection();
    }
    QTcpSocket *s = m_server->nextPendingConnection();
    if (!s)
        return;
    m_socket = s;
    m_buffer.clear();
    connect(s, &QTcpSocket::disconnected, this, &LocalLinkServer::disconnected);
    connect(s, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) { socketError(int(e)); });
    connect(s, &QTcpSocket::readyRead, this, &LocalLinkServer::readyRead);
    emit connectionTaken();
    // Bytes that came with the connection arrive before readyRead is connected.
    if (s->bytesAvailable() > 0)
        readyRead();
}

void LocalLinkServer::disconnected()
{
    debug(QStringLiteral("%1 connection has been disconnected").arg(m_names.title));
    // Only closed, not deleted: the object stays until newConnection() or closeConnection()
    // replaces it.
    if (m_socket)
        m_socket->close();
    m_buffer.clear();
}

void LocalLinkServer::socketError(int code)
{
    // The peer closing its end is the normal way for a link to finish, and disconnected() already
    // logs it.
    if (code != int(QAbstractSocket::RemoteHostClosedError) && m_error)
        m_error(QStringLiteral("%1 connection error %2").arg(m_names.title).arg(code));
}

void LocalLinkServer::readyRead()
{
    if (!m_socket)
        return;
    const QByteArray bytes = m_socket->readAll();
    debug(QStringLiteral("%1 bytes has been received from %2").arg(bytes.size()).arg(m_names.peerName), kKeyModule);
    m_buffer.append(bytes);
    // With 7 bytes held, 7 % 4 = 3, so 4 are decoded now and 3 wait for the next call.
    const qsizetype whole = m_buffer.size() - m_buffer.size() % kKeyCodeSize;
    QDataStream in(m_buffer.left(whole));
    QList<int> keys;
    for (qsizetype at = 0; at < whole; at += kKeyCodeSize) {
        qint32 key = 0;
        in >> key;
        keys << key;
    }
    // Removed before any signal goes out, so that a handler finds only the unfinished tail in the
    // buffer.
    m_buffer.remove(0, whole);
    // The handler of a key may close the connection (a new radargram opened): stop there.
    QPointer<QTcpSocket> socket = m_socket;
    for (int key : keys) {
        if (!socket || socket != m_socket)
            break;
        debug(QStringLiteral("Key code %1 has been received").arg(key), kKeyModule);
        emit keyCodeReceived(key);
    }
}
