// Writes a workbook of 10 sheets x 50,000 rows x 10 mixed cells (past the DIFAT limit of
// 109 FAT sectors), reports the times against a plain write of the same bytes in the same run,
// and has xlrd read every cell back.
//
//   bench_xls [--rows N] [--keep DIR] [--no-check]

#include "excelfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::u16string wideNumber(const char16_t *prefix, uint32_t n)
{
    std::u16string s(prefix);
    for (char c : std::to_string(n))
        s.push_back(char16_t(c));
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kSheets = 10;
    uint32_t rows = 50000;
    QString keep;
    bool check = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--rows" && i + 1 < args.size())
            rows = args[++i].toUInt();
        else if (args[i] == "--keep" && i + 1 < args.size())
            keep = args[++i];
        else if (args[i] == "--no-check")
            check = false;
    }
    QTemporaryDir dir;
    const QString path = (keep.isEmpty() ? dir.path() : keep) + "/bench.xls";

    auto t = Clock::now();
    GExcel::ExcelFile file(10);
    file.newWorkbook(kSheets);
    for (int s = 0; s < kSheets; ++s) {
        file.renameSheet(s, "Data " + std::to_string(s + 1));
        GExcel::ExcelSheet *sheet = file.sheetAt(s);
        const std::string sheetText = "sheet " + std::to_string(s);
        for (uint32_t r = 0; r < rows; ++r) {
            sheet->cellAt(r, 9)->setDouble(1e6 + r); // widest column first: the row is made once
            sheet->cellAt(r, 0)->setInteger(int32_t(r));
            sheet->cellAt(r, 1)->setDouble(r + 0.25);
            sheet->cellAt(r, 2)->setText("item " + std::to_string(r % 100));
            sheet->cellAt(r, 3)->setWideText(wideNumber(u"\u0441\u0442\u0440\u043e\u043a\u0430 ", r));
            sheet->cellAt(r, 4)->setInteger(int32_t(s * 1000000 + r));
            sheet->cellAt(r, 5)->setDouble(r * 0.01);
            sheet->cellAt(r, 6)->setInteger(-int32_t(r));
            sheet->cellAt(r, 7)->setDouble(r / 3.0);
            sheet->cellAt(r, 8)->setText(sheetText);
        }
    }
    const double fill = secondsSince(t);

    t = Clock::now();
    if (!file.saveAs(path.toStdString())) {
        std::fprintf(stderr, "bench_xls: save failed: %s\n", file.lastError().c_str());
        return 1;
    }
    const double write = secondsSince(t);
    const qint64 size = QFileInfo(path).size();
    std::printf("bench_xls: %d sheets x %u rows x 10 cells: fill %.2f s, write %.2f s (%.1f MB, %.0f MB/s)\n",
                kSheets, rows, fill, write, size / 1048576.0, size / 1048576.0 / write);
    std::fflush(stdout);

    // The anchor: the same bytes, read back beforehand, written to a new file in one call.
    {
        QFile in(path);
        const QByteArray bytes = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        QFile out(path + ".plain");
        t = Clock::now();
        if (bytes.size() != size || !out.open(QIODevice::WriteOnly) || out.write(bytes) != size || !out.flush()) {
            std::fprintf(stderr, "bench_xls: plain write failed\n");
            return 1;
        }
        out.close();
        const double plain = secondsSince(t);
        QFile::remove(path + ".plain");
        std::printf("bench_xls: plain write of the same bytes %.3f s; the workbook write takes %.1f x that\n", plain,
                    write / plain);
        std::fflush(stdout);
    }

    // A second save rebuilds every record again, on memory the first one already touched.
    t = Clock::now();
    if (!file.save()) {
        std::fprintf(stderr, "bench_xls: second save failed: %s\n", file.lastError().c_str());
        return 1;
    }
    std::printf("bench_xls: second save %.2f s\n", secondsSince(t));
    std::fflush(stdout);

    if (!check)
        return 0;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start("/usr/bin/python3", {VX_BENCH_SOURCE_DIR "/check_xlrd.py", path, QString::number(kSheets),
                                 QString::number(rows)});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "bench_xls: xlrd did not read the workbook back\n");
        return 1;
    }
    return 0;
}
