#include "companionnames.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace {

qsizetype fileNameStart(const QString &path)
{
    return path.lastIndexOf(QLatin1Char('/')) + 1;
}

// Position of the dot that starts the file name's final suffix, -1 when there is none.
qsizetype suffixDot(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot >= fileNameStart(path) ? dot : -1;
}

// A companion's name: the radargram's suffix replaced, or, for a file name without one, the
// whole name, a dot and the companion's ending. The dot keeps "line" apart from "line.gpr2",
// whose suffix the ending replaces. Empty for a path that names no file.
QString companionOf(const QString &path, const QString &ending)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return QString();
    if (suffixDot(path) < 0)
        return path + QLatin1Char('.') + ending;
    return CompanionNames::replaceSuffix(path, ending);
}

} // namespace

QString CompanionNames::replaceSuffix(const QString &path, const QString &replacement)
{
    const qsizetype dot = suffixDot(path);
    if (dot < 0)
        return QString();
    return path.left(dot) + replacement;
}

QString CompanionNames::saveJournalFileName(const QString &path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return QString();
    return path + QStringLiteral(".journal");
}

QString CompanionNames::radargramCompanion(const QString &path, const QString &suffix)
{
    if (path.endsWith(QLatin1String(".gpr2")) || path.endsWith(QLatin1String(".gpr"))
        || path.endsWith(QLatin1String(".gprx")) || suffixDot(path) < 0)
        return companionOf(path, suffix);
    return QString();
}

QString CompanionNames::channelFileName(const QString &path, int channelCount, int channelIndex,
                                        const QString &extension)
{
    if (channelCount < 2)
        return companionOf(path, QLatin1Char('.') + extension);
    return companionOf(path, QStringLiteral("_%1.%2").arg(channelIndex + 1).arg(extension));
}

QString CompanionNames::layerFileName(const QString &path, int channelCount, int channelIndex)
{
    return channelFileName(path, channelCount, channelIndex, QStringLiteral("ldt"));
}

QString CompanionNames::areaFileName(const QString &path, int channelCount, int channelIndex)
{
    return channelFileName(path, channelCount, channelIndex, QStringLiteral("ard"));
}

QString CompanionNames::gainProfileFileName(const QString &path, int channelNumber)
{
    return companionOf(path, QStringLiteral(".%1.gp").arg(channelNumber));
}

QString CompanionNames::soundFileName(const QString &path, const QString &number)
{
    return companionOf(path, QStringLiteral("_%1.wav").arg(number));
}

