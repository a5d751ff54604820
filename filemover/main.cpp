#include "filemover.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    // A file-size limit then makes a copy fail with an error that is reported, instead of ending
    // the program half-way through a move.
    std::signal(SIGXFSZ, SIG_IGN);

    QCoreApplication app(argc, argv);
    QFile standardOutput;
    standardOutput.open(stdout, QIODevice::WriteOnly);
    return FileMover::runProgram(standardOutput);
}
