// The tests' own spreadsheet reader: the compound document's tables and directory, then the
// records of the workbook stream it finds.
#include "fuzzsupport.h"
#include "xlsprobe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = Fuzz::writeFile(QStringLiteral("input.xls"), data, size);
    QString error;
    const QByteArray stream = XlsProbe::readStream(path, QStringLiteral("Workbook"), &error);
    for (const XlsProbe::Record &r : XlsProbe::records(stream))
        XlsProbe::u32(r.data, 0);
    return 0;
}