QStringList CompanionNames::numberedVoiceNotes(const QString &path)
{
    QStringList notes;
    const QString head = soundFileName(path, QString());
    if (head.isEmpty())
        return notes;
    // "<folder>/<stem>_" and ".wav" around the number.
    const QString wav = QStringLiteral(".wav");
    const QString prefix = QFileInfo(head.chopped(wav.size())).fileName();
    for (const QString &name : QFileInfo(path).dir().entryList({QStringLiteral("*.wav")}, QDir::Files | QDir::System)) {
        if (!name.startsWith(prefix) || !name.endsWith(wav) || name.size() <= prefix.size() + wav.size())
            continue;
        const QStringView number = QStringView(name).mid(prefix.size(), name.size() - prefix.size() - wav.size());
        if (std::all_of(number.begin(), number.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
            notes << soundFileName(path, number.toString());
    }
    notes.sort();
    return notes;
}

QStringList CompanionNames::readCompanions(const QString &path, int channelCount)
{
    QStringList names{gpsFileName(path), panoramaFileName(path)};
    for (int channels : {1, 2}) {
        if (channelCount != 0 && channels != channelCount)
            continue;
        for (int channel = 0; channel < channels; ++channel)
            names << layerFileName(path, channels, channel) << areaFileName(path, channels, channel)
                  << gainProfileFileName(path, channel + 1);
    }
    names.removeAll(QString());
    names.removeDuplicates();
    return names;
}

QString CompanionNames::labelLogFileName(const QString &path)
{
    return companionOf(path, QStringLiteral(".lbl"));
}

QString CompanionNames::screenshotFileName(const QString &path, int number)
{
    return companionOf(path, QStringLiteral("_%1.bmp").arg(number));
}

QString CompanionNames::soundLabelCandidate(const QString &path, const QString &labelText)
{
    const QStringList parts = labelText.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return QString();
    const QString &number = parts.at(1);
    if (number.isEmpty() || number.contains(QLatin1Char('/')))
        return QString();
    return soundFileName(path, number);
}

QString CompanionNames::radargramSuffix(int formatVersion)
{
    return formatVersion == 2 ? QStringLiteral("gpr2") : QStringLiteral("gpr");
}

QString CompanionNames::radargramSaveName(const QString &path, int formatVersion)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return QString();
    const QString own = radargramSuffix(formatVersion);
    const qsizetype dot = suffixDot(path);
    if (dot >= 0) {
        const QStringView suffix = QStringView(path).mid(dot + 1);
        if (suffix == own || suffix == QLatin1String("gprx"))
            return path;
    }
    return path + QLatin1Char('.') + own;
}

QString CompanionNames::fileBaseName(const QString &path)
{
    const qsizetype start = fileNameStart(path);
    const qsizetype dot = suffixDot(path);
    if (dot < 0)
        return path.mid(start) + QLatin1Char('.');
    return path.mid(start, dot - start);
}

namespace {

// What the companions' endings follow: the file name without its last suffix, or, for a name
// without one, the whole name (its companions add the marking dot to their endings).
QString companionStem(const QString &path)
{
    const QString base = CompanionNames::fileBaseName(path);
    return base.endsWith(QLatin1Char('.')) && suffixDot(path) < 0 ? base.left(base.size() - 1) : base;
}

// Whether `ending` (what follows the stem) is one of a companion's.
bool isCompanionEnding(const QString &ending, const QString &path)
{
    const QString lead = suffixDot(path) < 0 ? QStringLiteral(".") : QString();
    static const char *const kEndings[] = {".gps",   ".panoPelvar", ".trk",   ".te",    ".log",   ".ldt",   "_1.ldt",
                                           "_2.ldt", ".ard",        "_1.ard", "_2.ard", ".1.gp",  ".2.gp",  ".htm",
                                           ".xls",   "_1.htm",      "_1.xls", "_2.htm", "_2.xls", ".lbl"};
    for (const char *e : kEndings)
        if (ending == lead + QLatin1String(e))
            return true;
    // A voice note: "_<number>.wav", the number a label's second word (no blank, no separator).
    const QString note = lead + QLatin1Char('_');
    const QString wav = QStringLiteral(".wav");
    return ending.size() > note.size() + wav.size() && ending.startsWith(note) && ending.endsWith(wav)
        && !ending.contains(QLatin1Char('/')) && !ending.contains(QLatin1Char(' '));
}

const QLatin1String kReplacedMark(".replaced");

// ".replaced", and ".replaced.N" from the second on.
QString replacedMark(int n)
{
    return kReplacedMark + (n > 1 ? QLatin1Char('.') + QString::number(n) : QString());
}

// Whether `ending` is a companion's ending after ".replaced" or ".replaced.N" (N from 2, no
// leading zero).
bool isReplacedEnding(const QString &ending, const QString &path)
{
    if (!ending.startsWith(kReplacedMark))
        return false;
    const QString rest = ending.mid(kReplacedMark.size());
    if (isCompanionEnding(rest, path))
        return true;
    qsizetype digits = 0;
    while (digits + 1 < rest.size() && rest.at(digits + 1).isDigit() && rest.at(digits + 1).unicode() < 0x80)
        ++digits;
    return rest.startsWith(QLatin1Char('.')) && digits > 0 && rest.at(1) != QLatin1Char('0')
        && !(digits == 1 && rest.at(1) == QLatin1Char('1')) && isCompanionEnding(rest.mid(digits + 1), path);
}

} // namespace

bool CompanionNames::isSetFileName(const QString &name, const QString &path)
{
    const QString own = path.mid(fileNameStart(path));
    if (own.isEmpty() || name.isEmpty())
        return false;
    if (std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }))
        return false;
    // The GPS log a track is converted from may be named after the whole file name too.
    if (name == own || name == own + QStringLiteral(".journal") || name == own + QStringLiteral(".log"))
        return true;
    // A name without a suffix has its companions after a marking dot, which fileBaseName keeps.
    const QString stem = companionStem(path);
    if (!name.startsWith(stem))
        return false;
    const QString ending = name.mid(stem.size());
    return isCompanionEnding(ending, path) || isReplacedEnding(ending, path);
}

QString CompanionNames::replacedFileName(const QString &file, const QString &path, int n)
{
    const qsizetype start = fileNameStart(file);
    const QString name = file.mid(start);
    const QString stem = companionStem(path);
    if (n < 1 || name.isEmpty() || stem.isEmpty() || !name.startsWith(stem) || !isCompanionEnding(name.mid(stem.size()), path))
        return QString();
    return file.left(start) + stem + replacedMark(n) + name.mid(stem.size());
}

bool CompanionNames::isCompanionFileName(const QString &name, const QString &path)
{
    const QString own = path.mid(fileNameStart(path));
    return name != own && name != own + QStringLiteral(".journal") && isSetFileName(name, path);
}
