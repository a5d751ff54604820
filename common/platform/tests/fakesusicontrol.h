#pragma once

#include <QLibrary>

// The remote control of the fake board library built by the tests. Loading the same path as
// the code under test reaches the same loaded object, so the fake's state is shared.
struct FakeSusiControl
{
    enum Failure : quint32 {
        FailGetBacklight = 1,
        FailSetBacklight = 2,
        FailGetLevel = 4,
        FailSetLevel = 8,
    };

    QLibrary lib;
    void (*configure)(quint32 initStatus, quint32 brightness, quint32 failures) = nullptr;
    void (*setPin)(quint32, quint32) = nullptr;
    quint32 (*pin)(quint32) = nullptr;
    quint32 (*brightness)() = nullptr;
    quint32 (*lastMask)() = nullptr;
    quint32 (*setBacklightCalls)() = nullptr;
    quint32 (*setLevelCalls)() = nullptr;

    explicit FakeSusiControl(const QString &path) : lib(path) {}

    bool load()
    {
        if (!lib.load())
            return false;
        configure = reinterpret_cast<decltype(configure)>(lib.resolve("FakeSusi_Configure"));
        setPin = reinterpret_cast<decltype(setPin)>(lib.resolve("FakeSusi_SetPin"));
        pin = reinterpret_cast<decltype(pin)>(lib.resolve("FakeSusi_Pin"));
        brightness = reinterpret_cast<decltype(brightness)>(lib.resolve("FakeSusi_Brightness"));
        lastMask = reinterpret_cast<decltype(lastMask)>(lib.resolve("FakeSusi_LastMask"));
        setBacklightCalls = reinterpret_cast<decltype(setBacklightCalls)>(lib.resolve("FakeSusi_SetBacklightCalls"));
        setLevelCalls = reinterpret_cast<decltype(setLevelCalls)>(lib.resolve("FakeSusi_SetLevelCalls"));
        return configure && setPin && pin && brightness && lastMask && setBacklightCalls && setLevelCalls;
    }
};
