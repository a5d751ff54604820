// Stand-in for the programs the main menu starts (the acquisition program and the two map
// programs), copied under their names into the Modules folder of a test's suite tree. What it
// does comes from "<own path>.plan", lines of key=value:
//
//   marker=1          takes the acquisition program's marker lock (ends with 1 when it is held)
//   cfg=KEY=VALUE     adds the line to "../VX.cfg" once started (and once the marker is held)
//   link=1            connects to 127.0.0.1 at the "port=" argument and logs what arrives
//   key=N             sends the key code N (4 bytes, big-endian) once connected
//   split=1           sends the key code in two writes: two bytes, then the rest once
//                     "<own path>.go" exists
//   stay=0            ends at once after the arguments are written
//
// It writes its arguments, one a line, to "<own path>.args" (complete when it appears), adds
// "run" to "<own path>.runs" for every start and logs "connected", "received <hex>" and
// "closed" to "<own path>.events". It ends when "<own path>.release" exists or the link closes.
#include "singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <memory>

namespace {

QString self;

void appendLine(const QString &path, const QByteArray &line)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(line + '\n');
}

void event(const QByteArray &line)
{
    appendLine(self + QStringLiteral(".events"), line);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    self = QCoreApplication::applicationFilePath();

    QMap<QString, QString> plan;
    QFile planFile(self + QStringLiteral(".plan"));
    if (planFile.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : planFile.readAll().split('\n')) {
            const QString text = QString::fromUtf8(line).trimmed();
            const qsizetype eq = text.indexOf(QLatin1Char('='));
            if (eq > 0)
                plan.insert(text.left(eq), text.mid(eq + 1));
        }
    }

    const QStringList args = QCoreApplication::arguments().mid(1);
    QSaveFile argsFile(self + QStringLiteral(".args"));
    if (!argsFile.open(QIODevice::WriteOnly))
        return 1;
    for (const QString &a : args)
        argsFile.write(a.toUtf8() + '\n');
    if (!argsFile.commit())
        return 1;
    appendLine(self + QStringLiteral(".runs"), "run");

    std::unique_ptr<SingleInstance> marker;
    if (plan.value(QStringLiteral("marker")) == QLatin1String("1")) {
        marker = std::make_unique<SingleInstance>();
        if (marker->acquire() != SingleInstance::Result::Acquired)
            return 1;
        event("marker");
    }
    if (plan.contains(QStringLiteral("cfg"))) {
        const QString cfg = QFileInfo(self).absolutePath() + QStringLiteral("/../VX.cfg");
        appendLine(cfg, "\r\n" + plan.value(QStringLiteral("cfg")).toUtf8() + "\r");
        event("cfg");
    }
    if (plan.value(QStringLiteral("stay")) == QLatin1String("0"))
        return 0;

    QTcpSocket socket;
    QByteArray pending;
    QTimer poll;
    if (plan.value(QStringLiteral("link")) == QLatin1String("1")) {
        quint16 port = 0;
        for (const QString &a : args) {
            if (a.startsWith(QLatin1String("port=")))
                port = a.mid(5).toUShort();
        }
        if (port == 0) {
            event("no port");
            return 3;
        }
        QObject::connect(&socket, &QTcpSocket::connected, [&] {
            event("connected");
            if (plan.contains(QStringLiteral("key"))) {
                QByteArray frame(4, '\0');
                qToBigEndian(plan.value(QStringLiteral("key")).toInt(), frame.data());
                if (plan.value(QStringLiteral("split")) == QLatin1String("1")) {
                    socket.write(frame.left(2));
                    pending = frame.mid(2);
                } else {
                    socket.write(frame);
                }
                socket.flush();
                event("sent");
            }
        });
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { event("received " + socket.readAll().toHex()); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [&] {
            event("closed");
            QCoreApplication::quit();
        });
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    }
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!pending.isEmpty() && QFile::exists(self + QStringLiteral(".go"))) {
            socket.write(pending);
            socket.flush();
            pending.clear();
            event("sent rest");
        }
        if (QFile::exists(self + QStringLiteral(".release")))
            QCoreApplication::quit();
    });
    poll.start(20);
    return app.exec();
}
