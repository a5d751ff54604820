#pragma once

#include "settingschanges.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// One key=value settings file of the suite, held in memory. Reads the whole file when built,
// answers from memory, and writes the whole file back only on save(). Opened on "VX.cfg" with
// openWithProfile() it also knows the active scan profile, whose prefix stands before every
// profile-dependent key.
class SettingsFile
{
public:
    enum class Encoding { Utf8, Cp1251 };

    explicit SettingsFile(const QString &path, Encoding encoding = Encoding::Utf8);
    // The profile-aware form used for "VX.cfg".
    static std::unique_ptr<SettingsFile> openWithProfile(const QString &path);
    virtual ~SettingsFile() = default;

    SettingsFile(const SettingsFile &) = delete;
    SettingsFile &operator=(const SettingsFile &) = delete;

    void load();
    // Returns false when the file could not be written, or was not read cleanly (its original
    // bytes are kept then); the in-memory values stay either way. A failed save is handed to the
    // failure handler.
    bool save();
    // Why the last save() failed, in the system's words where it gave some ("No space left on
    // device"); empty after a save that worked.
    const QString &saveError() const { return lastSaveError; }
    // The folder that refused the new file the last save() writes before it takes the file's
    // name (a read-only medium, a folder others own): the file itself may well be writable, so
    // that is what the user must hear of. Empty when the save failed otherwise, or worked.
    const QString &saveRefusedByFolder() const { return refusingFolder; }

    // Told of every failed save of any settings file of the program, with the file, the reason
    // and, when it was the folder that refused the new file, that folder; on the thread that
    // saved. The program shows the user the first one: the change that the save carried is lost
    // when the program ends, and the log may be on the same full disk. Null (the default):
    // nobody is told.
    using SaveFailureHandler
        = std::function<void(const QString &path, const QString &reason, const QString &refusingFolder)>;
    static void setSaveFailureHandler(SaveFailureHandler handler);

    // For a file other programs save while this one runs ("VX.cfg"): save() then writes only the
    // keys this program changed, into the file as it is at that moment, and reads the result
    // back; load() keeps the changes not yet written.
    void setSaveChangedKeysOnly(bool only) { changedKeysOnly = only; }

    QString value(const QString &key, const QString &defaultValue = QString()) const;
    void setValue(const QString &key, const QString &text);
    QString dump() const;
    QString keyPrefix(const QString &key) const;

    // Older programs write their keys in the order read, then first set, rather than sorted.
    void setKeepKeyOrder(bool keep) { keepKeyOrder = keep; }

    bool hasError() const { return error; }
    // False when the file held text that is not clean UTF-8 (invalid sequences, NUL or other
    // control characters, as in an 8-bit or UTF-16 file): such lines are left out, never taken
    // with replacement characters, and the file is not written back.
    bool readCleanly() const { return cleanText; }
    const QString &filePath() const { return path; }
    int profile() const { return activeProfile; }
    const QStringList &keyList() const { return keys; }
    QString comment(const QString &key) const { return comments.value(key); }

    static QString profilePrefix(int profile);

    // --- suite keys of "VX.cfg" (every profile) ---
    bool debugLog() const;
    int debugModulesMask() const;
    bool debugInfo() const;
    QString dataPath() const;
    bool writeCSV() const;
    bool invertX() const;
    bool invertY() const;
    QString defCalibrPars() const;
    bool soundLabelMode() const;
    int soundLabelDuration() const;
    int pqAdd() const;
    int channelsCount() const;
    QString language() const;
    int tiMul50() const;
    int tiMul100() const;
    int tiMul1000() const;
    bool mapByWheel() const;
    QString radarIp() const;
    bool reverseRD() const;
    QString accLevels() const;
    bool testMove() const;
    bool testGpsMoving() const;
    bool useBaidu() const;
    bool artp() const;
    QString extGpsPortName() const;
    QString extGpsSpeed() const;
    bool susiInterface() const;
    bool useFileNamePrefix() const;
    QString fileNamePrefix() const;
    bool useGprx() const;
    int complexViewBound() const;

    // --- per-profile keys ---
    int writeMode() const;
    int saveStep() const;
    int panoramaMode() const;
    int fmSaveStep() const;
    double epsilon() const;
    int samplesNum() const;
    int dispSensorType() const;
    int dispSensorTypeEx() const;
    int gpsType() const;
    int odo0ImpCount() const;
    int odo0WheelDiameter() const;
    int tallStep(int channel) const;

    // --- per-channel display keys ---
    int radarBrightness(int channel) const;
    int radarContrast(int channel) const;
    QString palette(int channel) const;
    void setRadarBrightness(int channel, int value);
    void setRadarContrast(int channel, int value);
    void setPalette(int channel, const QString &name);

    // --- layer survey and layer report ("VX_LD.cfg", "VX_LDV.cfg") ---
    QString roadSection() const;
    int startingPointKm() const;
    int startingPointM() const;
    bool moveForward() const;
    double upTop(int channel) const;
    double upBottom(int channel) const;
    double bottomTop(int channel) const;
    double bottomBottom(int channel) const;
    int tall(int channel) const;
    bool onMaximum() const;
    bool global() const;
    double minThick() const;
    double maxThick() const;
    double reportInterval() const;
    bool reportOn() const;
    bool reportHtml() const;

    // --- map keys ("VX_Map.cfg") ---
    QString proxyHost() const;
    int proxyPort() const;
    int cacheSize() const;
    QString cacheDir() const;

    // --- viewer keys ---
    int mapMode() const;
    int ldTransparency() const;
    int raTransparency() const;
    int subAvWinSize() const;
    int subAvAccuracy() const;
    bool fullGuiMode() const;
    int smoothFilterSize() const;
    bool ldReportUseStep() const;
    double ldReportStep() const;
    bool useEaHorFilter() const;
    int eaSmoothFactor() const;

    // --- launcher keys ---
    QString lastCalibrationDate() const;
    // Per profile, stored as hexadecimal text.
    unsigned activeSensorMask() const;
    bool newInterface() const;
    QString externalProgram() const;
    int btpImpMult() const;
    bool quantyxEnabled() const;
    int susiBrightness() const;
    bool susiWiFi() const;

    // Makes `profile` the active one (its prefix applies from now on), stores it as
    // "ActiveProfile" and saves the file at once. False when the file could not be written.
    bool setActiveProfile(int profile);
    // Replaces the file by its factory copy (restoreFromDef) and reads it again. False, with the
    // values in memory untouched, when the copy could not be put in place. The active profile
    // stays as it is.
    bool reloadFromDef();

    // Reads no key: recording radargram files is always on.
    bool fileRecordingEnabled() const { return true; }

    // Conversions shared by every getter (and by programs with getters of their own).
    static int toInt(const QString &text);
    static double toDouble(const QString &text);
    static bool toBool(const QString &text);

    int intValue(const QString &key, const char *defaultValue) const;
    double doubleValue(const QString &key, const char *defaultValue) const;
    bool boolValue(const QString &key, const char *defaultValue) const;
    static QString channelKey(const char *name, int channel);

private:
    friend class SettingsChanges;

    void putValue(const QString &key, const QString &text);
    // save() without telling the failure handler: the reason is left in lastSaveError.
    bool writeFile();

    bool error = false;
    bool cleanText = true;
    QString lastSaveError;
    QString refusingFolder;
    bool changedKeysOnly = false;
    SettingsChanges changes;
    QString path;
    QMap<QString, QString> values;
    QStringList keys;
    QMap<QString, QString> comments;
    int activeProfile = 5;
    Encoding encoding;
    bool keepKeyOrder = false;
};
