/*
 * Carries each set of traces from the channels to the outputs: the GPR file, the GPS track, the
 * CSV log, the layer records and the screen. processOdometer and setNavigation keep the travelled
 * distance up to date between sets. processTraces then asks the processor whether and at which
 * distances to record, and writeRecords writes each channel through writeOne and, with
 * m_artpActive, the remaining interpolated steps. The host supplies the channels, the current
 * writer and the pending operator requests. File writing runs under the host's mutex, taken in
 * processTraces.
 */
#include "tracerecorder.h"

#include "abchannel.h"
#include "filetime.h"
#include "gpr2writer.h"
#include "statustable.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QtEndian>

#include <algorithm>

namespace {

// The translation context is fixed, so these texts are looked up under CDevPoller and not under
// this class's name. A catalogue entry under another context would not be found.
QString tr(const char *text)
{
    return QCoreApplication::translate("CDevPoller", text);
}

} // namespace

// The processor's debug sink captures this, so the recorder must stay at its address for as long
// as the processor is used. Interpolator and processor get the same minimum of one sample, which
// keeps their capacities equal.
CTraceRecorder::CTraceRecorder(const RecordingSettings &settings, RecordingHost &host, bool zur3, quint32 odometerMask)
    : m_host(host)
    , m_processor(settings, [this](const QString &t) { debug(t); })
    , m_odometer(settings.wheelDiameter, settings.impulseCount, zur3)
    , m_interpolator(std::max(settings.samplesNum, 1))
    , m_odometerChannel(COdometerCounter::channelIndex(odometerMask))
    , m_zur3(zur3)
    , m_artpActive(settings.artpActive)
    , m_traceCap(settings.traceCap)
{
}

// m_odometerChannel counts from 0 and the host's channels from 1. With m_zur3 the counter is read
// as unsigned, so a value of -1 counts as 4294967295 and passing the middle of the 32-bit range is
// no jump backwards. Without the channel the distance stays as it is.
void CTraceRecorder::processOdometer()
{
    CABChannel *c = m_host.channel(m_odometerChannel + 1);
    if (!c)
        return;
    // The streaming unit counts in 32 bits, the odometer of an ordinary unit in 16.
    const qint64 count = m_zur3 ? qint64(quint32(c->distanceCounter())) : qint64(c->distanceCounter());
    const RecordingSettings &s = m_processor.settings();
    m_odometer.process(count, s.reverseRD, s.writeMode, m_host.statusTable(), m_processor.distance(),
                       m_processor.distanceKnown(), [this](const QString &t) { debug(t); });
}

void CTraceRecorder::setNavigation(double x, double y, double angle, double unitDistance)
{
    m_processor.setNavigation(x, y, angle);
    // The unit's distance is used by its changes, since its starting value is arbitrary here. A
    // first answer of 5000 adds nothing and a following 5120 adds 120. resetDistance keeps the
    // base, so after a reset the count goes on from the unit's last answer.
    if (m_unitDistanceSeen)
        m_processor.distance() += unitDistance - m_lastUnitDistance;
    m_lastUnitDistance = unitDistance;
    m_unitDistanceSeen = true;
    m_processor.distanceKnown() = true;
}

void CTraceRecorder::setGps(double latitude, double longitude, int satellites)
{
    m_latitude = latitude;
    m_longitude = longitude;
    m_satellites = satellites;
    m_gpsValid = true;
}

// Both resets belong together: without the second, the first traces of a new recording would be
// blended with the last one of the old, at distances that no longer apply.
void CTraceRecorder::resetDistance()
{
    m_processor.resetDistance();
    m_interpolator.reset();
}

// Every used channel must have a new trace, so a set is recorded whole or not at all. The count is
// kept to 1 or 2, the number of channels the interpolator has room for; a count of 0 still
// requires channel 1.
bool CTraceRecorder::channelsReady()
{
    const int n = std::clamp(m_host.channelsCount(), 1, 2);
    for (int k = 1; k <= n; ++k) {
        CABChannel *c = m_host.channel(k);
        if (!c || !c->isInitialized() || !c->newData())
            return false;
    }
    return true;
}

