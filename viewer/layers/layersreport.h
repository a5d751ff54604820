#pragma once

#include "logsink.h"

#include <QString>

#include <array>
#include <memory>
#include <vector>

class ReplacingFile;
class SettingsFile;

namespace GExcel {
class ExcelFile;
class ExcelSheet;
}

// The road layer-thickness report: the thickness of the layer between two tracked boundaries
// (the asphalt surface layer) along a profile, one block per kilometre, as a web page (".htm")
// or a workbook with one sheet per block (".xls"). The caller feeds one measurement per station
// in order of growing distance; the writer keeps at most 1000 and writes a block whenever the
// kilometre changes or the buffer is full.
//
// It uses no widgets and no application object: the viewer and the acquisition program both
// link it and pass their report settings and their log. Its texts are translated in the
// context "LDReport".
//
// Calling order: construct, begin, addPoint for each station, finish, destroy. finish() says
// whether the report reached the disk; errorString() then tells why not (the same reason went to
// the log as an error).
class CLayersReport
{
public:
    static constexpr int kBufferSize = 1000;

    // `name` is the layer file's name (".ldt"); the report takes its own suffix in its place.
    CLayersReport(const QString &name, const SettingsFile &settings, LogSink log = LogSink());
    ~CLayersReport();
    CLayersReport(const CLayersReport &) = delete;
    CLayersReport &operator=(const CLayersReport &) = delete;

    void begin();
    // Depth of the first and of the second boundary (cm) and the distance along the profile (m).
    void addPoint(double firstDepth, double secondDepth, double distance);
    // Writes the last block and closes the report; false when anything could not be written.
    bool finish();

    const QString &fileName() const { return m_fileName; }
    bool isHtml() const { return m_html; }
    bool failed() const { return !m_error.isEmpty(); }
    const QString &errorString() const { return m_error; }

private:
    struct Point
    {
        double first = 0;
        double second = 0;
        double distance = 0;
    };
    enum class FileState { Due, Written };

    void writeBlock(int km);
    bool createReportFile();
    void closeReportFile();
    bool writeBlockHead(int n, int km);
    void writeStationRows(int n, int km);
    void writeBlockFoot();
    void fail(const QString &text);
    void writePage(const QString &text);
    void setCell(int row, int col, const QString &text);
    QString freeSheetName(const QString &base, int index) const;
    bool saveWorkbook();

    QString m_fileName;
    bool m_html = false;
    QString m_roadSection;
    int m_startingKm = 0;
    double m_minThick = 10;
    double m_maxThick = 200;
    LogSink m_log;

    std::array<Point, kBufferSize> m_points;
    int m_count = 0;
    int m_previousKm = 0;
    bool m_begun = false;
    FileState m_state = FileState::Due;
    // The report file could not be created: no block is written until the next begin.
    bool m_createFailed = false;

    // The page: written into a replacing file, put in place when the report is closed.
    std::unique_ptr<ReplacingFile> m_page;
    bool m_pageFailed = false;
    // The workbook.
    std::unique_ptr<GExcel::ExcelFile> m_workbook;
    int m_sheetIndex = -1;
    GExcel::ExcelSheet *m_sheet = nullptr;
    int m_footRow = 0;

    QString m_error;
};
