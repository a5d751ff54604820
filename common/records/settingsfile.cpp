/*
 * Parses a key=value text file into memory, answers typed queries from it and writes it back by
 * way of a temporary file. load() fills the values, the key order and the trailing comments, and
 * writeFile() turns these three into text again. In changed-keys mode setValue() also records what
 * changed; writeFile() then lets SettingsChanges apply that to a fresh copy of the file, and
 * load() takes in the result. Number and yes/no getters convert the stored text on each call, and
 * per-profile getters first put the active profile's prefix before the key.
 */
#include "settingsfile.h"

#include "cp1251.h"
#include "diskspace.h"
#include "factorycopy.h"
#include "settingskeys.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <mutex>

namespace K = SettingsKeys;

namespace {

bool isAsciiSpace(QChar c)
{
    // Only these six blanks end a key; a no-break space, which QChar::isSpace() accepts, stays
    // part of it.
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r';
}

// Matches a trimmed line against "^(\S*)=(.*)$" without a regex engine, so that a huge line
// costs one scan: the key is the longest run of non-blank characters that ends before an "=".
bool splitSettingLine(const QString &line, QString &key, QString &rawValue)
{
    // For "a=b=c d=e" the first blank is at 5 and the last "=" before it at 3, so the key is "a=b"
    // and the value "c d=e". In "a = b" the run before the blank holds no "=", so the line is
    // refused. "=x" passes with an empty key.
    qsizetype end = 0;
    while (end < line.size() && !isAsciiSpace(line.at(end)))
        ++end;
    // With end at 0 the start position is -1, which Qt takes as the last character, so a hit may
    // lie beyond the blank; the test of end below discards it.
    const qsizetype eq = line.lastIndexOf(QLatin1Char('='), end - 1);
    if (end == 0 || eq < 0)
        return false;
    key = line.left(eq);
    rawValue = line.mid(eq + 1);
    return true;
}

// The process umask without changing it (umask(2) would race with threads creating files).
QFileDevice::Permissions defaultPermissions()
{
    // Stays in force when the status file cannot be opened or has no readable Umask line.
    unsigned mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const unsigned m = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = m;
                break;
            }
        }
    }
    // A umask of 022 leaves 0644: the owner reads and writes, group and others only read.
    const unsigned mode = 0666u & ~mask;
    QFileDevice::Permissions p;
    if (mode & 0400) p |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & 0200) p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & 0040) p |= QFileDevice::ReadGroup;
    if (mode & 0020) p |= QFileDevice::WriteGroup;
    if (mode & 0004) p |= QFileDevice::ReadOther;
    if (mode & 0002) p |= QFileDevice::WriteOther;
    return p;
}

// Decodes one line of a UTF-8 file; false for invalid sequences and for control characters other
// than tab and the CR of a CR LF line end (NUL bytes of a UTF-16 file among them).
bool decodeCleanUtf8(const QByteArray &bytes, QString &text)
{
    // The bytes can be tested before decoding because every byte of a multi-byte UTF-8 sequence is
    // 0x80 or above and so never looks like a control character.
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t' && u != '\r') || u == 0x7f)
            return false;
    }
    // Stateless makes a sequence cut off at the end of the line an error instead of keeping it for
    // a next call. The decoding runs in the assignment, so hasError() has to be asked after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = decoder(bytes);
    return !decoder.hasError();
}

// A local static is built at first use, so a save or a handler set during static initialisation
// finds the mutex ready. The handler below is held the same way.
std::mutex &failureHandlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

SettingsFile::SaveFailureHandler &failureHandler()
{
    static SettingsFile::SaveFailureHandler handler;
    return handler;
}

} // namespace

// Construction succeeds even when the file is missing or unreadable: hasError() then tells, and
// the getters answer with their defaults.
SettingsFile::SettingsFile(const QString &path, Encoding encoding)
    : path(path)
    , encoding(encoding)
{
    load();
}

std::unique_ptr<SettingsFile> SettingsFile::openWithProfile(const QString &path)
{
    auto file = std::make_unique<SettingsFile>(path);
    // A missing key gives profile 5, which has no prefix; text that is not a number gives 0, which
    // is the "Concrete." profile.
    file->activeProfile = toInt(file->value(QLatin1String(K::ActiveProfile), QStringLiteral("5")));
    return file;
}