// The lock covers the whole set, from the decision to the last record, so code that takes the same
// mutex cannot change the file between two records of one set.
void CTraceRecorder::processTraces()
{
    QMutexLocker lock(&m_host.fileWritingMutex());
    CStatusTable &status = m_host.statusTable();
    double startCourse = 0.0;
    bool courseTaken = false;
    const double testMove = m_host.testMoveDistance();
    const CTraceProcessor::Navigation nav = m_processor.publishNavigation(
        status, &startCourse,
        [this](double x, double y) {
            debug(QStringLiteral("Emit set plan point signal"));
            m_host.emitPlanPoint(x, y);
        },
        m_host.testMove() ? &testMove : nullptr, &courseTaken);
    // In later sets startCourse is still the 0.0 from above, and passing it on would overwrite the
    // course taken earlier.
    if (courseTaken)
        m_host.setStartCourse(startCourse);

    CTraceProcessor::WriteState state;
    state.linkUp = status.value(CTraceProcessor::kLinkStatusId) == QLatin1String("1");
    state.channelsReady = channelsReady();
    state.paused = m_host.paused();
    state.voiceNotePending = m_host.voiceAction() > 0;
    state.writeRequest = m_host.writeRequested();
    if (!m_processor.shouldWrite(state)) {
        debug(QStringLiteral("Do not write to file"));
        // In the distance modes the screen is otherwise fed from writeRecords, so between two save
        // steps the markers would stand still. With two channels the second one's trace is shown.
        if (m_processor.settings().writeMode != 0 && m_host.tiPresent()) {
            debug(QStringLiteral("Show TI markers on screen"));
            m_host.emitTiData(m_host.lastTraceData(m_host.channelsCount() >= 2 ? 1 : 0), 0);
        }
        return;
    }
    // The request is taken here, after the decision. A set refused because the link is down or a
    // channel is not ready leaves it waiting for a later set.
    const CTraceProcessor::RecordPlan plan = m_processor.planRecords(m_host.takeWriteRequest());
    writeRecords(nav, plan);
}

