#pragma once

#include <QString>
#include <QUrl>

// The addresses of the map providers. A test points every provider host at a local server by
// setting VX_MAP_SERVER to a base address ("http://127.0.0.1:port"); the host name then becomes
// the first part of the path, read once at the first call.
namespace mapendpoints {

inline constexpr char kServerVariable[] = "VX_MAP_SERVER";

inline constexpr char kGoogleHome[] = "www.google.com";
inline constexpr char kBaiduHome[] = "www.baidu.com";
inline constexpr char kGoogleApiHost[] = "maps.googleapis.com";
inline constexpr char kGoogleTileHost[] = "mt1.google.com";
inline constexpr char kBaiduApiHost[] = "api.map.baidu.com";

// "https://<host><pathAndQuery>", or the same under the test server.
QUrl providerUrl(const QString &host, const QString &pathAndQuery = QStringLiteral("/"));
QString providerUrlText(const QString &host, const QString &pathAndQuery = QStringLiteral("/"));

} // namespace mapendpoints
