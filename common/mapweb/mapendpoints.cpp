/*
 * Builds provider addresses, either direct https ones or ones below a base address from the
 * environment, with a single slash between the parts.
 */
#include "mapendpoints.h"

namespace mapendpoints {

namespace {

const QString &serverBase()
{
    // A static, so a change of the variable after the first call has no effect.
    static const QString base = [] {
        QString s = qEnvironmentVariable(kServerVariable);
        while (s.endsWith(QLatin1Char('/')))
            s.chop(1);
        return s;
    }();
    return base;
}

} // namespace

QString providerUrlText(const QString &host, const QString &pathAndQuery)
{
    // "maps" and "/maps" give the same address.
    const QString tail = pathAndQuery.startsWith(QLatin1Char('/')) ? pathAndQuery
                                                                    : QLatin1Char('/') + pathAndQuery;
    if (!serverBase().isEmpty())
        return serverBase() + QLatin1Char('/') + host + tail;
    return QStringLiteral("https://") + host + tail;
}

QUrl providerUrl(const QString &host, const QString &pathAndQuery)
{
    return QUrl(providerUrlText(host, pathAndQuery));
}

} // namespace mapendpoints
