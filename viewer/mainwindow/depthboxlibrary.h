#pragma once

#include "volumeprofile.h"

#include <QLibrary>
#include <QString>

#include <cstdint>

// The six functions of the 3D volume library that the viewer uses, bound at run time from
// "Depthbox" in the program's folder, so that the viewer runs on without it (the 3D command then
// reports that it cannot work). The library's Linux interface takes the owner window as a native
// window id and texts as UTF-16.
class DepthboxLibrary
{
public:
    using InitFn = int (*)();
    using IsWindowExistFn = int (*)();
    using OpenVolumeWindowFn = int (*)(std::uintptr_t owner, int languageId);
    using CloseWindowFn = void (*)();
    using AddProfileFn = void (*)(int traces, int samples, const float *traceDepth, const VolumePoint *traceTop,
                                  const std::uint32_t *rgba, const void *traceLayers, int layerCount,
                                  const void *layerInfo, int volumeId);
    using AddTextLabelFn = void (*)(const VolumePoint *position, const char16_t *text, int length,
                                    std::uint32_t colour);

    // `path`: the library file, with or without its suffix.
    explicit DepthboxLibrary(const QString &path);

    // Loads the library and binds every function; false (see errorString) when either fails.
    bool load();
    bool isLoaded() const { return m_bound; }
    QString errorString() const { return m_error; }
    QString fileName() const { return m_library.fileName(); }

    int init() const { return m_init(); }
    int isWindowExist() const { return m_isWindowExist(); }
    int openVolumeWindow(std::uintptr_t owner, int languageId) const { return m_open(owner, languageId); }
    void closeWindow() const { m_close(); }
    void addProfile(int traces, int samples, const float *traceDepth, const VolumePoint *traceTop,
                    const std::uint32_t *rgba) const
    {
        m_addProfile(traces, samples, traceDepth, traceTop, rgba, nullptr, 0, nullptr, 0);
    }
    void addTextLabel(const VolumePoint *position, const char16_t *text, int length, std::uint32_t colour) const
    {
        m_addText(position, text, length, colour);
    }

private:
    QLibrary m_library;
    bool m_bound = false;
    QString m_error;
    InitFn m_init = nullptr;
    IsWindowExistFn m_isWindowExist = nullptr;
    OpenVolumeWindowFn m_open = nullptr;
    CloseWindowFn m_close = nullptr;
    AddProfileFn m_addProfile = nullptr;
    AddTextLabelFn m_addText = nullptr;
};
