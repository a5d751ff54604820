#pragma once

#include "mapmainwindow.h"
#include "maprenderarea.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>

// What the map window tests share: the page's stand-in map read back through its __vxstub.
namespace mapcoretesting {

// Runs events until the condition holds or the time is up; the condition's last value.
template<typename Condition>
bool waitFor(Condition condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(10);
    return condition();
}

// The first map of the page as the stand-in holds it: centre, zoom, type and overlays.
inline QJsonObject stubState(MapMainWindow &window)
{
    QJsonObject result;
    bool done = false;
    window.renderArea()->page()->runJavaScript(
        QStringLiteral("window.__vxstub ? JSON.stringify(__vxstub.state()) : '[]'"), [&](const QVariant &value) {
            const QJsonArray maps = QJsonDocument::fromJson(value.toString().toUtf8()).array();
            if (!maps.isEmpty())
                result = maps.first().toObject();
            done = true;
        });
    waitFor([&] { return done; }, 20000);
    return result;
}

inline QJsonArray overlays(MapMainWindow &window, const QString &kind, const QString &color = QString())
{
    QJsonArray out;
    for (const QJsonValue &value : stubState(window).value(QStringLiteral("overlays")).toArray()) {
        const QJsonObject o = value.toObject();
        if (o.value(QStringLiteral("kind")).toString() == kind
            && (color.isEmpty() || o.value(QStringLiteral("color")).toString().compare(color, Qt::CaseInsensitive) == 0))
            out.append(o);
    }
    return out;
}

// Every call the stand-in map has seen in this page.
inline QStringList stubCalls(MapMainWindow &window)
{
    QStringList calls;
    bool done = false;
    window.renderArea()->page()->runJavaScript(QStringLiteral("window.__vxstub ? __vxstub.calls.join('\\n') : ''"),
                                               [&](const QVariant &value) {
                                                   calls = value.toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                                                   done = true;
                                               });
    waitFor([&] { return done; }, 20000);
    return calls;
}

inline void stubClick(MapMainWindow &window, double latitude, double longitude)
{
    window.renderArea()->page()->runJavaScript(
        QStringLiteral("__vxstub.click(%1, %2);").arg(QString::number(latitude, 'g', 17), QString::number(longitude, 'g', 17)));
}

inline int countColour(const QImage &image, QRgb wanted, int tolerance = 40)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (std::abs(qRed(line[x]) - qRed(wanted)) <= tolerance && std::abs(qGreen(line[x]) - qGreen(wanted)) <= tolerance
                && std::abs(qBlue(line[x]) - qBlue(wanted)) <= tolerance)
                ++n;
        }
    }
    return n;
}

} // namespace mapcoretesting