void CTraceRecorder::writeRecords(const CTraceProcessor::Navigation &nav, const CTraceProcessor::RecordPlan &plan)
{
    const RecordingSettings &s = m_processor.settings();
    const int channels = std::clamp(m_host.channelsCount(), 1, 2);
    const bool distanceMode = s.writeMode != 0;
    // One key press is one label and one photo is one trace, however many records the set
    // becomes: the first record written in this call takes them.
    bool voiceRecorded = false;
    const int photo = m_host.pendingPhotoLabel();
    bool photoPlaced = false;

    // The same datagrams are recorded once for each planned distance: after a jump of three steps,
    // three records per channel differ in distance and time but hold the same samples. An empty
    // plan writes and shows nothing.
    for (qint32 recordDistance : plan.distances) {
        debug(QStringLiteral("Save trace for distance: %1").arg(recordDistance));
        if (distanceMode) {
            m_host.emitDistance(recordDistance);
            debug(QStringLiteral("New distance val signal emitted (dist=%1)").arg(recordDistance));
        }
        // Fetched again for every distance, because createNewFile may have replaced the writer
        // during the previous one.
        CGpr2Writer *writer = m_host.writer();
        if (writer && writer->hasFailed()) {
            // The file stopped at its first failed write, reported then; the set is still
            // shown below.
            writer = nullptr;
            debug(QStringLiteral("GPR file stopped after a write error"));
        } else if (!writer) {
            debug(QStringLiteral("No GPR file"));
        } else {
            debug(QStringLiteral("File is opened - try to save trace to file"));
            // Checked once per distance and not per record, so the records of all channels and
            // their interpolated steps for one distance stay in the same file, even if they pass
            // the cap.
            if (writer->recordCount() >= m_traceCap) {
                if (!m_host.createNewFile())
                    return;
                writer = m_host.writer();
            }
        }
        if (writer) {
            if (writer->recordCount() == 0) {
                // The sign extends into the high word: a start of -5 is stored as low -5 and high
                // -1, a positive one has high 0. The course is stored in hundredths, so 12.5
                // becomes 1250.
                const qint64 start = CTraceProcessor::truncate32(m_processor.distance());
                writer->setStartPosition(qint32(start & 0xFFFFFFFF), qint32(start >> 32), m_host.startLongitude(),
                                         m_host.startLatitude(), int(m_host.startCourse() * 100.0));
                // Each channel gets one label with no text, whose value carries its time range and
                // antenna type. An id other than 0 means the label exists already, and it is not
                // appended twice.
                for (int c = 0; c < channels; ++c) {
                    RecordingHost::ChannelLabel &label = m_host.channelLabel(c);
                    CABChannel *ch = m_host.channel(c + 1);
                    if (label.id == 0 && ch)
                        label.id = writer->appendTextLabel(QString(), CTraceProcessor::channelRecordValue(
                                                                          ch->samples(), ch->tall(), ch->tallStep(), ch->antennaType()));
                }
                // Record positions are relative to this point, so a file's first record lies at 0,
                // 0. With an origin of 1500 a later x of 1750.9 is recorded as 250.
                m_fileOriginX = nav.x;
                m_fileOriginY = nav.y;
                // Each file's track begins with the position of its first record, and a marker
                // of the previous file's note never moves into this one.
                m_trackLineWritten = false;
                if (m_pendingMarkerAction > 0)
                    debug(QStringLiteral("Voice note marker %1 of the previous file dropped").arg(m_pendingMarkerText));
                m_pendingMarkerAction = 0;
                m_pendingMarkerText.clear();
                m_pendingMarkerColour = 0;
                debug(QStringLiteral("First trace data have been saved"));
            }
            CABChannel *first = m_host.channel(1);
            // Separate from the first-record block above: if channel 1 was not initialised then,
            // its parameters are still written at a later distance.
            if (first && first->isInitialized() && !writer->isChannelInfoSet()) {
                first->writeChannelInfo(*writer);
                debug(QStringLiteral("Antenn parameters have been saved"));
            }
            // Read once per distance, so both channels' records carry the same time. The
            // interpolator relies on this, as it keeps the first channel's header for both.
            const quint64 stepTime = CGpr2Writer::currentFileTime();
            bool written = false;
            for (int c = 0; c < channels && !writer->hasFailed(); ++c) {
                CABChannel *ch = m_host.channel(c + 1);
                if (!ch || !ch->newData())
                    continue;
                GprTraceHeader header;
                header.time = stepTime;
                header.distance = distanceMode ? recordDistance : CTraceProcessor::truncate32(m_processor.distance());
                header.x = CTraceProcessor::truncate32(nav.x - m_fileOriginX);
                header.y = CTraceProcessor::truncate32(nav.y - m_fileOriginY);
                header.channel = c + 1;
                // photoPlaced changes after the channel loop, so both channels' records at one
                // distance carry the photo id and those at later distances carry 0.
                header.photoId = photoPlaced ? 0 : photo;
                written |= writeOne(c, header, voiceRecorded);
            }
            photoPlaced |= written;
            reportLabelLogFailure(*writer);
            // Has to follow the channel loop, since steps 2 and 3 need the new trace of every
            // channel in the interpolator.
            if (!writer->hasFailed())
                writeIntermediate(channels);
            // The check of the first channel is also writeCsvLine's precondition, as that method
            // uses channel 1 without testing it.
            if (m_csv.isOpen() && first && first->newData())
                writeCsvLine(nav);
        }
        // Outside the writer's block, so the operator sees traces even with no file or a failed
        // one. lastTraceData takes the channel from 0, emitTrace from 1.
        if (distanceMode) {
            debug(QStringLiteral("Show trace on screen"));
            for (int i = 0; i < channels; ++i) {
                const QByteArray trace = m_host.lastTraceData(i);
                if (!trace.isEmpty())
                    m_host.emitTrace(trace, i + 1);
            }
        }
    }
    // A note that no record took, for example while reversing, stays pending for a following set.
    if (voiceRecorded)
        m_host.clearVoiceAction();
    if (photo != 0)
        m_host.clearPhotoLabel();
}

