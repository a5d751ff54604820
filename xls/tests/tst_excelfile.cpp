/*
 * Saves workbooks through ExcelFile and checks the files against the in-memory grid with readers
 * that do not share its code. Most tests follow one path: fill an ExcelFile, call saveAs or save,
 * then have compareWithXlrd walk the grid against a JSON dump of the file. One test goes through
 * LibreOffice and CSV instead, and others look at file sizes, header fields or error results. The
 * tests write into one temporary folder under different file names, so they do not depend on each
 * other's output. Within a test the order matters, because save() writes to the document that the
 * last successful saveAs left open.
 */
#include "excelfile.h"
#include "independentreader.h"
#include "xlsprobe.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <cmath>

using namespace GExcel;

namespace {

// Gives the text a reader should report for a cell, whichever of the two storage widths it has.
// Call it for text cells only; numbers go through expectedNumber.
QString expectedText(const ExcelCell &c)
{
    if (c.type() == ExcelCell::WideText)
        return QString::fromUtf16(c.wideText().data(), qsizetype(c.wideText().size()));
    return QString::fromLatin1(c.text().data(), qsizetype(c.text().size())); // 8-bit cells are Latin-1
}

// Both number kinds are compared as double, which holds every 32-bit integer exactly, so the
// widening loses nothing.
double expectedNumber(const ExcelCell &c)
{
    return c.type() == ExcelCell::Integer ? double(c.integer()) : c.doubleValue();
}

// Integer and Double count as one kind here because the readers report a plain number and do not
// tell which setter stored it.
bool isNumber(const ExcelCell &c)
{
    return c.type() == ExcelCell::Integer || c.type() == ExcelCell::Double;
}

// Builds n letters that cycle through the alphabet from an offset given by seed. A dropped,
// doubled or shifted character changes the text, which a run of one letter would hide. With seed 2
// the text starts "cdef".
std::string narrowRun(size_t n, int seed)
{
    std::string s(n, 'a');
    for (size_t k = 0; k < n; ++k)
        s[k] = char('a' + (k + size_t(seed)) % 26);
    return s;
}

// The 16-bit counterpart of narrowRun. The characters run from 0x0410 to 0x044F, all above 0xFF,
// so none of them fits an 8-bit string. The pattern repeats after 64 characters, so seeds that
// differ by 64 give the same text.
std::u16string wideRun(size_t n, int seed)
{
    std::u16string s(n, u'a');
    for (size_t k = 0; k < n; ++k)
        s[k] = char16_t(0x0410 + (k + size_t(seed)) % 64);
    return s;
}

// A workbook with every kind of cell: long shared strings laid out so that they meet the
// edges of CONTINUE pieces, 8-bit and 16-bit texts (surrogate pairs too), integers and doubles
// at the edges of the packed number forms, gaps, an empty sheet and the last column.
void fillMixed(ExcelFile &file)
{
    // A failed QVERIFY in this helper returns from the helper only. The test is marked as failed,
    // but its caller carries on with a partly filled workbook.
    file.newWorkbook(3);
    QVERIFY(file.renameSheet(0, "Page 1"));
    QVERIFY(file.renameSheet(1, "2km"));
    ExcelSheet *s = file.sheetAt(0);
    // In shared-string order: a string whose successor fills a piece exactly, a one-character
    // string, 8-bit and 16-bit strings whose rests fill their last piece exactly.
    s->cellAt(0, 0)->setText(narrowRun(8202, 0));
    // The first piece holds 8 bytes of counts, a 3-byte string header and 8202 characters, 8213 in
    // all. The 11 bytes left of 8224 are too few to start another string, so this one opens a new
    // piece and fills it: 3 + 8221 = 8224.
    s->cellAt(0, 1)->setText(narrowRun(8221, 1));
    s->cellAt(0, 2)->setText("z");
    // The piece already holds the 4 bytes of "z". After a 3-byte header 8217 characters fit, and
    // the other 8223 plus one option byte make exactly 8224.
    s->cellAt(0, 3)->setText(narrowRun(16440, 2));
    // In a fresh piece 4110 characters fit after the header. The remaining 4111 take 8222 bytes
    // plus the option byte, 8223, and the one byte left over cannot hold half a character.
    s->cellAt(0, 4)->setWideText(wideRun(8221, 3));
    s->cellAt(0, 5)->setWideText(u"after the long ones");
    const double doubles[] = {6000.25, 0.1, 1e-7, 123456.78, -3.75, 1e300, 2.125, 2.5, 3.0, -0.01};
    // A packed integer has 30 signed bits, so (1 << 29) - 1 is the largest that fits, while 1 <<
    // 29 and -(1 << 29) - 1 lie one step outside the range and need another form.
    const int32_t ints[] = {1 << 29, -(1 << 29) - 1, INT_MAX, INT_MIN, 0, -1, (1 << 29) - 1};
    for (uint32_t r = 1; r <= 120; ++r) {
        for (uint32_t c = 0; c < 8; ++c) {
            // Leaves a diagonal pattern of gaps, so runs of neighbouring cells break at a
            // different column from row to row. In row 1 column 6 is missing, in row 2 column 5.
            if ((r + c) % 7 == 0)
                continue;
            ExcelCell *cell = s->cellAt(r, c);
            switch (c) {
            case 0: cell->setInteger(int32_t(r) * 1000 - 50000); break;
            case 1: cell->setDouble(r / 4.0); break;
            // Only thirteen different texts occur in this column, so many cells refer to the same
            // string.
            case 2: cell->setText("item " + std::to_string(r % 13)); break;
            // The length changes with the row, and the run in the middle is empty when r is a
            // multiple of 9. The last character lies outside the basic plane and takes two UTF-16
            // units.
            case 3: cell->setWideText(u"\u0441\u0442\u0440\u043e\u043a\u0430 " + wideRun(r % 9, int(r)) + u" \U0001F600"); break;
            case 4: cell->setDouble(doubles[r % std::size(doubles)]); break;
            case 5: cell->setInteger(ints[r % std::size(ints)]); break;
            case 6: cell->setDouble(r * 1.01); break;
            default: cell->setInteger(int32_t(r)); break;
            }
        }
    }
    // Sheet 1 is left without cells. Here the lower row is filled after row 200, so the file's row
    // order cannot simply follow the order of the calls.
    s = file.sheetAt(2);
    s->cellAt(200, 255)->setText("last column");
    s->cellAt(3, 0)->setDouble(-1234.5);
}

// Splits CSV text into rows of fields with a single quoted/unquoted state. Commas and line breaks
// inside quotes belong to the field. For example, the line a,"b ""c"",d" gives two fields: a and b
// "c",d.
QList<QStringList> parseCsv(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (quoted) {
            // A doubled quote inside a quoted field stands for one quote. This must be tested
            // before the closing quote, and the extra step of i keeps the second quote from ending
            // the field.
            if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (ch == '"') {
                quoted = false;
            } else {
                field += ch;
            }
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == ',') {
            row << field;
            field.clear();
        } else if (ch == '\n') {
            row << field;
            rows << row;
            row.clear();
            // Carriage returns outside quotes are dropped, so CRLF and LF line ends give the same
            // rows.
            field.clear();
        } else if (ch != '\r') {
            field += ch;
        }
    }
    // The last line may lack a line break. Text that ends with one leaves both the field and the
    // row empty here, so no extra row appears.
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}

} // namespace

