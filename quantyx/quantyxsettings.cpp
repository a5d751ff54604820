/*
 * Maps each typed setting to a text entry in the base class's key-value store. A getter passes its
 * key and a default in text form to the base's parser; a setter turns its value into text and
 * hands it to setValue(). The class holds no copy of its own, so a getter called after a setter
 * reads the stored text again.
 */
#include "quantyxsettings.h"

namespace {
// Key names as they stand in the file. Getter and setter share one constant, so they can't drift
// apart; changing the text orphans the entry in existing files, and the getter then falls back to
// its default.
constexpr char kDebugLog[] = "DebugLog";
constexpr char kKu[] = "KU";
constexpr char kBrightness[] = "Brightness";
constexpr char kContrast[] = "Contrast";
constexpr char kAutoScale[] = "AutoScale";
constexpr char kDeltaT[] = "DeltaT";
constexpr char kIntMode[] = "IntMode";
constexpr char kPlotMode[] = "PlotMode";
constexpr char kPlotAvSize[] = "PlotAvSize";
constexpr char kProcMode[] = "ProcMode";
constexpr char kAvWinSize[] = "AvWinSize";
} // namespace

QuantyxSettings::QuantyxSettings(const QString &path)
    : SettingsFile(path, Encoding::Cp1251)
{
    // Set during construction, before a caller can add a key through a setter.
    setKeepKeyOrder(true);
}

// Stores plain decimal text without limiting the range: setKu(-3) stores "-3". Any limits are up
// to the caller.
void QuantyxSettings::setInt(const char *key, int value)
{
    setValue(QLatin1String(key), QString::number(value));
}

bool QuantyxSettings::debugLog() const { return boolValue(QLatin1String(kDebugLog), "Yes"); }

int QuantyxSettings::ku() const { return intValue(QLatin1String(kKu), "1"); }
void QuantyxSettings::setKu(int value) { setInt(kKu, value); }
int QuantyxSettings::brightness() const { return intValue(QLatin1String(kBrightness), "50"); }
void QuantyxSettings::setBrightness(int value) { setInt(kBrightness, value); }
int QuantyxSettings::contrast() const { return intValue(QLatin1String(kContrast), "50"); }
void QuantyxSettings::setContrast(int value) { setInt(kContrast, value); }
bool QuantyxSettings::autoScale() const { return boolValue(QLatin1String(kAutoScale), "Yes"); }
// Writes the same "Yes" spelling that autoScale() uses as its default.
void QuantyxSettings::setAutoScale(bool on)
{
    setValue(QLatin1String(kAutoScale), on ? QStringLiteral("Yes") : QStringLiteral("No"));
}
int QuantyxSettings::deltaT() const { return intValue(QLatin1String(kDeltaT), "10"); }
void QuantyxSettings::setDeltaT(int value) { setInt(kDeltaT, value); }
int QuantyxSettings::intMode() const { return intValue(QLatin1String(kIntMode), "0"); }
void QuantyxSettings::setIntMode(int value) { setInt(kIntMode, value); }
int QuantyxSettings::plotMode() const { return intValue(QLatin1String(kPlotMode), "0"); }
void QuantyxSettings::setPlotMode(int value) { setInt(kPlotMode, value); }
int QuantyxSettings::plotAvSize() const { return intValue(QLatin1String(kPlotAvSize), "3"); }
void QuantyxSettings::setPlotAvSize(int value) { setInt(kPlotAvSize, value); }
int QuantyxSettings::procMode() const { return intValue(QLatin1String(kProcMode), "0"); }
void QuantyxSettings::setProcMode(int value) { setInt(kProcMode, value); }
// Independent of plotAvSize(): separate key, default 10 against 3.
int QuantyxSettings::avWinSize() const { return intValue(QLatin1String(kAvWinSize), "10"); }
void QuantyxSettings::setAvWinSize(int value) { setInt(kAvWinSize, value); }