// Writes one channel's record, or removes one while the odometer runs backwards, and returns true
// just for a record written. The caller guarantees a writer and a channel with a new trace.
// voiceRecorded is shared by all calls of one set, which keeps the note to a single label.
bool CTraceRecorder::writeOne(int c, GprTraceHeader header, bool &voiceRecorded)
{
    CGpr2Writer *writer = m_host.writer();
    CABChannel *ch = m_host.channel(c + 1);
    RecordingHost::ChannelLabel &label = m_host.channelLabel(c);
    const int action = m_host.voiceAction();
    const bool backwards = m_host.statusTable().value(COdometerCounter::kDirectionStatusId) == QLatin1String("1");
    if (!label.attached && label.id != 0) {
        // The file's first record of the channel; a voice note waits for the next one.
        header.labelId = 0;
        label.attached = true;
    } else if (action > 0 && c == 0 && !voiceRecorded && !backwards) {
        // The note's label goes on the first channel's record, once; a record taken back while
        // reversing would take it with it.
        const QString text = QStringLiteral("0%1 %2").arg(action).arg(m_host.voiceNumber());
        // The colour goes into the label and, as a decimal number, into the track's marker line:
        // 65280 for action 1 and 255 for the others.
        const quint32 colour = action == 1 ? 0xFF00 : 0xFF;
        header.labelId = writer->appendTextLabel(text, int(colour));
        // An id of 0 means the label was not added. The note then stays unrecorded, so a later
        // record tries again and no marker without a label reaches the track.
        if (header.labelId != 0) {
            voiceRecorded = true;
            m_pendingMarkerAction = action;
            m_pendingMarkerText = text;
            m_pendingMarkerColour = colour;
        }
    }

    const QByteArray datagram = ch->lastTraceData();
    const int count = ch->samples();
    m_processor.readSamples(datagram, count);
    // The writer is given count samples, so the vector must have that length even if the
    // processor's buffer is shorter. With a count of 1024 and a capacity of 512, the last 512
    // samples are 0.
    m_samples.assign(size_t(std::max(count, 0)), 0.0f);
    std::copy_n(m_processor.sampleBuffer(), std::min(count, m_processor.sampleCapacity()), m_samples.begin());
    // The words must be in the header before the interpolator takes its copy below, or the
    // interpolated records would lack them.
    if (m_host.tiPresent()) {
        debug(QStringLiteral("Prepare TI data"));
        CTraceProcessor::setTiWords(header, datagram);
    }

    if (backwards) {
        debug(QStringLiteral("Try to delete last trace"));
        if (writer->removeLastTrace()) {
            if (m_host.layerRecording())
                m_host.removeLayerRecord(c);
            m_host.decrementTracesCount();
            if (c == 0)
                --m_recordedTraces;
            debug(QStringLiteral("Trace has been deleted from GPR file (%1)").arg(m_recordedTraces));
        } else {
            debug(QStringLiteral("Trace cannot be deleted from GPR file"));
        }
        return false;
    }

    debug(QStringLiteral("Try to write trace"));
    // From the second received trace on, header and samples are replaced by step 1, and the
    // received trace itself follows as step 3 from writeIntermediate. With traces at 1000 and
    // 1030, 1010 is written here and 1020 and 1030 there. The label and photo ids set above
    // survive the call, so they end up on this first record. The very first trace is written as
    // received.
    if (m_artpActive) {
        m_interpolator.add(header, m_samples.data(), count, c);
        if (m_interpolator.ready())
            m_interpolator.interpolate(header, m_samples.data(), count, c, 1);
    }
    if (!writer->writeTrace(header, m_samples.data(), count)) {
        reportWriteFailure(*writer);
        return false;
    }
    m_host.traceWritten();
    if (c == 0) {
        // Comes after the successful write, so the track gets no line for a record the file did
        // not take, and a note's marker follows the record that carries its label.
        writeTrackLines(header.time);
        m_recordedTraces += m_artpActive ? 3 : 1;
        debug(QStringLiteral("Trace has been written to GPR file (%1)").arg(m_recordedTraces));
    }
    // At the record's own distance: the records of one set lie a save step apart, and the
    // road report's stations are placed by them.
    if (m_host.layerRecording())
        m_host.writeLayerRecord(c, header.distance / 1000.0);
    return true;
}

void CTraceRecorder::reportWriteFailure(const CGpr2Writer &writer)
{
    // Once per file: the file takes no further record (the caller checks hasFailed), so the
    // operator and the log hear of it once, with the system's reason, and no message per trace
    // floods the window.
    m_host.errorLine(QStringLiteral("File writing error: %1").arg(writer.errorString()));
    m_host.showError(tr("File writing error"));
}

// An empty text means there is nothing to report. The failure is shown but does not end the
// recording here; trace writing stops on the writer's own hasFailed.
void CTraceRecorder::reportLabelLogFailure(CGpr2Writer &writer)
{
    const QString why = writer.takeLabelLogFailure();
    if (why.isEmpty())
        return;
    m_host.errorLine(QStringLiteral("Label log error: %1").arg(why));
    m_host.showError(tr("Label log writing error"));
}

