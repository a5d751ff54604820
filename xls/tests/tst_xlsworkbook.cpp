/*
 * Checks the .xls writer behind ExcelFile from two sides. Some tests save a workbook and read it
 * back with XlsProbe, comparing record order, sizes and stream offsets. Others stop at
 * buildSheetRecords(), followed by fixOffsets() where positions matter, and look at the records in
 * memory. The rest exercise the grid of cells, the sheet list and the refusals, looking for a
 * reason in lastError() and for state that stays as it was. Each test builds its own ExcelFile
 * objects; the temporary directory is what they share.
 */
#include "excelfile.h"
#include "xlsprobe.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace GExcel;
using RowBlock = Worksheet::CellTable::RowBlock;
using CellBlock = RowBlock::CellBlock;

namespace {

// Turns the records into one line of code:size pairs, so that a whole stream compares as a single
// string. The size counts the 4-byte record header: a BOF with 16 data bytes reads 0809:20.
QString probeRecords(const QList<XlsProbe::Record> &records)
{
    QStringList out;
    for (const auto &r : records)
        out << QStringLiteral("%1:%2").arg(r.code, 4, 16, QLatin1Char('0')).arg(r.data.size() + 4);
    return out.join(' ');
}

// Accepts the BIFF8 cell records FORMULA, MULRK, MULBLANK, LABELSST, BLANK, NUMBER, BOOLERR and
// RK. Each starts with its row number in two bytes, which indexAndDbcellOffsets() reads at offset
// 0 of the data.
bool isCellRecord(quint16 code)
{
    return code == 0x0006 || code == 0x00BD || code == 0x00BE || code == 0x00FD || code == 0x0201
        || code == 0x0203 || code == 0x0205 || code == 0x027E;
}

} // namespace

class TestXlsWorkbook : public QObject
{
    Q_OBJECT

private slots:
    void oneCellWorkbook();
    void threeEmptySheets();
    void indexAndDbcellOffsets();
    void sharedStrings();
    void emptySheetsAndEmptyRows();
    void numberRecords_data();
    void numberRecords();
    void recordsReadBackIntoTheGrid();
    void cellAtGrowsTheGrid();
    void gridKeepsItsCellsAsItGrows();
    void cellsBeyondTheSheet_data();
    void cellsBeyondTheSheet();
    void sheetNames();
    void oversizedSheetsAreRefused_data();
    void oversizedSheetsAreRefused();

private:
    // Removed with its contents when the test object goes. The tests that save all write here, so
    // each file needs a name of its own.
    QTemporaryDir m_dir;
};

