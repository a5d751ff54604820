/*
 * Converts foreign radargram files into .gpr2 files, one method for each input format. An import
 * first checks its input and works out sample count and trace step, so input rejected there leaves
 * no folder behind. It then takes an output prefix in a fresh folder and hands the writing to an
 * ImportRun, which owns the writer and the progress display. The order is fixed: begin() must
 * succeed before header() or write() is used, and done() comes after the last trace. An early
 * return through fail() gives the caller an empty path, and the run's destructor covers whatever
 * is still open.
 */
#include "radargramimport.h"

#include "filedzt.h"
#include "filesegy.h"
#include "foreignhost.h"
#include "gpr2writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

QString importTitle()
{
    // Qt looks a text up by context and source string together, so changing either one falls back
    // to the untranslated words.
    return QCoreApplication::translate("CApplication", "Radarogramm import");
}

// Cuts the fraction off towards zero and holds the result within int, because converting an
// out-of-range double to int is undefined. So -2.7 becomes -2 and 1e12 becomes 2147483647.
int clampToInt(double v)
{
    // NaN has no order, so the bounds below cannot be relied on to catch it. Infinities need no
    // such test: they are cut to the nearest limit.
    if (std::isnan(v))
        return 0;
    // Both int limits are exact as doubles, so the bounded value fits the cast.
    return int(qBound(double(std::numeric_limits<int>::min()), std::trunc(v), double(std::numeric_limits<int>::max())));
}

// One import's writer and progress display. Every way out goes through fail() or done(), which
// finish the writer when it was begun and take the progress display down.
class ImportRun
{
public:
    // The host is held by reference and used again in the destructor, so it must outlive the run.
    ImportRun(ForeignHost &host, const QString &prefix)
        : host(host)
        , prefix(prefix)
    {
    }
    // Running end() again after fail() or done() does nothing, because each part of it clears its
    // own state.
    ~ImportRun() { end(); }

    // `inputSamples`: the input's traces x samples, which choose between form and wait cursor.
    void showProgress(qint64 maximum, qint64 inputSamples)
    {
        // 1000 traces of 512 samples make 512000, below the threshold, so the host is asked for a
        // wait cursor alone; an input of exactly 25600000 gets the form. The maximum is cut to int
        // because the host takes no wider number.
        host.showProgressBar(0, int(qMin<qint64>(maximum, std::numeric_limits<int>::max())), true, importTitle(),
                             inputSamples < CRadargramImport::kProgressFormSamples);
        // Set in both display modes, so that end() pairs the call above with one
        // hideProgressBar().
        progressShown = true;
    }
    void showWaitCursor()
    {
        // Call this once per run: end() restores the cursor a single time.
        host.setWaitCursor();
        waitCursor = true;
    }

    // Constructs and begins the writer; logs `failText` with the output prefix when it cannot.
    bool begin(int samples, int step, int flags, float epsilon, const char *failText)
    {
        writer = std::make_unique<CGpr2Writer>(prefix, QString(), samples, step, flags, QDateTime(), true);
        writer->setEpsilon(epsilon);
        writer->setWriteMode(CGpr2Writer::WriteMode::Bulk);
        // On failure the error text has to be read before the writer is released. Releasing it
        // here also keeps end() from calling finish() on a writer that never began.
        if (!writer->begin(GprLayout::kCurrentVersion, 0, 1.0f)) {
            host.writeErrorLog(QString::fromLatin1(failText).arg(prefix));
            if (!writer->errorString().isEmpty())
                host.writeErrorLog(writer->errorString());
            writer.reset();
            return false;
        }
        // Kept only on success; write() passes it as the length of every trace and done() sizes
        // the gain curve with it.
        this->samples = samples;
        return true;
    }

    // Refers into the writer, so it is valid from a successful begin() until done() or fail();
    // outside that span the writer is null.
    GprFileHeader &header() { return writer->headerImage(); }

    // Reports trace `value` to the progress display; false when the user cancelled.
    bool progress(int value)
    {
        // Starts as false, so a host that leaves it untouched lets the import go on.
        bool cancel = false;
        host.setProgressValue(value, cancel);
        return !cancel;
    }

