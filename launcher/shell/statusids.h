#pragma once

// Status ids of the launcher's table that more than one of its parts reads or writes.
namespace LauncherStatus {

inline constexpr int Satellites = 0;
inline constexpr int DeviceFlags = 13;
inline constexpr int BatteryLevel = 18;
inline constexpr int AcLine = 20;
inline constexpr int BatteryPercent = 21;
inline constexpr int MapMode = 22;
inline constexpr int BtpPort = 25;
inline constexpr int TiUnit = 26;
inline constexpr int AllZur3 = 27;
inline constexpr int UnitValue = 30;
inline constexpr int UnitLevel = 31;
inline constexpr int Battery1Level = 32;
inline constexpr int Battery2Level = 33;
inline constexpr int Battery1 = 34;
inline constexpr int Battery2 = 35;
inline constexpr int ExtGpsOpen = 36;

// Device flags, 1-based: flag n is character n - 1 of DeviceFlags.
inline constexpr int FlagChannel1 = 2;
inline constexpr int FlagBusGps = 3;
inline constexpr int FlagChannel2 = 4;
inline constexpr int FlagOdometer = 10;

} // namespace LauncherStatus
