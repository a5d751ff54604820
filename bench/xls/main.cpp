// What a user waits for when a report is written: a new workbook of 10 sheets x 50,000 rows x 10
// mixed cells (5 M cells, past the DIFAT limit of 109 FAT sectors) filled and saved for the
// first time, and a second save; beside xlwt filling and saving the same cells in the same run
// (xlwt_anchor.py under Debian's python3). xlrd then reads every cell back. Each is run --runs
// times (3): best / median.
//
//   bench_xls [--rows N] [--runs N] [--keep DIR] [--no-check] [--no-xlwt]

#include "excelfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Widens digit by digit, which is enough because decimal digits are ASCII: the number 12 after a
// prefix adds the two units '1' and '2'.
std::u16string wideNumber(const char16_t *prefix, uint32_t n)
{
    std::u16string s(prefix);
    for (char c : std::to_string(n))
        s.push_back(char16_t(c));
    return s;
}

// One value per run, in seconds or as a ratio. best() is the smallest value, so for the ratio it
// is the run where xlwt came closest. Both best() and median() need at least one value; main()
// makes sure of that by running at least once and by printing the xlwt figures only when xlwt ran.
struct Figures
{
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double best() const { return *std::min_element(values.begin(), values.end()); }
    double median() const
    {
        // Sorts a copy, so the const method leaves the values in run order. With an even count
        // this takes the upper of the two middle values: of 4 sorted values, the third.
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

constexpr int kSheets = 10;

// Fills the workbook; false, with the library's reason, when it refuses a cell.
bool fill(GExcel::ExcelFile &file, uint32_t rows)
{
    file.newWorkbook(kSheets);
    for (int s = 0; s < kSheets; ++s) {
        if (!file.renameSheet(s, "Data " + std::to_string(s + 1))) {
            std::fprintf(stderr, "bench_xls: sheet %d not renamed: %s\n", s + 1, file.lastError().c_str());
            return false;
        }
        GExcel::ExcelSheet *sheet = file.sheetAt(s);
        const std::string sheetText = "sheet " + std::to_string(s);
        for (uint32_t r = 0; r < rows; ++r) {
            // The widest column first: the row is made once.
            GExcel::ExcelCell *last = sheet->cellAt(r, 9);
            if (!last) {
                std::fprintf(stderr, "bench_xls: row %u refused: %s\n", r + 1, file.lastError().c_str());
                return false;
            }
            last->setDouble(1e6 + r);
            sheet->cellAt(r, 0)->setInteger(int32_t(r));
            sheet->cellAt(r, 1)->setDouble(r + 0.25);
            // The text columns differ in how often they repeat: this one has at most 100 different
            // texts, the next a new one for each row but the same ones on every sheet, and column
            // 8 a single text per sheet.
            sheet->cellAt(r, 2)->setText("item " + std::to_string(r % 100));
            sheet->cellAt(r, 3)->setWideText(wideNumber(u"\u0441\u0442\u0440\u043e\u043a\u0430 ", r));
            // Row 7 of sheet index 3 gives 3000007, so numbers stay distinct between sheets up to
            // 1,000,000 rows.
            sheet->cellAt(r, 4)->setInteger(int32_t(s * 1000000 + r));
            sheet->cellAt(r, 5)->setDouble(r * 0.01);
            // The cast comes before the minus, so the negation is signed: row 5 gives -5.
            sheet->cellAt(r, 6)->setInteger(-int32_t(r));
            sheet->cellAt(r, 7)->setDouble(r / 3.0);
            sheet->cellAt(r, 8)->setText(sheetText);
        }
    }
    return true;
}

} // namespace

// Returns 1 as soon as a fill, a save, xlwt or the read-back fails, so figures are printed only
// when all runs completed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    uint32_t rows = 50000;
    int runs = 3;
    QString keep;
    bool check = true;
    bool xlwt = true;
    const QStringList args = app.arguments();
    // An option that lacks its value, or an unknown one, is passed over. Text that is not a number
    // reads as 0: --runs is then raised to 1, while --rows gives empty sheets.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--rows" && i + 1 < args.size())
            rows = args[++i].toUInt();
        else if (args[i] == "--runs" && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == "--keep" && i + 1 < args.size())
            keep = args[++i];
        else if (args[i] == "--no-check")
            check = false;
        else if (args[i] == "--no-xlwt")
            xlwt = false;
    }
    // Deleted with its contents when main() returns, so the workbook outlives the program only
    // with --keep.
    QTemporaryDir dir;
    const QString folder = keep.isEmpty() ? dir.path() : keep;
    const QString path = folder + "/bench.xls";

    Figures filled, firstSave, firstTotal, secondSave, xlwtFill, xlwtSave, xlwtTotal, ratio;
    qint64 size = 0;
    for (int run = 0; run < runs; ++run) {
        // Without this, the first save of a later run would meet the file of the run before.
        QFile::remove(path);
        double fillSeconds = 0, saveSeconds = 0;
        {
            auto t = Clock::now();
            // Lives only in this block: the workbook's memory is released before xlwt starts, and
            // outside the timed spans. The fill time includes this construction.
            GExcel::ExcelFile file(10);
            if (!fill(file, rows))
                return 1;
            fillSeconds = secondsSince(t);
            t = Clock::now();
            if (!file.saveAs(path.toStdString())) {
                std::fprintf(stderr, "bench_xls: save failed: %s\n", file.lastError().c_str());
                return 1;
            }
            saveSeconds = secondsSince(t);
            // A second save builds every record again, on memory the first one touched.
            t = Clock::now();
            if (!file.save()) {
                std::fprintf(stderr, "bench_xls: second save failed: %s\n", file.lastError().c_str());
                return 1;
            }
            secondSave.add(secondsSince(t));
        }
        filled.add(fillSeconds);
        firstSave.add(saveSeconds);
        firstTotal.add(fillSeconds + saveSeconds);
        size = QFileInfo(path).size();

        if (!xlwt)
            continue;
        QProcess p;
        p.start("/usr/bin/python3", {VX_BENCH_SOURCE_DIR "/xlwt_anchor.py", folder + "/xlwt.xls",
                                     QString::number(kSheets), QString::number(rows)});
        // Waits without a time limit, as a large workbook can take longer than the default 30
        // seconds. A failed start or a nonzero exit gives an empty list, which the size check
        // below turns into an error.
        const QStringList out = p.waitForFinished(-1) && p.exitCode() == 0
                                    ? QString::fromLatin1(p.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts)
                                    : QStringList();
        if (out.size() != 4) {
            std::fprintf(stderr, "bench_xls: xlwt did not write the workbook: %s\n", p.readAllStandardError().constData());
            return 1;
        }
        // Of the four words printed, the second is taken as the fill seconds and the fourth as the
        // save seconds.
        xlwtFill.add(out[1].toDouble());
        xlwtSave.add(out[3].toDouble());
        xlwtTotal.add(out[1].toDouble() + out[3].toDouble());
        // Taken within one run, so both sides met similar machine load: 30 s against 1.5 s gives
        // 20.
        ratio.add((out[1].toDouble() + out[3].toDouble()) / (fillSeconds + saveSeconds));
        QFile::remove(folder + "/xlwt.xls");
    }
    std::printf("bench_xls: %d sheets x %u rows x 10 cells (%.1f MB), %d runs: best / median\n", kSheets, rows,
                size / 1048576.0, runs);
    std::printf("  fill %.2f / %.2f s, first save %.2f / %.2f s: fill and first save %.2f / %.2f s; second save "
                "%.2f / %.2f s\n",
                filled.best(), filled.median(), firstSave.best(), firstSave.median(), firstTotal.best(),
                firstTotal.median(), secondSave.best(), secondSave.median());
    if (xlwt)
        std::printf("  xlwt, the same cells: fill %.2f / %.2f s, save %.2f / %.2f s: %.2f / %.2f s, %.0f / %.0f x ours\n",
                    xlwtFill.best(), xlwtFill.median(), xlwtSave.best(), xlwtSave.median(), xlwtTotal.best(),
                    xlwtTotal.median(), ratio.best(), ratio.median());
    // The child process below writes to the same stdout; figures still in this buffer could
    // otherwise appear after its output.
    std::fflush(stdout);

    if (!check)
        return 0;
    // Reads the file that the second save of the last run left behind.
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
