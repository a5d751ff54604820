// The .gprx unpacking with the real unzip program: whatever the archive says, unpacking writes
// no more than the archive may unpack to (a bounded multiple of its size), and a failed
// unpacking leaves no work folder behind.
#include "fuzzsupport.h"
#include "gprxarchive.h"

#include <QDirIterator>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ownTemp = [] {
        QDir().mkpath(Fuzz::path(QStringLiteral("tmp")));
        return qputenv("TMPDIR", QFile::encodeName(Fuzz::path(QStringLiteral("tmp"))));
    }();
    (void)ownTemp;
    const QString archivePath = Fuzz::writeFile(QStringLiteral("input.gprx"), data, size);
    GprxArchive archive(LogSink{});
    // Every input comes under the same name: what an earlier one unpacked is that one's, and an
    // archive refused from its directory leaves the folder as it finds it.
    const QString folder = archive.workFolder(archivePath);
    QDir(folder).removeRecursively();
    const QString found = archive.extract(archivePath);
    qint64 written = 0;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();) {
        it.next();
        written += it.fileInfo().size();
    }
    const quint64 bound = qMax(GprxArchive::kSmallEnough, GprxArchive::kMaxRatio * quint64(size));
    if (quint64(written) > bound || (found.isEmpty() && QFileInfo::exists(folder)))
        std::abort();
    return 0;
}
