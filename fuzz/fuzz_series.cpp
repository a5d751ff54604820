// The series viewer's radargram container: one `.gpr2` read by CGPRFileContainer, with the free
// memory of the kernel files set to 1 GiB so that its own memory check bounds what a file may
// ask for.
#include "fuzzsupport.h"
#include "gprfilecontainer.h"
#include "memorystatus.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const MemoryStatus *memory = [] {
        Fuzz::writeFile(QStringLiteral("proc/meminfo"), QByteArray("MemAvailable: 1048576 kB\n"));
        Fuzz::writeFile(QStringLiteral("proc/self/limits"), QByteArray("Max address space  unlimited  unlimited  bytes\n"));
        Fuzz::writeFile(QStringLiteral("proc/self/status"), QByteArray("VmSize:\t1024 kB\n"));
        return new MemoryStatus(Fuzz::path(QStringLiteral("proc")));
    }();
    SeriesServices services;
    services.memoryStatus = memory;
    const QString path = Fuzz::writeFile(QStringLiteral("series/survey.gpr2"), data, size);
    CGPRFileContainer container(services);
    if (container.loadFile(path)) {
        for (int id : std::as_const(container.labelIds))
            container.labelTrace(id);
        container.depthRange(0);
        container.depthRange(1);
    }
    return 0;
}
