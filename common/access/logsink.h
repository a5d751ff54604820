#pragma once

#include <QString>

#include <functional>

// Where a module without the application object writes its log lines: debug lines (the
// program writes them only when its debug log is on) and error lines (always written).
struct LogSink
{
    std::function<void(const QString &)> debug;
    std::function<void(const QString &)> error;

    void writeDebug(const QString &text) const
    {
        if (debug)
            debug(text);
    }
    void writeError(const QString &text) const
    {
        if (error)
            error(text);
    }
};
