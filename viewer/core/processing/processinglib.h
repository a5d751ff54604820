#pragma once

#include <QString>

#include <functional>
#include <memory>

class QLibrary;

// One processing library bound by file name from a folder (the program folder unless told
// otherwise), with its entry point "StartProcessing" and the optional "OptionsDialog". Both take
// the same nine arguments; their result is not used.
//
// Binding never fails: the outcome is in loaded() / hasOptions() and in the debug log. The
// library stays loaded for the life of the program (deleting the object does not unload it).
class CProcessingLib
{
public:
    using Entry = int (*)(void *parent, int languageId, float *data, int traces, int samples,
                          const void *traceHeaders, int formatVersion, float step, void *header);
    using Log = std::function<void(const QString &)>;

    // The file name of the aperture-synthesis library on this system.
    static QString focusgramFileName();

    CProcessingLib(const QString &name, const Log &debugLog, const QString &folder = QString());
    virtual ~CProcessingLib();

    CProcessingLib(const CProcessingLib &) = delete;
    CProcessingLib &operator=(const CProcessingLib &) = delete;

    const QString &name() const { return libraryName; }
    Entry startFunction() const { return start; }
    Entry optionsFunction() const { return options; }
    bool loaded() const { return isLoaded; }
    bool hasOptions() const { return withOptions; }

private:
    QString libraryName;
    std::unique_ptr<QLibrary> library;
    Entry start = nullptr;
    Entry options = nullptr;
    bool isLoaded = false;
    bool withOptions = false;
};
