// Import of a label text file into the labels table: labels read, checked, added to the store and
// listed, against reading the same file and splitting its lines and fields alone. Reported as
// milliseconds and their ratio. Argument: [labels].

#include "labelstableform.h"
#include "labelstore.h"
#include "synthetichost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

// Times a plain split of a generated label file, then the import of the same file through the form
// into the store, and prints the ratio of the two. The split goes first and touches only text; the
// import also needs a host and a store, which are set up outside the timed part.
int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which picks the platform plugin; the form
    // then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 20000;

    QTemporaryDir dir;
    const QString path = dir.filePath("labels.csv");
    {
        QByteArray data = "#Trace;Distance, m;Depth, m;Text\r\n";
        for (int i = 0; i < count; ++i)
            data += QByteArray::number(i * 12) + ';' + QByteArray::number(i * 0.6, 'f', 3) + ';'
                    + QByteArray::number((i % 90) * 0.05, 'f', 2) + ";label " + QByteArray::number(i) + "\r\n";
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return 1;
    }

    QElapsedTimer clock;
    clock.start();
    // Printing the sum gives the split a visible result: 20,000 labels give 4 * 20,001 + 1 =
    // 80,005 fields, the last one from the empty piece after the final line break.
    qsizetype fields = 0;
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        const QString text = QString::fromLatin1(f.readAll());
        for (const QString &line : text.split(QLatin1Char('\n')))
            fields += line.split(QLatin1Char(';')).size();
    }
    const double splitMs = clock.nsecsElapsed() / 1e6;

    // count * 12 + 1 lies above the highest trace number in the file: for 20,000 labels, 240,001
    // against 239,988.
    SyntheticHost host(1, count * 12 + 1, 512, false);
    host.step = 50.0;
    host.tall = {100, 100};
    LabelStore store(&host);
    LabelsTableForm form(store, host);
    clock.restart();
    form.importFrom(path, QStringLiteral("CSV files (*.csv)"));
    const double importMs = clock.nsecsElapsed() / 1e6;
    // A label that was refused or lost makes the run fail, so a time is printed only for a
    // complete import.
    if (store.ids().size() != count) {
        std::fprintf(stderr, "imported %d of %d labels\n", int(store.ids().size()), count);
        return 1;
    }
    std::printf("labels %d: read and split %.1f ms (%lld fields), import and table %.1f ms, ratio %.1f\n", count,
                splitMs, qlonglong(fields), importMs, importMs / splitMs);
    return 0;
}