// Pins a workbook with a single cell to the byte. The globals take 20 + 22 + 4 * 30 + 21 * 24 + 6
// * 8 + 18 + 17 + 4 = 753 bytes and the sheet 132, hence the stream of 885 bytes and the sheet
// position 753 below.
void TestXlsWorkbook::oneCellWorkbook()
{
    const QString path = m_dir.filePath("one.xls");
    ExcelFile file(10);
    file.newWorkbook(1);
    QCOMPARE(file.sheetCount(), 1);
    file.sheetAt(0)->cellAt(0, 0)->setWideText(u"\u0416");
    QVERIFY2(file.saveAs(path.toStdString()), file.lastError().c_str());
    // 885 bytes are below the 4096-byte cutoff, so they take 14 mini sectors of 64, or 896 bytes
    // in two ordinary sectors. With the header and one sector each for FAT, directory and mini FAT
    // that makes 6 * 512 = 3072.
    QCOMPARE(QFileInfo(path).size(), 3072);

    QString error;
    const QByteArray stream = XlsProbe::readStream(path, "Workbook", &error);
    QCOMPARE(stream.size(), 885);
    const QList<XlsProbe::Record> r = XlsProbe::records(stream);
    QString expected = "0809:20 003d:22";
    expected += QString(" 0031:30").repeated(4) + QString(" 00e0:24").repeated(21) + QString(" 0293:8").repeated(6);
    expected += " 0085:18 00fc:17 000a:4";
    expected += " 0809:20 020b:24 0200:18 0208:20 00fd:14 00d7:10 023e:22 000a:4";
    QCOMPARE(probeRecords(r), expected);

    // Gives the nth record with a code, counting from 0; nth goes down only on a match, because &&
    // tests the code first. A missing record comes back empty with code 0, and the comparisons
    // then fail without reading out of range.
    const auto find = [&](quint16 code, int nth = 0) {
        for (const auto &rec : r)
            if (rec.code == code && nth-- == 0)
                return rec;
        return XlsProbe::Record();
    };
    QCOMPARE(XlsProbe::u32(find(0x0085).data, 0), 753u);        // BOUNDSHEET -> sheet BOF
    QCOMPARE(find(0x0809, 1).offset, 753u);
    // Total count 1, distinct count 1, then a string of one character with option byte 01 for
    // 16-bit text, and U+0416 stored low byte first.
    QCOMPARE(find(0x00FC).data.toHex(' '), QByteArray("01 00 00 00 01 00 00 00 01 00 01 16 04"));
    // The last four bytes are 0x351 = 849, the stream offset of the DBCELL checked further down.
    QCOMPARE(find(0x020B).data.toHex(' '), QByteArray("00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 51 03 00 00"));
    QCOMPARE(find(0x0200).data.toHex(' '), QByteArray("00 00 00 00 01 00 00 00 00 00 01 00 00 00"));
    QCOMPARE(find(0x0208).data.toHex(' '), QByteArray("00 00 00 00 01 00 ff 00 00 00 00 00 00 00 00 00"));
    QCOMPARE(find(0x00FD).data.toHex(' '), QByteArray("00 00 00 00 00 00 00 00 00 00"));
    // 0x22 = 34 leads back over LABELSST (14) and ROW (20) to offset 815. The row's own offset is
    // 0 because its first cell directly follows the block's first ROW record.
    QCOMPARE(find(0x00D7).data.toHex(' '), QByteArray("22 00 00 00 00 00"));
    QCOMPARE(find(0x00D7).offset, 849u);
    QCOMPARE(XlsProbe::u16(find(0x023E).data, 0), quint16(0x06B6));
}

// An empty sheet still writes BOF, INDEX, DIMENSIONS, WINDOW2 and EOF, but no ROW or DBCELL. Its
// INDEX takes 24 bytes: 4 of header, 16 fixed and one position. The empty string table is 4 + 8.
void TestXlsWorkbook::threeEmptySheets()
{
    const QString path = m_dir.filePath("three.xls");
    ExcelFile file(10);
    file.newWorkbook(3);
    QVERIFY2(file.saveAs(path.toStdString()), file.lastError().c_str());
    QString error;
    const QByteArray stream = XlsProbe::readStream(path, "Workbook", &error);
    QVERIFY2(!stream.isEmpty(), qPrintable(error));
    QVERIFY(stream.size() < 4096);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Offset 0x3C of the file header holds the first mini FAT sector; 0xFFFFFFFE, the end-of-chain
    // mark, would mean there is none.
    QVERIFY(XlsProbe::u32(f.read(512), 0x3C) != 0xFFFFFFFE); // it lives in the mini stream
    const QString records = probeRecords(XlsProbe::records(stream));
    const QString sheet = " 0809:20 020b:24 0200:18 023e:22 000a:4";
    QVERIFY(records.endsWith(" 0085:18 0085:18 0085:18 00fc:12 000a:4" + sheet + sheet + sheet));
}