    // `amplitudes` must hold at least as many values as the sample count given to begin().
    bool write(const GprTraceHeader &trace, const float *amplitudes)
    {
        if (writer->writeTrace(trace, amplitudes, samples))
            return true;
        host.writeErrorLog(writer->errorString());
        return false;
    }

    // Stamps the trace with the time of the conversion, not of the recording. Channels count from
    // 1; `distance` stays 0 for formats from which no position is taken.
    static GprTraceHeader traceHeader(int channel = 1, qint32 distance = 0)
    {
        GprTraceHeader h;
        h.time = CGpr2Writer::currentFileTime();
        h.channel = channel;
        h.distance = distance;
        return h;
    }

    // An import that stopped: the partial file is finished and left where it is.
    QString fail(const QString &logText = QString())
    {
        // Callers pass no text when the cause is already logged, as after begin(), or when the
        // user cancelled and there is nothing to report.
        if (!logText.isEmpty())
            host.writeErrorLog(logText);
        end();
        return QString();
    }

    // The last trace is written: unit gain for every sample, the file finished.
    QString done()
    {
        // The curve needs one value per sample and has to be set before finish() closes the file.
        writer->setGainValues(QList<float>(samples, 1.0f));
        const bool finished = writer->finish();
        // Name and error text belong to the writer, so both are fetched before it is released
        // below.
        const QString name = writer->fileName();
        if (!finished) {
            host.writeErrorLog(QStringLiteral("Cannot finish GPR file (import): %1").arg(name));
            if (!writer->errorString().isEmpty())
                host.writeErrorLog(writer->errorString());
        }
        // With the writer gone, end() skips its own finish() and merely takes the display down.
        writer.reset();
        end();
        // A file that could not be finished counts as a failed import even though all its traces
        // were accepted.
        return finished ? name : QString();
    }

private:
    // Each resource is tested and then cleared, which makes repeated calls harmless: fail() calls
    // this first and the destructor calls it again.
    void end()
    {
        if (writer) {
            // The result is ignored because a writer still present here means that the import has
            // stopped already.
            writer->finish();
            writer.reset();
        }
        if (progressShown) {
            host.hideProgressBar();
            progressShown = false;
        }
        if (waitCursor) {
            host.restoreCursor();
            waitCursor = false;
        }
    }

    ForeignHost &host;
    QString prefix;
    // Once begin() has returned, a non-null writer is one that has begun and not yet finished;
    // end() relies on this.
    std::unique_ptr<CGpr2Writer> writer;
    int samples = 0;
    bool progressShown = false;
    bool waitCursor = false;
};

} // namespace

CRadargramImport::CRadargramImport(ForeignHost &host)
    : m_host(host)
{
}

QString CRadargramImport::outputBaseName(const QString &path, const QString &suffix)
{
    // Lower-casing comes first so that the lower-case `suffix` also matches ".SGY" or ".Sgy";
    // callers must therefore pass it in lower case.
    QString lower = path.toLower();
    lower.remove(suffix);
    const QString base = QFileInfo(lower).fileName();
    // A file called just ".sgy" has nothing left once the suffix is gone, and the writer still
    // needs a name.
    return base.isEmpty() ? QStringLiteral("import") : base;
}

