/*
 * Answers questions about an antenna unit from a fixed table, using the reported type number
 * directly as the array index. The constructor copies the table into the object, and the four
 * value getters fetch their row through row(), which holds the one range check, then pick a single
 * field or a fallback. This works only while each entry's position equals its id, so a new type
 * goes at the end with kCount raised to match. With too few entries the code still compiles, but
 * the remaining rows are zero-filled with a null name.
 */
#include "abtypes.h"

#include <QCoreApplication>

namespace {

// id, word 1-6, Fa, Fb, base, word 10-16, name
constexpr std::array<AntennaTypeRow, CABTypes::kCount> kRows = {{
    {0, 8, 0, 0, 12, 1, 25, 200, 1200, 215, 0, 0, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "Unknown")},
    {1, 12, 0, 0, 11, 1, 100, 15, 300, 1000, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-01")},
    {2, 6, 0, 0, 11, 1, 100, 20, 500, 630, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-02")},
    {3, 8, 0, 0, 8, 1, 25, 70, 1500, 241, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-03")},
    {4, 12, 0, 0, 8, 1, 50, 20, 900, 380, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-04")},
    {5, 8, 0, 0, 8, 1, 25, 140, 800, 274, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-05")},
    {6, 8, 0, 0, 1, 1, 12, 50, 2400, 188, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-06")},
    {7, 8, 0, 0, 8, 1, 25, 70, 1500, 241, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-07")},
    {8, 8, 0, 0, 1, 1, 12, 50, 2000, 150, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-08")},
    {9, 12, 0, 0, 8, 1, 25, 50, 2000, 221, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-09")},
    {10, 12, 0, 0, 11, 1, 100, 15, 400, 930, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-10")},
    {11, 5, 0, 0, 1, 1, 8, 800, 5000, 150, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-11")},
    {12, 8, 0, 0, 1, 1, 25, 50, 3000, 62, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-12")},
    {13, 8, 0, 0, 1, 1, 12, 50, 3000, 108, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-13")},
    {14, 8, 0, 0, 1, 1, 12, 50, 3500, 62, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-29")},
    {15, 12, 0, 0, 11, 1, 100, 15, 300, 3000, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-14")},
    {16, 12, 0, 0, 11, 1, 100, 15, 300, 1400, 0, 0, 0, 1, 115200, 8, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-15")},
    {17, 8, 0, 0, 8, 1, 25, 10, 1500, 310, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-16")},
    {18, 8, 0, 0, 8, 1, 25, 10, 1500, 500, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-30")},
    {19, 8, 0, 0, 1, 1, 8, 500, 4000, 320, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-17")},
    {20, 8, 0, 0, 1, 1, 25, 50, 3500, 320, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-18")},
    {21, 12, 0, 0, 11, 1, 100, 40, 400, 550, 0, 0, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-19")},
    {22, 8, 0, 0, 1, 1, 25, 50, 3500, 320, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-28")},
    {23, 5, 0, 0, 1, 1, 10, 1000, 6000, 62, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-27")},
    {24, 8, 0, 0, 1, 1, 25, 50, 3000, 108, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-20")},
    {25, 12, 0, 0, 11, 1, 100, 15, 400, 550, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-26")},
    {26, 6, 0, 0, 11, 1, 100, 20, 500, 630, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-21")},
    {27, 12, 0, 0, 11, 1, 100, 50, 400, 542, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-22")},
    {28, 12, 0, 0, 8, 1, 50, 20, 900, 380, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-23")},
    {29, 5, 0, 0, 1, 1, 8, 800, 5000, 150, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-24")},
    {30, 5, 0, 0, 1, 1, 8, 800, 5000, 46, 0, 1, 0, 1, 115200, 1, 0, QT_TRANSLATE_NOOP("CABTypes", "ANT-25")},
}};

} // namespace

// Each object carries its own copy of the table, so a pointer from row() points into that object
// and must not outlive it.
CABTypes::CABTypes()
    : rows(kRows)
{
}

const AntennaTypeRow *CABTypes::row(int type) const
{
    // The sign is tested before the cast, since a negative number turned into size_t would become
    // a huge index. So -1 and 31 give nullptr, while 30 gives the last row.
    return type >= 0 && type < kCount ? &rows[size_t(type)] : nullptr;
}

QString CABTypes::name(int type) const
{
    const AntennaTypeRow *r = row(type);
    // QT_TRANSLATE_NOOP only marks the text for extraction, so the name comes back untranslated.
    // Type 14 gives "ANT-29" and type 15 "ANT-14": a name's number is not its type.
    return r ? QString::fromLatin1(r->name) : QString();
}

int CABTypes::filterLow(int type) const
{
    const AntennaTypeRow *r = row(type);
    // No row holds 0 here, so 0 always means a type out of range. Type 0 is a real row and gives
    // 200.
    return r ? r->fa : 0;
}

int CABTypes::filterHigh(int type) const
{
    const AntennaTypeRow *r = row(type);
    // Every row's upper edge lies above its lower one: type 14 gives 3500 against 50.
    return r ? r->fb : 0;
}

int CABTypes::headerValue(int type) const
{
    const AntennaTypeRow *r = row(type);
    // The distance doesn't follow from the band: types 11 and 30 both span 800 to 5000, yet give
    // 150 and 46.
    return r ? r->base : 0;
}
