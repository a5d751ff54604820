#pragma once

#include <QString>

#include <memory>

namespace GExcel {
class ExcelFile;
}

// Saving a report workbook so that it replaces the file at its path whole or not at all: the
// workbook is written into a temporary file beside it, which takes the final name only when
// every byte is on the disk. A path that names no regular file (a device, a folder) is refused.
class ReportWorkbook
{
public:
    // Writes and then destroys the workbook. False with the reason in `error` when it could not
    // be written.
    static bool save(std::unique_ptr<GExcel::ExcelFile> book, const QString &path, QString *error);
};
