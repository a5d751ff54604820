// The viewer's radargram loader through its application object (made once, offscreen), then the
// pictures of every photo label the file names.
#include "application.h"
#include "fuzzsupport.h"
#include "layermodel.h"
#include "layerstore.h"
#include "photolabelimage.h"
#include "programservices.h"

namespace {

class QuietServices : public ProgramServices
{
public:
    CStatusTable *viewParameters() override { return nullptr; }
    bool debugLogEnabled(int) const override { return false; }
    void writeDebugLog(const QString &, int) override {}
    void writeErrorLog(const QString &) override {}
};

CApplication &application()
{
    static CApplication *app = [] {
        const QString root = Fuzz::path(QStringLiteral("suite"));
        // Free memory as the kernel files report it: 1 GiB, so the loader's own memory check
        // bounds what a file may ask for.
        Fuzz::writeFile(QStringLiteral("suite/proc/meminfo"), QByteArray("MemAvailable: 1048576 kB\n"));
        Fuzz::writeFile(QStringLiteral("suite/proc/self/limits"), QByteArray("Max address space  unlimited  unlimited  bytes\n"));
        Fuzz::writeFile(QStringLiteral("suite/proc/self/status"), QByteArray("VmSize:\t1024 kB\n"));
        QDir().mkpath(root + QStringLiteral("/Modules"));
        QDir().mkpath(root + QStringLiteral("/tmp"));
        qputenv("TMPDIR", QFile::encodeName(root + QStringLiteral("/tmp")));
        qputenv("QT_QPA_PLATFORM", "offscreen");
        CApplication::setMessageHandler([](QMessageBox::Icon, const QString &, const QString &) {});
        static int argc = 1;
        static char name[] = "fuzz_loader";
        static char *argv[] = {name, nullptr};
        // Never destroyed: the process ends with it.
        return new CApplication(argc, argv,
                                CApplication::Environment{root + QStringLiteral("/Modules"), QStringLiteral("/nonexistent"),
                                                          root + QStringLiteral("/proc")});
    }();
    return *app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CApplication &app = application();
    const QString path = Fuzz::writeFile(QStringLiteral("data/input.gpr2"), data, size);
    const bool loaded = app.loadRD(path);
    // A load that fails after the traces began leaves the layer files' read running; LeakSanitizer
    // checks between inputs and would take that thread's memory for a leak.
    app.layerModel().layers().waitForLDTRead();
    if (loaded) {
        QuietServices services;
        const QList<int> ids = app.m_photoIds;
        for (const int id : ids)
            readPhotoLabelImage(app, id, services);
    }
    return 0;
}
