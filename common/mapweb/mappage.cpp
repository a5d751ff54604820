/*
 * Writes the HTML and JavaScript of the map pages as text. googlePage() and baiduPage() return a
 * page as a list of lines; withChannel() puts the web channel's script elements into such a list
 * and joins it into one string. Scripts in the page can then call the program through the global
 * mainWindow, as the button from screenshotControl() does. Coordinates pass through number() to
 * become script literals.
 */
#include "mappage.h"

#include "mapendpoints.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebChannel>

namespace mappage {

// 55.75 becomes "5.57500000e+01". QString::number() ignores the user's locale, so the decimal sign
// is a point, never a comma that would split a script argument in two. Eight decimals keep a
// three-digit longitude to 0.000001 degree.
QString number(double value)
{
    return QString::number(value, 'e', 8);
}

// Prepares text to stand between quotes in a script, single or double; the caller supplies the
// quotes. Working character by character into a new string means that an added backslash is not
// escaped again: it's becomes it\'s.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\'': out += QLatin1String("\\'"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        // U+2028 and U+2029 count as line ends in JavaScript engines older than ES2019 and would
        // break a string literal there.
        case 0x2028: out += QLatin1String("\\u2028"); break;
        case 0x2029: out += QLatin1String("\\u2029"); break;
        // "</script>" inside a string would end an inline script element.
        case '<': out += QLatin1String("\\x3c"); break;
        default: out += c;
        }
    }
    return out;
}

// Returns a complete literal with its double quotes, unlike escaped(). The text travels inside a
// one-element array because a QJsonDocument holds an array or an object, not a bare string.
QString jsonText(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // "[" + literal + "]"
    QString literal = QString::fromUtf8(array.mid(1, array.size() - 2));
    literal.replace(QLatin1Char('<'), QLatin1String("\\u003c"));
    literal.replace(QChar(0x2028), QLatin1String("\\u2028"));
    literal.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return literal;
}

// Gives two script elements whose order matters: the first defines QWebChannel, which the second
// uses at once. mainWindow stays null until the channel's callback has run, and that callback
// reports back through channelUp().
QStringList channelLines()
{
    // The script is a resource of the web channel library; naming a class of it keeps the
    // library linked wherever this function is.
    (void)QWebChannel::staticMetaObject.className();
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString script;
    if (file.open(QIODevice::ReadOnly))
        script = QString::fromUtf8(file.readAll());
    // The map code waits for "mainWindow": the page's own scripts run from the "load" event on
    // the Google page, and the channel answers before that on both pages in practice; the
    // window only counts the page as loaded once the channel is up as well.
    return {QStringLiteral("<script>") + script + QStringLiteral("</script>"),
            QStringLiteral("<script>var mainWindow = null; var mainWindowReady = false;"
                           " new QWebChannel(qt.webChannelTransport, function(channel) {"
                           " mainWindow = channel.objects.mainWindow; mainWindowReady = true; mainWindow.channelUp(); });</script>")};
}

// The script stands in the head, before the map-canvas element exists, so the map is created by
// initialize() on the window's load event. map is declared outside that function so that later
// scripts can reach it.
QStringList googlePage(int zoom, double latitude, double longitude, const QString &mapType,
                       const QString &apiVersion)
{
    const QString api = mapendpoints::providerUrlText(
        QLatin1String(mapendpoints::kGoogleApiHost),
        QStringLiteral("/maps/api/js?v=%1&sensor=false").arg(apiVersion));
    // In the options line arg(zoom) fills %1, and the three-string arg() then fills %2 to %4 in
    // one pass, so a percent sign in one value is not mistaken for a place marker.
    return {
        QStringLiteral("<!DOCTYPE html><html>"),
        QStringLiteral("<head>"),
        QStringLiteral("<title>Simple Map</title>"),
        QStringLiteral("<meta name='viewport' content='initial-scale=1.0, user-scalable=no'>"),
        QStringLiteral("<meta charset='utf-8'>"),
        QStringLiteral("<style> html, body, #map-canvas { height: 100%; margin: 0px; padding: 0px} </style>"),
        QStringLiteral("<script src='%1'></script>").arg(api),
        QStringLiteral("<script> var map;"),
        QStringLiteral("function initialize()"),
        QStringLiteral("{ var mapOptions = { zoom: %1, center: new google.maps.LatLng(%2, %3), mapTypeId: google.maps.MapTypeId.%4, tilt:0 };")
            .arg(zoom)
            .arg(number(latitude), number(longitude), mapType),
        QStringLiteral("map = new google.maps.Map(document.getElementById('map-canvas'), mapOptions); }"),
        QStringLiteral("google.maps.event.addDomListener(window, 'load', initialize);"),
        QStringLiteral("</script>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body>    <div id='map-canvas'></div>  </body>"),
        QStringLiteral("</html>"),
    };
}

