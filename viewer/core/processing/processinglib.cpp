/*
 * Binds a processing library by file name: the constructor resolves both entry points once, and
 * the flags and log lines follow from what it found.
 */
#include "processinglib.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

QString CProcessingLib::focusgramFileName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Focusgram.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("Focusgram.dylib");
#else
    return QStringLiteral("Focusgram.so");
#endif
}

CProcessingLib::CProcessingLib(const QString &name, const Log &debugLog, const QString &folder)
    : libraryName(name)
{
    const QString dir = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
    library = std::make_unique<QLibrary>(dir + QDir::separator() + name);

    start = reinterpret_cast<Entry>(library->resolve("StartProcessing"));
    // Read before the next resolve, whose own failure would replace the text: a missing
    // OptionsDialog must not hide why StartProcessing was not bound.
    const QString error = library->errorString();
    options = reinterpret_cast<Entry>(library->resolve("OptionsDialog"));

    auto log = [&](const QString &text) {
        if (debugLog)
            debugLog(text);
    };
    if (start) {
        isLoaded = true;
        withOptions = true;
        log(QStringLiteral("Processing library %1 has been loaded").arg(name));
        if (!options) {
            withOptions = false;
            log(QStringLiteral("Setup function is not available in the library %1").arg(name));
        }
    } else {
        // withOptions stays false here even when OptionsDialog was found, so rely on hasOptions()
        // and not on the pointer.
        log(QStringLiteral("Processing library %1 has not been loaded (%2)").arg(name, error));
    }
}

CProcessingLib::~CProcessingLib() = default;