// Follows the pointers of a saved file as a reader would: BOUNDSHEET to the sheet's BOF, INDEX to
// each DBCELL, DBCELL back to the first ROW and on to the first cell of every row. A pointer that
// misses the start of a record is caught by the lookup in the hash.
void TestXlsWorkbook::indexAndDbcellOffsets()
{
    const QString path = m_dir.filePath("offsets.xls");
    ExcelFile file(10);
    file.newWorkbook(3);
    ExcelSheet *s = file.sheetAt(0);
    for (uint32_t r = 0; r < 150; ++r) {
        if (r % 3 == 2)
            continue; // rows without cells
        // The first column shifts between 0 and 3 with the row, and numbers alternate with 8-bit
        // and 16-bit texts, so the rows take different numbers of bytes and a constant row offset
        // could not pass.
        for (uint32_t c = r % 4; c < 6; ++c) {
            ExcelCell *cell = s->cellAt(r, c);
            switch ((r + c) % 4) {
            case 0: cell->setInteger(int32_t(r * c)); break;
            case 1: cell->setDouble(r + 0.25 * c); break;
            case 2: cell->setText("t" + std::to_string(r % 11)); break;
            default: cell->setWideText(u"\u044f" + std::u16string(r % 5, u'x')); break;
            }
        }
    }
    s = file.sheetAt(2);
    // Rows 40 and 70 leave the first block of 32 rows empty, and the cells are set out of row
    // order.
    s->cellAt(70, 3)->setDouble(6000.25);
    s->cellAt(40, 1)->setInteger(1);
    s->cellAt(40, 2)->setInteger(2);
    QVERIFY2(file.saveAs(path.toStdString()), file.lastError().c_str());

    QString error;
    const QByteArray stream = XlsProbe::readStream(path, "Workbook", &error);
    QVERIFY2(!stream.isEmpty(), qPrintable(error));
    const QList<XlsProbe::Record> records = XlsProbe::records(stream);
    QHash<quint32, int> at; // stream offset -> record number
    for (int i = 0; i < records.size(); ++i)
        at.insert(records[i].offset, i);

    QList<quint32> sheetPositions;
    for (const auto &rec : records)
        if (rec.code == 0x0085)
            sheetPositions << XlsProbe::u32(rec.data, 0);
    QCOMPARE(sheetPositions.size(), 3);
    // Blocks cover 32 rows each, counted from row 0. Sheet 0 ends at row 148, as 149 is skipped:
    // 148 / 32 = 4, so 5 blocks. Row 70 on sheet 2 falls in block 2, which makes 3.
    const QList<int> expectedBlocks{5, 0, 3};
    for (int sheet = 0; sheet < 3; ++sheet) {
        QVERIFY(at.contains(sheetPositions[sheet]));
        int i = at[sheetPositions[sheet]];
        QCOMPARE(records[i].code, quint16(0x0809));
        QCOMPARE(XlsProbe::u16(records[i].data, 2), quint16(0x0010));
        const XlsProbe::Record index = records[i + 1];
        QCOMPARE(index.code, quint16(0x020B));
        // INDEX has 16 fixed bytes, then 4 for each block; a sheet without blocks still carries
        // one position.
        const int blocks = (index.data.size() - 16) / 4;
        QCOMPARE(blocks, std::max(expectedBlocks[sheet], 1));

        // Walk the sheet's row blocks and check every pointer INDEX and DBCELL hold.
        int next = i + 3;
        // At the start next stands behind BOF, INDEX and DIMENSIONS. Each round moves it past one
        // DBCELL, so a ROW is counted for one block only.
        for (int k = 0; k < expectedBlocks[sheet]; ++k) {
            const quint32 dbcellAt = XlsProbe::u32(index.data, 16 + 4 * k);
            QVERIFY2(at.contains(dbcellAt), qPrintable(QString("sheet %1 block %2").arg(sheet).arg(k)));
            const XlsProbe::Record dbcell = records[at[dbcellAt]];
            QCOMPARE(dbcell.code, quint16(0x00D7));
            QList<XlsProbe::Record> rows;
            for (; next < at[dbcellAt]; ++next) {
                if (records[next].code == 0x0208)
                    rows << records[next];
            }
            // The first field of DBCELL is a distance backwards. In a block without rows it is 0
            // and leads to the DBCELL itself.
            const quint32 firstRowAt = dbcellAt - XlsProbe::u32(dbcell.data, 0);
            const int offsets = (dbcell.data.size() - 4) / 2;
            QCOMPARE(offsets, rows.size());
            if (rows.isEmpty()) {
                QCOMPARE(firstRowAt, dbcellAt);
            } else {
                QCOMPARE(firstRowAt, rows.first().offset);
                QCOMPARE(int(XlsProbe::u16(rows.first().data, 0)) / 32, k);
            }
            // The first offset counts from the end of the block's first ROW record (20 bytes),
            // each later one from the first cell of the row before, so the sum has to run on
            // through the loop.
            quint32 cellAt = firstRowAt + 20;
            for (int n = 0; n < offsets; ++n) {
                cellAt += XlsProbe::u16(dbcell.data, 4 + 2 * n);
                QVERIFY(at.contains(cellAt));
                const XlsProbe::Record first = records[at[cellAt]];
                QVERIFY(isCellRecord(first.code));
                QCOMPARE(XlsProbe::u16(first.data, 0), XlsProbe::u16(rows[n].data, 0));
                // ...and it is the row's first cell.
                const XlsProbe::Record before = records[at[cellAt] - 1];
                QVERIFY(before.code == 0x0208 || XlsProbe::u16(before.data, 0) != XlsProbe::u16(first.data, 0));
            }
            next = at[dbcellAt] + 1;
        }
        // WINDOW2 follows the last block; for the empty sheet next has not moved at all.
        QCOMPARE(records[next].code, quint16(0x023E));
    }
}

