// The viewer's "Import of coordinates": the input read as a coordinates file for radargrams of
// 0, 1, 5 and 1000 traces.
#include "coordinatesfile.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = Fuzz::writeFile(QStringLiteral("coordinates.txt"), data, size);
    for (const int traces : {0, 1, 5, 1000}) {
        std::vector<CoordinatesFile::Position> positions;
        CoordinatesFile::StartPoint start;
        QString error;
        CoordinatesFile::read(path, traces, positions, start, &error);
    }
    return 0;
}