void SettingsFile::load()
{
    error = false;
    QFile file(path);
    // Both failure exits come before the maps are cleared, so a failed reload leaves the earlier
    // values in memory.
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        error = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = true;
        return;
    }
    file.close();

    values.clear();
    keys.clear();
    comments.clear();
    cleanText = true;

    const QList<QByteArray> lines = bytes.split('\n');
    for (const QByteArray &bytesLine : lines) {
        QString line;
        if (encoding == Encoding::Utf8) {
            if (!decodeCleanUtf8(bytesLine, line)) {
                // The line is left out of the values, and the flag makes writeFile() refuse, since
                // a rewrite would lose it.
                cleanText = false;
                continue;
            }
        } else {
            line = Cp1251::decode(bytesLine);
        }
        // Trimming also takes off the CR that splitting at LF leaves behind.
        const QString trimmed = line.trimmed();
        QString key;
        QString raw;
        // Blank lines and lines without a key part are not remembered, so a whole rewrite leaves
        // them out.
        if (!splitSettingLine(trimmed, key, raw))
            continue;
        // The first semicolon ends the value, and the blanks before it go with the comment so that
        // a rewrite keeps the spacing. From "5  ; note" the semicolon is at 3 and start moves back
        // to 1: the value is "5" and the comment "  ; note".
        const qsizetype semi = raw.indexOf(QLatin1Char(';'));
        if (semi >= 0) {
            qsizetype start = semi;
            while (start > 0 && (raw.at(start - 1) == QLatin1Char(' ') || raw.at(start - 1) == QLatin1Char('\t')))
                --start;
            comments.insert(key, raw.mid(start));
            raw.truncate(start);
        }
        // A key given twice counts once, with its last value.
        putValue(key, raw.trimmed());
    }
    // Changes not yet written stay in force over what the file holds now.
    for (auto it = changes.keys().cbegin(); it != changes.keys().cend(); ++it)
        putValue(it.key(), it.value());
}

bool SettingsFile::save()
{
    if (writeFile())
        return true;
    SaveFailureHandler handler;
    {
        // The handler is copied under the lock and called after its release, so it may itself save
        // or set another handler without a deadlock.
        const std::lock_guard<std::mutex> lock(failureHandlerMutex());
        handler = failureHandler();
    }
    if (handler)
        handler(path, lastSaveError, refusingFolder);
    return false;
}

void SettingsFile::setSaveFailureHandler(SaveFailureHandler handler)
{
    const std::lock_guard<std::mutex> lock(failureHandlerMutex());
    failureHandler() = std::move(handler);
}

bool SettingsFile::writeFile()
{
    lastSaveError.clear();
    refusingFolder.clear();
    // What could not be read cleanly is the user's and stays byte for byte.
    if (!cleanText) {
        lastSaveError = QStringLiteral("the file holds text that is not UTF-8 and is kept as it is");
        return false;
    }
    // After a successful write the recorded changes are gone, so load() shows purely what the file
    // holds. With nothing recorded no write takes place, but load() still brings in what other
    // programs saved. When the write fails the changes stay recorded for the next save.
    if (changedKeysOnly) {
        if (!changes.writeInto(path, &lastSaveError, &refusingFolder))
            return false;
        load();
        if (error)
            lastSaveError = QStringLiteral("the file could not be read back");
        return !error;
    }
    // Read before the commit, which puts a new file under this name; the permissions are set again
    // after it. A file that did not exist gets what the umask leaves of 0666.
    const bool existed = QFileInfo::exists(path);
    const QFileDevice::Permissions oldPermissions = existed ? QFile::permissions(path) : defaultPermissions();

    // Written to a temporary file and renamed into place, so a crash mid-write leaves the old file.
    // Where no temporary file can be made (a read-only folder) the save fails and the old file
    // stays: written in place, a full disk would leave it cut short.
    QSaveFile file(path);
    // Unbuffered, so that a failing write fails here and names its reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        lastSaveError = file.errorString();
        // The new file beside it could not be made: when the folder refuses new files, it is the
        // folder the user has to see to, with the system's reason.
        const QString folder = QFileInfo(path).absolutePath();
        // When the folder itself is missing, or gives no refusal, the reason from open() stands
        // and refusingFolder remains empty.
        if (const QString refusal = DiskSpace::folderRefusal(path); QFileInfo(folder).isDir() && !refusal.isEmpty()) {
            lastSaveError = refusal;
            refusingFolder = folder;
        }
        return false;
    }

    // The member list itself is sorted, so keyList() gives the sorted order from then on. The
    // comparison is by character code: "B" comes before "a".
    if (!keepKeyOrder)
        keys.sort(Qt::CaseSensitive);
    QString text;
    for (const QString &key : std::as_const(keys)) {
        text += key;
        text += QLatin1Char('=');
        text += values.value(key);
        // The stored comment brings its own leading blanks and semicolon, so it is appended
        // straight after the value.
        const auto c = comments.constFind(key);
        if (c != comments.cend())
            text += *c;
        text += QLatin1String("\r\n");
    }
    const QByteArray bytes = encoding == Encoding::Utf8 ? text.toUtf8() : Cp1251::encode(text);
    // A write cut short by a full disk or a size limit is tried again with the rest, so that the
    // system says why (the short write alone sets no reason).
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        // Zero counts as a failure too, or a write that makes no progress would keep the loop
        // running. After 1000 of 4096 bytes, the next write starts at offset 1000 with 3096 left.
        if (n <= 0) {
            // Read before cancelWriting(), which puts its own text in place of the error string.
            lastSaveError = file.errorString();
            file.cancelWriting();
            return false;
        }
        done += n;
    }
    if (!file.commit()) {
        lastSaveError = file.errorString();
        return false;
    }
    QFile::setPermissions(path, oldPermissions);
    return true;
}

