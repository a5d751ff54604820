#pragma once
// The display options the renderer reads at every frame.
struct UserOptions
{
    int grid = 0;
    int compass = 1;
    int radargram = 1;
    int trajectory = 1;
    int compassPosition = 2; // 0 bottom left, 1 top left, 2 top right, 3 bottom right
    int boundingBox = 0;
    int backgroundPicture = 1;
    int textLabels = 1;
    int specialShapes = 1;
    int volumeRepresentation = 0;
    float threshold = 0.5f;
    float layerOpacity = 0.5f;
    int drawScales = 0;
    int timeScale = 0;
};

class QString;

namespace UserOptionsFile {
// The options' file: fourteen little-endian 32-bit fields in the order of the record.
constexpr int kBytes = 56;
// Reads the fields the file holds over `options`; a missing file changes nothing, and a value
// outside its range keeps the option as it was.
void read(const QString &path, UserOptions &options);
// Writes all fields, but only into an existing folder; false when nothing was written.
bool write(const QString &path, const UserOptions &options);
} // namespace UserOptionsFile