// Qt Test runs each private slot as a test, in the order of declaration. The temporary folder
// lives as long as the object and is removed with it.
class TestExcelFile : public QObject
{
    Q_OBJECT

private slots:
    void xlrdSeesEveryCell();
    void libreOfficeSeesEveryCell();
    void utf8PathsAndSecondFile();
    void saveRewritesTheStream();
    void beyondTheDifatLimit();
    void largestSheets();
    void failuresReachTheCaller();

private:
    void compareWithXlrd(const QString &path, ExcelFile &file);
    QTemporaryDir m_dir;
};

// Checks both directions: every filled grid cell must be in the dump with the right kind and
// value, and the dump must hold no cell beyond those. As in fillMixed, a failed check returns from
// here only, not from the calling test.
void TestExcelFile::compareWithXlrd(const QString &path, ExcelFile &file)
{
    QJsonObject dump;
    QString error;
    QVERIFY2(IndependentReader::dump(path, false, &dump, &error), qPrintable(error));
    // A file that can be read but makes the reader complain also fails.
    QCOMPARE(dump.value("warnings").toString(), QString());
    const QJsonArray sheets = dump.value("sheets").toArray();
    QCOMPARE(sheets.size(), file.sheetCount());
    for (int i = 0; i < file.sheetCount(); ++i) {
        const QJsonObject sheet = sheets[i].toObject();
        QCOMPARE(sheet.value("name").toString(), QString::fromStdString(file.sheetName(i)));
        const ExcelSheet *grid = file.sheetAt(i);
        // Maps row and column to the dumped cell, an array of row, column, kind and value. In the
        // kind field 1 is text and 2 is a number.
        QHash<QPair<int, int>, QJsonArray> seen;
        for (const QJsonValue &v : sheet.value("cells").toArray()) {
            const QJsonArray cell = v.toArray();
            seen.insert({cell[0].toInt(), cell[1].toInt()}, cell);
        }
        int expected = 0;
        for (uint32_t r = 0; r < grid->rowCount(); ++r) {
            for (uint32_t c = 0; c < grid->columnCount(); ++c) {
                const ExcelCell &cell = *grid->cell(r, c);
                if (cell.isEmpty())
                    continue;
                ++expected;
                // A position that is not in the map yields an empty array, so a lost cell is
                // reported by its place before its fields are read.
                const QJsonArray got = seen.value({int(r), int(c)});
                const QByteArray where = QStringLiteral("sheet %1 row %2 col %3").arg(i).arg(r).arg(c).toUtf8();
                QVERIFY2(!got.isEmpty(), where.constData());
                if (isNumber(cell)) {
                    QCOMPARE(got[2].toInt(), 2);
                    // The comparison is exact. QCOMPARE on doubles accepts a small relative
                    // difference and would let a lost last digit pass.
                    QVERIFY2(got[3].toDouble() == expectedNumber(cell), where.constData());
                } else {
                    QCOMPARE(got[2].toInt(), 1);
                    QVERIFY2(got[3].toString() == expectedText(cell), where.constData());
                }
            }
        }
        // Catches cells that the file has and the grid has not, such as ones left over from an
        // earlier save.
        QCOMPARE(seen.size(), expected);
    }
}

