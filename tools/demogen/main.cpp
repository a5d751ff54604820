// vx_demogen: writes a synthetic survey through the suite's radargram writer, with the GPS track
// the acquisition program would write beside it and the companions a surveyor adds in the viewer
// (a gain profile per channel, two tracked layer boundaries, an area around a diffraction), so
// that the demo opens showing what the viewer does. A development tool for tests, benchmarks and
// demos.
//
//   vx_demogen --out FILE.gpr2 [--channels 1|2] [--traces N] [--samples N] [--seed N] [--photos N]

#include "abtypes.h"
#include "companionnames.h"
#include "filetime.h"
#include "gainprofile.h"
#include "gpr2writer.h"
#include "ldtfile.h"
#include "rafile.h"
#include "surveymodel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cmath>
#include <numbers>
#include <cstdio>
#include <vector>

namespace {

constexpr int kStepMm = SurveyModel::kDemoStepMm; // "SaveStep"
constexpr qint64 kTraceTicks = 100000; // 10 ms between traces (1 m/s)
constexpr int kGpsEveryTraces = 10;  // a 10 Hz receiver

struct ChannelSetup
{
    int antennaType;
    SurveyModel::Channel model;
};

// A photo of the site as a small picture: sky, horizon and a marker post, drawn pixel by pixel.
QImage sitePhoto(quint64 seed)
{
    QImage img(160, 120, QImage::Format_RGB32);
    const int horizon = 50 + int(seed % 20);
    for (int y = 0; y < img.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (y < horizon)
                line[x] = qRgb(110 + y, 160 + y / 2, 235);
            else
                line[x] = qRgb(90 + (x * 3 + y * 7) % 40, 80 + (y - horizon), 40 + (x ^ y) % 30);
            if (x >= 76 && x < 84 && y >= horizon - 30 && y < horizon + 20)
                line[x] = ((y / 6) % 2) ? qRgb(230, 60, 30) : qRgb(245, 245, 245);
        }
    }
    return img;
}

QByteArray gpsLine(quint64 fileTime, double lat, double lon)
{
    // Trace times are UTC; the track holds the local clock of the fix.
    const QDateTime utc = FileTime::toDateTime(fileTime, Qt::UTC);
    const QDateTime local = utc.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%04d:%02d:%02d\t%02d:%02d:%02d.%03d\t", d.year(), d.month(), d.day(),
                                t.hour(), t.minute(), t.second(), t.msec());
    // The coordinates in the C locale, whatever the user's: a reader expects a decimal point.
    return QByteArray(buf, n) + QByteArray::number(lat, 'e', 8) + "\tN\t" + QByteArray::number(lon, 'e', 8)
           + "\tE\r\n";
}

int fail(const QString &text)
{
    std::fprintf(stderr, "vx_demogen: %s\n", qPrintable(text));
    return 1;
}

// The viewer's channel index of the generator's channel c: in a two-channel file the records
// with channel number 2 (c = 1) are the channel shown first.
int fileChannelIndex(int c, int channels)
{
    return channels == 2 ? 1 - c : 0;
}

// A gain curve through nine points that undoes the ground's losses down the trace and lifts what
// lies below the direct wave a little more, so the reflections stand out against it.
CGainProfile compensatingProfile(const SurveyModel &model, int c, int samples)
{
    CGainProfile profile;
    profile.m_type = 1;
    profile.m_points.clear();
    const double belowDirect = model.directSample(c) + 2.0 * model.waveletHalfWidth(c);
    for (int k = 0; k <= 8; ++k) {
        const double y = k / 8.0;
        const double lift = y * samples >= belowDirect ? 12.0 : 0.0;
        const double db = std::min(80.0, model.compensationDb(c, y * samples) + lift);
        profile.m_points.append(QPointF(db / CGainProfile::kRangeDb, y));
    }
    return profile;
}

