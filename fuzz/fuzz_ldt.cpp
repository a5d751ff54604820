// The layer file reader, for a short, a long and a very long radargram. Point memory follows
// what the file holds: a layer gets points only from a record of its own (40 bytes each).
#include "fuzzsupport.h"
#include "ldtfile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = Fuzz::writeFile(QStringLiteral("layers_1.ldt"), data, size);
    for (const int traces : {10, 1000, 26800}) {
        LdtFile::Contents contents;
        QStringList damage;
        LdtFile::read(path, traces, 512, &contents, &damage);
        qint64 points = 0;
        for (const LdtFile::ReadLayer &layer : std::as_const(contents.layers))
            points += layer.points.size();
        if (points > qint64(traces) * qint64(size / LdtFile::kRecordBytes + 1))
            std::abort();
    }
    return 0;
}