QString CRadargramImport::srsParameterFile(const QString &dataPath)
{
    // The recorder names the pair in upper or lower case alike; its own programs compare names
    // without regard to case. Only the file name is lower-cased here: the folders above it are
    // taken as they are, since this file system tells cases apart.
    const QFileInfo data(dataPath);
    // For "/Data/L1.DAT" the candidates are, in order, "/Data/l1.par", "/Data/L1.par",
    // "/Data/L1.PAR" and "/Data/L1.Par". The first that exists wins.
    QString name = data.fileName().toLower();
    name.replace(QStringLiteral(".dat"), QStringLiteral(".par"));
    const QString lowerCased = data.dir().filePath(name);
    if (QFileInfo::exists(lowerCased))
        return lowerCased;
    // Keeps the original case and drops just the last suffix, so "L1.a.DAT" gives "L1.a".
    const QString base = data.completeBaseName();
    for (const QString &suffix : {QStringLiteral("par"), QStringLiteral("PAR"), QStringLiteral("Par")}) {
        const QString candidate = data.dir().filePath(base + QLatin1Char('.') + suffix);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    // Nothing was found: the caller's attempt to open this path fails, and its log entry then
    // names the expected file.
    return lowerCased;
}

QString CRadargramImport::outputPrefix(const QString &path, const QString &suffix)
{
    QString error;
    const QString root = m_host.workRoot(&error);
    if (root.isEmpty()) {
        m_host.writeErrorLog(QStringLiteral("No work folder for the import of %1: %2").arg(path, error));
        return QString();
    }
    // A folder of its own for every import: nothing already there is replaced, and nobody else
    // can have put a file or link in its place.
    QTemporaryDir folder(QDir(root).filePath(QStringLiteral("import-XXXXXX")));
    // An invalid folder object has no usable path, so this test must come before the path is
    // handed out.
    if (!folder.isValid()) {
        m_host.writeErrorLog(
            QStringLiteral("Cannot make an import folder in %1 for %2: %3").arg(root, path, folder.errorString()));
        return QString();
    }
    // Without this the folder would be deleted when `folder` goes out of scope at the return,
    // before the writer could use it.
    folder.setAutoRemove(false);
    return QDir(folder.path()).filePath(outputBaseName(path, suffix));
}

QString CRadargramImport::importSEGY(const QString &path)
{
    CFileSEGY segy(path, &m_host);
    if (!segy.checkFormat()) {
        m_host.writeErrorLog(QStringLiteral("Invalid SEGY file data type: %1").arg(path));
        return QString();
    }
    // Traces that could not be read import as zeros; a file of which nothing could be read
    // (no whole trace, no samples per trace) is no radargram at all.
    if (!segy.hasArray()) {
        m_host.writeErrorLog(QStringLiteral("No SEGY traces could be read (SEGY import): %1").arg(path));
        return QString();
    }
    // The sign of the step is dropped and its size held within 1 to 10000: -250 gives 250, 0 gives
    // 1 and 20000 gives 10000.
    int step = segy.m_traceStep < 0 ? -segy.m_traceStep : segy.m_traceStep;
    if (step <= 1)
        step = 1;
    else if (step > 10000)
        step = 10000;

    const QString prefix = outputPrefix(path, QStringLiteral(".sgy"));
    if (prefix.isEmpty())
        return QString();
    const int samples = segy.m_samplesPerTrace;
    const int traces = segy.m_traceCount;
    ImportRun run(m_host, prefix);
    // Widened before multiplying, since traces times samples can exceed an int.
    run.showProgress(traces, qint64(traces) * samples);
    if (!run.begin(samples, step, 0, float(m_host.epsilon()), "Cannot open GPR file (SEGY import): %1"))
        return run.fail();

    // Samples times interval, divided by 1000 and rounded up by the added 999: 4 samples at 1000
    // give 4, while 3 samples at 500 make 1500 and give 2.
    const qint64 interval = segy.binaryHeader16(CFileSEGY::kBinSampleInterval);
    const int timeRange = clampToInt(double((qint64(samples) * interval + 999) / 1000));
    // Multiplied as a double, so a large offset is clamped instead of overflowing a 32-bit
    // product.
    const int antennaValue = clampToInt(double(segy.traceHeader32(CFileSEGY::kTrOffset)) * 10.0);
    GprFileHeader &h = run.header();
    h.timeRange = timeRange;
    h.antennaBase = antennaValue;
    h.channelValues = 0;
    h.channelInfo = 2;
    GprText::store(h.antennaName, QByteArrayLiteral("Unknown"), GprText::kFieldSize);

    std::vector<float> trace(size_t(samples), 0.0f);
    for (int t = 0; t < traces; ++t) {
        // Asked before the trace is read, so cancelling at trace 5 leaves traces 0 to 4 in the
        // partial file.
        if (!run.progress(t))
            return run.fail();
        // The buffer is reused for every trace; without the fill, a failed read could write
        // samples of an earlier trace again.
        if (!segy.traceSamples(t, trace.data()))
            std::fill(trace.begin(), trace.end(), 0.0f);
        if (!run.write(ImportRun::traceHeader(), trace.data()))
            return run.fail();
    }
    return run.done();
}

QString CRadargramImport::importDZT(const QString &path)
{
    CFileDZT dzt(&m_host);
    if (!dzt.open(path)) {
        m_host.writeErrorLog(QStringLiteral("Incorrect file (DZT import): %1").arg(path));
        return QString();
    }
    // Points into the header bytes held by `dzt`, so it is valid only while that object lives and
    // its headers stay unchanged.
    const unsigned char *head = reinterpret_cast<const unsigned char *>(dzt.m_headers.constData());
    const int scanSamples = dzt.m_samplesPerScan;
    int every = 1;
    int kept = scanSamples;
    // Rounds the stride up so that the kept samples fit the limit: 50000 samples give 49999 /
    // 20000 + 1 = 3 and keep 50000 / 3 = 16666. Rounding `kept` down means the last index, (kept -
    // 1) * every, stays inside the scan.
    if (scanSamples > kMaxSamples) {
        every = (scanSamples - 1) / kMaxSamples + 1;
        kept = scanSamples / every;
    }
    const float scansPerMetre = qFromLittleEndian<float>(head + CFileDZT::kScansPerMetre);
    // Zero, negative and NaN values all fail this comparison and make the file a time-based one.
    const bool byDistance = scansPerMetre > 0.0f;
    // Millimetres between scans: 50 scans per metre give 20. Densities above 1000 per metre
    // truncate to 0, and a time-based file takes the fixed 100.
    const int step = byDistance ? qMax(0, clampToInt(1000.0 / double(scansPerMetre))) : 100;
    const int channels = dzt.m_channelCount;
    const int scans = dzt.m_tracesPerChannel;

    const QString prefix = outputPrefix(path, QStringLiteral(".dzt"));
    if (prefix.isEmpty())
        return QString();
    ImportRun run(m_host, prefix);
    // The wait-cursor test counts one channel's samples.
    run.showProgress(qint64(channels) * scans, qint64(scans) * scanSamples);
    if (!run.begin(kept, step, channels > 1 ? GprLayout::kFlagTwoChannels : 0, 5.0f,
                   "Cannot open GPR file (DZT import): %1"))
        return run.fail();

    GprFileHeader &h = run.header();
    h.timeRange = clampToInt(double(qFromLittleEndian<float>(head + CFileDZT::kTimeRange)));
    // Replaces the 5.0 given to begin(). Anything below 1, and NaN too, becomes 1.
    const float permittivity = qFromLittleEndian<float>(head + CFileDZT::kPermittivity);
    h.epsilon = permittivity >= 1.0f ? permittivity : 1.0f;
    h.antennaBase = 1;
    h.constant108 = 2000.0f;
    h.recordingMode = byDistance ? GprLayout::kModeByDistance : GprLayout::kModeByTime;
    // The field length is passed along, so a name that fills its field without a closing zero is
    // not read beyond it. The operator name is handled alike.
    GprText::store(h.antennaName,
                   QByteArray(reinterpret_cast<const char *>(head + CFileDZT::kAntennaName), CFileDZT::kAntennaNameSize),
                   CFileDZT::kAntennaNameSize);
    GprText::store(h.operatorName,
                   QByteArray(reinterpret_cast<const char *>(head + CFileDZT::kFileName), CFileDZT::kFileNameSize),
                   CFileDZT::kFileNameSize);
    // When the packed date does not decode to a valid one, the header keeps the creation time it
    // already has.
    const QDateTime created = CFileDZT::unpackDateTime(qFromLittleEndian<quint32>(head + CFileDZT::kCreated));
    if (created.isValid())
        h.creationTime = m_host.dateTimeToFileTime(created);

    const int bits = dzt.bitsPerSample();
    const int scanBytes = dzt.bytesPerScan();
    std::vector<unsigned char> raw(static_cast<size_t>(scanBytes));
    std::vector<float> trace(static_cast<size_t>(kept));
    bool skipped = false;
    // The output interleaves channels: scan 0 of each channel first, then scan 1 of each, and so
    // on.
    for (int t = 0; t < scans; ++t) {
        for (int c = 0; c < channels; ++c) {
            if (!dzt.readTrace(c, t, raw.data(), scanBytes)) {
                // Such a scan is left out, not written as zeros. The rest is still converted, but
                // the flag makes the import return an empty path at the end.
                skipped = true;
                continue;
            }
            // Each case below takes every `every`-th sample of the scan and turns it into a signed
            // amplitude centred on zero.
            const unsigned char *p = raw.data();
            switch (bits) {
            // Stored unsigned with 128 as the middle: 0 becomes -128 and 255 becomes 127.
            case 8:
                for (int i = 0; i < kept; ++i)
                    trace[size_t(i)] = float(int(p[size_t(i) * every]) - 128);
                break;
            // Stored unsigned with 32768 as the middle. Widening to int before the subtraction
            // lets 0 become -32768.
            case 16:
                for (int i = 0; i < kept; ++i)
                    trace[size_t(i)] = float(int(qFromLittleEndian<quint16>(p + 2 * size_t(i) * every)) - 32768);
                break;
            default:
                // 32-bit recorders store signed amplitudes.
                for (int i = 0; i < kept; ++i)
                    trace[size_t(i)] = float(qFromLittleEndian<qint32>(p + 4 * size_t(i) * every));
                break;
            }
            // Counts across channels: with two channels, scan 3 of the second one reports 2 * 3 +
            // 1 = 7. Progress is asked first, so a cancelled trace is not written.
            if (!run.progress(int(qMin<qint64>(qint64(channels) * t + c, std::numeric_limits<int>::max())))
                || !run.write(ImportRun::traceHeader(c + 1), trace.data()))
                return run.fail(QStringLiteral("GPR file trace write error (DZT import): %1").arg(prefix));
        }
    }
    // The file is finished before skipped scans are looked at, so it stays complete on disk even
    // when the caller gets an empty path.
    const QString result = run.done();
    if (skipped) {
        m_host.writeErrorLog(QStringLiteral("Some scans could not be read (DZT import): %1").arg(path));
        return QString();
    }
    return result;
}

QString CRadargramImport::importCSV(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_host.writeErrorLog(QStringLiteral("Cannot open CSV file: %1").arg(path));
        return QString();
    }
    QTextStream in(&file);
    // This line serves just to count the columns; it is consumed here and does not become a trace.
    const QString first = in.readLine();
    // The first and last columns are not samples. A line of five fields has four commas and gives
    // 4 + 1 - 2 = 3 samples; an empty line gives -1 and is rejected below.
    const int samples = qMin<qsizetype>(first.count(QLatin1Char(',')) + 1 - 2, kMaxSamples);
    if (samples <= 0) {
        m_host.writeErrorLog(QStringLiteral("Samples num is too small (CSV import): %1").arg(path));
        return QString();
    }
    const QString prefix = outputPrefix(path, QStringLiteral(".csv"));
    if (prefix.isEmpty())
        return QString();
    ImportRun run(m_host, prefix);
    if (!run.begin(samples, 100, 0, float(m_host.epsilon()), "Cannot open GPR file (CSV import): %1"))
        return run.fail();
    // Lines are read one after another, so the number of traces is unknown and there is no maximum
    // for a progress bar.
    run.showWaitCursor();
    GprFileHeader &h = run.header();
    h.antennaBase = 1;
    h.constant108 = 2000.0f;
    h.recordingMode = GprLayout::kModeByTime;

    std::vector<float> trace(static_cast<size_t>(samples));
    QString line;
    while (in.readLineInto(&line)) {
        // The fields are views into `line` and become invalid with the next read.
        const QList<QStringView> fields = QStringView(line).split(QLatin1Char(','));
        bool ok = false;
        // Text that is not a whole number, such as "1.5", leaves `ok` false and the distance 0.
        const int distance = fields.value(0).trimmed().toInt(&ok);
        // A line may be shorter than the first one: with 3 samples expected and 4 fields present,
        // n is 2 and the third sample keeps the zero filled in below. With fewer than two fields n
        // is negative and the loop does not run.
        const int n = qMin<qsizetype>(samples, fields.size() - 2);
        std::fill(trace.begin(), trace.end(), 0.0f);
        for (int i = 0; i < n; ++i) {
            bool number = false;
            const float v = fields[i + 1].trimmed().toFloat(&number);
            // Unreadable text becomes 0 in its own place, so the samples after it do not shift.
            trace[size_t(i)] = number ? v : 0.0f;
        }
        if (!run.write(ImportRun::traceHeader(1, ok ? distance : 0), trace.data()))
            return run.fail(QStringLiteral("GPR file trace write error (CSV import): %1").arg(prefix));
    }
    return run.done();
}

