#pragma once

#include <QString>
#include <QStringList>

// The generated map pages and the pieces of script text they are built from.
namespace mappage {

// A number as the page scripts take it: exponent form with 8 digits after the point.
QString number(double value);
// A text for a single- or double-quoted script string: backslash, both quotes and line ends
// escaped, so that the text shows as typed and cannot end the string.
QString escaped(const QString &text);
// A text as a complete script string literal (JSON, in double quotes), with "<" and the two
// Unicode line separators escaped too, so that it neither ends the string nor an inline script.
QString jsonText(const QString &text);

// The lines that bring up the web channel and bind "mainWindow" before any map code runs.
QStringList channelLines();

// The Google map's Screenshot control in the top right corner: `tooltip` and `caption` go in as
// string literals and the caption as text, not markup; a click calls mainWindow.saveBitmap().
QStringList screenshotControl(const QString &tooltip, const QString &caption);

// The Google page (API path "/maps/api/js", query "v=<apiVersion>&sensor=false") and the Baidu
// page; mapType must be one of the known type names.
QStringList googlePage(int zoom, double latitude, double longitude, const QString &mapType,
                       const QString &apiVersion = QStringLiteral("3"));
QStringList baiduPage(int zoom, double latitude, double longitude);

// The page with the channel lines placed right after "<head>".
QString withChannel(const QStringList &page);

} // namespace mappage