// totalCount counts the cells that refer to a string, distinctCount the strings stored. Two sheets
// holding the same text give 2 and 1, so the table serves the whole workbook.
void TestXlsWorkbook::sharedStrings()
{
    ExcelFile file;
    file.newWorkbook(2);
    file.sheetAt(0)->cellAt(0, 0)->setWideText(u"same");
    file.sheetAt(1)->cellAt(3, 1)->setWideText(u"same");
    file.buildSheetRecords();
    QCOMPARE(file.workbook().sst.totalCount, 2u);
    QCOMPARE(file.workbook().sst.distinctCount, 1u);
    // The same letters once 8-bit, once 16-bit: two strings.
    file.sheetAt(1)->cellAt(3, 2)->setText("same");
    file.sheetAt(1)->cellAt(4, 2)->setText("same");
    // A second build starts the counts over: two 16-bit and two 8-bit cells give 4, not 2 + 4.
    file.buildSheetRecords();
    QCOMPARE(file.workbook().sst.totalCount, 4u);
    QCOMPARE(file.workbook().sst.distinctCount, 2u);
    // Strings are numbered in the order they are met; the 16-bit one on the first sheet has taken
    // index 0.
    QVERIFY(file.workbook().sst.strings[1].text() == "same");
    QVERIFY(!file.workbook().sst.strings[1].isWide());
    // The last cell of the block is row 4, column 2, the second 8-bit text, which has to reuse
    // index 1.
    const auto *label = file.worksheet(1)->cellTable.blocks[0].cells.back().get<CellBlock::LabelSST>();
    QVERIFY(label);
    QCOMPARE(label->stringIndex, 1u);
}

// Sheets 0 and 1 stay empty and sheet 2 starts in its second row block. fixOffsets() comes after
// buildSheetRecords(), because the positions compared below depend on the sizes of the finished
// records.
void TestXlsWorkbook::emptySheetsAndEmptyRows()
{
    ExcelFile file;
    file.newWorkbook(3);
    file.sheetAt(2)->cellAt(40, 2)->setInteger(7);
    file.buildSheetRecords();
    file.fixOffsets();

    const Worksheet *empty = file.worksheet(0);
    QVERIFY(empty->cellTable.blocks.empty());
    QCOMPARE(empty->index.firstUsedRow, 0u);
    QCOMPARE(empty->index.lastUsedRowPlus1, 0u);
    QCOMPARE(empty->index.dbCellPositions, std::vector<uint32_t>{0});
    QCOMPARE(empty->window2.options, quint16(0x06B6));
    // The two option words differ only in bit 0x0200, set on the first sheet and clear on the
    // second.
    QCOMPARE(file.worksheet(1)->window2.options, quint16(0x04B6));

    // Rows 0 to 31 hold nothing: no ROW record there, but the block keeps its DBCELL.
    const Worksheet *gap = file.worksheet(2);
    QCOMPARE(gap->cellTable.blocks.size(), size_t(2));
    QVERIFY(gap->cellTable.blocks[0].rows.empty());
    QVERIFY(gap->cellTable.blocks[0].dbCell.rowOffsets.empty());
    QCOMPARE(gap->index.dbCellPositions.size(), size_t(2));
    QCOMPARE(gap->index.firstUsedRow, 40u);
    QCOMPARE(gap->dimensions.firstUsedRow, 40u);
    QCOMPARE(gap->dimensions.firstUsedColumn, quint16(2));
    QCOMPARE(gap->dimensions.lastUsedColumnPlus1, quint16(3));

    // Sheet positions follow each other.
    const auto &bound = file.workbook().sheets;
    Worksheet copy = *file.worksheet(0);
    // The size is taken from a copy, so the file's own records stay as they are.
    QCOMPARE(bound[1].position, bound[0].position + copy.recordSize());
    // Only BOF (20), INDEX (4 + 16 + 2 * 4 = 28) and DIMENSIONS (18) come before the first DBCELL,
    // since block 0 has no rows.
    QCOMPARE(gap->index.dbCellPositions[0], bound[2].position + 20 + 28 + 18);
}

