/*
 * Plays an NMEA receiver on a serial device, sending one group of sentences per timer tick, read
 * from a log or computed for a moving cart, with a chosen run of groups made faulty. main checks
 * the options, loads the log, opens the device and fills in the replayer's public settings before
 * it calls start(). From there a single-shot timer drives nextEpoch, which picks a group, writes
 * it out and rearms the timer. One running epoch index serves the fault window, the count limit
 * and the generated track, while a log keeps a read position of its own.
 */
#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QTimer>
#include <QtMath>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The sum is the XOR of the bytes between '$' and '*', neither included, as two upper-case hex
// digits. For the body "AB", 0x41 ^ 0x42 is 3, padded to give "$AB*03".
QByteArray withChecksum(const QByteArray &body)
{
    unsigned char sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    return '$' + body + '*' + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

// Degrees and minutes run together, the minutes always with four decimals: 37.62 with three degree
// digits gives 37 and 0.62 * 60 = 37.2, so "03737.2000". The sign is dropped here, and the caller
// adds the hemisphere letter.
QByteArray nmeaAngle(double degrees, int degreeDigits)
{
    const double a = qAbs(degrees);
    const int whole = int(a);
    const double minutes = (a - whole) * 60.0;
    return QByteArray::number(whole).rightJustified(degreeDigits, '0')
           + QByteArray::number(minutes, 'f', 4).rightJustified(7, '0');
}

struct Epoch
{
    QList<QByteArray> sentences;   // as written, GGA first
};

enum class Fault { None, NoFix, Short, Split, BadSum, Gngga, Silence };

// An unknown name also returns None, so only ok tells it from a run without faults; a missing
// option arrives as an empty name and is accepted.
Fault faultByName(const QString &name, bool &ok)
{
    ok = true;
    if (name.isEmpty() || name == QLatin1String("none")) return Fault::None;
    if (name == QLatin1String("nofix")) return Fault::NoFix;
    if (name == QLatin1String("short")) return Fault::Short;
    if (name == QLatin1String("split")) return Fault::Split;
    if (name == QLatin1String("badsum")) return Fault::BadSum;
    if (name == QLatin1String("gngga")) return Fault::Gngga;
    if (name == QLatin1String("silence")) return Fault::Silence;
    ok = false;
    return Fault::None;
}

// A log's sentences grouped so that each group starts with a GGA sentence ('#' lines skipped).
QList<Epoch> epochsFromLog(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return {};
    }
    QList<Epoch> epochs;
    Epoch current;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Skips '$' and the two-letter talker, so GPGGA and GNGGA both open a group. Sentences
        // ahead of the first GGA form a group of their own.
        if (line.mid(3, 3) == "GGA" && !current.sentences.isEmpty()) {
            epochs << current;
            current = Epoch();
        }
        // trimmed() took the log's own line ending off, so every sentence goes out with CR LF
        // whichever ending the file has.
        current.sentences << line + "\r\n";
    }
    // No further GGA comes to close the last group, so it is added here.
    if (!current.sentences.isEmpty())
        epochs << current;
    return epochs;
}

// A cart moving north-east 1 m per epoch from the start point.
Epoch generatedEpoch(int index, double startLat, double startLon, int satellites, Fault fault)
{
    const double lat = startLat + index * 1.0 / 111318.0;
    // A degree of longitude shrinks with the cosine of the latitude. The start latitude is used
    // throughout, which keeps the eastward step the same for each epoch.
    const double lon = startLon + index * 1.0 / (111318.0 * qCos(qDegreesToRadians(startLat)));
    // The time of day moves one second per epoch whatever the sending rate, and wraps after a day:
    // index 3725 gives "010205.00".
    const int seconds = index % 86400;
    const QByteArray time = QByteArray::number(seconds / 3600).rightJustified(2, '0')
                            + QByteArray::number(seconds / 60 % 60).rightJustified(2, '0')
                            + QByteArray::number(seconds % 60).rightJustified(2, '0') + ".00";
    const QByteArray latText = nmeaAngle(lat, 2) + (lat < 0 ? ",S" : ",N");
    const QByteArray lonText = nmeaAngle(lon, 3) + (lon < 0 ? ",W" : ",E");
    const QByteArray sats = QByteArray::number(satellites).rightJustified(2, '0');
    QByteArray gga;
    switch (fault) {
    case Fault::NoFix:
        gga = withChecksum("GPGGA," + time + ",,,,,0,00,,,M,,M,,");
        break;
    case Fault::Short:
        // The checksum is right for the shortened body, so only the missing fields after the
        // latitude mark this sentence as faulty.
        gga = withChecksum("GPGGA," + time + "," + latText);
        break;
    case Fault::Gngga:
        gga = withChecksum("GNGGA," + time + "," + latText + "," + lonText + ",1," + sats + ",0.9,100.0,M,0.0,M,,");
        break;
    default:
        gga = withChecksum("GPGGA," + time + "," + latText + "," + lonText + ",1," + sats + ",0.9,100.0,M,0.0,M,,");
        // The last two bytes are CR LF, so size() - 3 is the second checksum digit. Turning '0'
        // into '1' and any other digit into '0' makes sure it changes: 4A becomes 40, 40 becomes
        // 41.
        if (fault == Fault::BadSum)
            gga[gga.size() - 3] = gga.at(gga.size() - 3) == '0' ? '1' : '0';
        break;
    }
    // A fault touches the GGA sentence alone; RMC and GSV stay well formed and still carry the
    // position and satellite count.
    Epoch epoch;
    epoch.sentences << gga
                    << withChecksum("GPRMC," + time + ",A," + latText + "," + lonText + ",0.5,45.0,010118,,")
                    << withChecksum("GPGSV,1,1," + sats + ",01,40,083,46,02,17,308,41");
    return epoch;
}