// The default stands in only for a missing key. A key present with nothing after the "=" gives
// empty text, which the conversions turn into 0 or false.
QString SettingsFile::value(const QString &key, const QString &defaultValue) const
{
    const auto it = values.constFind(key);
    return it != values.cend() ? *it : defaultValue;
}

// Keeps values and keys in step: a new key is appended once, a known one keeps its place in the
// order. It records no change, which is why load() can use it for what it reads.
void SettingsFile::putValue(const QString &key, const QString &text)
{
    const auto it = values.find(key);
    if (it == values.end()) {
        values.insert(key, text);
        keys.append(key);
    } else {
        *it = text;
    }
}

void SettingsFile::setValue(const QString &key, const QString &text)
{
    // The comparison has to come before putValue(), which makes both sides equal. Setting the
    // value already held records nothing new, so a save does not overwrite what another program
    // has since stored under that key. Going from 5 to 7 and back to 5 leaves 5 recorded, as each
    // step differs from the value held.
    const auto it = values.constFind(key);
    if (changedKeysOnly && (it == values.cend() || *it != text || changes.keys().contains(key)))
        changes.remember(key, text);
    putValue(key, text);
}

// Each part ends in CR and the parts are joined with LF, so the text opens with an empty line and
// the bare file name, and its last line ends in CR alone. Keys come in the map's sorted order
// whatever keepKeyOrder says, and comments are left out.
QString SettingsFile::dump() const
{
    QStringList parts;
    parts.reserve(values.size() + 2);
    parts << QStringLiteral("\r") << QStringLiteral("%1\r").arg(QFileInfo(path).fileName());
    // The two-argument arg() fills both places in one pass, so a "%2" inside a key is not taken
    // for a place to fill.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        parts << QStringLiteral("%1=%2\r").arg(it.key(), it.value());
    return parts.join(QLatin1Char('\n'));
}

QString SettingsFile::profilePrefix(int profile)
{
    switch (profile) {
    case 0: return QStringLiteral("Concrete.");
    case 1: return QStringLiteral("Trundle2D.");
    case 2: return QStringLiteral("Tunnels.");
    case 3: return QStringLiteral("Roads.");
    case 4: return QStringLiteral("Geology.");
    // Any number outside 0 to 4, the initial 5 included, leaves keys without a prefix.
    default: return QString();
    }
}

// With profile 3 the key "X" becomes "Roads.X". The lookup then uses that name alone, without
// falling back to the bare key.
QString SettingsFile::keyPrefix(const QString &key) const
{
    return profilePrefix(activeProfile) + key;
}

