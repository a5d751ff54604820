/*
 * Resolves the library's functions into member pointers, all or none. The header's wrappers call
 * these pointers unchecked, so load() must have returned true first; a failed load() can be tried
 * again.
 */
#include "depthboxlibrary.h"

DepthboxLibrary::DepthboxLibrary(const QString &path)
    : m_library(path)
{
}

bool DepthboxLibrary::load()
{
    if (m_bound)
        return true;
    if (!m_library.load()) {
        m_error = m_library.errorString();
        return false;
    }
    m_init = reinterpret_cast<InitFn>(m_library.resolve("dpbInit"));
    m_isWindowExist = reinterpret_cast<IsWindowExistFn>(m_library.resolve("dpbIsWindowExist"));
    m_open = reinterpret_cast<OpenVolumeWindowFn>(m_library.resolve("dpbOpenVolumeWindow"));
    m_close = reinterpret_cast<CloseWindowFn>(m_library.resolve("dpbCloseWindow"));
    m_addProfile = reinterpret_cast<AddProfileFn>(m_library.resolve("dpbAddProfile"));
    // The names must match the exported symbols letter for letter, this spelling included.
    m_addText = reinterpret_cast<AddTextLabelFn>(m_library.resolve("dpbAddTextLable"));
    m_bound = m_init && m_isWindowExist && m_open && m_close && m_addProfile && m_addText;
    if (!m_bound) {
        m_error = QStringLiteral("%1 lacks a function of the 3D interface").arg(m_library.fileName());
        // Reached after a partial bind too; m_bound stays false, so the pointers already resolved
        // must not be called.
        m_library.unload();
    }
    return m_bound;
}
