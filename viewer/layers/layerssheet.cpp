/*
 * Turns the boundaries of one channel into rows of text and puts them on the pages of a workbook.
 * write() walks the traces, asks rowTexts() for each one far enough from the last row, opens a
 * page when the current one is full and saves only after the last trace. rowTexts() goes through a
 * trace's boundaries from top to bottom, adding up whole millimetres. Both share the set of layers
 * already logged as unusable; write() empties it at its start, so a bad layer is logged once per
 * report.
 */
#include "layerssheet.h"

#include "excelfile.h"
#include "layerhost.h"
#include "layerstore.h"
#include "reportworkbook.h"

#include <QCoreApplication>

#include <cmath>
#include <map>
#include <vector>

namespace {

QString ldSheetTr(const char *text)
{
    return QCoreApplication::translate("LDReport", text);
}

// Zero, negative, infinite and NaN values are refused before pathMm divides by the root, because
// the result could not be converted to qint64.
bool usablePermittivity(double e)
{
    return std::isfinite(e) && e > 0;
}

// Two-way travel over `samples` samples at permittivity e, in whole millimetres.
qint64 pathMm(double e, double samples, double tall, double sampleCount)
{
    // With e = 4, 100 of 500 samples and tall = 50: 15 / 2 * 100 * 50 / 500 = 75 cm, times 10
    // gives 750 mm. The cast drops the fraction.
    return qint64(15.0 / std::sqrt(e) * samples * tall / sampleCount * 10.0);
}

} // namespace

LayersSheet::LayersSheet(const LayerHost &host, const LayerStore &store, LogSink log)
    : m_host(host)
    , m_store(store)
    , m_log(std::move(log))
{
}

QStringList LayersSheet::rowTexts(int channel, int trace, qint64 distanceMm)
{
    const int layers = m_store.layerCount(channel);
    const double samples = m_host.sampleCount();
    const double tall = m_host.channelTall(channel);
    const int shift = qMax(0, m_host.channelShift(channel));

    // Boundaries by sample; a later layer on the same sample takes the place of an earlier one.
    std::map<int, int> order;
    // Points of 0 or below mean no boundary at this trace. The map then sorts by sample, since
    // layer numbers need not follow depth.
    for (int i = 0; i < layers; ++i) {
        const int p = m_store.layerPoint(channel, trace, i);
        if (p > 0)
            order[p] = i;
    }
    // A depth of -1 stays on a layer with no boundary here, or whose sample a later layer took,
    // and its two texts come out empty.
    std::vector<qint64> depth(size_t(layers), -1);
    std::vector<qint64> thickness(size_t(layers), 0);
    std::vector<bool> known(size_t(layers), true);

    // A permittivity that is no positive number gives no velocity: the layer it belongs to and
    // every layer below it at this trace stay empty.
    auto unusable = [this, channel](int layer, double e) {
        if (!usablePermittivity(e) && !m_reportedBadLayers.contains(layer)) {
            m_reportedBadLayers.insert(layer);
            m_log.writeDebug(layer < 0 ? QStringLiteral("Layers report: radargram permittivity %1 is not usable").arg(e)
                                       : QStringLiteral("Layers report: permittivity %1 of layer %2 of channel %3 is not usable")
                                             .arg(e).arg(layer + 1).arg(channel + 1));
        }
        return !usablePermittivity(e);
    };

    // With shift 20, 500 samples, tall 50, radargram permittivity 4 and boundaries at samples 120
    // and 170 of layers with permittivity 9: the first depth is 750 mm (75 cm), the next segment
    // 250 mm. So the first layer is 25 cm thick, the second lies at 100 cm and reaches 330 samples
    // further down, 165 cm.
    int prev = -1;
    int prevSample = 0;
    qint64 acc = 0;
    int oPrev = 0;
    bool broken = false;
    for (const auto &[sample, layer] : order) {
        const double e = prev < 0 ? double(m_host.epsilon()) : m_store.layerEpsilon(channel, prev);
        if (broken || unusable(prev, e)) {
            broken = true;
            known[size_t(layer)] = false;
            if (prev >= 0)
                known[size_t(prev)] = false;
        } else {
            const int o = sample - shift;
            const qint64 seg = pathMm(e, o - oPrev, tall, samples);
            // The sum stays in millimetres and is divided only for the result: two segments of 15
            // mm give 3 cm, not 1 + 1.
            acc += seg;
            depth[size_t(layer)] = acc / 10;
            if (prev >= 0)
                thickness[size_t(prev)] = seg / 10;
            oPrev = o;
        }
        prev = layer;
        prevSample = sample;
    }
    // The deepest layer has no boundary below it, so its thickness is measured to the last sample.
    if (prev >= 0 && !broken) {
        const double e = m_store.layerEpsilon(channel, prev);
        if (unusable(prev, e))
            known[size_t(prev)] = false;
        else
            thickness[size_t(prev)] = pathMm(e, samples - prevSample, tall, samples) / 10;
    }

    QStringList texts{QString::number(double(distanceMm) / 1000.0, 'f', 2)};
    for (int i = 0; i < layers; ++i) {
        if (depth[size_t(i)] >= 0 && known[size_t(i)])
            texts << QString::number(double(depth[size_t(i)]), 'f', 1)
                  << QString::number(double(thickness[size_t(i)]), 'f', 1);
        else
            texts << QString() << QString();
    }
    return texts;
}