// Starts at step 2, as writeOne has written step 1. The step is the outer loop, so with two
// channels the file order is step 2 of both and then step 3 of both, which keeps times and
// distances in sequence. Until a second trace has been added there is nothing to interpolate and
// the method returns at once.
void CTraceRecorder::writeIntermediate(int channels)
{
    if (!m_artpActive || !m_interpolator.ready())
        return;
    CGpr2Writer *writer = m_host.writer();
    for (int k = 2; k <= CTraceInterpolator::kSteps && !writer->hasFailed(); ++k) {
        for (int c = 0; c < channels && !writer->hasFailed(); ++c) {
            CABChannel *ch = m_host.channel(c + 1);
            if (!ch || !ch->newData())
                continue;
            const int count = ch->samples();
            GprTraceHeader header;
            // Zeroed each time because interpolate fills at most its own capacity; without this, a
            // longer trace would end in samples left from the previous step.
            m_samples.assign(size_t(std::max(count, 0)), 0.0f);
            m_interpolator.interpolate(header, m_samples.data(), count, c, k);
            // The received trace's label and photo went on the set's first record already.
            header.labelId = 0;
            header.photoId = 0;
            if (!writer->writeTrace(header, m_samples.data(), count)) {
                reportWriteFailure(*writer);
                break;
            }
            if (m_host.layerRecording())
                m_host.writeLayerRecord(c, header.distance / 1000.0);
        }
    }
}

void CTraceRecorder::writeTrackLines(quint64 fileTime)
{
    // A line for every new position, be it only one coordinate that changed (a profile along a
    // meridian or a parallel); and a voice note's marker goes out at once, after a line with
    // the position where its label was recorded.
    const bool moved = m_latitude != m_trackLatitude || m_longitude != m_trackLongitude || !m_trackLineWritten;
    // A marker alone is enough for a line, even when standing still. With fewer than four
    // satellites nothing is written and the marker is kept, so it goes out with the next usable
    // position of the same file.
    if ((!moved && m_pendingMarkerAction == 0) || !m_gpsValid || m_satellites < 4)
        return;
    debug(QStringLiteral("Try to write GPS data"));
    // The record's own time is used rather than the clock, so a track line can be matched to its
    // trace.
    const QDateTime local = FileTime::toDateTime(fileTime, Qt::LocalTime);
    m_host.writeGpsLine(gpsPositionLine(local, m_latitude, m_longitude));
    if (m_pendingMarkerAction > 0)
        m_host.writeGpsLine(gpsMarkerLine(local, m_pendingMarkerColour, m_pendingMarkerText));
    m_trackLatitude = m_latitude;
    m_trackLongitude = m_longitude;
    m_trackLineWritten = true;
    m_pendingMarkerAction = 0;
    m_pendingMarkerText.clear();
    m_pendingMarkerColour = 0;
    debug(QStringLiteral("GPS data have been written"));
}

// Fields are padded with zeros to a fixed width. For the milliseconds this matters to the value:
// 45 ms must read .045, as .45 would mean 450.
QString CTraceRecorder::gpsDateTime(const QDateTime &local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3\t%4:%5:%6.%7")
        .arg(d.year(), 4, 10, zero)
        .arg(d.month(), 2, 10, zero)
        .arg(d.day(), 2, 10, zero)
        .arg(t.hour(), 2, 10, zero)
        .arg(t.minute(), 2, 10, zero)
        .arg(t.second(), 2, 10, zero)
        .arg(t.msec(), 3, 10, zero);
}

// Eight decimals in exponent form give nine significant digits: 55.75 is written as
// 5.57500000e+01. For a latitude of 10 degrees or more the last digit is 1e-7 of a degree, about a
// centimetre.
QString CTraceRecorder::gpsPositionLine(const QDateTime &local, double latitude, double longitude)
{
    return QStringLiteral("%1\t%2\tN\t%3\tE")
        .arg(gpsDateTime(local), QString::number(latitude, 'e', 8), QString::number(longitude, 'e', 8));
}

// The three texts are filled in by one arg call, so a percent sign with a digit inside the note's
// text is not taken for a placeholder, as it could be with chained calls.
QString CTraceRecorder::gpsMarkerLine(const QDateTime &local, quint32 colour, const QString &text)
{
    return QStringLiteral("M\t%1\t%2\t%3").arg(gpsDateTime(local), QString::number(colour), text);
}

