#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

// One antenna-unit model: the radar unit reports its type number per channel. Words 1-6 and
// 10-16 are the models' device constants; nothing in the suite reads them, but every row keeps
// them so the table stays whole.
struct AntennaTypeRow
{
    qint32 id;
    qint32 word1;
    qint32 word2;
    qint32 word3;
    qint32 word4;
    qint32 word5;
    qint32 word6;
    qint32 fa;    // lower band edge of the model's filter, MHz
    qint32 fb;    // upper band edge, MHz
    qint32 base;  // transmitter-receiver distance, mm (radargram header offset 96)
    qint32 word10;
    qint32 word11;
    qint32 word12;
    qint32 word13;
    qint32 word14;
    qint32 word15;
    qint32 word16;
    const char *name;  // 8-bit model name, the source text of the "CABTypes" translation context
};

// The 31 antenna-unit types indexed by type number. Rows 1-30 are not in the models' numeric
// order: the type numbers were handed out as the models appeared.
class CABTypes
{
public:
    static constexpr int kCount = 31;

    CABTypes();

    // The model name ("Unknown" for type 0); empty for a type outside 0..30. Programs that show
    // it translate it in the context "CABTypes".
    QString name(int type) const;
    // Filter band edges in MHz and the antenna base in mm; 0 for a type outside 0..30.
    int filterLow(int type) const;
    int filterHigh(int type) const;
    int headerValue(int type) const;
    // The whole row, or nullptr outside 0..30.
    const AntennaTypeRow *row(int type) const;

private:
    std::array<AntennaTypeRow, kCount> rows;
};
