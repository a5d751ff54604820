/*
 * Turns the simulator's command line into a filled SimOptions, or into a message saying why it
 * can't. Options are declared and parsed first; their values are then checked group by group and
 * written straight into the caller's struct. The first bad value ends the run through the checks,
 * so after a failure the struct may be partly changed and should not be used. Some steps depend on
 * earlier ones: --port is read after the positional port, --not-connected after the antenna types,
 * and --silence after --silence-at.
 */
#include "simoptions.h"

#include <QCommandLineParser>

namespace {

// Reads a comma-separated list of positions that count from 1, so zero and negative numbers are
// refused. Empty text gives an empty list and success, which lets the caller pass the value of an
// option that was not given. "2,11" becomes {2, 11}; "2,,5" fails because the empty middle part is
// no number, and leaves {2} in the list.
bool toIntList(const QString &text, QList<int> &out)
{
    out.clear();
    if (text.isEmpty())
        return true;
    for (const QString &part : text.split(QLatin1Char(','))) {
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        if (!ok || v < 1)
            return false;
        out.append(v);
    }
    return true;
}

// Accepts a probability with both ends included. The value is stored before it is checked, so the
// result must not be used after false. Empty text fails, unlike in toIntList, so call this only
// for an option that was given.
bool toRate(const QString &text, double &out)
{
    bool ok = false;
    out = text.toDouble(&ok);
    // Written as two conditions that must hold, so that "nan", which compares false with
    // everything, is refused too.
    return ok && out >= 0.0 && out <= 1.0;
}

} // namespace

