// bench_mapviewerlink [--points N]
//
// Starts the map stand-in and VX_MapViewer (a copy in a suite folder of its own) with a link to
// a caller's server on 127.0.0.1, sends N point commands (written here from the message layout)
// and waits until the stand-in reports the drawn red line of N points. In the same run it times
// one script of the same size that does nothing in a page of its own. Prints both times; the
// first includes the viewer's fixed 500 ms wait after the last point.

#include "locallinkserver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QtEndian>

#include <cstdio>
#include <cstring>

namespace {

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray beDouble(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    QByteArray b(8, '\0');
    qToBigEndian(bits, b.data());
    return b;
}

bool logHas(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QApplication app(argc, argv);
    int points = 20000;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--points")); at >= 0 && at + 1 < args.size())
        points = args.at(at + 1).toInt();

    QTemporaryDir dir;
    const QString stubLog = dir.filePath(QStringLiteral("stub.log"));
    QProcess stub;
    stub.start(QStringLiteral(VX_MAPSTUB), {QStringLiteral("--log"), stubLog, QStringLiteral("--port"), QStringLiteral("0")});
    if (!stub.waitForStarted() || !stub.waitForReadyRead(20000)) {
        std::fprintf(stderr, "bench_mapviewerlink: the map stand-in did not start\n");
        return 1;
    }
    const QByteArray portLine = stub.readLine().trimmed();
    const QString base = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(portLine.mid(5));

    const QString modules = dir.filePath(QStringLiteral("Modules"));
    QDir().mkpath(modules);
    QFile::copy(QStringLiteral(VX_MAPVIEWER), modules + QStringLiteral("/VX_MapViewer"));
    QFile cfg(dir.filePath(QStringLiteral("VX.cfg")));
    cfg.open(QIODevice::WriteOnly);
    cfg.write("DebugLog=No\r\nLanguage=en\r\n");
    cfg.close();

    LocalLinkServer link;
    link.listenFrom(10000);
    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VX_MAP_SERVER"), base);
    viewer.setProcessEnvironment(env);
    viewer.start(modules + QStringLiteral("/VX_MapViewer"), {QStringLiteral("port=%1").arg(link.port()), QStringLiteral("mapmode=1")});
    if (!QTest::qWaitFor([&] { return link.isConnected() && logHas(stubLog, "API google.Map"); }, 60000)) {
        std::fprintf(stderr, "bench_mapviewerlink: the map viewer did not come up\n");
        return 1;
    }
    // Let the first tiles settle.
    QTest::qWait(1000);

    QByteArray burst;
    const quint64 start = (quint64(QDateTime(QDate(2014, 5, 6), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch()) + 11644473600000ULL) * 10000ULL;
    for (int i = 0; i < points; ++i) {
        const quint64 t = start + quint64(i) * 10000000ULL;
        burst += char(3) + be32(quint32(t)) + be32(quint32(t >> 32)) + beDouble(50 + i * 1e-4) + beDouble(30 + i * 1e-4);
    }
    const QByteArray drawn = "API line #FF0000 " + QByteArray::number(points);
    QElapsedTimer linkTimer;
    linkTimer.start();
    link.send(burst);
    const bool done = QTest::qWaitFor([&] { return logHas(stubLog, drawn); }, 120000);
    const qint64 linkMs = linkTimer.elapsed();
    link.closeConnection();
    if (!QTest::qWaitFor([&] { return viewer.state() == QProcess::NotRunning; }, 20000))
        std::fprintf(stderr, "bench_mapviewerlink: the map viewer did not end within 20 s of the link closing\n");
    if (!done) {
        std::fprintf(stderr, "bench_mapviewerlink: the drawn track never arrived\n");
        return 1;
    }

    // The same amount of script text, doing nothing, in a page of its own.
    QWebEnginePage page;
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&] { loaded = true; });
    page.setHtml(QStringLiteral("<html><body></body></html>"));
    if (!QTest::qWaitFor([&] { return loaded; }, 30000)) {
        std::fprintf(stderr, "bench_mapviewerlink: the empty page for the script anchor never loaded\n");
        return 1;
    }
    QString script = QStringLiteral("var traceCoordinates = [\n");
    for (int i = 0; i < points; ++i)
        script += QStringLiteral("[%1, %2],\n").arg(50 + i * 1e-4, 0, 'e', 8).arg(30 + i * 1e-4, 0, 'e', 8);
    script += QStringLiteral("0];");
    bool ran = false;
    QElapsedTimer scriptTimer;
    scriptTimer.start();
    page.runJavaScript(script, [&](const QVariant &) { ran = true; });
    const bool scriptRan = QTest::qWaitFor([&] { return ran; }, 60000);
    const qint64 scriptMs = scriptTimer.elapsed();
    if (!scriptRan) {
        std::fprintf(stderr, "bench_mapviewerlink: the anchor script did not finish within 60 s\n");
        stub.kill();
        stub.waitForFinished();
        return 1;
    }

    std::printf("points %d: link to drawn line %lld ms (500 ms of it the redraw wait); script of the same size %lld ms\n",
                points, static_cast<long long>(linkMs), static_cast<long long>(scriptMs));
    stub.kill();
    stub.waitForFinished();
    return 0;
}
