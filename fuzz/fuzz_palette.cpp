// The palette reader (".cs" key colours spread over the table).
#include "fuzzsupport.h"
#include "paltable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::writeFile(QStringLiteral("Palettes/input.cs"), data, size);
    CPalTable table(QStringLiteral("Palettes/input.cs"), Fuzz::scratch().path());
    if (table.isLoaded())
        table.keyColorAt(table.keys() / 2);
    return 0;
}
