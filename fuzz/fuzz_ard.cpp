// The area file reader.
#include "fuzzsupport.h"
#include "rafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = Fuzz::writeFile(QStringLiteral("areas_1.ard"), data, size);
    QList<RaArea> areas;
    QStringList damage;
    // Neither the areas nor the damage list is checked afterwards: the read itself must survive
    // any input.
    RaFile::read(path, &areas, &damage);
    return 0;
}
