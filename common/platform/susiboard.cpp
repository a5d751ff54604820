/*
 * Loads a library at run time and forwards calls through function pointers that the constructor
 * resolves once. m_loaded becomes true only when all seven names were found, and each forwarding
 * method tests it first, so a missing or incomplete library yields kNotInitialized instead of a
 * call through a null pointer. Status values from the library are returned unchanged.
 */
#include "susiboard.h"

#include <QLibrary>

SusiBoard::SusiBoard(const QString &library)
    : m_name(library.isEmpty() ? defaultLibrary() : library)
{
    m_library = new QLibrary(m_name);
    // A failed load leaves every pointer null and m_loaded false; the object can still be used and
    // keeps the reason in m_loadError.
    if (!m_library->load()) {
        m_loadError = m_library->errorString();
        return;
    }
    m_initialize = reinterpret_cast<Fn0>(m_library->resolve("SusiLibInitialize"));
    m_uninitialize = reinterpret_cast<Fn0>(m_library->resolve("SusiLibUninitialize"));
    m_getBacklight = reinterpret_cast<FnGet>(m_library->resolve("SusiVgaGetBacklightBrightness"));
    m_setBacklight = reinterpret_cast<FnSet>(m_library->resolve("SusiVgaSetBacklightBrightness"));
    m_gpioSetDirection = reinterpret_cast<FnMaskSet>(m_library->resolve("SusiGPIOSetDirection"));
    m_gpioGetLevel = reinterpret_cast<FnMaskGet>(m_library->resolve("SusiGPIOGetLevel"));
    m_gpioSetLevel = reinterpret_cast<FnMaskSet>(m_library->resolve("SusiGPIOSetLevel"));
    // One missing name is enough to refuse the library: if only SusiLibInitialize resolves, the
    // other six pointers are null and m_loaded stays false.
    m_loaded = m_initialize && m_uninitialize && m_getBacklight && m_setBacklight && m_gpioSetDirection
        && m_gpioGetLevel && m_gpioSetLevel;
    if (!m_loaded) {
        // A library that lacks an entry point is not the board library: use none of it.
        m_loadError = QStringLiteral("%1: missing SUSI entry points").arg(m_name);
        // Pointers that did resolve keep their old addresses and may dangle after this, so calls
        // must be guarded by m_loaded, not by a pointer's own value.
        m_library->unload();
    }
}

SusiBoard::~SusiBoard()
{
    // The library stays mapped: the board keeps its state, and a program never uninitialises it.
    delete m_library;
}

QString SusiBoard::defaultLibrary()
{
    // A variable that is set but empty counts as unset.
    const QString configured = qEnvironmentVariable("VX_SUSI_LIBRARY");
    return configured.isEmpty() ? QStringLiteral("libSUSI-4.00.so") : configured;
}

SusiBoard::Status SusiBoard::initialize()
{
    return m_loaded ? m_initialize() : kNotInitialized;
}

SusiBoard::Status SusiBoard::uninitialize()
{
    return m_loaded ? m_uninitialize() : kNotInitialized;
}

SusiBoard::Status SusiBoard::backlightBrightness(quint32 unit, quint32 *level)
{
    return m_loaded ? m_getBacklight(unit, level) : kNotInitialized;
}

SusiBoard::Status SusiBoard::setBacklightBrightness(quint32 unit, quint32 level)
{
    return m_loaded ? m_setBacklight(unit, level) : kNotInitialized;
}

SusiBoard::Status SusiBoard::gpioSetDirection(quint32 pin, quint32 bitMask, quint32 direction)
{
    return m_loaded ? m_gpioSetDirection(pin, bitMask, direction) : kNotInitialized;
}

SusiBoard::Status SusiBoard::gpioLevel(quint32 pin, quint32 bitMask, quint32 *level)
{
    return m_loaded ? m_gpioGetLevel(pin, bitMask, level) : kNotInitialized;
}

SusiBoard::Status SusiBoard::setGpioLevel(quint32 pin, quint32 bitMask, quint32 level)
{
    return m_loaded ? m_gpioSetLevel(pin, bitMask, level) : kNotInitialized;
}