// The caller passes a struct that already holds the defaults: options with a value mostly leave
// their field alone when they are not given. The first entry of the arguments is skipped as the
// program's name. False means there is nothing to run, with either an error or the help text in
// the message.
bool SimOptions::parse(const QStringList &arguments, SimOptions &o, QString &message)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Simulated radar unit on 127.0.0.1: answers the unit's UDP requests, streams traces, "
        "injects faults. Every request is logged to stderr as a REQ line in hex."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("port"), QStringLiteral("UDP port (default 28698, 0 = any free port)"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("UDP port"), QStringLiteral("n"));
    const QCommandLineOption printPort(QStringLiteral("print-port"), QStringLiteral("print \"PORT <n>\" once bound"));
    const QCommandLineOption streaming(QStringLiteral("streaming"), QStringLiteral("streaming unit kind (command 35 blocks)"));
    const QCommandLineOption channels(QStringLiteral("channels"), QStringLiteral("0 to 2"), QStringLiteral("n"));
    const QCommandLineOption type1(QStringLiteral("type1"), QStringLiteral("antenna type of channel 1"), QStringLiteral("t"));
    const QCommandLineOption type2(QStringLiteral("type2"), QStringLiteral("antenna type of channel 2"), QStringLiteral("t"));
    const QCommandLineOption notConnected(QStringLiteral("not-connected"), QStringLiteral("channel reporting type 255"), QStringLiteral("ch"));
    const QCommandLineOption tall(QStringLiteral("tall"), QStringLiteral("time range of 256 samples, ns"), QStringLiteral("ns"));
    const QCommandLineOption ptz0(QStringLiteral("ptz0"), QStringLiteral("start delay PTZ0"), QStringLiteral("n"));
    const QCommandLineOption ptz1(QStringLiteral("ptz1"), QStringLiteral("start delay PTZ1"), QStringLiteral("n"));
    const QCommandLineOption multipoint(QStringLiteral("multipoint"), QStringLiteral("multipoint value"), QStringLiteral("n"));
    const QCommandLineOption deviceType(QStringLiteral("device-type"), QStringLiteral("device type"), QStringLiteral("n"));
    const QCommandLineOption maxSamples(QStringLiteral("max-samples"), QStringLiteral("maximal samples number"), QStringLiteral("n"));
    const QCommandLineOption acc(QStringLiteral("acc"), QStringLiteral("accumulator voltage,state1,state2"), QStringLiteral("v,s1,s2"));
    const QCommandLineOption rate(QStringLiteral("rate"), QStringLiteral("streamed traces per second per channel"), QStringLiteral("n"));
    const QCommandLineOption maxTraces(QStringLiteral("max-traces"), QStringLiteral("stop streaming after n traces"), QStringLiteral("n"));
    const QCommandLineOption history(QStringLiteral("history"), QStringLiteral("traces the unit can still send again (0 = all)"), QStringLiteral("n"));
    const QCommandLineOption drop(QStringLiteral("drop"), QStringLiteral("drop rate 0..1"), QStringLiteral("p"));
    const QCommandLineOption duplicate(QStringLiteral("duplicate"), QStringLiteral("duplicate rate 0..1"), QStringLiteral("p"));
    const QCommandLineOption reorder(QStringLiteral("reorder"), QStringLiteral("reorder rate 0..1"), QStringLiteral("p"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("random seed"), QStringLiteral("n"));
    const QCommandLineOption silence(QStringLiteral("silence"), QStringLiteral("seconds without any answer"), QStringLiteral("s"));
    const QCommandLineOption silenceAt(QStringLiteral("silence-at"), QStringLiteral("request that starts the silence"), QStringLiteral("n"));
    const QCommandLineOption deviceError(QStringLiteral("device-error-at"), QStringLiteral("requests answered with the device error"), QStringLiteral("n,..."));
    const QCommandLineOption oversize(QStringLiteral("oversize-at"), QStringLiteral("datagrams sent two bytes too long"), QStringLiteral("n,..."));
    const QCommandLineOption undersize(QStringLiteral("undersize-at"), QStringLiteral("datagrams sent two bytes too short"), QStringLiteral("n,..."));
    const QCommandLineOption plant(QStringLiteral("plant-marker"), QStringLiteral("answer marker bytes inside the samples"));
    const QCommandLineOption align(QStringLiteral("align"), QStringLiteral("answer marker at 9, 13, 15 or cycle"), QStringLiteral("a"));
    const QCommandLineOption trailer(QStringLiteral("trailer"), QStringLiteral("answers end with END"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("no request log"));
    const QCommandLineOption foreign(QStringLiteral("foreign-at"), QStringLiteral("datagrams sent from another port"), QStringLiteral("n,..."));
    const QCommandLineOption late(QStringLiteral("late-at"), QStringLiteral("requests answered 2300 ms late"), QStringLiteral("n,..."));
    const QCommandLineOption huge(QStringLiteral("huge-at"), QStringLiteral("trace requests answered with 20480 samples"), QStringLiteral("n,..."));
    const QCommandLineOption tiny(QStringLiteral("tiny-at"), QStringLiteral("requests answered with 28 bytes"), QStringLiteral("n,..."));
    const QCommandLineOption plantTrailer(QStringLiteral("plant-trailer"), QStringLiteral("trace data end with the bytes END"));
    const QCommandLineOption delay38(QStringLiteral("delay-38"), QStringLiteral("answer command 38 this many ms later"), QStringLiteral("ms"));
    const QCommandLineOption delay35(QStringLiteral("delay-35"), QStringLiteral("act on command 35 this many ms later"), QStringLiteral("ms"));
    const QCommandLineOption delay35Spread(QStringLiteral("delay-35-spread"),
                                           QStringLiteral("and up to this many ms more, drawn for each command 35"), QStringLiteral("ms"));
    const QCommandLineOption gpsInterval(QStringLiteral("gps-interval"), QStringLiteral("ms between GPS reports after command 37 (0 = none)"), QStringLiteral("ms"));
    const QCommandLineOption gpsMoving(QStringLiteral("gps-moving"), QStringLiteral("the reported longitude changes too"));
    const QCommandLineOption odometer(QStringLiteral("odometer"), QStringLiteral("odometer start,impulses per trace,reverse after n traces"), QStringLiteral("s,i,n"));
    const QCommandLineOption wave(QStringLiteral("wave"),
                                  QStringLiteral("the two deeper layers rise and fall by n samples, once in 400 traces"),
                                  QStringLiteral("n"));
    const QCommandLineOption traceLog(QStringLiteral("trace-log"), QStringLiteral("file with one line per trace sent"), QStringLiteral("file"));
    const QCommandLineOption traceSums(QStringLiteral("trace-sums"),
                                       QStringLiteral("each line of the trace log ends with the CRC-32 of the samples sent"));
    // An option declared above but left out of this list would be refused on the command line as
    // unknown.
    p.addOptions({port, printPort, streaming, channels, type1, type2, notConnected, tall, ptz0, ptz1, multipoint,
                  deviceType, maxSamples, acc, rate, maxTraces, history, drop, duplicate, reorder, seed, silence,
                  silenceAt, deviceError, oversize, undersize, plant, align, trailer, quiet, foreign, late, huge,
                  tiny, plantTrailer, delay38, delay35, delay35Spread, gpsInterval, gpsMoving, odometer, traceLog, traceSums,
                  wave});
    // These have to be registered before parse(), or the profile's options would be refused as
    // unknown.
    p.addOptions(unitProfileOptions());
    // parse() only reports the failure, where process() would print it and exit the program. That
    // is why the help option also has to be handled by hand below.
    if (!p.parse(arguments)) {
        message = p.errorText();
        return false;
    }
    // Reached only when the line parsed, so --help next to an unknown option gives the error and
    // not the help. The return value is the same as for an error; only the text differs.
    if (p.isSet(QStringLiteral("help"))) {
        message = p.helpText();
        return false;
    }

    // Reads one whole number from lo to hi, both included. An option that was not given counts as
    // success and leaves the target untouched, and so does a bad value, apart from the message.
    // Calls can therefore be chained with ||: the chain stops at the first failure, and the
    // message names that option. "--channels 3" with the range 0 to 2 gives "bad value for
    // --channels: 3".
    auto intValue = [&](const QCommandLineOption &opt, int &out, int lo, int hi) {
        if (!p.isSet(opt))
            return true;
        bool ok = false;
        const int v = p.value(opt).toInt(&ok);
        // The conversion also fails for a number too large for an int, so overflow ends up here as
        // well.
        if (!ok || v < lo || v > hi) {
            message = QStringLiteral("bad value for --%1: %2").arg(opt.names().first(), p.value(opt));
            return false;
        }
        out = v;
        return true;
    };

    // Kept as an int until the range is checked: 70000 put straight into a quint16 would wrap to
    // 4464 and pass.
    int portValue = o.port;
    // The port may also be given without an option name. Only the first such argument is looked
    // at.
    if (!p.positionalArguments().isEmpty()) {
        bool ok = false;
        portValue = p.positionalArguments().first().toInt(&ok);
        if (!ok || portValue < 0 || portValue > 65535) {
            message = QStringLiteral("bad port: %1").arg(p.positionalArguments().first());
            return false;
        }
    }
    // Read second, so --port wins when both forms are given; without it the positional port or the
    // default stays.
    if (!intValue(port, portValue, 0, 65535))
        return false;
    o.port = quint16(portValue);
    // The switches are assigned whether given or not, so a true set in the struct beforehand does
    // not survive. An absent --trace-log likewise leaves an empty file name.
    o.printPort = p.isSet(printPort);
    o.streaming = p.isSet(streaming);
    o.plantMarker = p.isSet(plant);
    o.trailer = p.isSet(trailer);
    o.quiet = p.isSet(quiet);
    o.plantTrailer = p.isSet(plantTrailer);
    o.traceLog = p.value(traceLog);
    o.traceSums = p.isSet(traceSums);
    o.gpsMoving = p.isSet(gpsMoving);
    if (!intValue(delay38, o.delay38Ms, 0, 60000) || !intValue(delay35, o.delay35Ms, 0, 60000)
        || !intValue(delay35Spread, o.delay35SpreadMs, 0, 60000)
        || !intValue(gpsInterval, o.gpsIntervalMs, 0, 600000) || !intValue(history, o.history, 0, 1 << 30)
        || !intValue(wave, o.waveSamples, 0, 1000))
        return false;
    if (p.isSet(odometer)) {
        const QStringList parts = p.value(odometer).split(QLatin1Char(','));
        // The flags start false, so a wrong number of parts fails in the same check as a part that
        // is no number.
        bool ok[3] = {false, false, false};
        if (parts.size() == 3) {
            o.odometerStart = parts[0].toLongLong(&ok[0]);
            o.odometerStep = parts[1].toInt(&ok[1]);
            o.odometerReverseAfter = parts[2].toInt(&ok[2]);
        }
        // Only the turning point has a lower limit. The step may be negative: "1000,-2,50" starts
        // at 1000, steps by -2 and turns after 50 traces.
        if (!ok[0] || !ok[1] || !ok[2] || o.odometerReverseAfter < 0) {
            message = QStringLiteral("--odometer takes start,impulses per trace,reverse after n traces");
            return false;
        }
    }
    if (!readUnitProfile(p, o.unit, message))
        return false;
    if (!intValue(channels, o.channels, 0, 2) || !intValue(type1, o.antennaType[0], 0, 65535)
        || !intValue(type2, o.antennaType[1], 0, 65535) || !intValue(tall, o.tall, 0, 65535)
        || !intValue(ptz0, o.ptz0, 0, 65535) || !intValue(ptz1, o.ptz1, 0, 65535)
        || !intValue(multipoint, o.multipoint, 0, 65535) || !intValue(deviceType, o.deviceType, 0, 65535)
        || !intValue(maxSamples, o.maxSamples, 0, 65535) || !intValue(silenceAt, o.silenceAtRequest, 1, 1 << 30))
        return false;
    // The allowed range starts at 1, so 0 can stand for "not given".
    int nc = 0;
    if (!intValue(notConnected, nc, 1, 2))
        return false;
    // Has to follow the reading of the antenna types, which would otherwise overwrite the 255.
    // "--type2 7 --not-connected 2" ends with 255 for channel 2.
    if (nc)
        o.antennaType[nc - 1] = 255;
    if (p.isSet(acc)) {
        const QStringList parts = p.value(acc).split(QLatin1Char(','));
        if (parts.size() != 3) {
            message = QStringLiteral("--acc takes three values");
            return false;
        }
        // Each value is cut to its low byte: 150 stays 150, while 300 becomes 44.
        o.accVoltage = parts[0].toInt() & 0xFF;
        o.accState1 = parts[1].toInt() & 0xFF;
        o.accState2 = parts[2].toInt() & 0xFF;
    }
    if (p.isSet(rate)) {
        bool ok = false;
        o.rate = p.value(rate).toDouble(&ok);
        if (!ok || o.rate <= 0.0 || o.rate > 100000.0) {
            message = QStringLiteral("bad --rate");
            return false;
        }
    }
    if (p.isSet(maxTraces))
        o.maxTraces = p.value(maxTraces).toLongLong();
    if (p.isSet(seed))
        o.seed = p.value(seed).toUInt();
    // The isSet tests are needed because toRate refuses the empty text that an absent option
    // yields; without them every run would have to name all three rates.
    if ((p.isSet(drop) && !toRate(p.value(drop), o.dropRate))
        || (p.isSet(duplicate) && !toRate(p.value(duplicate), o.duplicateRate))
        || (p.isSet(reorder) && !toRate(p.value(reorder), o.reorderRate))) {
        message = QStringLiteral("rates are numbers from 0 to 1");
        return false;
    }
    if (p.isSet(silence)) {
        bool ok = false;
        o.silenceSeconds = p.value(silence).toDouble(&ok);
        if (!ok || o.silenceSeconds < 0) {
            message = QStringLiteral("bad --silence");
            return false;
        }
        // Requests count from 1, so a start of 0 would match none of them. "--silence 1" alone
        // therefore starts at the first request, while adding "--silence-at 6" keeps 6. This
        // relies on --silence-at having been read already.
        if (o.silenceAtRequest == 0)
            o.silenceAtRequest = 1;
    }
    // No isSet tests here: an absent option yields empty text, which toIntList turns into an empty
    // list.
    if (!toIntList(p.value(deviceError), o.deviceErrorAt) || !toIntList(p.value(oversize), o.oversizeAt)
        || !toIntList(p.value(undersize), o.undersizeAt) || !toIntList(p.value(foreign), o.foreignAt)
        || !toIntList(p.value(late), o.lateAt) || !toIntList(p.value(huge), o.hugeAt)
        || !toIntList(p.value(tiny), o.tinyAt)) {
        message = QStringLiteral("fault positions are lists of numbers from 1");
        return false;
    }
    if (p.isSet(align)) {
        // Kept as text because "cycle" is one of the choices. The comparison is exact, so "10" or
        // "09" is refused.
        o.align = p.value(align);
        if (o.align != QLatin1String("9") && o.align != QLatin1String("13") && o.align != QLatin1String("15")
            && o.align != QLatin1String("cycle")) {
            message = QStringLiteral("--align takes 9, 13, 15 or cycle");
            return false;
        }
    }
    return true;
}
