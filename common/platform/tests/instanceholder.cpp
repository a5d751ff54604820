// Takes the one-instance lock in the folder given as the argument and keeps it until its
// standard input ends: exit 0 after holding it, 1 when it was held elsewhere or denied.
#include "singleinstance.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    SingleInstance instance(QString::fromLatin1(SingleInstance::kDefaultName), QString::fromLocal8Bit(argv[1]));
    if (instance.acquire() != SingleInstance::Result::Acquired)
        return 1;
    std::fputs("acquired\n", stdout);
    std::fflush(stdout);
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