class Replayer : public QObject
{
public:
    // The descriptor is borrowed: main opens it and closes it after the event loop ends.
    Replayer(int fd, QList<Epoch> logEpochs, bool generated) : m_fd(fd), m_log(std::move(logEpochs)), m_generated(generated)
    {
        // Single shot, because nextEpoch also uses this timer for the silence, and a period begins
        // only once the writing is done, so slow writes delay epochs instead of piling them up.
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &Replayer::nextEpoch);
    }

    double startLat = 55.75, startLon = 37.62;
    int satellites = 8;
    int periodMs = 1000;
    Fault fault = Fault::None;
    // Counted from 0: with 3 and a count of 1, three good epochs go out and the fourth is faulty.
    int faultFrom = 3;
    int faultCount = 1;
    int silenceMs = 2500;
    int count = 0;        // epochs to send; 0 forever
    bool loop = false;

    // Deferred until the event loop runs, since the exit() that a failed first write calls has no
    // effect before then.
    void start() { QTimer::singleShot(0, this, &Replayer::nextEpoch); }

private:
    bool faulty() const { return fault != Fault::None && m_index >= faultFrom && m_index < faultFrom + faultCount; }

    void writeAll(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // The descriptor is non-blocking, so a full output buffer shows up as EAGAIN. The
                // wait holds up the event loop, and done keeps the place after a partial write.
                if (errno == EAGAIN) {
                    ::usleep(1000);
                    continue;
                }
                std::fprintf(stderr, "NMEA write failed: %s\n", std::strerror(errno));
                QCoreApplication::exit(1);
                return;
            }
            done += n;
        }
    }

    void nextEpoch()
    {
        if (count > 0 && m_index >= count) {
            QCoreApplication::quit();
            return;
        }
        const bool isFaulty = faulty();
        // Happens once per run, whatever the fault count above 0. The index stays put, so the same
        // epoch is sent intact afterwards: with the defaults the gap is the 1000 ms period plus
        // 2500 ms.
        if (isFaulty && fault == Fault::Silence && !m_silenced) {
            m_silenced = true;
            std::fprintf(stderr, "NMEA silence %d ms\n", silenceMs);
            m_timer.start(silenceMs);
            return;
        }
        Epoch epoch;
        if (m_generated) {
            epoch = generatedEpoch(m_index, startLat, startLon, satellites, isFaulty ? fault : Fault::None);
        } else {
            // Looping rewinds only the log position. m_index runs on, so the count limit spans the
            // passes and the fault window is not met again in later ones.
            if (m_logIndex >= m_log.size()) {
                if (!loop) {
                    QCoreApplication::quit();
                    return;
                }
                m_logIndex = 0;
            }
            // Log sentences go out unchanged, so only the split and silence faults have an effect
            // on a replayed log.
            epoch = m_log.at(m_logIndex++);
        }
        for (const QByteArray &sentence : std::as_const(epoch.sentences)) {
            if (isFaulty && fault == Fault::Split && sentence.mid(3, 3) == "GGA") {
                // The receiver's sentence reaches the port in two pieces, 150 ms apart.
                writeAll(sentence.left(20));
                ::usleep(150000);
                writeAll(sentence.mid(20));
            } else {
                writeAll(sentence);
            }
            std::fprintf(stderr, "NMEA %s", sentence.constData());
        }
        std::fflush(stderr);
        ++m_index;
        m_timer.start(periodMs);
    }

    int m_fd;
    QList<Epoch> m_log;
    bool m_generated;
    QTimer m_timer;
    int m_index = 0;
    qsizetype m_logIndex = 0;
    bool m_silenced = false;
};

