// The labels table's import of a label text file, and the export of what it imported read back.
// The input begins with the radargram the labels go to, big-endian 16-bit words: traces,
// samples, time range in ns, trace step in mm, then a word whose lowest bit makes two channels
// and whose other bits hold the signal start + 1 (0: unset); permittivity 6. One byte follows:
// 0 for a tab-separated file, any other for ";". The file is the rest.
#include "cp1251.h"
#include "fuzzsupport.h"
#include "labelstore.h"
#include "labeltextfile.h"
#include "synthetichost.h"

#include <QtEndian>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr size_t kShape = 11;
    if (size < kShape)
        return 0;
    auto word = [data](int at) { return int(qFromBigEndian<quint16>(data + at)); };
    // The loader refuses a radargram without samples, so no label table ever serves one.
    if (word(2) < 1)
        return 0;
    const int flags = word(8);
    SyntheticHost host((flags & 1) ? 2 : 1, word(0), word(2), false);
    host.tall = {word(4), word(4)};
    host.step = word(6);
    host.shift = {(flags >> 1) - 1, (flags >> 1) - 1};
    host.eps = 6.0f;
    const char separator = data[10] == 0 ? '\t' : ';';
    const QByteArray file = Fuzz::bytes(data + kShape, size - kShape);

    const LabelTextFile::ReadResult read = LabelTextFile::parse(file, separator);
    if (read.error != LabelTextFile::ReadError::None)
        return 0;
    LabelStore store(&host);
    LabelTextFile::apply(read.entries, store, host, 0);
    // Every label lies on a sample of the radargram, as the file will store it.
    for (int id : store.ids())
        if (store.labelYPos(id) < 0 || store.labelYPos(id) >= host.sampleCount())
            std::abort();

    // The export reads back with the texts a radargram file keeps.
    const QByteArray exported = LabelTextFile::exportBytes(store, host, false, separator);
    const LabelTextFile::ReadResult back = LabelTextFile::parse(exported, separator);
    const QList<int> ids = LabelTextFile::idsOfKind(store, host, false);
    if (back.error != LabelTextFile::ReadError::None || back.entries.size() != ids.size())
        std::abort();
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (back.entries.at(i).text != Cp1251::decode(Cp1251::encode(store.labelText(ids.at(i)))))
            std::abort();
    return 0;
}
