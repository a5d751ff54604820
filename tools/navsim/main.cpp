/*
 * Answers one-letter commands on a serial device with values taken from a simulated cart. main()
 * opens the device, copies the options into the public fields of NavUnit and starts the event
 * loop. From then on incoming bytes drive the work: readDevice() cuts them into commands, answer()
 * brings the cart up to the present, builds the reply and may spoil it with the chosen fault, and
 * writeAll() sends it. There is no timer, so the cart moves only when a command asks, by the time
 * passed since the one before.
 */
#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QtMath>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Ways to spoil an answer. LostPrompt cuts the final '>', Garbage replaces the values, Trailing
// adds a line end and Silence sends nothing; ByteWise keeps the bytes intact but sends them singly
// with pauses.
enum class Fault { None, LostPrompt, ByteWise, Garbage, Silence, Trailing };

// An option that was not given arrives as an empty string and means None. An unknown name returns
// false and leaves `fault` as it was.
bool faultByName(const QString &name, Fault &fault)
{
    static const QList<std::pair<QString, Fault>> names = {
        {QString(), Fault::None},           {QStringLiteral("none"), Fault::None},
        {QStringLiteral("lost-prompt"), Fault::LostPrompt}, {QStringLiteral("bytewise"), Fault::ByteWise},
        {QStringLiteral("garbage"), Fault::Garbage},      {QStringLiteral("silence"), Fault::Silence},
        {QStringLiteral("trailing"), Fault::Trailing},
    };
    for (const auto &[text, value] : names) {
        if (text == name) {
            fault = value;
            return true;
        }
    }
    return false;
}

// Ten significant digits keep large distances in plain notation: 1234567 stays "1234567", where
// the default of six would give "1.23457e+06".
QByteArray number(double v)
{
    return QByteArray::number(v, 'g', 10);
}

// The unit: a cart that moves at a set speed along its heading, travelling backwards after a
// set distance; D is the distance travelled whatever the direction.
class NavUnit : public QObject
{
public:
    // Neither the descriptor nor the log is owned, and the log may be null. The clock starts here,
    // so a first command two seconds later finds a cart at 500 mm/s already 1000 mm along, unless
    // it is held.
    NavUnit(int fd, QFile *log) : m_fd(fd), m_log(log)
    {
        m_clock.start();
        // The notifier is a child of this object and goes with it. The connection uses a member
        // pointer, which works without Q_OBJECT or a slot declaration.
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &NavUnit::readDevice);
    }

    double speed = 500.0;         // mm/s
    double heading = 0.0;         // radians, 0 north, clockwise
    double reverseAfter = 0.0;    // mm; 0 never
    double stopAfter = 0.0;       // mm after which the cart stands; 0 never
    QString holdUntil;            // the cart stands until this file exists; empty: it moves at once
    double latitude = 55.75, longitude = 37.62;
    int satellites = 8;
    QByteArray parameters = "494 600 450 0 200";
    QByteArray multipliers = "1 1";
    // Fixed wheel counters of the C answers ("left right"), one pair per answer, the last one
    // repeated; none: the distance travelled in centimetres.
    QList<QByteArray> counters;
    Fault fault = Fault::None;
    int faultFrom = 0;            // first faulty answer (counted from 0)
    int faultCount = 0;