LayersSheet::Result LayersSheet::write(int channel, const QString &path, qint64 stepMm, const Distance &distance,
                                       const Progress &progress)
{
    m_error.clear();
    m_reportedBadLayers.clear();
    const int layers = m_store.layerCount(channel);
    if (layers == 0)
        return Result::NoLayers;

    auto workbook = std::make_unique<GExcel::ExcelFile>(10);
    GExcel::ExcelFile &book = *workbook;
    book.newWorkbook(3);
    QStringList header{ldSheetTr("Distance, m")};
    for (int n = 1; n <= layers; ++n)
        header << ldSheetTr("Layer %1 depth, sm").arg(n) << ldSheetTr("Layer %1 thickness, sm").arg(n);

    // A sheet holds 65536 rows: the header and 65535 data rows. Further rows go to the next
    // page, which takes the place of an unused default sheet first.
    constexpr int kRowsPerPage = int(GExcel::ExcelFile::kMaxRows) - 1;
    // Row starts one past the page's last row, so the first reported trace opens page 1 through
    // the same test that later opens the others. `put` captures `sheet` by reference and so
    // follows each page change.
    GExcel::ExcelSheet *sheet = nullptr;
    int page = 0;
    int row = kRowsPerPage + 1;
    auto put = [&](int r, int c, const QString &text) {
        GExcel::ExcelCell *cell = sheet->cellAt(uint32_t(r), uint32_t(c));
        if (!cell)
            return false;
        cell->setWideText(text.toStdU16String());
        return true;
    };
    auto fail = [&](const QString &text) {
        m_error = text;
        m_log.writeError(text);
        return Result::Failed;
    };
    auto nextPage = [&]() {
        const std::string name = QStringLiteral("Page %1").arg(page + 1).toStdString();
        const bool named = page < book.sheetCount() ? book.renameSheet(page, name) : book.addSheet(name, -1) != nullptr;
        sheet = named && page < book.sheetCount() ? book.sheetAt(page) : nullptr;
        if (!sheet)
            return false;
        ++page;
        for (int c = 0; c < header.size(); ++c)
            if (!put(0, c, header[c]))
                return false;
        row = 1;
        return true;
    };

    const int traces = m_host.traceCount();
    // The step counts from the last written row, not from fixed marks. With a step of 1000 and
    // distances 0, 400, 1200, 2100, 2300, rows appear at 1200 and 2300; trace 0 gets a row only
    // when the step is 0.
    qint64 last = traces > 0 ? distance(0) : 0;
    for (int t = 0; t < traces; ++t) {
        const qint64 d = distance(t);
        if (d - last >= stepMm) {
            if (row > kRowsPerPage && !nextPage())
                return fail(QStringLiteral("Error Worksheet selection %1").arg(path));
            const QStringList texts = rowTexts(channel, t, d);
            // Empty texts are skipped but keep their column, so layer i stays in columns 1 + 2i
            // and 2 + 2i under its header.
            for (int c = 0; c < texts.size(); ++c)
                if (!texts[c].isEmpty() && !put(row, c, texts[c]))
                    return fail(QStringLiteral("Error Worksheet selection %1").arg(path));
            ++row;
            last = d;
        }
        if (progress && !progress(t))
            return Result::Cancelled;
    }
    // When no trace was far enough for a row, the report still gets one page with its header.
    if (!sheet && !nextPage())
        return fail(QStringLiteral("Error Worksheet selection %1").arg(path));

    QString error;
    // The workbook is handed over here; `book` and `sheet` must not be used after this call.
    if (!ReportWorkbook::save(std::move(workbook), path, &error))
        return fail(QStringLiteral("Cannot save layers report %1 (%2)").arg(path, error));
    return Result::Written;
}
