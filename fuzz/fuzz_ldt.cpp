// The layer file reader, for a short and a long radargram.
#include "fuzzsupport.h"
#include "ldtfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = Fuzz::writeFile(QStringLiteral("layers_1.ldt"), data, size);
    for (const int traces : {10, 1000}) {
        LdtFile::Contents contents;
        QStringList damage;
        LdtFile::read(path, traces, 512, &contents, &damage);
    }
    return 0;
}