QString CRadargramImport::importDT(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_host.writeErrorLog(QStringLiteral("Cannot open DT file: %1").arg(path));
        return QString();
    }
    // The suffix alone chooses the layout: ".dt" in either case has a separate block before the
    // records, while for any other suffix the records start at byte 0 and the count lies inside
    // the first record's header.
    const bool dtLayout = QFileInfo(path).suffix().compare(QLatin1String("dt"), Qt::CaseInsensitive) == 0;
    const qint64 countAt = dtLayout ? 14404 : 4;
    const qint64 dataStart = dtLayout ? 15420 : 0;
    const qint64 size = file.size();
    uchar word[2];
    // Seeking past the end succeeds on this system: the size itself tells whether the data
    // start exists.
    if (size < qMax(dataStart, countAt + 2) || !file.seek(countAt) || file.read(reinterpret_cast<char *>(word), 2) != 2) {
        m_host.writeErrorLog(QStringLiteral("File is too short (DT import): %1").arg(path));
        return QString();
    }
    const int n = qFromLittleEndian<quint16>(word);
    const int headerBytes = dtLayout ? 4 : 156;
    // With 512 samples a record takes 1028 bytes in the ".dt" layout and 1180 in the other. The
    // header part keeps this above zero, so the division below is defined.
    const qint64 record = 2 * qint64(n) + headerBytes;
    // Records are counted from where they start, so that the last one is whole.
    const qint64 records = (size - dataStart) / record;
    // Longer records keep their first 512 samples.
    const int samples = qMin(n, kMaxShortSamples);

    const QString prefix = outputPrefix(path, QStringLiteral(".dt"));
    if (prefix.isEmpty())
        return QString();
    ImportRun run(m_host, prefix);
    run.showProgress(records, records * samples);
    if (!run.begin(samples, 625, 0, float(m_host.epsilon()), "Cannot open GPR file (DT import): %1"))
        return run.fail();
    GprFileHeader &h = run.header();
    h.timeRange = n <= 256 ? 50 : 100;
    h.antennaBase = 1;
    h.constant108 = 2000.0f;
    h.recordingMode = GprLayout::kModeByTime;

    // Reading the count moved the file position, so the records need a seek of their own.
    if (!file.seek(dataStart))
        return run.fail(QStringLiteral("File is too short (DT import): %1").arg(path));
    // Holds a whole record even when the samples are cut; reading full records keeps the position
    // aligned with the next one.
    QByteArray buffer(qsizetype(record), '\0');
    std::vector<float> trace(static_cast<size_t>(samples));
    for (qint64 r = 0; r < records; ++r) {
        if (file.read(buffer.data(), record) != record)
            return run.fail(QStringLiteral("Data reading error (DT import): %1").arg(path));
        const uchar *p = reinterpret_cast<const uchar *>(buffer.constData()) + headerBytes;
        for (int i = 0; i < samples; ++i)
            trace[size_t(i)] = float(qFromLittleEndian<qint16>(p + 2 * i));
        if (!run.progress(int(qMin<qint64>(r, std::numeric_limits<int>::max())))
            || !run.write(ImportRun::traceHeader(), trace.data()))
            return run.fail(QStringLiteral("GPR file trace write error (DT import): %1").arg(prefix));
    }
    return run.done();
}