QByteArray CTraceRecorder::csvHeader()
{
    QByteArray line("Time; Lattitude; Longitude; L; Beta; X; Y; Info;");
    for (int i = 1; i <= kCsvSamples; ++i) {
        line += "Data" + QByteArray::number(i);
        if (i < kCsvSamples)
            line += "; ";
    }
    return line + "\r\n";
}

// The order of the values must match csvHeader: L takes the distance, Beta the angle in radians,
// and Info a 0 followed by the satellite count. Raw samples are taken from the datagram, not from
// the processor's buffer, so interpolation does not affect the log.
QByteArray CTraceRecorder::csvLine(const QTime &now, double latitude, double longitude, double distance,
                                   const CTraceProcessor::Navigation &nav, int satellites, const QByteArray &datagram)
{
    auto g = [](double v) { return QByteArray::number(v, 'g', 6); };
    // Positions to 1e-8 of a degree (about a millimetre): six significant digits would round a
    // whole survey onto a few points 10 m apart, coarser than any receiver reports.
    auto degrees = [](double v) { return QByteArray::number(v, 'f', kCsvDegreeDecimals); };
    QByteArray line = now.toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1();
    line += "; " + degrees(latitude) + "; " + degrees(longitude) + "; " + g(distance) + "; " + g(nav.angle) + "; " + g(nav.x)
            + "; " + g(nav.y) + "; 0 " + QByteArray::number(satellites) + "; ";
    // The size is signed, so a 20-byte datagram gives -6 and is raised to 0. A short trace yields
    // fewer sample columns than the header names; they are not padded.
    const qsizetype held = std::max<qsizetype>(
        0, (datagram.size() - CTraceProcessor::kDatagramHeader - CTraceProcessor::kDatagramTrailer) / 2);
    const int n = int(std::min<qsizetype>(kCsvSamples, held));
    const uchar *bytes = reinterpret_cast<const uchar *>(datagram.constData()) + CTraceProcessor::kDatagramHeader;
    for (int k = 0; k < n; ++k) {
        line += QByteArray::number(qFromLittleEndian<qint16>(bytes + 2 * k)) + ".0";
        if (k + 1 < n)
            line += "; ";
    }
    return line + "\r\n";
}

// Dots in the time keep the name valid on Windows, where a colon is not allowed. The name is exact
// to the second, so two runs within one second share a file.
QString CTraceRecorder::csvFileName(const QDateTime &runStart)
{
    return runStart.toString(QStringLiteral("dd.MM.yyyy_hh.mm.ss")) + QStringLiteral(".csv");
}

bool CTraceRecorder::openCsv(const QString &path)
{
    // QFile must be closed before its name is changed, so a log still open from an earlier call is
    // ended first.
    m_csv.close();
    m_csv.setFileName(path);
    // An earlier run's log is never emptied: a second run in the same second appends to it.
    if (!m_csv.open(QIODevice::WriteOnly | QIODevice::Append)) {
        m_csvFailed = true;
        m_host.errorLine(QStringLiteral("CSV file opening error %1").arg(path));
        m_host.showError(tr("CSV file writing error"));
        return false;
    }
    // The size tells a new file from one being continued, so the column line stands once at the
    // top and is not repeated among the data.
    if (m_csv.size() == 0)
        m_csv.write(csvHeader());
    m_csv.flush();
    return true;
}

void CTraceRecorder::closeCsv()
{
    m_csv.close();
}

void CTraceRecorder::writeCsvLine(const CTraceProcessor::Navigation &nav)
{
    const QByteArray line = csvLine(QTime::currentTime(), m_latitude, m_longitude, m_processor.distance(), nav,
                                    m_satellites, m_host.channel(1)->lastTraceData());
    // QFile buffers its writes, so a full disk may show up only at the flush; both results have to
    // be checked to notice a lost line.
    const bool ok = m_csv.write(line) == line.size() && m_csv.flush();
    if (!ok) {
        // Reported once; a log that cannot take a line (a full disk) is not tried at every
        // trace, which would flood the window with the message.
        m_host.errorLine(QStringLiteral("CSV file writing error %1: %2").arg(m_csv.fileName(), m_csv.errorString()));
        m_host.showError(tr("CSV file writing error"));
        // Closing comes last because it resets the error string used in the message. With the file
        // closed, writeRecords skips the log until openCsv succeeds again, while the GPR recording
        // goes on.
        m_csv.close();
    }
}
