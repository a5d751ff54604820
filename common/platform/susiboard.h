#pragma once

#include <QString>
#include <QtGlobal>

class QLibrary;

// The display backlight and general-purpose I/O pins of the rugged field computers, reached
// through the board vendor's SUSI 4 library. The library is loaded at run time: on a computer
// without it (every office machine, every build host) initialize() fails and the programs skip
// the board functions, just as they do when the library reports that no board is present.
// Status values follow the library: 0 is success, anything else a failure.
class SusiBoard
{
public:
    using Status = quint32;
    static constexpr Status kSuccess = 0;
    // What the calls answer while the library is missing or not initialised.
    static constexpr Status kNotInitialized = 0xFFFFFFFFu;

    // `library` is a file name searched the usual way, or a path; empty takes defaultLibrary().
    explicit SusiBoard(const QString &library = QString());
    ~SusiBoard();

    SusiBoard(const SusiBoard &) = delete;
    SusiBoard &operator=(const SusiBoard &) = delete;

    // The vendor's Linux library name, or the value of VX_SUSI_LIBRARY when that is set.
    static QString defaultLibrary();

    const QString &libraryName() const { return m_name; }
    // Whether the library and every entry point were found (not whether a board answered).
    bool isLoaded() const { return m_loaded; }
    QString loadError() const { return m_loadError; }

    Status initialize();
    Status uninitialize();
    Status backlightBrightness(quint32 unit, quint32 *level);
    Status setBacklightBrightness(quint32 unit, quint32 level);
    Status gpioSetDirection(quint32 pin, quint32 bitMask, quint32 direction);
    Status gpioLevel(quint32 pin, quint32 bitMask, quint32 *level);
    Status setGpioLevel(quint32 pin, quint32 bitMask, quint32 level);

private:
    using Fn0 = quint32 (*)();
    using FnGet = quint32 (*)(quint32, quint32 *);
    using FnSet = quint32 (*)(quint32, quint32);
    using FnMaskGet = quint32 (*)(quint32, quint32, quint32 *);
    using FnMaskSet = quint32 (*)(quint32, quint32, quint32);

    QString m_name;
    QLibrary *m_library = nullptr;
    bool m_loaded = false;
    QString m_loadError;

    Fn0 m_initialize = nullptr;
    Fn0 m_uninitialize = nullptr;
    FnGet m_getBacklight = nullptr;
    FnSet m_setBacklight = nullptr;
    FnMaskSet m_gpioSetDirection = nullptr;
    FnMaskGet m_gpioGetLevel = nullptr;
    FnMaskSet m_gpioSetLevel = nullptr;
};
