/*
 * Loads and saves the display options as one fixed block of 32-bit values. A single table, indexed
 * by field number, links each slot to its member of the options record and to a kind, so reading
 * and writing cannot disagree on the layout. Reading checks a value by its kind before storing it,
 * while writing stores values as they are and replaces the file as a whole.
 */
#include "useroptions.h"

#include "depthboxlog.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {
enum class Kind { Flag, Position, Fraction };

// Only one member pointer is set: `fraction` for Kind::Fraction, `whole` for the other kinds. The
// loops choose by `kind` and dereference without a null check.
struct Field
{
    Kind kind;
    int UserOptions::*whole;
    float UserOptions::*fraction;
};

// An entry's index times 4 is its byte offset: `threshold`, index 10, lies at byte 40. Moving an
// entry changes the meaning of files already written.
constexpr Field kFields[UserOptionsFile::kBytes / 4] = {
    {Kind::Flag, &UserOptions::grid, nullptr},
    {Kind::Flag, &UserOptions::compass, nullptr},
    {Kind::Flag, &UserOptions::radargram, nullptr},
    {Kind::Flag, &UserOptions::trajectory, nullptr},
    {Kind::Position, &UserOptions::compassPosition, nullptr},
    {Kind::Flag, &UserOptions::boundingBox, nullptr},
    {Kind::Flag, &UserOptions::backgroundPicture, nullptr},
    {Kind::Flag, &UserOptions::textLabels, nullptr},
    {Kind::Flag, &UserOptions::specialShapes, nullptr},
    {Kind::Flag, &UserOptions::volumeRepresentation, nullptr},
    {Kind::Fraction, nullptr, &UserOptions::threshold},
    {Kind::Fraction, nullptr, &UserOptions::layerOpacity},
    {Kind::Flag, &UserOptions::drawScales, nullptr},
    {Kind::Flag, &UserOptions::timeScale, nullptr},
};
} // namespace

void UserOptionsFile::read(const QString &path, UserOptions &options)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.read(kBytes);
    // Only complete fields count: a file of 10 bytes yields fields 0 and 1, and its last two bytes
    // are ignored.
    for (int i = 0; (i + 1) * 4 <= bytes.size(); ++i) {
        const char *at = bytes.constData() + 4 * i;
        const Field &f = kFields[i];
        const std::int32_t whole = qFromLittleEndian<std::int32_t>(at);
        switch (f.kind) {
        case Kind::Flag:
            if (whole == 0 || whole == 1)
                options.*f.whole = whole;
            break;
        case Kind::Position:
            if (whole >= 0 && whole <= 3)
                options.*f.whole = whole;
            break;
        case Kind::Fraction: {
            const std::uint32_t raw = qFromLittleEndian<std::uint32_t>(at);
            float value;
            std::memcpy(&value, &raw, 4);
            // NaN fails both comparisons, so it is rejected like any value outside the range.
            if (value >= 0.f && value <= 1.f)
                options.*f.fraction = value;
            break;
        }
        }
    }
}

bool UserOptionsFile::write(const QString &path, const UserOptions &options)
{
    // The folder is the user's choice: without it the options are not kept.
    if (!QFileInfo(QFileInfo(path).path()).isDir())
        return false;
    char bytes[kBytes];
    for (int i = 0; i < kBytes / 4; ++i) {
        const Field &f = kFields[i];
        if (f.kind == Kind::Fraction) {
            std::uint32_t raw;
            const float value = options.*f.fraction;
            std::memcpy(&raw, &value, 4);
            qToLittleEndian(raw, bytes + 4 * i);
        } else {
            qToLittleEndian(std::int32_t(options.*f.whole), bytes + 4 * i);
        }
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves the earlier options intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes, kBytes) != kBytes || !file.flush()
        || !file.commit()) {
        qCWarning(lcDepthbox, "Display options not saved: %s", qPrintable(file.errorString()));
        return false;
    }
    return true;
}
