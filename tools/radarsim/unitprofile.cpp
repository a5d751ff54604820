/*
 * Command-line options become overrides that are patched into a unit's parameter block. The option
 * list has to be registered with the parser before the profile is read from it; the profile then
 * travels inside the simulator options and is written over a block that already holds its basic
 * fields. Decoding the change-IP request stands apart and shares no state with this.
 */
#include "unitprofile.h"

#include "simoptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {

// Overwrites two bytes in place, low byte first: 300 becomes 2C 01. The block must already reach
// past the offset.
void put16(QByteArray &b, int at, int v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

const QString kBuState = QStringLiteral("bu-state");
const QString kAbState = QStringLiteral("ab-state");
const QString kBuDevices = QStringLiteral("bu-devices");
const QString kAbDevices = QStringLiteral("ab-devices");
const QString kMaxSamples2 = QStringLiteral("max-samples2");
const QString kMaxRange = QStringLiteral("max-range");
const QString kRangesMult = QStringLiteral("ranges-mult");
const QString kBuAcc = QStringLiteral("bu-acc");
const QString kBuError = QStringLiteral("bu-error");

} // namespace

QList<QCommandLineOption> unitProfileOptions()
{
    return {
        QCommandLineOption(kBuState, QStringLiteral("AB state of the control unit (4 ZUR-3, 16 TI)"), QStringLiteral("n")),
        QCommandLineOption(kAbState, QStringLiteral("AB state of the antenna units (4 ZUR-3, 16 TI)"), QStringLiteral("n")),
        QCommandLineOption(kBuDevices, QStringLiteral("devices mask of the control unit"), QStringLiteral("n")),
        QCommandLineOption(kAbDevices, QStringLiteral("devices mask of the antenna units"), QStringLiteral("n")),
        QCommandLineOption(kMaxSamples2, QStringLiteral("maximal samples number of channel 2"), QStringLiteral("n")),
        QCommandLineOption(kMaxRange, QStringLiteral("max range"), QStringLiteral("n")),
        QCommandLineOption(kRangesMult, QStringLiteral("ranges mult"), QStringLiteral("n")),
        QCommandLineOption(kBuAcc, QStringLiteral("control unit's accumulator voltage,state1,state2"), QStringLiteral("v,s1,s2")),
        QCommandLineOption(kBuError, QStringLiteral("the control unit answers with error code 15")),
    };
}

bool readUnitProfile(const QCommandLineParser &p, UnitProfile &u, QString &message)
{
    // Pairs each option with the field it fills, so a new 16-bit setting needs one more entry
    // here. Fields stored before a bad value is met keep their new values when false is returned.
    const QList<QPair<QString, int *>> numbers = {
        {kBuState, &u.buState}, {kAbState, &u.abState}, {kBuDevices, &u.buDevices}, {kAbDevices, &u.abDevices},
        {kMaxSamples2, &u.maxSamples2}, {kMaxRange, &u.maxRange}, {kRangesMult, &u.rangesMult}};
    for (const auto &[name, field] : numbers) {
        if (!p.isSet(name))
            continue;
        bool ok = false;
        const int v = p.value(name).toInt(&ok);
        // The range is what two bytes can hold, and refusing negatives keeps -1 free to mean "not
        // set".
        if (!ok || v < 0 || v > 65535) {
            message = QStringLiteral("bad value for --%1: %2").arg(name, p.value(name));
            return false;
        }
        *field = v;
    }
    if (p.isSet(kBuAcc)) {
        const QStringList parts = p.value(kBuAcc).split(QLatin1Char(','));
        if (parts.size() != 3) {
            message = QStringLiteral("--bu-acc takes three values");
            return false;
        }
        // Cleared first so that a second read replaces the bytes; applyUnitProfile writes them
        // only when there are exactly three.
        u.buAcc.clear();
        for (const QString &part : parts)
            u.buAcc << (part.toInt() & 0xFF);
    }
    u.buError = p.isSet(kBuError);
    return true;
}

void applyUnitProfile(const SimOptions &options, QByteArray &b, bool controlUnit, int channel)
{
    const UnitProfile &u = options.unit;
    if (!controlUnit && options.channels == 0)
        put16(b, 0, options.antennaType[0]);
    const int state = controlUnit ? u.buState : u.abState;
    // Zero is a real override here; only a negative value leaves the block's own field alone.
    if (state >= 0)
        put16(b, 104, state);
    const int devices = controlUnit ? u.buDevices : u.abDevices;
    if (devices >= 0)
        put16(b, 110, devices);
    if (!controlUnit && channel == 2 && u.maxSamples2 >= 0)
        put16(b, 108, u.maxSamples2);
    if (u.maxRange >= 0)
        put16(b, 118, u.maxRange);
    if (u.rangesMult >= 0)
        put16(b, 120, u.rangesMult);
    // These are single bytes, and the third lies apart from the other two, so the block needs at
    // least 134 bytes.
    if (controlUnit && u.buAcc.size() == 3) {
        b[122] = char(u.buAcc[0]);
        b[123] = char(u.buAcc[1]);
        b[133] = char(u.buAcc[2]);
    }
}

QString changeIpAddress(const QByteArray &d)
{
    // 8, 0, four words, FF FF, 1, then the four octets; no header, no sum.
    static const QByteArray head("\x08\x00\x04\x00\xFF\xFF\x01\x00", 8);
    // The explicit length 8 above keeps the zero bytes in the prefix; eight bytes of prefix and
    // four octets make the 12 required here.
    if (d.size() != 12 || !d.startsWith(head))
        return QString();
    // The cast keeps octets above 127 positive where char is signed: 0A 00 00 C8 gives 10.0.0.200.
    return QStringLiteral("%1.%2.%3.%4").arg(quint8(d[8])).arg(quint8(d[9])).arg(quint8(d[10])).arg(quint8(d[11]));
}