QString CRadargramImport::importSRS(const QString &path)
{
    // These values stand when the parameter file cannot be opened: that is logged, but the import
    // goes on.
    float stepMetres = 0.594f;
    int stepMm = 594;
    int timeRange = 90;
    const QString parPath = srsParameterFile(path);
    QFile par(parPath);
    if (par.open(QIODevice::ReadOnly)) {
        QByteArray block = par.read(4096);
        // Padding to the full 4096 bytes makes the two fields below readable in a short file,
        // where they come out as 0.
        block.append(QByteArray(4096 - block.size(), '\0'));
        stepMetres = qFromLittleEndian<float>(block.constData() + 460);
        // Metres to whole millimetres: 0.25 gives 250.
        stepMm = clampToInt(double(stepMetres) * 1000.0);
        timeRange = clampToInt(double(qFromLittleEndian<float>(block.constData() + 464)) * 512.0);
    } else {
        m_host.writeErrorLog(QStringLiteral("Cannot open PAR file (SRS import): %1").arg(parPath));
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_host.writeErrorLog(QStringLiteral("Cannot open SRS file: %1").arg(path));
        return QString();
    }
    constexpr int kTraceHeader = 156;
    uchar header[kTraceHeader];
    // The first header is read ahead to check the trace size before any output folder is made; the
    // loop reads it again.
    if (file.read(reinterpret_cast<char *>(header), kTraceHeader) != kTraceHeader) {
        m_host.writeErrorLog(QStringLiteral("Cannot read header (SRS import): %1").arg(path));
        return QString();
    }
    const qint32 n = qFromLittleEndian<qint32>(header + 4);
    const qint64 size = file.size();
    // The first trace's sample count sizes every trace; one that names no sample, or more than
    // the file holds, describes no radargram.
    if (n < 1 || 2 * qint64(n) > size - kTraceHeader) {
        m_host.writeErrorLog(QStringLiteral("Error in SRSfile: illegal trace size: %1").arg(path));
        return QString();
    }
    const int samples = n >= kMaxShortSamples ? kMaxShortSamples : n;
    // A short first trace halves the range, so the default 90 becomes 45.
    if (n <= 256)
        timeRange /= 2;
    // An estimate for the progress display, assuming that all traces are as long as the first. The
    // loop below does not depend on it, since each trace carries its own count.
    const qint64 traces = size / (2 * qint64(n) + kTraceHeader);

    const QString prefix = outputPrefix(path, QStringLiteral(".dat"));
    if (prefix.isEmpty())
        return QString();
    ImportRun run(m_host, prefix);
    run.showProgress(traces, qint64(traces) * samples);
    if (!run.begin(samples, stepMm, 0, float(m_host.epsilon()), "Cannot open GPR file (SRS import): %1"))
        return run.fail();
    GprFileHeader &h = run.header();
    h.timeRange = timeRange;
    h.antennaBase = 1;
    h.constant108 = 2000.0f;
    h.recordingMode = 0;

    std::vector<qint16> raw;
    std::vector<float> trace(static_cast<size_t>(samples));
    // Back to the start, so that the trace whose header was checked above is imported as well.
    file.seek(0);
    // Ends at the end of the file, at a trace with an impossible size or at a short read. Each of
    // these leads to done(), so the traces read so far make up the result.
    for (int t = 0;; ++t) {
        if (file.read(reinterpret_cast<char *>(header), kTraceHeader) != kTraceHeader)
            break;
        const qint32 m = qFromLittleEndian<qint32>(header + 4);
        // Compared with the bytes left before the buffer is resized, so a damaged count cannot ask
        // for a huge allocation. A count of 0 passes and gives a trace of zeros.
        if (m < 0 || 2 * qint64(m) > size - file.pos()) {
            m_host.writeErrorLog(QStringLiteral("Error in SRSfile: illegal trace size: %1").arg(path));
            break;
        }
        // The buffer grows and never shrinks, so values of a longer earlier trace may remain
        // beyond `m`.
        if (size_t(m) > raw.size())
            raw.resize(size_t(m));
        if (file.read(reinterpret_cast<char *>(raw.data()), 2 * qint64(m)) != 2 * qint64(m))
            break;
        // Every trace is brought to the first one's length: longer ones are cut, shorter ones end
        // in zeros. Testing `i < m` also keeps those leftovers out.
        for (int i = 0; i < samples; ++i)
            trace[size_t(i)] = i < m ? float(qFromLittleEndian<qint16>(&raw[size_t(i)])) : 0.0f;
        // Worked out from the trace number each time instead of being summed, so truncation does
        // not add up: at 0.25 m, trace 3 lies at 750 mm.
        const int distance = clampToInt(double(t) * double(stepMetres) * 1000.0);
        if (!run.progress(t) || !run.write(ImportRun::traceHeader(1, distance), trace.data()))
            return run.fail(QStringLiteral("GPR file trace write error (SRS import): %1").arg(prefix));
    }
    return run.done();
}
