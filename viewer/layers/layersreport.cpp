/*
 * Builds a road thickness report, as an HTML page or an Excel workbook, from pairs of layer depths
 * along the line. A run is begin(), then addPoint() for each point, then finish(). Points gather
 * in the m_points buffer, which is written out as a block when the kilometre changes, when the
 * buffer fills and at the end. Each block has a head with average and deviation, station rows in
 * three column groups, and a foot. The file is created with the first block and committed or saved
 * on closing; errors go through fail(), which finish() reflects in its result.
 */
#include "layersreport.h"

#include "companionnames.h"
#include "excelfile.h"
#include "replacingfile.h"
#include "reportworkbook.h"
#include "settingsfile.h"

#include <QCoreApplication>
#include <QDate>

#include <cmath>

namespace {

// Looks the text up in the context "LDReport"; a translation filed under another context is not
// found.
QString tr(const char *text)
{
    return QCoreApplication::translate("LDReport", text);
}

const QString kBreak = QStringLiteral("<br>\r");

// Text that goes into the page as data, never as markup.
QString escapeHtml(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

// Puts the text in as it stands, so text from outside has to pass escapeHtml() first.
QString cell(const QString &text)
{
    return QLatin1String("<td>") + text + QLatin1String("</td>");
}

// QString::number() ignores the locale, so the decimal sign is a point in every language.
QString fixed2(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace

// The settings are read once here, so all blocks of a report share one format, starting kilometre
// and thickness range.
CLayersReport::CLayersReport(const QString &name, const SettingsFile &settings, LogSink log)
    : m_html(settings.reportHtml())
    , m_roadSection(settings.roadSection())
    , m_startingKm(settings.startingPointKm())
    , m_minThick(settings.minThick())
    , m_maxThick(settings.maxThick())
    , m_log(std::move(log))
{
    // Only the file name's own suffix changes: folders named like "x.ldt.d/" keep their names.
    m_fileName = CompanionNames::replaceSuffix(name, m_html ? QStringLiteral(".htm") : QStringLiteral(".xls"));
}

// Does not finish the report: a workbook still open here is dropped without being saved, since
// saving happens in closeReportFile().
CLayersReport::~CLayersReport() = default;

// Opens no file; it only marks one as due, and the first block creates it. Clearing m_createFailed
// lets a new run try again after one whose file could not be created.
void CLayersReport::begin()
{
    m_previousKm = 0;
    m_count = 0;
    m_state = FileState::Due;
    m_createFailed = false;
    m_begun = true;
}

// Buffers one point and writes the block once it is complete. A first depth of 0 counts as no
// point. The count returns to 0 after each block, even one that failed to write, so the index
// stays below kBufferSize.
void CLayersReport::addPoint(double firstDepth, double secondDepth, double distance)
{
    if (firstDepth == 0)
        return;
    m_points[size_t(m_count++)] = Point{firstDepth, secondDepth, distance};
    // With points at 980, 990 and 1005 m, the third changes km from 0 to 1 and block 0 is written
    // with all three. A point alone in the buffer triggers nothing on a new kilometre: it opens
    // that kilometre's block, because m_previousKm then takes its value.
    const int km = int(distance * 0.001);
    // The point that first reaches a new kilometre still belongs to the block before it.
    if (m_count == kBufferSize || (km != m_previousKm && m_count > 1)) {
        writeBlock(m_previousKm);
        m_count = 0;
    }
    m_previousKm = km;
}

// Writes what is left in the buffer and closes the file. This last block is written even with no
// points, so an empty run still gives a head and a foot. Without a begin() before it, it just
// reports the state so far.
bool CLayersReport::finish()
{
    if (!m_begun)
        return !failed();
    // Has to be cleared before closeReportFile(), which adds the closing HTML tags only when the
    // run is over.
    m_begun = false;
    writeBlock(m_previousKm);
    m_count = 0;
    closeReportFile();
    return !failed();
}

// Every error is logged, but m_error keeps the first one, as later ones often just follow from it.
void CLayersReport::fail(const QString &text)
{
    m_log.writeError(text);
    if (m_error.isEmpty())
        m_error = text;
}

// Writes the buffered points as one block of kilometre km. After a failed creation the remaining
// blocks of the run are skipped, so the same error is not logged for each.
void CLayersReport::writeBlock(int km)
{
    if (m_createFailed)
        return;
    // True until a block head has gone out. Whatever an unfinished earlier run left open is closed
    // before the new file is made.
    if (m_state != FileState::Written) {
        closeReportFile();
        if (!createReportFile()) {
            m_createFailed = true;
            return;
        }
    }
    if (m_html && !m_page)
        return;
    const int n = m_count;
    if (!writeBlockHead(n, km))
        return;
    writeStationRows(n, km);
    writeBlockFoot();
}

// Prepares the output for the format in use. The HTML page is opened at once, while for a workbook
// just the name is checked, so that an empty name fails at the first block and not when saving.
bool CLayersReport::createReportFile()
{
    if (!m_html) {
        // The workbook is made with the first block and written whole when the report closes.
        if (m_fileName.isEmpty()) {
            fail(QStringLiteral("Cannot create report file %1 (%2)").arg(m_fileName, QStringLiteral("no file name")));
            return false;
        }
        m_workbook.reset();
        return true;
    }
    m_page.reset();
    m_pageFailed = false;
    if (m_fileName.isEmpty()) {
        fail(QStringLiteral("Cannot create report file %1 (%2)").arg(m_fileName, QStringLiteral("no file name")));
        return false;
    }
    auto page = std::make_unique<ReplacingFile>(m_fileName);
    if (!page->open()) {
        fail(QStringLiteral("Cannot create report file %1 (%2)").arg(m_fileName, page->errorString()));
        return false;
    }
    m_page = std::move(page);
    return true;
}

// Completes whichever output is open and does nothing when there is none. A page with a failed
// write is not committed.
void CLayersReport::closeReportFile()
{
    if (m_page) {
        if (m_state == FileState::Written && !m_begun)
            writePage(QStringLiteral("</body></html>"));
        if (!m_pageFailed && !m_page->commit())
            fail(QStringLiteral("Cannot write report file %1 (%2)").arg(m_fileName, m_page->errorString()));
        m_page.reset();
    }
    if (m_workbook) {
        saveWorkbook();
        m_workbook.reset();
        m_sheet = nullptr;
        m_sheetIndex = -1;
    }
}

// Hands the workbook over to be saved. m_sheet points into that workbook, so it is cleared first.
bool CLayersReport::saveWorkbook()
{
    QString error;
    m_sheet = nullptr;
    if (ReportWorkbook::save(std::move(m_workbook), m_fileName, &error))
        return true;
    fail(QStringLiteral("Cannot create report file %1 (%2)").arg(m_fileName, error));
    return false;
}

// Appends text to the page as UTF-8. The first short write cancels the file and sets m_pageFailed,
// which silences later writes and keeps closeReportFile() from committing.
void CLayersReport::writePage(const QString &text)
{
    if (!m_page || m_pageFailed)
        return;
    const QByteArray bytes = text.toUtf8();
    if (m_page->file().write(bytes) != bytes.size()) {
        m_pageFailed = true;
        fail(QStringLiteral("Cannot write report file %1 (%2)").arg(m_fileName, m_page->file().errorString()));
        m_page->cancel();
    }
}

void CLayersReport::setCell(int row, int col, const QString &text)
{
    if (!m_sheet)
        return;
    GExcel::ExcelCell *c = m_sheet->cellAt(uint32_t(row), uint32_t(col));
    if (!c) {
        fail(QStringLiteral("Cannot write report file %1 (cell %2, %3 out of the sheet)").arg(m_fileName).arg(row).arg(col));
        return;
    }
    // A cell holds at most so many characters; longer texts (a long road section) are cut there.
    c->setWideText(text.left(qsizetype(GExcel::ExcelFile::kMaxTextLength)).toStdU16String());
}

// Gives the base name, or the base with the first free number from 2 up: "5km", "5km (2)", "5km
// (3)". The sheet at index is left out of the comparison, as it is the one about to get the name.
QString CLayersReport::freeSheetName(const QString &base, int index) const
{
    auto taken = [this, index](const std::string &name) {
        for (int i = 0; i < m_workbook->sheetCount(); ++i)
            if (i != index && m_workbook->sheetName(i) == name)
                return true;
        return false;
    };
    // More than a buffer of stations in one kilometre gives that kilometre further blocks.
    QString name = base;
    for (int n = 2; taken(name.toStdString()); ++n)
        name = QStringLiteral("%1 (%2)").arg(base).arg(n);
    return name;
}

bool CLayersReport::writeBlockHead(int n, int km)
{
    if (!m_html) {
        if (!m_workbook) {
            m_workbook = std::make_unique<GExcel::ExcelFile>(10);
            m_workbook->newWorkbook(3);
            m_sheetIndex = -1;
        }
        // Each block takes the next sheet. Sheets the workbook already has are renamed in turn;
        // once they are used up, a new one is added.
        ++m_sheetIndex;
        const std::string name = freeSheetName(QStringLiteral("%1km").arg(m_startingKm + km), m_sheetIndex).toStdString();
        const bool named = m_workbook->sheetCount() <= m_sheetIndex ? m_workbook->addSheet(name, -1) != nullptr
                                                                    : m_workbook->renameSheet(m_sheetIndex, name);
        m_sheet = named && m_sheetIndex < m_workbook->sheetCount() ? m_workbook->sheetAt(m_sheetIndex) : nullptr;
        if (!m_sheet) {
            fail(QStringLiteral("Error Worksheet selection %1").arg(m_fileName));
            return false;
        }
    }
    if (m_html && m_state != FileState::Written)
        writePage(tr("<html><head><meta http-equiv=Content-Type content=text/html; charset=utf-8>"
                     "<meta http-equiv=Content-Language content=en><title>Road data</title></head><body>"));
    // From here on later blocks go into this same file instead of creating it anew.
    m_state = FileState::Written;

    // Summary over the points from the first one at or beyond the kilometre's start.
    const double start = km * 1000.0;
    // Ends up one past the last point below start, whereas writeStationRows() stops at the first
    // point that reaches it; the two agree while distances ascend.
    int first = 0;
    for (int i = 0; i < n; ++i)
        if (m_points[size_t(i)].distance < start)
            first = i + 1;
    const int counted = n - first;
    double average = 0;
    double deviation = 0;
    // Without counted points both figures stay 0 and the division is avoided. The deviation
    // divides by the full count: thicknesses 4 and 6 give average 5 and deviation sqrt(2 / 2) = 1.
    // Thicknesses count here by absolute value, including those the rows show as "N/A".
    if (counted > 0) {
        double sum = 0;
        for (int i = first; i < n; ++i)
            sum += std::fabs(m_points[size_t(i)].second - m_points[size_t(i)].first);
        average = sum / counted;
        double squares = 0;
        for (int i = first; i < n; ++i) {
            const double d = std::fabs(m_points[size_t(i)].second - m_points[size_t(i)].first) - average;
            squares += d * d;
        }
        deviation = std::sqrt(squares / counted);
    }

    if (m_html) {
        QString text;
        text += tr("<strong>Project name:</strong> %1").arg(escapeHtml(m_roadSection)) + kBreak;
        text += tr("<strong>Construction unit:</strong>") + kBreak;
        text += tr("<strong>Supervisor:</strong>") + kBreak;
        text += tr("<table border=1 width=100%>") + kBreak + QLatin1String("<tr>");
        text += cell(tr("Structural layer name: ")) + cell(tr("Asphalt surface")) + cell(tr("Average thickness (cm)"))
            + cell(fixed2(average)) + cell(tr("Standart deviation")) + cell(fixed2(deviation));
        text += QLatin1String("</tr><tr>");
        text += cell(tr("Thickness representative value (cm)")) + cell(tr("0")) + cell(tr("Design thickness (cm)"))
            + cell(tr("0")) + cell(tr("Conclusion"));
        text += QLatin1String("</tr></table>");
        // This table stays open: writeStationRows() adds its rows and writeBlockFoot() closes it.
        text += tr("<table border=1 width=100%>") + kBreak + QLatin1String("<tr>");
        for (int g = 0; g < 3; ++g)
            text += cell(tr("Station")) + cell(tr("Thickness (cm)")) + cell(tr("Exact distance (m)"));
        text += QLatin1String("</tr>");
        writePage(text);
        return true;
    }

    setCell(0, 0, tr("Project name: %1").arg(m_roadSection));
    setCell(1, 0, tr("Construction unit:"));
    setCell(2, 0, tr("Supervisor:"));
    setCell(3, 0, tr("Structural layer name: "));
    setCell(3, 2, tr("Asphalt surface"));
    setCell(3, 4, tr("Average thickness (cm)"));
    setCell(3, 6, fixed2(average));
    setCell(3, 7, tr("Standart deviation"));
    setCell(3, 9, fixed2(deviation));
    setCell(4, 0, tr("Thickness representative value (cm)"));
    setCell(4, 2, tr("0"));
    setCell(4, 3, tr("Design thickness (cm)"));
    setCell(4, 5, tr("0"));
    setCell(4, 6, tr("Conclusion"));
    // The headings fill row 5, three columns to a group; writeStationRows() relies on this and
    // starts at row 6 with the same columns.
    for (int g = 0; g < 3; ++g) {
        setCell(5, 3 * g, tr("Station"));
        setCell(5, 3 * g + 1, tr("Thickness (cm)"));
        setCell(5, 3 * g + 2, tr("Exact distance (m)"));
    }
    return true;
}

// Lists the points down the first column group, then the second, then the third. It also sets
// m_footRow, so it has to run before writeBlockFoot().
void CLayersReport::writeStationRows(int n, int km)
{
    const double start = km * 1000.0;
    int first = 0;
    while (first < n && m_points[size_t(first)].distance < start)
        ++first;
    // When no point reaches the kilometre's start, all are listed rather than none.
    if (first == n)
        first = 0;
    const int m = n - first;
    // Rounds up: 7 points need 3 rows, holding points 0 to 2, 3 to 5 and 6, and the last two
    // places stay blank.
    const int rows = (m + 2) / 3;
    // Sheet rows count from 0 and stations start at row 6, so 3 rows fill 6 to 8, row 9 stays
    // empty and the foot goes to row 10.
    m_footRow = rows + 7;

    QString text;
    for (int r = 0; r < rows; ++r) {
        if (m_html)
            text += QLatin1String("<tr>");
        for (int g = 0; g < 3; ++g) {
            const int i = first + g * rows + r;
            QString station = QStringLiteral(" ");
            QString thickness = QStringLiteral(" ");
            QString exact = QStringLiteral(" ");
            if (i < n) {
                const Point &p = m_points[size_t(i)];
                // With a starting kilometre of 12, block 3 and a distance of 3456.7, the station
                // is "K15+456" and the exact distance 15456; both are cut, not rounded. A point at
                // 1000 that closes block 0 reads "+1000", as it is measured from that block's
                // start.
                station = QStringLiteral("K%1+%2")
                              .arg(m_startingKm + km)
                              .arg(qint64(std::trunc(p.distance - start)));
                // Signed, unlike in the summary, and both limits are included in the accepted
                // range.
                const double t = p.second - p.first;
                thickness = t >= m_minThick && t <= m_maxThick ? fixed2(t) : tr("N/A");
                exact = QString::number(qint64(std::trunc(m_startingKm * 1000.0 + p.distance)));
            }
            if (m_html) {
                text += cell(station) + cell(thickness) + cell(exact);
            } else {
                setCell(6 + r, 3 * g, station);
                setCell(6 + r, 3 * g + 1, thickness);
                setCell(6 + r, 3 * g + 2, exact);
            }
        }
    }
    if (m_html)
        writePage(text);
}

void CLayersReport::writeBlockFoot()
{
    const QString date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (m_html) {
        writePage(QLatin1String("</table>") + kBreak + tr("<pre>Detection people: ___________      ")
                  + tr("Reviewer: ___________       ") + tr("PIC: ___________       ") + tr("Date: <u>")
                  + QStringLiteral("%1</u></pre>").arg(date) + kBreak + kBreak);
        return;
    }
    setCell(m_footRow, 0, tr("Detection people: ___________      "));
    setCell(m_footRow, 2, tr("Reviewer: ___________       "));
    setCell(m_footRow, 4, tr("PIC: ___________       "));
    setCell(m_footRow, 7, tr("Date:"));
    setCell(m_footRow, 8, date);
}
