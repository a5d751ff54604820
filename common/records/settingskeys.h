/*
 * Holds the texts under which settings are stored, so that the code writing a value and the code
 * reading it cannot drift apart in spelling. An identifier may be renamed freely, but its string
 * may not: settings files already on disk carry the string, and a changed one would look up a key
 * that those files do not hold. The arrays are inline constexpr, so including the header in many
 * source files still gives one object per key. Comparing two of them with == compares addresses
 * and not text.
 */
#pragma once

// Names of the settings keys that several programs share. Per-channel keys get the channel
// number appended; per-profile keys get the active profile's prefix in front.
namespace SettingsKeys {

// Stands without a profile prefix, since its value decides which prefix applies. In the factory
// copy test the file has a bare ActiveProfile=3 next to Roads.SaveStep=20.
inline constexpr char ActiveProfile[] = "ActiveProfile";

inline constexpr char DebugLog[] = "DebugLog";
inline constexpr char DebugModulesMask[] = "DebugModulesMask";
inline constexpr char DebugInfo[] = "DebugInfo";
inline constexpr char DataPath[] = "DataPath";
inline constexpr char WriteCSV[] = "WriteCSV";
inline constexpr char InvertX[] = "InvertX";
inline constexpr char InvertY[] = "InvertY";
inline constexpr char DefCalibrPars[] = "DefCalibrPars";
inline constexpr char SoundLabelMode[] = "SoundLabelMode";
inline constexpr char SoundLabelDuration[] = "SoundLabelDuration";
inline constexpr char PQAdd[] = "PQAdd";
inline constexpr char ChannelsCount[] = "ChannelsCount";
inline constexpr char Language[] = "Language";
inline constexpr char TiMul50[] = "TI_mul_50";
// Keys have to be compared whole: this text is also the beginning of TI_mul_1000, so a match on
// the beginning alone would confuse the two.
inline constexpr char TiMul100[] = "TI_mul_100";
inline constexpr char TiMul1000[] = "TI_mul_1000";
inline constexpr char MapByWheel[] = "MapByWheel";
inline constexpr char RadarIP[] = "RadarIP";
inline constexpr char ReverseRD[] = "ReverseRD";
inline constexpr char AccLevels[] = "AccLevels";
inline constexpr char TestMove[] = "TestMove";
inline constexpr char TestGPSMoving[] = "TestGPSMoving";
inline constexpr char UseBaidu[] = "UseBaidu";
inline constexpr char ARTP[] = "ARTP";
inline constexpr char ExtGPSPortName[] = "ExtGPSPortName";
inline constexpr char ExtGPSSpeed[] = "ExtGPSSpeed";
inline constexpr char SusiInterface[] = "SusiInterface";
inline constexpr char UseFileNamePrefix[] = "UseFileNamePrefix";
inline constexpr char FileNamePrefix[] = "FileNamePrefix";
inline constexpr char UseGPRX[] = "UseGPRX";
inline constexpr char ComplexViewBound[] = "ComplexViewBound";

inline constexpr char WriteMode[] = "WriteMode";
// With a profile prefix this becomes, for example, Roads.SaveStep, which the factory copy test
// reads back through saveStep(). The bare text is also the end of FMSaveStep, so a search by the
// end of a key would hit both.
inline constexpr char SaveStep[] = "SaveStep";
inline constexpr char PanoramaMode[] = "PanoramaMode";
inline constexpr char FMSaveStep[] = "FMSaveStep";
inline constexpr char Epsilon[] = "Epsilon";
inline constexpr char SamplesNum[] = "SamplesNum";
inline constexpr char DispSensorType[] = "DispSensorType";
inline constexpr char DispSensorTypeEx[] = "DispSensorTypeEx";
inline constexpr char GPSType[] = "GPSType";
// The 0 stands inside the text, so it belongs to the key itself and does not come from appending a
// channel number.
inline constexpr char ODO0ImpCount[] = "ODO0ImpCount";
inline constexpr char ODO0WheelDiameter[] = "ODO0WheelDiameter";
inline constexpr char TallStep[] = "TallStep";

inline constexpr char RadarBrightness[] = "RadarBrightness";
inline constexpr char RadarContrast[] = "RadarContrast";
inline constexpr char Palette[] = "Palette";

inline constexpr char RoadSection[] = "RoadSection";
inline constexpr char StartingPointKm[] = "StartingPointKm";
inline constexpr char StartingPointM[] = "StartingPointM";
inline constexpr char MoveForward[] = "MoveForward";
inline constexpr char UpTop[] = "UpTop";
inline constexpr char UpBottom[] = "UpBottom";
inline constexpr char BottomTop[] = "BottomTop";
inline constexpr char BottomBottom[] = "BottomBottom";
inline constexpr char Tall[] = "Tall";
inline constexpr char OnMaximum[] = "OnMaximum";
inline constexpr char Global[] = "Global";
inline constexpr char MinThick[] = "MinThick";
inline constexpr char MaxThick[] = "MaxThick";
inline constexpr char ReportInterval[] = "ReportInterval";
inline constexpr char ReportOn[] = "ReportOn";
inline constexpr char ReportHTML[] = "ReportHTML";

inline constexpr char ProxyHost[] = "ProxyHost";
inline constexpr char ProxyPort[] = "ProxyPort";
inline constexpr char CacheSize[] = "CacheSize";
inline constexpr char CacheDir[] = "CacheDir";

inline constexpr char MapMode[] = "MapMode";
inline constexpr char LDTransparency[] = "LDTransparency";
inline constexpr char RATransparency[] = "RATransparency";
inline constexpr char SubAvWinSize[] = "SubAvWinSize";
inline constexpr char SubAvAccuracy[] = "SubAvAccuracy";
inline constexpr char FullGuiMode[] = "FullGuiMode";
inline constexpr char SmoothFilterSize[] = "SmoothFilterSize";
inline constexpr char LDReportUseStep[] = "LDReportUseStep";
inline constexpr char LDReportStep[] = "LDReportStep";
inline constexpr char UseEAHorFilter[] = "UseEAHorFilter";
inline constexpr char EASmoothFactor[] = "EASmoothFactor";

// Keys of the launcher.
inline constexpr char LastCalibrationDate[] = "LastCalibrationDate";
inline constexpr char ActiveSensorMask[] = "ActiveSensorMask";
inline constexpr char NewInterface[] = "NewInterface";
inline constexpr char ExternalProgram[] = "ExternalProgram";
inline constexpr char BTPImpMult[] = "BTPImpMult";
inline constexpr char Quantyx[] = "Quantyx";
// The spelling is part of the key, so the string has to stay letter for letter as it is for stored
// values to be found.
inline constexpr char SusiBrigtness[] = "SusiBrigtness";
inline constexpr char SusiWiFi[] = "SusiWiFi";

} // namespace SettingsKeys