private:
    // Once the file has been seen, m_released stays set: removing the file does not stop the cart
    // again, and the disk is no longer checked.
    bool held()
    {
        if (m_released || holdUntil.isEmpty())
            return false;
        m_released = QFileInfo::exists(holdUntil);
        return !m_released;
    }

    // Moves the cart by the time since the last call, along a straight line.
    void advance()
    {
        // Whole nanoseconds from one clock that never restarts: an answer every few milliseconds
        // that dropped the fraction of each would fall short of the speed by several per cent.
        const qint64 now = m_clock.nsecsElapsed();
        const double dt = double(now - m_lastAdvanceNs) / 1e9;
        // Stored before the test for the hold, so that time spent waiting is thrown away and does
        // not become one large step on release.
        m_lastAdvanceNs = now;
        if (held())
            return;
        double step = speed * dt;
        // Shortens the step that would pass the stop: with stopAfter 1000 and 900 travelled, a
        // step of 250 becomes 100, and later steps become 0.
        if (stopAfter > 0.0)
            step = qBound(0.0, stopAfter - m_travelled, step);
        // Decided once per step from the distance before it. With reverseAfter 1000 and 900
        // travelled, a step of 250 still goes forward to 1150 and only the next one goes back.
        const bool backwards = reverseAfter > 0.0 && m_travelled >= reverseAfter;
        const double direction = backwards ? heading + M_PI : heading;
        // Heading 0 is north, so sine gives x and cosine gives y: at 0 only y grows, at a quarter
        // turn only x.
        m_x += step * qSin(direction);
        m_y += step * qCos(direction);
        m_travelled += step;
    }

    void logLine(const QByteArray &text)
    {
        if (m_log) {
            m_log->write(text + '\n');
            // Flushed line by line, so that another process can follow the log while the unit
            // runs.
            m_log->flush();
        }
    }

    // The descriptor does not block, so a write may take only part of the bytes or none; the loop
    // goes on from `done` and waits a millisecond when the device is full. Other errors drop the
    // rest of the answer. No command is read meanwhile: a bytewise answer of 30 bytes takes at
    // least 60 ms.
    void writeAll(const QByteArray &bytes, bool byteWise)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const size_t chunk = byteWise ? 1 : size_t(bytes.size() - done);
            const ssize_t n = ::write(m_fd, bytes.constData() + done, chunk);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    ::usleep(1000);
                    continue;
                }
                return;
            }
            done += n;
            if (byteWise)
                ::usleep(2000);
        }
    }

    void readDevice()
    {
        char data[512];
        const ssize_t n = ::read(m_fd, data, sizeof data);
        if (n <= 0) {
            // End of file ends the program with 0, a real read error with 1. With EAGAIN or EINTR
            // the notifier simply calls again.
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                QCoreApplication::exit(n == 0 ? 0 : 1);
            return;
        }
        m_input.append(data, n);
        qsizetype cr;
        // A read may hold several commands or part of one. From "G\rY" the G is answered at once
        // and the Y stays in m_input until its CR comes. Trimming also removes a line feed left
        // over from a CR LF pair.
        while ((cr = m_input.indexOf('\r')) >= 0) {
            const QByteArray command = m_input.left(cr).trimmed();
            m_input.remove(0, cr + 1);
            if (!command.isEmpty())
                answer(command);
        }
        // Only an unfinished command is left at this point, so this bounds the memory taken by
        // input that never brings a CR.
        if (m_input.size() > 4096)
            m_input.clear();
    }

    // Needs a command of at least one character, which readDevice() ensures. Malformed W commands
    // and unknown letters return before the answer counter, so they get no reply and do not shift
    // the fault window.
    void answer(const QByteArray &command)
    {
        logLine("CMD " + command);
        const char letter = command.at(0);
        const QList<QByteArray> args = command.mid(1).simplified().split(' ');
        QByteArray values;
        // Comes before the switch, so that values are current and A or W replaces a position that
        // has already taken in the elapsed time.
        advance();
        switch (letter) {
        // The fix does not follow the cart; latitude and longitude stay as they were set.
        case 'G':
            values = number(latitude) + ' ' + number(longitude) + " 150.0 " + QByteArray::number(satellites);
            break;
        case 'Y':
            values = number(qRound(m_x)) + ' ' + number(qRound(m_y)) + ' ' + number(heading) + ' '
                     + number(qRound(m_travelled)) + " 0 0";
            break;
        // Zeroes the position only. The distance travelled goes on, and with it the C counters and
        // the stop and reverse limits. The values are empty, so the reply is "A\r\r>".
        case 'A':
            m_x = m_y = 0.0;
            break;
        case 'W': {
            bool okX = false, okY = false, okC = false;
            const double x = args.value(0).toDouble(&okX);
            const double y = args.value(1).toDouble(&okY);
            const double c = args.value(2).toDouble(&okC);
            // Splitting an empty argument text gives one empty item, so a bare W fails here as
            // well. Nothing is changed before all three numbers have been read.
            if (args.size() != 3 || !okX || !okY || !okC) {
                logLine("BAD " + command);
                return;
            }
            m_x = x;
            m_y = y;
            heading = c;
            values = number(x) + ' ' + number(y) + ' ' + number(c);
            break;
        }
        // Stores the new parameters and then answers as R does, but under its own letter. With the
        // defaults the values read "L1 494 L2 600 R 450 Z 0 T 200 M1 1 M2 1"; missing parameters
        // are filled with 0.
        case 'P':
            parameters = command.mid(1).simplified();
            [[fallthrough]];
        case 'R': {
            const QList<QByteArray> p = parameters.split(' ');
            const char *names[] = {"L1", "L2", "R", "Z", "T"};
            for (int i = 0; i < 5; ++i)
                values += QByteArray(names[i]) + ' ' + p.value(i, "0") + ' ';
            const QList<QByteArray> m = multipliers.split(' ');
            values += "M1 " + m.value(0, "1") + " M2 " + m.value(1, "1");
            break;
        }
        case 'E':
            break;
        case 'C':
            if (!counters.isEmpty()) {
                // With two pairs the first C answer takes the first pair, and the second and all
                // later ones take the second.
                const QList<QByteArray> c = counters.at(qMin(m_counterAnswers++, int(counters.size()) - 1)).split(' ');
                values = "L " + c.value(0, "0") + " R " + c.value(1, "0");
                break;
            }
            // Millimetres to centimetres, the same for both wheels: 1234 mm gives "L 123 R 123".
            values = "L " + QByteArray::number(qRound(m_travelled / 10.0)) + " R "
                     + QByteArray::number(qRound(m_travelled / 10.0));
            break;
        default:
            logLine("UNKNOWN " + command);
            return;
        }
        QByteArray reply = QByteArray(1, letter) + '\r' + values + "\r>";
        const int index = m_answers++;
        // The index counts answers to all letters together. With faultFrom 10 and faultCount 1
        // only index 10, the eleventh answer, is faulty.
        const bool faulty = fault != Fault::None && index >= faultFrom && index < faultFrom + faultCount;
        if (faulty) {
            switch (fault) {
            case Fault::Silence:
                logLine("SILENT " + command);
                // The command has still taken effect and used up its index; only the reply is
                // withheld.
                return;
            case Fault::LostPrompt:
                reply.chop(1);
                break;
            case Fault::Trailing:
                // A line end after the prompt, in the same write.
                reply += "\r\n";
                break;
            case Fault::Garbage: {
                // An answer that ends like one but holds no numbers.
                QByteArray junk(24, Qt::Uninitialized);
                for (char &c : junk)
                    c = char(QRandomGenerator::global()->bounded(0x21, 0x3D));  // printable, never '>'
                reply = QByteArray(1, letter) + '\r' + junk + "\r>";
                break;
            }
            // ByteWise lands here with the reply unchanged, as it is applied in the write at the
            // end.
            default:
                break;
            }
            logLine("FAULT " + command);
        }
        writeAll(reply, faulty && fault == Fault::ByteWise);
    }

    int m_fd;
    QFile *m_log;
    QSocketNotifier *m_notifier = nullptr;
    QElapsedTimer m_clock;
    qint64 m_lastAdvanceNs = 0;
    QByteArray m_input;
    // m_travelled is not reset by A or W and also grows while the cart goes backwards.
    double m_x = 0.0, m_y = 0.0, m_travelled = 0.0;
    int m_answers = 0;
    bool m_released = false;
    int m_counterAnswers = 0;
};

} // namespace

