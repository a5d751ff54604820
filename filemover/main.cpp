#include "filemover.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    // A file-size limit then makes a copy fail with an error that is reported, instead of ending
    // the program half-way through a move.
    std::signal(SIGXFSZ, SIG_IGN);

    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    FileMover mover(QCoreApplication::applicationDirPath(), out);
    mover.run();
    out.flush();
    return 0;
}
