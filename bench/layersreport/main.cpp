// The layers spreadsheet of a long profile (traces x layers, a row every trace) against writing
// the same cell texts straight through the workbook writer, in the same run: after an untimed
// warm-up, once before and once after the report, averaged. Reports both times
// and their ratio. Arguments: [traces] [layers].

#include "excelfile.h"
#include "layerhost.h"
#include "layerssheet.h"
#include "layerstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

// Compares the layers report with the bare cost of putting its texts into a workbook. This host
// gives the layer store and the sheet a fixed one-channel profile of the requested length, and
// main fills the store with synthetic layers. The row texts are taken from LayersSheet itself and
// kept, so the direct run writes ready strings while the report has to produce them within its
// time. Both save into the same temporary folder.
class BenchHost : public LayerHost
{
public:
    explicit BenchHost(int traces) : traces(traces) {}
    int channelCount() const override { return 1; }
    int traceCount() const override { return traces; }
    int sampleCount() const override { return 512; }
    int channelTall(int) const override { return 40; }
    int channelShift(int) const override { return 12; }
    float epsilon() const override { return 6.0f; }
    double traceStep() const override { return 20.0; }
    double depthRange(int, bool) const override { return 0; }
    qint32 traceLabelId(int) const override { return 0; }
    void setTraceLabelId(int, qint32) override {}
    quint16 traceLabelYPos(int) const override { return 0; }
    void setTraceLabelYPos(int, quint16) override {}
    int headerLabelCount() const override { return 0; }
    void setHeaderLabelCount(int) override {}
    void shiftTrace(int, int, int) override {}
    void emptyUndoRing() override {}
    void showProgressBar(int, int, bool, const QString &, bool) override {}
    void hideProgressBar() override {}
    void writeErrorLog(const QString &text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void tellUser(const QString &text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void writeDebugLog(const QString &) override {}
    int traces;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int traces = argc > 1 ? atoi(argv[1]) : 65000;
    const int layers = argc > 2 ? atoi(argv[2]) : 10;

    BenchHost host(traces);
    LayerStore store(&host);
    store.resetForRadargram();
    for (int i = 0; i < layers; ++i) {
        store.addLayer(0);
        store.setLayerEpsilon(0, i, 4.0 + i);
        // Layer i misses its point where t % 101 equals i, for example layer 0 at traces 0, 101
        // and 202. Elsewhere it stays in a band of its own, 30 to 49 for layer 0 and 75 to 94 for
        // layer 1, so layers do not cross. Ten layers end at 454, below the host's 512 samples.
        for (int t = 0; t < traces; ++t)
            store.setLayerPoint(0, t, i, (t % 101 == i) ? -1 : 30 + 45 * i + (t / 40 + i) % 20);
    }
    // The same 20 per trace as the host's traceStep; the direct texts and the report both take
    // their distances from here.
    auto distance = [](int t) { return qint64(t) * 20; };

    QTemporaryDir dir;

    // The same texts, made beforehand (untimed), written cell by cell; milliseconds, -1 on failure.
    std::vector<std::vector<std::u16string>> rows;
    // Converted to UTF-16 strings here, so that the conversion stays out of the direct time.
    rows.reserve(size_t(traces));
    LayersSheet texts(host, store);
    for (int t = 0; t < traces; ++t) {
        std::vector<std::u16string> row;
        for (const QString &text : texts.rowTexts(0, t, distance(t)))
            row.push_back(text.toStdU16String());
        rows.push_back(std::move(row));
    }
    auto direct = [&]() -> double {
        QElapsedTimer clock;
        clock.start();
        GExcel::ExcelFile book(10);
        book.newWorkbook(3);
        // One row less than a sheet holds, because row 0 is left free on each page: r = 0 goes to
        // row 1 of page 0, and r = perPage to row 1 of page 1.
        const uint32_t perPage = GExcel::ExcelFile::kMaxRows - 1;
        for (size_t r = 0; r < rows.size(); ++r) {
            const int page = int(r / perPage);
            // r rises by one, so the page number grows by at most one at a time and a single added
            // sheet is enough.
            if (page >= book.sheetCount())
                book.addSheet("Page " + std::to_string(page + 1), -1);
            GExcel::ExcelSheet *s = book.sheetAt(page);
            for (size_t c = 0; c < rows[r].size(); ++c)
                if (!rows[r][c].empty())
                    s->cellAt(uint32_t(r % perPage) + 1, uint32_t(c))->setWideText(rows[r][c]);
        }
        if (!book.saveAs(dir.filePath("direct.xls").toStdString())) {
            std::fprintf(stderr, "direct save failed: %s\n", book.lastError().c_str());
            return -1.0;
        }
        // Read after the save but before the workbook is destroyed, so freeing its cells is not
        // counted.
        return clock.nsecsElapsed() / 1e6;
    };

    // The first run pays for the memory the process takes from the system; it is not counted.
    if (direct() < 0)
        return 1;
    const double directBefore = direct();
    QElapsedTimer clock;
    clock.start();
    // Built after the clock has started, so the report's time includes setting up the sheet
    // object.
    LayersSheet sheet(host, store);
    const auto result = sheet.write(0, dir.filePath("report.xls"), 0, distance, [](int) { return true; });
    const double reportMs = clock.nsecsElapsed() / 1e6;
    if (result != LayersSheet::Result::Written) {
        std::fprintf(stderr, "report failed: %s\n", qPrintable(sheet.errorString()));
        return 1;
    }
    const double directAfter = direct();
    // -1 marks a failed run and must be caught before it enters the average.
    if (directBefore < 0 || directAfter < 0)
        return 1;
    const double directMs = (directBefore + directAfter) / 2;
    std::printf("layers report: %d traces x %d layers: %.1f ms; same cells straight through GExcel: %.1f ms before, "
                "%.1f ms after; ratio %.2f\n",
                traces, layers, reportMs, directBefore, directAfter, reportMs / directMs);
    return 0;
}