// navsim: the odometer and navigation unit on a serial device. Commands are one letter with
// optional numbers, ended by CR; every answer is "<letter>\r<values>\r>".
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated navigation unit on a serial device."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("device"), QStringLiteral("serial device to answer on"));
    parser.addOptions({
        {QStringLiteral("speed"), QStringLiteral("mm/s (default 500)"), QStringLiteral("mm/s"), QStringLiteral("500")},
        {QStringLiteral("heading"), QStringLiteral("radians (default 0, north)"), QStringLiteral("rad"), QStringLiteral("0")},
        {QStringLiteral("reverse-after"), QStringLiteral("mm after which the cart moves backwards"), QStringLiteral("mm"), QStringLiteral("0")},
        {QStringLiteral("stop-after"), QStringLiteral("mm after which the cart stands (a profile of known length)"), QStringLiteral("mm"), QStringLiteral("0")},
        {QStringLiteral("hold-until"), QStringLiteral("the cart stands until this file exists"), QStringLiteral("file")},
        {QStringLiteral("gps"), QStringLiteral("\"lat,lon,satellites\" of the G answer"), QStringLiteral("fix")},
        {QStringLiteral("fault"), QStringLiteral("lost-prompt, bytewise, garbage, silence or trailing"), QStringLiteral("name")},
        {QStringLiteral("parameters"), QStringLiteral("\"L1 L2 R Z T\" of the R answer (default 494 600 450 0 200)"), QStringLiteral("values")},
        {QStringLiteral("multipliers"), QStringLiteral("\"m1,m2\": counter multipliers of the R answer (default 1,1)"), QStringLiteral("m1,m2")},
        {QStringLiteral("counters"), QStringLiteral("\"left,right[;left,right...]\": wheel counters of the C answers in turn, the last kept"), QStringLiteral("l,r")},
        {QStringLiteral("fault-from"), QStringLiteral("first faulty answer (default 10)"), QStringLiteral("n"), QStringLiteral("10")},
        {QStringLiteral("fault-count"), QStringLiteral("faulty answers (default 1)"), QStringLiteral("n"), QStringLiteral("1")},
        {QStringLiteral("log"), QStringLiteral("file that receives every command"), QStringLiteral("file")},
    });
    parser.process(app);
    Fault fault = Fault::None;
    if (parser.positionalArguments().size() != 1 || !faultByName(parser.value(QStringLiteral("fault")), fault)) {
        std::fprintf(stderr, "one device path and a known --fault expected\n");
        return 2;
    }
    const QString device = parser.positionalArguments().constFirst();
    // O_NOCTTY keeps the device from becoming the controlling terminal. O_NONBLOCK lets
    // readDevice() return to the event loop when no data is there.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(device), std::strerror(errno));
        return 1;
    }
    termios tio{};
    // Raw mode keeps the terminal layer from echoing input or turning CR into a line feed, which
    // would hide the end of each command. A device that is not a terminal fails tcgetattr and is
    // used as it is.
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    QFile log;
    if (parser.isSet(QStringLiteral("log"))) {
        log.setFileName(parser.value(QStringLiteral("log")));
        // Truncate starts an empty log on each run.
        if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(log.fileName()));
            return 1;
        }
    }
    NavUnit unit(fd, log.isOpen() ? &log : nullptr);
    // The fields are set before app.exec(), so no command is handled with half of the options in
    // place. Text that is not a number turns into 0.
    unit.speed = parser.value(QStringLiteral("speed")).toDouble();
    unit.heading = parser.value(QStringLiteral("heading")).toDouble();
    unit.reverseAfter = parser.value(QStringLiteral("reverse-after")).toDouble();
    unit.stopAfter = parser.value(QStringLiteral("stop-after")).toDouble();
    unit.holdUntil = parser.value(QStringLiteral("hold-until"));
    unit.fault = fault;
    unit.faultFrom = parser.value(QStringLiteral("fault-from")).toInt();
    unit.faultCount = parser.value(QStringLiteral("fault-count")).toInt();
    if (parser.isSet(QStringLiteral("parameters")))
        unit.parameters = parser.value(QStringLiteral("parameters")).simplified().toLatin1();
    if (parser.isSet(QStringLiteral("multipliers")))
        unit.multipliers = parser.value(QStringLiteral("multipliers")).replace(QLatin1Char(','), QLatin1Char(' ')).toLatin1();
    // "1,2;3,4" becomes the two pairs "1 2" and "3 4", the form answer() splits at the space.
    if (parser.isSet(QStringLiteral("counters")))
        for (const QString &pair : parser.value(QStringLiteral("counters")).split(QLatin1Char(';')))
            unit.counters << QString(pair).replace(QLatin1Char(','), QLatin1Char(' ')).toLatin1();
    if (parser.isSet(QStringLiteral("gps"))) {
        const QStringList p = parser.value(QStringLiteral("gps")).split(QLatin1Char(','));
        // A value without exactly three parts is ignored and the default fix stays.
        if (p.size() == 3) {
            unit.latitude = p.at(0).toDouble();
            unit.longitude = p.at(1).toDouble();
            unit.satellites = p.at(2).toInt();
        }
    }
    // Returns when readDevice() asks for the exit, and its code becomes that of the program.
    const int rc = app.exec();
    ::close(fd);
    return rc;
}