void TestXlsWorkbook::numberRecords_data()
{
    // A row of numbers (i: integer, d: double) and the records it becomes:
    // K = RK, M<n> = MULRK over n cells, N = NUMBER.
    QTest::addColumn<QString>("cells");
    QTest::addColumn<QString>("records");
    QTest::addColumn<QList<uint>>("rks");

    // An RK integer is the value shifted left by 2 with bit 1 set: 1 gives 4 + 2 = 6, 2 gives 10
    // and 3 gives 14.
    QTest::newRow("integers 1 2 3") << "i1 i2 i3" << "M3" << QList<uint>{6, 10, 14};
    QTest::newRow("integer 5") << "i5" << "K" << QList<uint>{22};
    // 2.5 is expected as hundredths: 250.0 has the upper half 0x406F4000, and bit 0 tells the
    // reader to divide by 100. 3.0 is stored as it is, with both low bits clear.
    QTest::newRow("2.5 and 3.0") << "d2.5 d3" << "M2" << QList<uint>{0x406F4001, 0x40080000};
    QTest::newRow("2.125") << "d2.125" << "N" << QList<uint>{};
    // RK integers are signed 30-bit numbers, at most 536870911. 2^30 becomes a NUMBER and splits
    // the run, which leaves a single RK on either side.
    QTest::newRow("integer beyond 30 bits") << "i1 i1073741824 i3" << "K N K" << QList<uint>{6, 14};
    // As hundredths this is 600025, which needs 19 bits after its leading one, while an RK keeps
    // 18 bits of the fraction; that form would lose the last bit.
    QTest::newRow("6000.25 keeps its last digit") << "d2.5 d6000.25 d3" << "K N K"
                                                  << QList<uint>{0x406F4001, 0x40080000};
    // All four values fit an RK, but integers and doubles are not joined, so only the neighbours 2
    // and 3 make a MULRK.
    QTest::newRow("kinds do not share a run") << "i1 d2.5 i2 i3" << "K K M2"
                                              << QList<uint>{6, 0x406F4001, 10, 14};
}

// Puts the values side by side in row 0, where neighbours can join, and describes the cell records
// built for them in the notation of the data table. The kinds show how cells were grouped, the raw
// RK values how each was encoded.
void TestXlsWorkbook::numberRecords()
{
    QFETCH(QString, cells);
    QFETCH(QString, records);
    QFETCH(QList<uint>, rks);
    ExcelFile file;
    file.newWorkbook(1);
    uint32_t c = 0;
    for (const QString &v : cells.split(' ')) {
        ExcelCell *cell = file.sheetAt(0)->cellAt(0, c++);
        if (v.startsWith('i'))
            cell->setInteger(v.mid(1).toInt());
        else
            cell->setDouble(v.mid(1).toDouble());
    }
    file.buildSheetRecords();
    QStringList kinds;
    QList<uint> seen;
    for (const CellBlock &h : file.worksheet(0)->cellTable.blocks[0].cells) {
        if (const auto *rk = h.get<CellBlock::RK>()) {
            kinds << "K";
            seen << rk->rk;
        } else if (const auto *m = h.get<CellBlock::MulRK>()) {
            kinds << QStringLiteral("M%1").arg(m->cells.size());
            // The last column is inclusive: 3 cells from column 0 end at column 2.
            QCOMPARE(m->lastColumn(), quint16(m->firstColumn + m->cells.size() - 1));
            for (const auto &x : m->cells)
                seen << x.rk;
        } else if (h.get<CellBlock::Number>()) {
            kinds << "N";
        }
    }
    QCOMPARE(kinds.join(' '), records);
    QCOMPARE(seen, rks);
}