// No load event is needed here: the script comes after the container element in the body and runs
// when that element already exists. BMap.Point takes the longitude first, hence %2 before %1:
// latitude 55 and longitude 37 give Point(3.70000000e+01, 5.50000000e+01).
QStringList baiduPage(int zoom, double latitude, double longitude)
{
    const QString api = mapendpoints::providerUrlText(QLatin1String(mapendpoints::kBaiduApiHost),
                                                      QStringLiteral("/api?v=1.4"));
    return {
        QStringLiteral("<!DOCTYPE html>"),
        QStringLiteral("<html>"),
        QStringLiteral("<head>"),
        QStringLiteral("<meta name='viewport' content='initial-scale=1.0, user-scalable=no' />"),
        QStringLiteral("<meta http-equiv='Content-Type' content='text/html; charset=utf-8' />"),
        QStringLiteral("<title>Hello, World</title>"),
        QStringLiteral("<style type='text/css'>"),
        QStringLiteral("html{height:100%}"),
        QStringLiteral("body{height:100%;margin:0px;padding:0px}"),
        QStringLiteral("#container{height:100%}"),
        QStringLiteral("</style>"),
        QStringLiteral("<script type='text/javascript' src='%1'>").arg(api),
        QStringLiteral("</script>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body>"),
        QStringLiteral("<div id='container'></div>"),
        QStringLiteral("<script type='text/javascript'>"),
        QStringLiteral("var map = new BMap.Map('container');"),
        QStringLiteral("map.addControl(new BMap.NavigationControl());"),
        QStringLiteral("map.addControl(new BMap.MapTypeControl());"),
        QStringLiteral("map.enableScrollWheelZoom();"),
        QStringLiteral("var point = new BMap.Point(%2, %1);").arg(number(latitude), number(longitude)),
        QStringLiteral("map.centerAndZoom(point, %1);").arg(zoom),
        QStringLiteral("</script>"),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    };
}

QString withChannel(const QStringList &page)
{
    QStringList lines = page;
    // Finds a line that equals the head tag exactly, so the page builders have to keep that tag on
    // a line of its own. Without one the index is -1 and the insertion starts at the very top.
    const qsizetype head = lines.indexOf(QStringLiteral("<head>"));
    const QStringList channel = channelLines();
    for (qsizetype i = 0; i < channel.size(); ++i)
        lines.insert(head + 1 + i, channel.at(i));
    return lines.join(QLatin1Char('\n'));
}

// Returns bare script lines without a script element. They use the global map straight away, in
// getCenter() and controls, so they must run after the map has been created; mainWindow is looked
// up only at a click. The tooltip and the caption have no quotes around %1 because jsonText()
// brings its own.
QStringList screenshotControl(const QString &tooltip, const QString &caption)
{
    return {
        QStringLiteral("function HomeControl(controlDiv, map) {"),
        QStringLiteral("var mapCenter=map.getCenter();"),
        QStringLiteral("controlDiv.style.padding = '5px';"),
        QStringLiteral("var controlUI = document.createElement('div');"),
        QStringLiteral("controlUI.style.backgroundColor = 'white';"),
        QStringLiteral("controlUI.style.borderStyle = 'solid';"),
        QStringLiteral("controlUI.style.borderColor = 'gray';"),
        QStringLiteral("controlUI.style.borderWidth = '1px';"),
        QStringLiteral("controlUI.style.cursor = 'pointer';"),
        QStringLiteral("controlUI.style.textAlign = 'center';"),
        QStringLiteral("controlUI.title = %1;").arg(jsonText(tooltip)),
        QStringLiteral("controlDiv.appendChild(controlUI);"),
        QStringLiteral("var controlText = document.createElement('div');"),
        QStringLiteral("controlText.style.fontFamily = 'Arial,sans-serif';"),
        QStringLiteral("controlText.style.fontSize = '12px';"),
        QStringLiteral("controlText.style.paddingLeft = '4px';"),
        QStringLiteral("controlText.style.paddingRight = '4px';"),
        QStringLiteral("controlText.textContent = %1;").arg(jsonText(caption)),
        QStringLiteral("controlUI.appendChild(controlText);"),
        QStringLiteral("google.maps.event.addDomListener(controlUI, 'click', function() { mainWindow.saveBitmap() });"),
        QStringLiteral("}"),
        QStringLiteral("var homeControlDiv = document.createElement('div');"),
        QStringLiteral("var homeControl = new HomeControl(homeControlDiv, map);"),
        QStringLiteral("homeControlDiv.index = 1;"),
        QStringLiteral("map.controls[google.maps.ControlPosition.TOP_RIGHT].push(homeControlDiv);"),
    };
}

} // namespace mappage
