#include "reportworkbook.h"

#include "excelfile.h"
#include "replacingfile.h"

#include <cstring>

bool ReportWorkbook::save(std::unique_ptr<GExcel::ExcelFile> book, const QString &path, QString *error)
{
    ReplacingFile target(path);
    if (!target.open()) {
        *error = target.errorString();
        return false;
    }
    // The workbook writer opens the temporary file by its name; the replacing file keeps its own
    // handle only to put the file in place.
    const QByteArray temp = target.file().fileName().toUtf8();
    if (!book->saveAs(std::string(temp.constData(), size_t(temp.size())))) {
        // The system's reason where there is one: the user reads it in the user's language.
        *error = book->systemError() != 0 ? QString::fromLocal8Bit(std::strerror(book->systemError()))
                                          : QString::fromStdString(book->lastError());
        return false;
    }
    // The workbook's own handle is closed before the file is synchronised and renamed.
    book.reset();
    if (!target.commit()) {
        *error = target.errorString();
        return false;
    }
    return true;
}