int openDevice(const QString &path)
{
    // O_NOCTTY keeps the device from becoming the controlling terminal. O_NONBLOCK lets the open
    // return without waiting for a carrier, and is why writeAll has to handle EAGAIN.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    termios tio{};
    // A path that is not a terminal fails here and is used as it is. On a terminal, raw mode stops
    // output processing from altering the CR LF endings.
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B9600);
        ::cfsetospeed(&tio, B9600);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    return fd;
}

} // namespace

// nmeareplay: an NMEA receiver on a serial device, at 9600 baud, one GGA sentence per epoch
// with RMC and GSV after it.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes NMEA sentences to a serial device."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("device"), QStringLiteral("serial device to write to"));
    parser.addOptions({
        {QStringLiteral("log"), QStringLiteral("receiver log to replay ('#' lines skipped)"), QStringLiteral("file")},
        {QStringLiteral("rate"), QStringLiteral("GGA sentences a second, 1 to 10 (default 1)"), QStringLiteral("hz"), QStringLiteral("1")},
        {QStringLiteral("start"), QStringLiteral("generated track start \"lat,lon\""), QStringLiteral("lat,lon")},
        {QStringLiteral("satellites"), QStringLiteral("satellites of the generated track"), QStringLiteral("n"), QStringLiteral("8")},
        {QStringLiteral("fault"), QStringLiteral("nofix, short, split, badsum, gngga or silence"), QStringLiteral("name")},
        {QStringLiteral("fault-from"), QStringLiteral("first faulty epoch (default 3)"), QStringLiteral("n"), QStringLiteral("3")},
        {QStringLiteral("fault-count"), QStringLiteral("faulty epochs (default 1)"), QStringLiteral("n"), QStringLiteral("1")},
        {QStringLiteral("silence-ms"), QStringLiteral("length of the silence (default 2500)"), QStringLiteral("ms"), QStringLiteral("2500")},
        {QStringLiteral("count"), QStringLiteral("epochs to send, 0 for no end"), QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("loop"), QStringLiteral("replay the log again at its end")},
    });
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "one device path expected\n");
        return 2;
    }
    // Text that is not a number gives 0, which the range check below turns away.
    const int rate = parser.value(QStringLiteral("rate")).toInt();
    bool faultOk = false;
    const Fault fault = faultByName(parser.value(QStringLiteral("fault")), faultOk);
    if (rate < 1 || rate > 10 || !faultOk) {
        std::fprintf(stderr, "bad --rate or --fault\n");
        return 2;
    }
    QList<Epoch> epochs;
    const bool generated = !parser.isSet(QStringLiteral("log"));
    if (!generated) {
        QString error;
        epochs = epochsFromLog(parser.value(QStringLiteral("log")), error);
        // Covers both a log that cannot be opened, where error holds the reason, and one without
        // sentences, where error stays empty.
        if (epochs.isEmpty()) {
            std::fprintf(stderr, "no sentences in the log %s\n", qPrintable(error));
            return 2;
        }
    }
    const QString device = parser.positionalArguments().constFirst();
    const int fd = openDevice(device);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(device), std::strerror(errno));
        return 1;
    }
    Replayer replayer(fd, epochs, generated);
    // Whole milliseconds, so a rate of 3 gives 333.
    replayer.periodMs = 1000 / rate;
    replayer.fault = fault;
    replayer.faultFrom = parser.value(QStringLiteral("fault-from")).toInt();
    replayer.faultCount = parser.value(QStringLiteral("fault-count")).toInt();
    replayer.silenceMs = parser.value(QStringLiteral("silence-ms")).toInt();
    replayer.count = parser.value(QStringLiteral("count")).toInt();
    replayer.loop = parser.isSet(QStringLiteral("loop"));
    replayer.satellites = parser.value(QStringLiteral("satellites")).toInt();
    if (parser.isSet(QStringLiteral("start"))) {
        const QStringList parts = parser.value(QStringLiteral("start")).split(QLatin1Char(','));
        // Anything but two comma-separated parts leaves the default start point in place.
        if (parts.size() == 2) {
            replayer.startLat = parts.at(0).toDouble();
            replayer.startLon = parts.at(1).toDouble();
        }
    }
    replayer.start();
    // Returns 0 when the count or the log runs out and 1 after a write error; with neither a count
    // nor a log, it keeps sending until then.
    const int rc = app.exec();
    ::close(fd);
    return rc;
}