// Builds records from one grid and loads them into a second ExcelSheet for the same sheet, so the
// values compared have passed through MULRK, RK, NUMBER and string records.
void TestXlsWorkbook::recordsReadBackIntoTheGrid()
{
    ExcelFile file;
    file.newWorkbook(1);
    ExcelSheet *s = file.sheetAt(0);
    s->cellAt(0, 0)->setInteger(-5);
    s->cellAt(0, 1)->setInteger(7);
    s->cellAt(0, 2)->setDouble(2.5);
    s->cellAt(0, 3)->setDouble(6000.25);
    s->cellAt(0, 4)->setInteger(1 << 30);
    s->cellAt(1, 0)->setText("narrow");
    s->cellAt(33, 1)->setWideText(u"\u0448\u0438\u0440\u043e\u043a\u0438\u0439");
    s->cellAt(33, 2)->setDouble(-0.75);
    file.buildSheetRecords();
    ExcelSheet reread(&file, 0);
    reread.loadCells();
    QCOMPARE(reread.rowCount(), 34u);
    QCOMPARE(reread.columnCount(), 5u);
    QCOMPARE(reread.cell(0, 0)->integer(), -5);
    QCOMPARE(reread.cell(0, 1)->integer(), 7);
    QCOMPARE(reread.cell(0, 2)->doubleValue(), 2.5);
    QCOMPARE(reread.cell(0, 3)->doubleValue(), 6000.25);
    // 2^30 does not fit an RK and was stored as NUMBER, so the integer comes back as a double of
    // equal value.
    QCOMPARE(reread.cell(0, 4)->type(), int(ExcelCell::Double));
    QCOMPARE(reread.cell(0, 4)->doubleValue(), double(1 << 30));
    QCOMPARE(reread.cell(1, 0)->type(), int(ExcelCell::Text));
    QVERIFY(reread.cell(1, 0)->text() == "narrow");
    QCOMPARE(reread.cell(33, 1)->type(), int(ExcelCell::WideText));
    QVERIFY(reread.cell(33, 1)->wideText() == s->cell(33, 1)->wideText());
    QCOMPARE(reread.cell(33, 2)->doubleValue(), -0.75);
    // This cell was never set but lies inside the 34 by 5 grid, so it exists and is empty.
    QVERIFY(reread.cell(2, 2)->isEmpty());
}

// cellAt() makes room up to the cell asked for. The counts are the highest index plus one, so (2,
// 3) gives 3 rows of 4 empty cells.
void TestXlsWorkbook::cellAtGrowsTheGrid()
{
    ExcelFile file;
    file.newWorkbook(1);
    ExcelSheet *s = file.sheetAt(0);
    QCOMPARE(s->rowCount(), 0u);
    QCOMPARE(s->columnCount(), 0u);
    QVERIFY(s->cellAt(2, 3));
    QCOMPARE(s->rowCount(), 3u);
    QCOMPARE(s->columnCount(), 4u);
    for (uint32_t r = 0; r < s->rowCount(); ++r) {
        QCOMPARE(s->row(r).size(), size_t(4));
        for (const ExcelCell &c : s->row(r))
            QVERIFY(c.isEmpty());
    }
    s->cellAt(0, 5)->setText("x");
    // Row 2 has widened although row 0 was touched: the grid stays rectangular.
    QCOMPARE(s->row(2).size(), size_t(6));
    // Empty text turns the cell back into an empty one.
    s->cellAt(0, 5)->setText("");
    QVERIFY(s->cell(0, 5)->isEmpty());

    // The last row and the last column of a sheet are cells like any other, and save.
    QVERIFY(file.addSheet("rows", -1));
    QVERIFY(file.addSheet("columns", -1));
    file.sheetAt(1)->cellAt(65535, 0)->setInteger(1);
    file.sheetAt(2)->cellAt(0, 255)->setInteger(2);
    QCOMPARE(file.sheetAt(1)->rowCount(), 65536u);
    QCOMPARE(file.sheetAt(2)->columnCount(), 256u);
    QVERIFY2(file.saveAs(m_dir.filePath("edges.xls").toStdString()), file.lastError().c_str());
}

