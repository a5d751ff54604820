/*
 * Fills the fields of MapCommandLine from the argument list in one pass. An argument is split once
 * and then tested against the four prefixes in turn, and numbers go through readInt(), which
 * writes its result only on success. The caller gets no return value, so a rejected argument shows
 * only in the log.
 */
#include "mapcommandline.h"

#include <QFileInfo>

namespace {

// A decimal 32-bit signed integer, nothing else (no blanks, no sign-less overflow).
bool readInt(const QString &text, int *value)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (ok)
        *value = v;
    return ok;
}

} // namespace

void MapCommandLine::parse(const QStringList &arguments, const LogSink &log)
{
    for (const QString &arg : arguments) {
        // Keeping empty parts makes "file=" split into two, the second empty, so it is accepted as
        // an empty name; "file=a=b" gives three parts and is rejected.
        const QStringList parts = arg.split(QLatin1Char('='), Qt::KeepEmptyParts);
        const bool twoParts = parts.size() == 2;
        int value = 0;
        if (arg.startsWith(QLatin1String("mapmode="))) {
            if (twoParts && readInt(parts.at(1), &value) && value >= 0 && value <= 2) {
                mapMode = value;
                log.writeDebug(QStringLiteral("Map mode from command line %1").arg(value));
            } else {
                log.writeError(QStringLiteral("Incorrect map mode in command line %1").arg(arg));
            }
        }
        if (arg.startsWith(QLatin1String("parent="))) {
            if (twoParts && readInt(parts.at(1), &value)) {
                parentWindow = value;
                log.writeDebug(QStringLiteral("Parent window ID: %1").arg(value));
            } else {
                log.writeError(QStringLiteral("Incorrect parent in command line %1").arg(arg));
            }
        }
        if (arg.startsWith(QLatin1String("port="))) {
            if (twoParts && readInt(parts.at(1), &value)) {
                serverPort = value;
                log.writeDebug(QStringLiteral("Server port: %1").arg(value));
            } else {
                log.writeError(QStringLiteral("Incorrect server port in command line %1").arg(arg));
            }
        }
        if (arg.startsWith(QLatin1String("file="))) {
            if (twoParts) {
                fileToView = parts.at(1);
                log.writeDebug(QStringLiteral("File to view: %1").arg(fileToView));
                // Set anew with each accepted name, so the flag describes the last one and not an
                // earlier file that was found.
                fileExists = !fileToView.isEmpty() && QFileInfo::exists(fileToView);
                if (!fileExists)
                    log.writeDebug(QStringLiteral("File to view is absent"));
            } else {
                log.writeError(QStringLiteral("Incorrect file name in command line %1").arg(arg));
            }
        }
    }
}