void TestExcelFile::xlrdSeesEveryCell()
{
    const QString path = m_dir.filePath("mixed.xls");
    ExcelFile file(10);
    fillMixed(file);
    QVERIFY2(file.saveAs(path.toStdString()), file.lastError().c_str());
    compareWithXlrd(path, file);
}

void TestExcelFile::libreOfficeSeesEveryCell()
{
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed");
    const QString path = m_dir.filePath("office.xls");
    ExcelFile file(10);
    fillMixed(file);
    QVERIFY2(file.saveAs(path.toStdString()), file.lastError().c_str());

    // A profile of its own keeps the converter apart from the user's settings and from an instance
    // that is already running.
    QTemporaryDir profile;
    const QString out = m_dir.filePath("csv");
    QProcess p;
    // The converter writes numbers in the locale it runs under: a comma-decimal locale would
    // give "0,25", which the check below reads as text.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LC_ALL", "LC_NUMERIC", "LANG", "LANGUAGE"})
        env.insert(QString::fromLatin1(name), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    // In the filter options 44 and 34 are the character codes of comma and double quote, and 76
    // selects UTF-8. The final -1 exports every sheet to a file of its own, named after the
    // document and the sheet, which the loop below relies on.
    p.start(soffice, {"-env:UserInstallation=" + QUrl::fromLocalFile(profile.path()).toString(), "--headless",
                      "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                      "--outdir", out, path});
    // Allows four minutes, since the first start also has to create the new profile.
    QVERIFY(p.waitForFinished(240000));
    QCOMPARE(p.exitCode(), 0);

    for (int i = 0; i < file.sheetCount(); ++i) {
        QFile csv(out + "/office-" + QString::fromStdString(file.sheetName(i)) + ".csv");
        QVERIFY2(csv.open(QIODevice::ReadOnly), qPrintable(csv.fileName()));
        const QList<QStringList> rows = parseCsv(QString::fromUtf8(csv.readAll()));
        const ExcelSheet *grid = file.sheetAt(i);
        for (uint32_t r = 0; r < grid->rowCount(); ++r) {
            for (uint32_t c = 0; c < grid->columnCount(); ++c) {
                const ExcelCell &cell = *grid->cell(r, c);
                // The CSV may have fewer rows or columns than the grid. What is not there counts
                // as empty text, which is right for an empty cell and fails the check for a filled
                // one.
                const QString got = r < uint32_t(rows.size()) && c < uint32_t(rows[r].size()) ? rows[r][c] : QString();
                const QByteArray where = QStringLiteral("sheet %1 row %2 col %3: %4")
                                             .arg(i).arg(r).arg(c).arg(got.left(40)).toUtf8();
                if (cell.isEmpty()) {
                    QVERIFY2(got.isEmpty(), where.constData());
                } else if (isNumber(cell)) {
                    bool ok = false;
                    const double v = got.toDouble(&ok);
                    const double want = expectedNumber(cell);
                    // Decimal text need not give back the last bit, so a relative error of 1e-13
                    // is allowed, about 6e-10 for 6000.25. For zero the allowance is zero too.
                    QVERIFY2(ok && std::fabs(v - want) <= 1e-13 * std::fabs(want), where.constData());
                } else {
                    QVERIFY2(got == expectedText(cell), where.constData());
                }
            }
        }
    }
}

// Saves one workbook under two paths, with a change in between, and then reads both files. The
// first must show the state at its own save, so the later cell must not reach it.
void TestExcelFile::utf8PathsAndSecondFile()
{
    const QString folder = m_dir.filePath(QString::fromUtf8("отчёт"));
    QVERIFY(QDir().mkpath(folder));
    const QString first = folder + QString::fromUtf8("/данные 1.xls");
    const QString second = m_dir.filePath("second.xls");
    ExcelFile file(10);
    file.newWorkbook(2);
    file.sheetAt(1)->cellAt(1, 1)->setWideText(u"\u0434\u0430");
    QVERIFY2(file.saveAs(first.toUtf8().toStdString()), file.lastError().c_str());
    // Qt looks the name up on its own, which shows that the UTF-8 bytes became the intended file
    // name.
    QVERIFY(QFileInfo::exists(first));
    file.sheetAt(0)->cellAt(0, 0)->setInteger(42);
    // A second saveAs closes the first document and writes a complete second file.
    QVERIFY2(file.saveAs(second.toStdString()), file.lastError().c_str());
    compareWithXlrd(second, file);
    QJsonObject dump;
    QString error;
    QVERIFY2(IndependentReader::dump(first, false, &dump, &error), qPrintable(error));
    // The 42 was set after the first save, so sheet 0 of the first file still has no cells.
    QCOMPARE(dump.value("sheets").toArray()[0].toObject().value("cells").toArray().size(), 0);
    QCOMPARE(dump.value("sheets").toArray()[1].toObject().value("cells").toArray()[0].toArray()[3].toString(),
             QString::fromUtf8("да"));
}

// Saves repeatedly to one path while the workbook shrinks, becomes tiny and grows again. Each
// result is read back in full, so remains of a longer earlier stream would show up.
void TestExcelFile::saveRewritesTheStream()
{
    const QString path = m_dir.filePath("resave.xls");
    ExcelFile file(10);
    fillMixed(file);
    QVERIFY2(file.saveAs(path.toStdString()), file.lastError().c_str());
    const qint64 big = QFileInfo(path).size();

    // Fewer cells: a shorter stream, and the file gives back the sectors.
    file.sheetAt(0)->cellAt(0, 3)->clear();
    file.sheetAt(0)->cellAt(0, 1)->clear();
    QVERIFY2(file.save(), file.lastError().c_str());
    // The two cleared strings held 16440 + 8221 = 24661 bytes. The limit of 20000 leaves room for
    // rounding to whole sectors and for the table being cut into pieces differently.
    QVERIFY(QFileInfo(path).size() < big - 20000);
    compareWithXlrd(path, file);

    // Down to a stream that lives in the mini stream, and back up.
    file.newWorkbook(1);
    // newWorkbook replaces the contents but keeps the document open, so save() below still goes to
    // the same path.
    file.sheetAt(0)->cellAt(0, 0)->setText("small");
    QVERIFY2(file.save(), file.lastError().c_str());
    QCOMPARE(QFileInfo(path).size(), 3072); // as the one-cell workbook: header, FAT, directory, mini stream, mini FAT
    compareWithXlrd(path, file);
    // Five hundred numbers bring the stream back above 4096 bytes, the size below which a compound
    // file keeps a stream in the mini stream.
    for (uint32_t r = 0; r < 500; ++r)
        file.sheetAt(0)->cellAt(r, 1)->setDouble(r + 0.5);
    QVERIFY2(file.save(), file.lastError().c_str());
    compareWithXlrd(path, file);
}

void TestExcelFile::beyondTheDifatLimit()
{
    // Over 109 FAT sectors (about 7 MB): the FAT list goes on in a DIFAT sector.
    const QString path = m_dir.filePath("difat.xls");
    ExcelFile file(10);
    file.newWorkbook(2);
    for (uint32_t r = 0; r < 2000; ++r) {
        // wideRun repeats after 64 seeds, so the last character, different for each r, keeps all
        // 2000 strings distinct. Together they take 2000 * 2101 * 2 bytes, about 8.4 MB.
        file.sheetAt(r % 2)->cellAt(r, 0)->setWideText(wideRun(2100, int(r)) + std::u16string(1, char16_t(0x4E00 + r)));
        file.sheetAt(r % 2)->cellAt(r, 1)->setInteger(int32_t(r));
    }
    QVERIFY2(file.saveAs(path.toStdString()), file.lastError().c_str());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray header = f.read(512);
    // Offset 0x2C holds the number of FAT sectors and 0x48 the number of DIFAT sectors. One FAT
    // sector maps 128 * 512 = 65536 bytes, so 8.4 MB needs about 129. The header lists 109 of
    // them, and a single DIFAT sector has room for the rest.
    QVERIFY(XlsProbe::u32(header, 0x2C) > 109);
    QCOMPARE(XlsProbe::u32(header, 0x48), 1u);
    compareWithXlrd(path, file);
}

void TestExcelFile::largestSheets()
{
    const QString path = m_dir.filePath("largest.xls");
    ExcelFile file(10);
    file.newWorkbook(2);
    for (uint32_t r = 0; r < 65536; ++r)
        file.sheetAt(0)->cellAt(r, 0)->setInteger(int32_t(r));
    for (uint32_t c = 0; c < 256; ++c)
        file.sheetAt(1)->cellAt(0, c)->setDouble(c * 0.5);
    QVERIFY2(file.saveAs(path.toStdString()), file.lastError().c_str());
    QJsonObject dump;
    QString error;
    QVERIFY2(IndependentReader::dump(path, false, &dump, &error), qPrintable(error));
    const QJsonArray sheets = dump.value("sheets").toArray();
    QCOMPARE(sheets[0].toObject().value("nrows").toInt(), 65536);
    QCOMPARE(sheets[0].toObject().value("cells").toArray().last().toArray()[3].toDouble(), 65535.0);
    QCOMPARE(sheets[1].toObject().value("ncols").toInt(), 256);
    QCOMPARE(sheets[1].toObject().value("cells").toArray().last().toArray()[3].toDouble(), 127.5);
}

// Drives saving into several kinds of failure and expects false each time, with an error text
// checked in most cases. The same ExcelFile is used throughout, so the last save also shows that
// the failures did not harm its cells.
void TestExcelFile::failuresReachTheCaller()
{
    ExcelFile file(10);
    file.newWorkbook(1);
    file.sheetAt(0)->cellAt(0, 0)->setText("x");
    QVERIFY(!file.saveAs(m_dir.filePath("missing/folder/a.xls").toStdString()));
    QVERIFY(QString::fromStdString(file.lastError()).contains("missing/folder"));
    QVERIFY(!file.save()); // the failed saveAs left no document open
    QVERIFY(!file.saveAs(m_dir.path().toStdString())); // a folder, not a file
    // On Linux this device accepts an open but fails writes as if the disk were full. Other
    // systems may not have it, so the check is conditional.
    if (QFileInfo::exists("/dev/full")) {
        QVERIFY(!file.saveAs("/dev/full"));
        QVERIFY(!file.lastError().empty());
    }
    // The disk fills up halfway through the stream: a file size limit stands in for it.
    for (uint32_t r = 0; r < 3000; ++r)
        file.sheetAt(0)->cellAt(r, 1)->setDouble(r / 3.0);
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored the write returns an error instead.
    auto *oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so the process may raise it again afterwards. The 3000
    // numbers take about 50000 bytes, well over 20000.
    small.rlim_cur = 20000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the signal handler are restored,
    // because a failed QVERIFY returns at once and the small limit would then apply to later
    // writes of the process.
    const bool saved = file.saveAs(m_dir.filePath("full.xls").toStdString());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(!saved);
    QVERIFY(QString::fromStdString(file.lastError()).contains("could not be written"));

    // After the failures the workbook still saves where it can.
    const QString path = m_dir.filePath("after.xls");
    QVERIFY2(file.saveAs(path.toStdString()), file.lastError().c_str());
    compareWithXlrd(path, file);
}

// Creates a QCoreApplication without a GUI, enough for QProcess. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestExcelFile)
#include "tst_excelfile.moc"
