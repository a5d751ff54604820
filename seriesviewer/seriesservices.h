#pragma once

#include "logsink.h"

#include <QMessageBox>
#include <QString>

#include <functional>

class GprxArchive;
class MemoryStatus;

// What the series viewer's parts take from the application object, so that each can be built
// and tested without it: the log, the message boxes, the archive unpacker, the memory status
// and the configured language.
struct SeriesServices
{
    using MessageSink = std::function<void(QMessageBox::Icon, const QString &title, const QString &text)>;

    LogSink log;
    // Shows a box without parent and with one OK button; null shows nothing.
    MessageSink message;
    // Unpacks `.gprx` archives; null refuses them.
    GprxArchive *gprx = nullptr;
    // Free memory before a radargram is loaded; null reads the system's own figures.
    const MemoryStatus *memoryStatus = nullptr;
    // The Windows language id handed to the volume library.
    std::function<int()> languageId;

    void showMessage(QMessageBox::Icon icon, const QString &title, const QString &text) const
    {
        if (message)
            message(icon, title, text);
    }
};
