// Runs one harness over saved inputs without libFuzzer, so that the ordinary test build checks
// every input that once found a fault: each file named on the command line, and each file inside
// every folder named there. An input that crashes, trips a sanitizer, asks for more memory than
// the bound below or does not come back in time ends the run like a failing test.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

// A hang shows as this bound passing, far above what any input needs.
constexpr unsigned kSecondsPerInput = 60;
// Address space of the whole process; only builds without AddressSanitizer (which reserves
// terabytes of shadow) set it.
constexpr rlim_t kAddressSpace = rlim_t(4) << 30;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

const char *g_current = "";

void timedOut(int)
{
    const char text[] = "replay: the input did not finish in time: ";
    [[maybe_unused]] auto a = write(2, text, sizeof text - 1);
    [[maybe_unused]] auto b = write(2, g_current, strlen(g_current));
    [[maybe_unused]] auto c = write(2, "\n", 1);
    _exit(3);
}

} // namespace

int main(int argc, char **argv)
{
    QStringList inputs;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QFile::decodeName(argv[i]);
        if (QFileInfo(arg).isDir()) {
            const QDir dir(arg);
            for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
                inputs << dir.filePath(name);
        } else {
            inputs << arg;
        }
    }
    if (inputs.isEmpty()) {
        std::fprintf(stderr, "replay: no inputs\n");
        return 2;
    }
    if (!kAddressSanitizer) {
        const rlimit limit{kAddressSpace, kAddressSpace};
        setrlimit(RLIMIT_AS, &limit);
    }
    std::signal(SIGALRM, timedOut);
    for (const QString &input : std::as_const(inputs)) {
        QFile f(input);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "replay: cannot read %s\n", qPrintable(input));
            return 2;
        }
        const QByteArray data = f.readAll();
        const QByteArray name = QFile::encodeName(input);
        g_current = name.constData();
        std::fprintf(stderr, "replay: %s (%lld bytes)\n", name.constData(), qlonglong(data.size()));
        alarm(kSecondsPerInput);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
        alarm(0);
    }
    std::fprintf(stderr, "replay: %lld inputs passed\n", qlonglong(inputs.size()));
    return 0;
}
