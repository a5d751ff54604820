/*
 * Pins the exact text that the mappage functions produce: coordinates as script numbers, escaped
 * string literals, the two map pages and the page with the web channel added. Qt Test runs each
 * _data slot first and then its partner once per row, while slots without one run once. The page
 * tests first set the environment variable that supplies the server prefix, then compare whole
 * line lists, so a changed, added or differently split line fails.
 */
#include "mappage.h"

#include <QTest>

class tst_MapPage : public QObject
{
    Q_OBJECT
private slots:
    void numbers_data();
    void numbers();
    void escapedTexts_data();
    void escapedTexts();
    void googlePage_data();
    void googlePage();
    void baiduPage();
    void channelComesBeforeTheMapCode();
};

void tst_MapPage::numbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("latitude") << 55.75 << "5.57500000e+01";
    QTest::newRow("longitude") << 37.62 << "3.76200000e+01";
    QTest::newRow("negative") << -151.2093 << "-1.51209300e+02";
    QTest::newRow("zero") << 0.0 << "0.00000000e+00";
}

void tst_MapPage::numbers()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(mappage::number(value), text);
}

void tst_MapPage::escapedTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("script");
    QTest::newRow("plain") << "Label 1" << "Label 1";
    QTest::newRow("single quote") << "it's" << "it\\'s";
    QTest::newRow("double quote") << "\"a\"" << "\\\"a\\\"";
    QTest::newRow("backslash") << "C:\\x" << "C:\\\\x";
    // A raw line end inside a quoted script string is a syntax error, so CR and LF must each come
    // out as a backslash and a letter.
    QTest::newRow("line ends") << "a\r\nb" << "a\\r\\nb";
    // An HTML parser ends the script element at this tag even inside a string literal. Writing the
    // bracket as \x3c hides it from the parser, while the script still reads the same character.
    QTest::newRow("script end tag") << "</script>" << "\\x3c/script>";
    QTest::newRow("cyrillic stays") << QString::fromUtf8("Метка") << QString::fromUtf8("Метка");
}

void tst_MapPage::escapedTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, script);
    QCOMPARE(mappage::escaped(text), script);
}

void tst_MapPage::googlePage_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("map window") << "3";
    QTest::newRow("adjustment window") << "3.2";
}

void tst_MapPage::googlePage()
{
    QFETCH(QString, version);
    // Must be set before the page is built, because the expected script address starts with this
    // prefix, followed by the map service's host and path.
    qputenv("VX_MAP_SERVER", "http://127.0.0.1:5");
    const QStringList lines = mappage::googlePage(8, 55.75, 37.62, QStringLiteral("ROADMAP"), version);
    const QStringList expected{
        "<!DOCTYPE html><html>",
        "<head>",
        "<title>Simple Map</title>",
        "<meta name='viewport' content='initial-scale=1.0, user-scalable=no'>",
        "<meta charset='utf-8'>",
        "<style> html, body, #map-canvas { height: 100%; margin: 0px; padding: 0px} </style>",
        "<script src='http://127.0.0.1:5/maps.googleapis.com/maps/api/js?v=" + version + "&sensor=false'></script>",
        "<script> var map;",
        "function initialize()",
        "{ var mapOptions = { zoom: 8, center: new google.maps.LatLng(5.57500000e+01, 3.76200000e+01), mapTypeId: google.maps.MapTypeId.ROADMAP, tilt:0 };",
        "map = new google.maps.Map(document.getElementById('map-canvas'), mapOptions); }",
        "google.maps.event.addDomListener(window, 'load', initialize);",
        "</script>",
        "</head>",
        "<body>    <div id='map-canvas'></div>  </body>",
        "</html>",
    };
    QCOMPARE(lines, expected);
}

void tst_MapPage::baiduPage()
{
    qputenv("VX_MAP_SERVER", "http://127.0.0.1:5");
    const QStringList expected{
        "<!DOCTYPE html>",
        "<html>",
        "<head>",
        "<meta name='viewport' content='initial-scale=1.0, user-scalable=no' />",
        "<meta http-equiv='Content-Type' content='text/html; charset=utf-8' />",
        "<title>Hello, World</title>",
        "<style type='text/css'>",
        "html{height:100%}",
        "body{height:100%;margin:0px;padding:0px}",
        "#container{height:100%}",
        "</style>",
        "<script type='text/javascript' src='http://127.0.0.1:5/api.map.baidu.com/api?v=1.4'>",
        "</script>",
        "</head>",
        "<body>",
        "<div id='container'></div>",
        "<script type='text/javascript'>",
        "var map = new BMap.Map('container');",
        "map.addControl(new BMap.NavigationControl());",
        "map.addControl(new BMap.MapTypeControl());",
        "map.enableScrollWheelZoom();",
        "var point = new BMap.Point(3.76200000e+01, 5.57500000e+01);",
        "map.centerAndZoom(point, 12);",
        "</script>",
        "</body>",
        "</html>",
    };
    // Arguments are zoom, latitude, longitude, as for the Google page, but BMap.Point takes
    // longitude first: 37.62 comes before 55.75 in the expected line.
    QCOMPARE(mappage::baiduPage(12, 55.75, 37.62), expected);
}

void tst_MapPage::channelComesBeforeTheMapCode()
{
    const QString page = mappage::withChannel(mappage::googlePage(8, 55.75, 37.62, QStringLiteral("ROADMAP")));
    // Scripts run in document order, so the channel has to be created ahead of the map script.
    // indexOf gives -1 for missing text, which the check below turns into a failure.
    const qsizetype channel = page.indexOf(QStringLiteral("new QWebChannel(qt.webChannelTransport"));
    QVERIFY(channel > 0);
    // Either spelling of the library's definition will do; what matters is that its source is
    // embedded in the page.
    QVERIFY(page.indexOf(QStringLiteral("QWebChannel = function")) > 0 || page.indexOf(QStringLiteral("var QWebChannel")) > 0);
    QVERIFY(channel < page.indexOf(QStringLiteral("maps/api/js")));
    QVERIFY(page.indexOf(QStringLiteral("<head>")) < channel);
}

QTEST_GUILESS_MAIN(tst_MapPage)
#include "tst_mappage.moc"