void TestXlsWorkbook::gridKeepsItsCellsAsItGrows()
{
    // Filled column by column, the grid widens again and again with thousands of rows in
    // several blocks; filled row by row past the first block's room, it adds blocks. Every
    // cell keeps its value, texts included, and the padding of the rows is no cell.
    ExcelFile file;
    file.newWorkbook(2);
    ExcelSheet *byColumn = file.sheetAt(0);
    ExcelSheet *byRow = file.sheetAt(1);
    constexpr uint32_t kRows = 6000;
    constexpr uint32_t kColumns = 41;
    // The number differs from cell to cell because c stays below 100, so a value that moved to
    // another place is noticed.
    auto text = [](uint32_t r, uint32_t c) { return u"\u0441" + QString::number(r * 100 + c).toStdU16String(); };
    for (uint32_t c = 0; c < kColumns; ++c)
        for (uint32_t r = 0; r < kRows; ++r) {
            if (c % 3 == 2)
                byColumn->cellAt(r, c)->setWideText(text(r, c));
            else
                byColumn->cellAt(r, c)->setInteger(int32_t(r * 100 + c));
        }
    // The second condition ends the loop at row 65535. Each row gets a single cell, in columns 0,
    // 1 and 2 by turns.
    for (uint32_t r = 0; r < 70000 && r <= ExcelSheet::kMaxRow; ++r)
        byRow->cellAt(r, r % 3)->setDouble(r + 0.5);
    QCOMPARE(byColumn->rowCount(), kRows);
    QCOMPARE(byColumn->columnCount(), kColumns);
    QCOMPARE(byColumn->row(17).size(), size_t(kColumns));
    // One past the used columns is null, whatever room the rows have in reserve.
    QVERIFY(!byColumn->cell(0, kColumns));
    for (uint32_t r = 0; r < kRows; ++r)
        for (uint32_t c = 0; c < kColumns; ++c) {
            const ExcelCell *cell = byColumn->cell(r, c);
            if (c % 3 == 2)
                QVERIFY(cell->wideText() == text(r, c));
            else
                QCOMPARE(cell->integer(), int32_t(r * 100 + c));
        }
    QCOMPARE(byRow->rowCount(), 65536u);
    // 997 leaves 1 when divided by 3, so the sampled rows have their cell in each of the three
    // columns in turn.
    for (uint32_t r = 0; r <= ExcelSheet::kMaxRow; r += 997)
        for (uint32_t c = 0; c < 3; ++c)
            QCOMPARE(byRow->cell(r, c)->isEmpty(), c != r % 3);
    QCOMPARE(byRow->cell(65535, 0)->doubleValue(), 65535.5);
}

void TestXlsWorkbook::cellsBeyondTheSheet_data()
{
    QTest::addColumn<uint>("row");
    QTest::addColumn<uint>("column");
    // A sheet holds rows 0 .. 65535 and columns 0 .. 255.
    QTest::newRow("row 65536") << 65536u << 0u;
    QTest::newRow("column 256") << 0u << 256u;
    QTest::newRow("row 200000, column 0x4000") << 200000u << 0x4000u;
    QTest::newRow("row 0x100000") << 0x100000u << 0u;
    // Adding 1 to 0xFFFFFFFF wraps to 0 in 32 bits, so a limit tested on the resulting count would
    // let this index through.
    QTest::newRow("largest index") << 0xFFFFFFFFu << 0xFFFFFFFFu;
}

void TestXlsWorkbook::cellsBeyondTheSheet()
{
    QFETCH(uint, row);
    QFETCH(uint, column);
    ExcelFile file;
    file.newWorkbook(1);
    ExcelSheet *s = file.sheetAt(0);
    // Gives the grid a size of 4 by 3 first, so that growth during the refused call would show.
    QVERIFY(s->cellAt(3, 2));
    // Refused at once: null, a reason, and the grid as it was (no allocation, no exception).
    QVERIFY(!s->cellAt(row, column));
    QVERIFY(QString::fromStdString(file.lastError()).contains(QStringLiteral("65536 rows and 256 columns")));
    QCOMPARE(s->rowCount(), 4u);
    QCOMPARE(s->columnCount(), 3u);
}

