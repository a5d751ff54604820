#pragma once

#include "compounddocument.h"
#include "excelsheet.h"
#include "workbook.h"
#include "worksheet.h"

#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

namespace GExcel {

// A BIFF8 workbook written as the "Workbook" stream of a compound document (.xls).
//
// Callers make a workbook with newWorkbook, add or rename sheets, fill cells through the sheet
// handles and write the file with saveAs; later save calls rebuild every record from the grids
// and rewrite the stream. Failures come back as false or null; lastError() then says why, for
// the caller to log or show.
class ExcelFile
{
public:
    // BIFF8 row and column numbers are 16-bit, a cell text holds at most 32767 characters and
    // a sheet name at most 31.
    static constexpr uint32_t kMaxRows = 65536;
    static constexpr uint32_t kMaxColumns = 256;
    static constexpr size_t kMaxTextLength = 32767;
    static constexpr size_t kMaxSheetNameLength = 31;

    explicit ExcelFile(int reserve = 0);
    ~ExcelFile();
    ExcelFile(const ExcelFile &) = delete;
    ExcelFile &operator=(const ExcelFile &) = delete;

    // A workbook of `sheets` empty sheets named "Sheet1", "Sheet2", ... (at least one).
    void newWorkbook(int sheets);
    // Null when the name is taken or unusable, or index is neither -1 (append) nor a position
    // from 0 to sheetCount().
    ExcelSheet *addSheet(const std::string &name, int index = -1);
    int sheetCount() const { return int(m_worksheets.size()); }
    ExcelSheet *sheetAt(int index);
    bool renameSheet(int index, const std::string &name);
    std::string sheetName(int index) const;

    // Rewrites the "Workbook" stream of the open document.
    bool save();
    // Creates the file at the UTF-8 path and saves into it. A workbook that does not fit the
    // format is refused before the file is touched.
    bool saveAs(const std::string &utf8Path);
    const std::string &lastError() const { return m_error; }
    // The system's error number behind a failed write (ENOSPC on a full disk), 0 when unknown.
    int systemError() const { return m_document.systemError(); }

    // The sheet rebuild: worksheet records and shared strings from the grids.
    void buildSheetRecords();
    // Stream positions of the sheets' BOFs, and of every DBCELL in INDEX and DBCELL.
    void fixOffsets();

    const Workbook &workbook() const { return m_workbook; }
    const Worksheet *worksheet(int index) const;
    int reserveStep() const { return m_reserveStep; }

private:
    friend class ExcelSheet; // reports refused cells through lastError()
    bool nameTaken(const std::string &name) const;
    bool nameUsable(const std::string &name);
    bool checkLimits();
    void rebuildHandles();
    class SharedStrings;
    // Empties the records and the shared strings and starts a new arena for the holders.
    void startRecords();
    // The records of sheet i from its grid; texts take their index from `strings`.
    void buildSheet(size_t i, SharedStrings &strings);
    // The DBCELL positions in sheet i's INDEX and DBCELLs, from its position in the stream.
    void fixSheetOffsets(size_t i);

    CompoundDocument m_document;
    Workbook m_workbook;
    // The holders of the records come from one arena of huge-page memory. A save builds,
    // writes and lets go of one sheet at a time, so every sheet after the first and every later
    // save reuse the blocks the first sheet faulted in, which the resource keeps.
    std::unique_ptr<std::pmr::memory_resource> m_hugePages;
    std::unique_ptr<std::pmr::monotonic_buffer_resource> m_recordMemory;
    std::vector<Worksheet> m_worksheets;
    std::vector<std::unique_ptr<ExcelSheet>> m_sheets;
    int m_reserveStep;
    std::string m_error;
};

} // namespace GExcel