// The first two interfaces that stay clear of the direct wave and inside the trace along the
// whole line, as a surveyor would track them.
QList<LdLayer> trackedBoundaries(const SurveyModel &model, int c, int traces, int samples, double epsilon)
{
    QList<LdLayer> layers;
    const double top = model.directSample(c) + 2.0 * model.waveletHalfWidth(c);
    const double bottom = samples - model.waveletHalfWidth(c) - 4.0;
    const quint32 colours[2] = {0xFFD2B48C, 0xFF8FBC8F};
    for (int k = 0; k < model.interfaceCount() && layers.size() < 2; ++k) {
        double lo = 1e300, hi = -1e300;
        for (int t = 0; t < traces; ++t) {
            const double s = model.interfaceSample(c, k, t);
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        if (lo < top || hi > bottom)
            continue;
        LdLayer layer;
        layer.points.resize(traces);
        for (int t = 0; t < traces; ++t)
            layer.points[t] = qint32(std::lround(model.interfaceSample(c, k, t)));
        layer.permittivity = epsilon;
        layer.colour = colours[layers.size()];
        layer.description = QStringLiteral("Boundary %1").arg(layers.size() + 1);
        layers.append(layer);
    }
    return layers;
}

// An outline that follows the strongest diffraction hyperbola near the start of the line from one
// flank to the other, a few samples above and below it. Empty when no object shows clearly.
QList<QPoint> diffractionOutline(const SurveyModel &model, int c, int traces, int samples)
{
    const int hw = model.waveletHalfWidth(c);
    // First within the first ten metres, which the viewer shows when it opens the file, clear of
    // the direct wave; then anywhere on the line; then as close under the direct wave as it shows.
    struct Search { int reach; double clearance; };
    const Search searches[3] = {{std::min(traces - traces / 20, 1000), 2.0 * hw + 4.0},
                                {traces - traces / 20, 2.0 * hw + 4.0},
                                {traces - traces / 20, hw + 2.0}};
    const SurveyModel::Target *best = nullptr;
    for (const Search &search : searches) {
        for (const SurveyModel::Target &t : model.targets()) {
            const int trace = int(t.position / model.traceSpacing());
            const double apex = model.targetSample(c, t, trace);
            if (trace < traces / 20 || trace > search.reach || apex < model.directSample(c) + search.clearance
                || apex > 0.75 * samples)
                continue;
            if (!best || model.targetVisibility(c, t) > model.targetVisibility(c, *best))
                best = &t;
        }
        if (best)
            break;
    }
    QList<QPoint> outline;
    if (!best)
        return outline;
    // The flanks fade where the antenna looks at the object at 60 degrees.
    const int centre = int(best->position / model.traceSpacing());
    const int half = std::max(2, int(best->depth * std::sqrt(3.0) / model.traceSpacing()));
    const int first = std::max(0, centre - half);
    const int last = std::min(traces - 1, centre + half);
    const int steps = 8;
    QList<QPoint> lower;
    for (int i = 0; i <= steps; ++i) {
        const int t = first + (last - first) * i / steps;
        const double s = model.targetSample(c, *best, t);
        outline.append(QPoint(t, std::clamp(int(std::lround(s)) - hw - 3, 0, samples - 1)));
        lower.prepend(QPoint(t, std::clamp(int(std::lround(s)) + hw + 3, 0, samples - 1)));
    }
    outline += lower;
    return outline;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a synthetic radargram survey (.gpr2 and .gps)."));
    parser.addHelpOption();
    const QCommandLineOption outOpt(QStringLiteral("out"), QStringLiteral("Radargram file to write."),
                                    QStringLiteral("file"));
    const QCommandLineOption channelsOpt(QStringLiteral("channels"), QStringLiteral("1 or 2 channels."),
                                         QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption tracesOpt(QStringLiteral("traces"), QStringLiteral("Traces per channel."),
                                       QStringLiteral("n"), QStringLiteral("4000"));
    const QCommandLineOption samplesOpt(QStringLiteral("samples"), QStringLiteral("Samples per trace."),
                                        QStringLiteral("n"), QStringLiteral("512"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"), QStringLiteral("Seed of the synthetic ground."),
                                     QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption photosOpt(QStringLiteral("photos"), QStringLiteral("Photo labels along the profile."),
                                       QStringLiteral("n"), QStringLiteral("1"));
    parser.addOptions({outOpt, channelsOpt, tracesOpt, samplesOpt, seedOpt, photosOpt});
    parser.process(app);

    bool okC = false, okT = false, okS = false, okSeed = false;
    const int channels = parser.value(channelsOpt).toInt(&okC);
    const int traces = parser.value(tracesOpt).toInt(&okT);
    const int samples = parser.value(samplesOpt).toInt(&okS);
    const quint64 seed = parser.value(seedOpt).toULongLong(&okSeed);
    bool okPhotos = false;
    const int photos = parser.value(photosOpt).toInt(&okPhotos);
    QString out = parser.value(outOpt);
    if (out.isEmpty() || !okC || !okT || !okS || !okSeed || !okPhotos || channels < 1 || channels > 2 || traces < 1
        || samples < 16 || samples > 65535 || photos < 0 || photos > traces) {
        std::fprintf(stderr, "vx_demogen: --out FILE is required; --channels 1 or 2, --traces >= 1, "
                             "--samples 16..65535, --seed a non-negative integer, --photos 0..traces\n");
        return 2;
    }
    if (out.endsWith(QLatin1String(".gpr2")))
        out.chop(5);
    const QString gpsName = CompanionNames::gpsFileName(out + QStringLiteral(".gpr2"));

    const double velocity = SurveyModel::kDemoVelocity;
    SurveyModel model(seed, traces, kStepMm / 1000.0, velocity);
    const ChannelSetup setups[2] = {
        {SurveyModel::demoAntennaType(0), SurveyModel::demoChannel(0, samples)},
        {SurveyModel::demoAntennaType(1), SurveyModel::demoChannel(1, samples)},
    };
    for (int c = 0; c < channels; ++c)
        model.prepare(c, setups[c].model);

    const CABTypes types;
    CGpr2Writer writer(out, QString(), samples, kStepMm, channels == 2 ? GprLayout::kFlagTwoChannels : 0,
                       QDateTime(), true);
    const float epsilon = float(std::pow(0.2998 / velocity, 2));
    writer.setEpsilon(epsilon);
    writer.setWriteMode(CGpr2Writer::WriteMode::Bulk);
    if (!writer.begin(2, 0, 1.0f))
        return fail(writer.errorString());

    // Gain the way the acquisition program hands it over: one factor per sample, rising 40 dB.
    QList<float> gains(samples);
    for (int i = 0; i < samples; ++i)
        gains[i] = float(std::pow(10.0, 40.0 * i / (samples - 1) / 20.0));
    writer.setGainValues(gains);
    writer.setGainScale(std::min(30000.0f, gains.last() * 1.1f));

    // Channel-parameter labels before the first trace, channel 1 first.
    for (int c = 0; c < channels; ++c)
        writer.appendTextLabel(QString(), (int(setups[c].model.timeRangeNs) << 8) | setups[c].antennaType);
    const int type = setups[0].antennaType;
    writer.setChannelInfo(int(setups[0].model.timeRangeNs), types.headerValue(type), 0, 0, types.name(type), 2);

    // The track: a gently curving line from a start point near Moscow, moved by the seed.
    const double lat0 = 55.70 + 0.001 * double(seed % 100);
    const double lon0 = 37.55 + 0.001 * double((seed / 100) % 100);
    const double course0 = double((seed * 37) % 360);
    writer.setStartPosition(0, 0, lon0, lat0, int(std::lround(course0 * 100)) % 36000);
    const quint64 start = FileTime::fromDateTime(QDateTime(QDate(2024, 6, 3), QTime(8, 30), Qt::UTC));

    // Labels where the ground has something to show: above the strongest shallow objects.
    struct Mark { int trace; QString text; int colour; int sample; };
    std::vector<Mark> marks;
    const char *names[] = {"Pipe", "Cable crossing", "Manhole", "Old foundation"};
    const auto &targets = model.targets();
    for (int k = 0; k < 4 && k < int(targets.size()); ++k) {
        const auto &t = targets[size_t(k) * targets.size() / 4];
        const int tr = std::clamp(int(t.position / model.traceSpacing()), 0, traces - 1);
        const int sample = int(0.04 * samples + t.depth * 2.0 / (velocity * (setups[0].model.timeRangeNs / samples)));
        marks.push_back({tr, QString::fromLatin1(names[k]), k % 2 ? 0x00FF00 : 0x0000FF,
                         std::clamp(sample, 1, samples - 1)});
    }
    std::sort(marks.begin(), marks.end(), [](const Mark &a, const Mark &b) { return a.trace < b.trace; });
    // A trace carries one label: objects close together get their labels on distinct traces.
    for (size_t k = 1; k < marks.size(); ++k)
        marks[k].trace = std::max(marks[k].trace, marks[k - 1].trace + 1);
    while (!marks.empty() && marks.back().trace >= traces)
        marks.pop_back();
    // One photo at three fifths of the profile; more spread evenly along it.
    std::vector<int> photoTraces;
    for (int i = 0; i < photos; ++i)
        photoTraces.push_back(photos == 1 ? traces * 3 / 5 : traces * (i + 1) / (photos + 1));
    size_t nextPhoto = 0;
    int signalStart[2] = {-1, -1};

    QFile gps(gpsName);
    if (!gps.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("%1: %2").arg(gpsName, gps.errorString()));
    QByteArray track;
    track.reserve(1 << 20);

    std::vector<float> amps(static_cast<size_t>(samples));
    size_t nextMark = 0;
    double lat = lat0, lon = lon0, course = course0 * std::numbers::pi / 180.0;
    double gpsLat = 0, gpsLon = 0, lastLat = 1000, lastLon = 1000;
    const double metresPerDegLat = 111320.0;
    for (int k = 0; k < traces; ++k) {
        const quint64 time = start + quint64(k) * kTraceTicks;
        const double stepM = kStepMm / 1000.0;
        lat += stepM * std::cos(course) / metresPerDegLat;
        lon += stepM * std::sin(course) / (metresPerDegLat * std::cos(lat * std::numbers::pi / 180.0));
        course += 0.00002 * std::sin(k / 3000.0);
        if (k % kGpsEveryTraces == 0) {
            gpsLat = lat;
            gpsLon = lon;
        }

        // Every record of the trace carries the photo, as the acquisition program writes it:
        // readers take it from the channel they keep.
        int photoId = 0;
        if (nextPhoto < photoTraces.size() && photoTraces[nextPhoto] <= k) {
            photoId = writer.appendPhotoLabel(sitePhoto(seed + nextPhoto));
            ++nextPhoto;
        }
        for (int c = 0; c < channels; ++c) {
            GprTraceHeader h;
            h.time = time;
            h.distance = k * kStepMm;
            h.x = int(std::lround(k * kStepMm * std::sin(course)));
            h.y = int(std::lround(k * kStepMm * std::cos(course)));
            h.channel = c + 1;
            if (c == 0) {
                if (nextMark < marks.size() && marks[nextMark].trace == k) {
                    h.labelId = writer.appendTextLabel(marks[nextMark].text, marks[nextMark].colour);
                    h.setLabelPosition(marks[nextMark].sample);
                    ++nextMark;
                }
            }
            h.photoId = photoId;
            model.trace(c, k, amps.data());
            // Where the viewer will put depth 0: the first strong sample of the first trace.
            for (int i = 0; k == 0 && i < samples && signalStart[c] < 0; ++i) {
                if (amps[size_t(i)] > 2000.0f)
                    signalStart[c] = i;
            }
            if (!writer.writeTrace(h, amps.data(), samples))
                return fail(writer.errorString());
        }
        // One track line per first-channel record whose position changed.
        if (gpsLat != lastLat || gpsLon != lastLon) {
            track += gpsLine(time, gpsLat, gpsLon);
            lastLat = gpsLat;
            lastLon = gpsLon;
            if (track.size() > (1 << 20) - 256) {
                if (gps.write(track) != track.size())
                    return fail(QStringLiteral("%1: %2").arg(gpsName, gps.errorString()));
                track.clear();
            }
        }
    }
    if (gps.write(track) != track.size() || !gps.flush())
        return fail(QStringLiteral("%1: %2").arg(gpsName, gps.errorString()));
    gps.close();
    if (!writer.finish())
        return fail(writer.errorString());

    const QString radargram = writer.fileName();
    int layerCount = 0, areaCount = 0;
    for (int c = 0; c < channels; ++c) {
        const int index = fileChannelIndex(c, channels);
        const QString gainName = CompanionNames::gainProfileFileName(radargram, index + 1);
        if (!compensatingProfile(model, c, samples).save(gainName))
            return fail(QStringLiteral("%1: cannot write the gain profile").arg(gainName));

        QString error;
        const QList<LdLayer> layers = trackedBoundaries(model, c, traces, samples, double(epsilon));
        if (!layers.isEmpty()) {
            LdtFile::Frame frame;
            frame.traceCount = traces;
            frame.sampleCount = samples;
            frame.timeRange = qint32(setups[c].model.timeRangeNs);
            frame.shift = signalStart[c];
            frame.epsilon = double(epsilon);
            frame.radargramName = QFileInfo(radargram).fileName();
            const QString name = CompanionNames::layerFileName(radargram, channels, index);
            if (LdtFile::write(name, frame, layers, &error) != LdtFile::WriteResult::Ok)
                return fail(QStringLiteral("%1: %2").arg(name, error));
            layerCount += int(layers.size());
        }

        RaArea area;
        area.outline = diffractionOutline(model, c, traces, samples);
        if (!area.outline.isEmpty()) {
            area.borderColour = 0xFFFFD400;
            area.fillColour = 0xFFFFD400;
            area.filled = false;
            area.description = QStringLiteral("Buried object");
            const QString name = CompanionNames::areaFileName(radargram, channels, index);
            if (RaFile::write(name, {area}, &error) != RaFile::WriteResult::Ok)
                return fail(QStringLiteral("%1: %2").arg(name, error));
            ++areaCount;
        }
    }
    std::printf("%s: %d channel(s), %d traces of %d samples, %zu labels, 1 photo, %d layer boundaries, "
                "%d area(s), a gain profile per channel; track %s\n",
                qPrintable(radargram), channels, traces, samples, marks.size() + size_t(channels), layerCount,
                areaCount, qPrintable(gpsName));
    return 0;
}
