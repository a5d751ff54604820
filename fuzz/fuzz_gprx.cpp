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
    // Every unpacking gets a folder of its own, and a failed one leaves none.
    const QString found = archive.extract(archivePath);
    const QStringList folders = archive.heldFolders();
    if (found.isEmpty() != folders.isEmpty())
        std::abort();
    qint64 written = 0;
    for (const QString &folder : folders) {
        for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();) {
            it.next();
            written += it.fileInfo().size();
        }
    }
    const quint64 bound = qMax(GprxArchive::kSmallEnough, GprxArchive::kMaxRatio * quint64(size));
    if (quint64(written) > bound)
        std::abort();
    return 0;
}