// Text that is not wholly a decimal number, or does not fit an int, gives 0 and not the getter's
// default: "12 mm" and "3000000000" both give 0.
int SettingsFile::toInt(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

double SettingsFile::toDouble(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : 0.0;
}

// The match is exact, so "yes", "1" and "true" all count as false, also for options whose default
// is "Yes".
bool SettingsFile::toBool(const QString &text)
{
    return text == QLatin1String("Yes");
}

// Defaults are given as text and pass through the same conversion as stored values.
int SettingsFile::intValue(const QString &key, const char *defaultValue) const
{
    return toInt(value(key, QLatin1String(defaultValue)));
}

double SettingsFile::doubleValue(const QString &key, const char *defaultValue) const
{
    return toDouble(value(key, QLatin1String(defaultValue)));
}

bool SettingsFile::boolValue(const QString &key, const char *defaultValue) const
{
    return toBool(value(key, QLatin1String(defaultValue)));
}

// The number is appended as it stands, with no range check: "A" and 2 give "A2".
QString SettingsFile::channelKey(const char *name, int channel)
{
    return QStringLiteral("%1%2").arg(QLatin1String(name)).arg(channel);
}

// Takes the bare name of a SettingsKeys constant. The per-channel getters pass K:: names directly,
// because channelKey() wants a plain char pointer.
#define VX_L(k) QLatin1String(K::k)

bool SettingsFile::debugLog() const { return boolValue(VX_L(DebugLog), "No"); }
int SettingsFile::debugModulesMask() const { return intValue(VX_L(DebugModulesMask), "65535"); }
bool SettingsFile::debugInfo() const { return boolValue(VX_L(DebugInfo), "No"); }
QString SettingsFile::dataPath() const
{
    // A path holding replacement characters names no folder the user ever chose.
    const QString path = value(VX_L(DataPath));
    // An empty result therefore means either no stored path or an unusable one.
    return path.contains(QChar::ReplacementCharacter) ? QString() : path;
}
bool SettingsFile::writeCSV() const { return boolValue(VX_L(WriteCSV), "No"); }
bool SettingsFile::invertX() const { return boolValue(VX_L(InvertX), "No"); }
bool SettingsFile::invertY() const { return boolValue(VX_L(InvertY), "No"); }
QString SettingsFile::defCalibrPars() const { return value(VX_L(DefCalibrPars), QStringLiteral("494 600 450 0 200")); }
bool SettingsFile::soundLabelMode() const { return boolValue(VX_L(SoundLabelMode), "No"); }
int SettingsFile::soundLabelDuration() const { return intValue(VX_L(SoundLabelDuration), "0"); }
int SettingsFile::pqAdd() const { return intValue(VX_L(PQAdd), "2"); }
int SettingsFile::channelsCount() const { return intValue(VX_L(ChannelsCount), "0"); }
QString SettingsFile::language() const { return value(VX_L(Language)); }
int SettingsFile::tiMul50() const { return intValue(VX_L(TiMul50), "1"); }
int SettingsFile::tiMul100() const { return intValue(VX_L(TiMul100), "1"); }
int SettingsFile::tiMul1000() const { return intValue(VX_L(TiMul1000), "1"); }
bool SettingsFile::mapByWheel() const { return boolValue(VX_L(MapByWheel), "No"); }
QString SettingsFile::radarIp() const { return value(VX_L(RadarIP), QStringLiteral("10.0.0.200")); }
bool SettingsFile::reverseRD() const { return boolValue(VX_L(ReverseRD), "Yes"); }
QString SettingsFile::accLevels() const { return value(VX_L(AccLevels)); }
bool SettingsFile::testMove() const { return boolValue(VX_L(TestMove), "No"); }
bool SettingsFile::testGpsMoving() const { return boolValue(VX_L(TestGPSMoving), "No"); }
bool SettingsFile::useBaidu() const { return boolValue(VX_L(UseBaidu), "No"); }
bool SettingsFile::artp() const { return boolValue(VX_L(ARTP), "No"); }
QString SettingsFile::extGpsPortName() const { return value(VX_L(ExtGPSPortName), QStringLiteral("COM1")); }
QString SettingsFile::extGpsSpeed() const { return value(VX_L(ExtGPSSpeed), QStringLiteral("9600")); }
bool SettingsFile::susiInterface() const { return boolValue(VX_L(SusiInterface), "No"); }
bool SettingsFile::useFileNamePrefix() const { return boolValue(VX_L(UseFileNamePrefix), "No"); }
QString SettingsFile::fileNamePrefix() const { return value(VX_L(FileNamePrefix), QStringLiteral("P000")); }
bool SettingsFile::useGprx() const { return boolValue(VX_L(UseGPRX), "No"); }
int SettingsFile::complexViewBound() const
{
    // The upper limit comes from a per-profile key, so the result can change with the active
    // profile: a stored 600 is cut to 511 while samplesNum() gives its default.
    return qMin(intValue(VX_L(ComplexViewBound), "100"), samplesNum());
}

// A missing key gives empty text, which toInt() turns into 0. This getter and those down to
// tallStep() read the key under the active profile's prefix.
int SettingsFile::writeMode() const { return toInt(value(keyPrefix(VX_L(WriteMode)))); }
int SettingsFile::saveStep() const { return intValue(keyPrefix(VX_L(SaveStep)), "10"); }
int SettingsFile::panoramaMode() const { return intValue(keyPrefix(VX_L(PanoramaMode)), "2"); }
int SettingsFile::fmSaveStep() const { return intValue(keyPrefix(VX_L(FMSaveStep)), "1"); }
double SettingsFile::epsilon() const { return doubleValue(keyPrefix(VX_L(Epsilon)), "5"); }
int SettingsFile::samplesNum() const { return intValue(keyPrefix(VX_L(SamplesNum)), "511"); }
int SettingsFile::dispSensorType() const { return intValue(keyPrefix(VX_L(DispSensorType)), "0"); }
int SettingsFile::dispSensorTypeEx() const { return intValue(keyPrefix(VX_L(DispSensorTypeEx)), "0"); }
int SettingsFile::gpsType() const { return intValue(keyPrefix(VX_L(GPSType)), "0"); }
int SettingsFile::odo0ImpCount() const { return intValue(keyPrefix(VX_L(ODO0ImpCount)), "0"); }
int SettingsFile::odo0WheelDiameter() const { return intValue(keyPrefix(VX_L(ODO0WheelDiameter)), "0"); }
int SettingsFile::tallStep(int channel) const
{
    // The channel is appended first and the prefix put before the result, so profile 3 and channel
    // 1 give "Roads.", the name, then "1".
    return intValue(keyPrefix(channelKey(K::TallStep, channel)), "1");
}

// The display keys carry a channel number but no profile prefix, so all profiles share them.
int SettingsFile::radarBrightness(int channel) const { return intValue(channelKey(K::RadarBrightness, channel), "50"); }
int SettingsFile::radarContrast(int channel) const { return intValue(channelKey(K::RadarContrast, channel), "0"); }
QString SettingsFile::palette(int channel) const { return value(channelKey(K::Palette, channel)); }
// These setters change the value in memory only; it reaches the file with the next save().
void SettingsFile::setRadarBrightness(int channel, int v) { setValue(channelKey(K::RadarBrightness, channel), QString::number(v)); }
void SettingsFile::setRadarContrast(int channel, int v) { setValue(channelKey(K::RadarContrast, channel), QString::number(v)); }
void SettingsFile::setPalette(int channel, const QString &name) { setValue(channelKey(K::Palette, channel), name); }

QString SettingsFile::roadSection() const { return value(VX_L(RoadSection)); }
int SettingsFile::startingPointKm() const { return intValue(VX_L(StartingPointKm), "0"); }
int SettingsFile::startingPointM() const { return intValue(VX_L(StartingPointM), "0"); }
bool SettingsFile::moveForward() const { return boolValue(VX_L(MoveForward), "Yes"); }
// The default bounds follow one another without overlap, 10 to 100 and then 110 to 200. Stored
// values are returned without a check of their order.
double SettingsFile::upTop(int channel) const { return doubleValue(channelKey(K::UpTop, channel), "10"); }
double SettingsFile::upBottom(int channel) const { return doubleValue(channelKey(K::UpBottom, channel), "100"); }
double SettingsFile::bottomTop(int channel) const { return doubleValue(channelKey(K::BottomTop, channel), "110"); }
double SettingsFile::bottomBottom(int channel) const { return doubleValue(channelKey(K::BottomBottom, channel), "200"); }
int SettingsFile::tall(int channel) const { return intValue(channelKey(K::Tall, channel), "0"); }
bool SettingsFile::onMaximum() const { return boolValue(VX_L(OnMaximum), "Yes"); }
bool SettingsFile::global() const { return boolValue(VX_L(Global), "Yes"); }
double SettingsFile::minThick() const { return doubleValue(VX_L(MinThick), "10"); }
double SettingsFile::maxThick() const { return doubleValue(VX_L(MaxThick), "200"); }
double SettingsFile::reportInterval() const { return doubleValue(VX_L(ReportInterval), "1"); }
bool SettingsFile::reportOn() const { return boolValue(VX_L(ReportOn), "Yes"); }
bool SettingsFile::reportHtml() const { return boolValue(VX_L(ReportHTML), "No"); }

QString SettingsFile::proxyHost() const { return value(VX_L(ProxyHost)); }
int SettingsFile::proxyPort() const { return intValue(VX_L(ProxyPort), "0"); }
int SettingsFile::cacheSize() const { return intValue(VX_L(CacheSize), "100"); }
// The default is a relative name and is returned without being resolved against a folder.
QString SettingsFile::cacheDir() const { return value(VX_L(CacheDir), QStringLiteral("offlineStorage")); }

int SettingsFile::mapMode() const { return intValue(VX_L(MapMode), "0"); }
int SettingsFile::ldTransparency() const { return intValue(VX_L(LDTransparency), "127"); }
int SettingsFile::raTransparency() const { return intValue(VX_L(RATransparency), "127"); }
int SettingsFile::subAvWinSize() const { return intValue(VX_L(SubAvWinSize), "50"); }
int SettingsFile::subAvAccuracy() const { return intValue(VX_L(SubAvAccuracy), "100"); }
bool SettingsFile::fullGuiMode() const { return boolValue(VX_L(FullGuiMode), "No"); }
int SettingsFile::smoothFilterSize() const { return intValue(VX_L(SmoothFilterSize), "3"); }
bool SettingsFile::ldReportUseStep() const { return boolValue(VX_L(LDReportUseStep), "Yes"); }
double SettingsFile::ldReportStep() const { return doubleValue(VX_L(LDReportStep), "1"); }
bool SettingsFile::useEaHorFilter() const { return boolValue(VX_L(UseEAHorFilter), "No"); }
int SettingsFile::eaSmoothFactor() const { return intValue(VX_L(EASmoothFactor), "2"); }

QString SettingsFile::lastCalibrationDate() const { return value(VX_L(LastCalibrationDate)); }
unsigned SettingsFile::activeSensorMask() const
{
    bool ok = false;
    // Read as base 16, which is why intValue() does not serve here: "10" gives 16 and "1F" gives
    // 31. Unreadable text gives 0.
    const unsigned mask = value(keyPrefix(VX_L(ActiveSensorMask)), QStringLiteral("0")).toUInt(&ok, 16);
    return ok ? mask : 0;
}
bool SettingsFile::newInterface() const { return boolValue(VX_L(NewInterface), "Yes"); }
QString SettingsFile::externalProgram() const { return value(VX_L(ExternalProgram)); }
int SettingsFile::btpImpMult() const { return intValue(VX_L(BTPImpMult), "1"); }
bool SettingsFile::quantyxEnabled() const { return boolValue(VX_L(Quantyx), "No"); }
int SettingsFile::susiBrightness() const { return intValue(VX_L(SusiBrigtness), "255"); }
bool SettingsFile::susiWiFi() const { return boolValue(VX_L(SusiWiFi), "Yes"); }

bool SettingsFile::setActiveProfile(int profile)
{
    // Takes effect before the save and is not undone when that fails, so the getters already
    // answer for the new profile. Other values set but not yet saved are written along with it.
    activeProfile = profile;
    setValue(VX_L(ActiveProfile), QString::number(profile));
    return save();
}

bool SettingsFile::reloadFromDef()
{
    if (!restoreFromDef(path))
        return false;
    // Cleared before load(), which would otherwise lay the unsaved changes over the factory
    // values. The result true says that the copy is in place; whether it could be read is told by
    // hasError().
    changes.clear();
    load();
    return true;
}
