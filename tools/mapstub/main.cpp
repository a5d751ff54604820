// vx_mapstub [--port N] [--log FILE]
//
// Answers on 127.0.0.1 what the map pages fetch from the providers, with every provider host as
// the first part of the path (http://127.0.0.1:port/<host>/...):
//   /<host>/                      the provider's home page (the network test)
//   any path with "lyrs=" or "/tile"  a 256x256 PNG tile drawn from its x, y and z
//   any path ending in "/js" or "/api"  the stand-in map script
//   /apilog?<call>                the script's report of an API call, logged as "API <call>"
// Prints "PORT <n>" on its first line, then one "GET <path>" line per request (also to the log
// file when given). Tiles may be cached for a year.
#include <QBuffer>
#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>

namespace {

QFile *logFile = nullptr;

void logLine(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
    if (logFile) {
        logFile->write(line.toUtf8() + '\n');
        logFile->flush();
    }
}

QByteArray tilePng(const QUrlQuery &query)
{
    const int x = query.queryItemValue(QStringLiteral("x")).toInt();
    const int y = query.queryItemValue(QStringLiteral("y")).toInt();
    const int z = query.queryItemValue(QStringLiteral("z")).toInt();
    QImage image(256, 256, QImage::Format_RGB32);
    // A colour per tile, so that a grab tells tiles apart.
    image.fill(QColor::fromHsv((x * 37 + y * 91 + z * 53) % 360, 60, 230));
    QPainter p(&image);
    p.setPen(QPen(Qt::darkGray, 2));
    p.drawRect(1, 1, 253, 253);
    p.drawText(QRect(0, 0, 256, 256), Qt::AlignCenter, QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y));
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray answer(const QByteArray &target, const QByteArray &host)
{
    const QUrl url(QString::fromLatin1(target));
    const QString path = url.path();
    const QUrlQuery query(url);
    QByteArray body;
    QByteArray type = "text/html";
    QByteArray status = "200 OK";
    if (url.query().contains(QLatin1String("lyrs=")) || path.contains(QLatin1String("/tile"))) {
        body = tilePng(query);
        type = "image/png";
    } else if (path.endsWith(QLatin1String("/js")) || path.endsWith(QLatin1String("/api"))) {
        QFile script(QStringLiteral(":/mapstub/mapapi.js"));
        script.open(QIODevice::ReadOnly);
        body = script.readAll();
        // The track notes extend the calls above.
        QFile track(QStringLiteral(":/mapstub/trackapi.js"));
        if (track.open(QIODevice::ReadOnly))
            body += '\n' + track.readAll();
        body.replace("__BASE__", "http://" + host);
        type = "application/javascript";
    } else if (path == QLatin1String("/apilog")) {
        body = "";
        type = "text/plain";
    } else if (path.count(QLatin1Char('/')) == 2 && path.endsWith(QLatin1Char('/'))) {
        body = "<html><body>map provider stand-in</body></html>";
    } else {
        status = "404 Not Found";
        body = "not found";
    }
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type
           + "\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nCache-Control: public, max-age=31536000"
             "\r\nLast-Modified: Mon, 01 Jan 2024 00:00:00 GMT"
             "\r\nAccess-Control-Allow-Origin: *\r\n\r\n"
           + body;
}

void serve(QTcpSocket *socket)
{
    QByteArray pending;
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, pending]() mutable {
        pending += socket->readAll();
        for (;;) {
            const qsizetype end = pending.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = pending.left(end);
            pending.remove(0, end + 4);
            const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
            if (words.size() < 2) {
                socket->disconnectFromHost();
                return;
            }
            QByteArray host = "127.0.0.1";
            for (const QByteArray &line : head.split('\n')) {
                if (line.toLower().startsWith("host:"))
                    host = line.mid(5).trimmed();
            }
            const QByteArray target = words.at(1);
            if (target.startsWith("/apilog?"))
                logLine(QStringLiteral("API ") + QUrl::fromPercentEncoding(target.mid(8)));
            else
                logLine(QString::fromLatin1(words.at(0) + ' ' + target));
            socket->write(answer(target, host));
        }
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port (0: any free one)."), QStringLiteral("n"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("log"), QStringLiteral("Request log file."), QStringLiteral("file")});
    parser.addHelpOption();
    parser.process(app);

    QFile file(parser.value(QStringLiteral("log")));
    if (parser.isSet(QStringLiteral("log"))) {
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            std::fprintf(stderr, "cannot open log\n");
            return 2;
        }
        logFile = &file;
    }
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, quint16(parser.value(QStringLiteral("port")).toUInt()))) {
        std::fprintf(stderr, "cannot listen\n");
        return 2;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        while (QTcpSocket *socket = server.nextPendingConnection())
            serve(socket);
    });
    std::printf("PORT %u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