// One running sequence: the indexes used later depend on the sheets added and inserted before
// them.
void TestXlsWorkbook::sheetNames()
{
    ExcelFile file(10);
    QVERIFY(!file.save()); // nothing saved yet
    QVERIFY(!file.lastError().empty());
    file.newWorkbook(3);
    QCOMPARE(file.sheetName(0), std::string("Sheet1"));
    QCOMPARE(file.sheetName(1), std::string("Sheet2"));
    QCOMPARE(file.sheetName(2), std::string("Sheet3"));
    QVERIFY(!file.renameSheet(1, "Sheet2")); // taken, by itself
    QVERIFY(!file.addSheet("Sheet2", -1));
    QVERIFY(file.renameSheet(0, "Page 1"));
    QVERIFY(file.addSheet("Page 4", -1));
    QCOMPARE(file.sheetCount(), 4);
    QCOMPARE(file.sheetName(0), std::string("Page 1"));
    QCOMPARE(file.sheetName(3), std::string("Page 4"));
    // Four sheets have the indexes 0 to 3, so 4 is just past the end.
    QVERIFY(!file.renameSheet(4, "Nope"));
    QVERIFY(!file.renameSheet(-1, "Nope"));

    // Inserting renumbers the handles behind the new one.
    ExcelSheet *last = file.sheetAt(3);
    ExcelSheet *inserted = file.addSheet("1km", 1);
    QVERIFY(inserted);
    QCOMPARE(inserted->index(), 1);
    QCOMPARE(file.sheetAt(1), inserted);
    // A handle stays with its sheet, not with its number: the object that was sheet 3 is now found
    // at 4.
    QCOMPARE(last->index(), 4);
    QCOMPARE(file.sheetAt(4), last);
    QCOMPARE(file.sheetName(1), std::string("1km"));
    // Five sheets exist here. -1 appends, but 7 lies beyond the end and -2 is no position.
    QVERIFY(!file.addSheet("x", 7));
    QVERIFY(!file.addSheet("y", -2));
    QVERIFY(!file.sheetAt(5));
    // Names the format cannot hold.
    QVERIFY(!file.addSheet("", -1));
    QVERIFY(!file.addSheet(std::string(32, 'n'), -1));
    QVERIFY(file.addSheet(std::string(31, 'n'), -1));
    QVERIFY(!file.renameSheet(0, std::string(300, 'n')));

    file.newWorkbook(1);
    QCOMPARE(file.sheetCount(), 1);
    QCOMPARE(file.sheetName(0), std::string("Sheet1"));
    // Asking for no sheets still makes one.
    file.newWorkbook(0);
    QCOMPARE(file.sheetCount(), 1);
}

void TestXlsWorkbook::oversizedSheetsAreRefused_data()
{
    QTest::addColumn<uint>("row");
    QTest::addColumn<uint>("column");
    // Rows and columns beyond the sheet are refused by cellAt itself (cellsBeyondTheSheet).
    QTest::newRow("text too long") << 5u << 5u;
}

// Tries a save that must be refused, first for a new file, which must not appear, then for an
// existing one, which must keep its size.
void TestXlsWorkbook::oversizedSheetsAreRefused()
{
    QFETCH(uint, row);
    QFETCH(uint, column);
    const QString path = m_dir.filePath(QStringLiteral("too-big-%1.xls").arg(row));
    // (5, 5) stands for a cell holding more text than a cell can.
    const auto spoil = [row, column](ExcelSheet *sheet, int32_t v) {
        if (row == 5 && column == 5)
            sheet->cellAt(row, column)->setText(std::string(32768, 'x'));
        else
            sheet->cellAt(row, column)->setInteger(v);
    };
    ExcelFile file;
    file.newWorkbook(2);
    file.sheetAt(1)->cellAt(0, 0)->setText(std::string(32767, 'x')); // the longest text that fits
    spoil(file.sheetAt(1), 1);
    QVERIFY(!file.saveAs(path.toStdString()));
    // The message names the sheet with the offending cell, here the second.
    QVERIFY(QString::fromStdString(file.lastError()).contains("Sheet2"));
    QVERIFY(!QFile::exists(path)); // refused before the file is touched

    // A workbook that was saved before keeps its file when a later save is refused.
    ExcelFile good;
    good.newWorkbook(1);
    good.sheetAt(0)->cellAt(10, 10)->setInteger(3);
    QVERIFY2(good.saveAs(path.toStdString()), good.lastError().c_str());
    const qint64 size = QFileInfo(path).size();
    spoil(good.sheetAt(0), 4);
    QVERIFY(!good.save());
    QCOMPARE(QFileInfo(path).size(), size);
}

// Runs the tests without a GUI application. The moc output is included after it because a Q_OBJECT
// class defined in a .cpp file needs its meta-object code in that same file.
QTEST_GUILESS_MAIN(TestXlsWorkbook)
#include "tst_xlsworkbook.moc"
