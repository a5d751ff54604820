/*
 * Plays the five devices of kDevices on one serial line, each with the kind of answer chosen for
 * its row on the command line. Bytes read from the line gather in one buffer, from which complete
 * requests are cut, logged if a log is open, and matched by address to a row. The answer is first
 * built as a correct frame, with the chosen fault worked in before or after the checksum, and
 * written back to the same descriptor. The loop runs until the read ends or fails for good.
 */
#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QMap>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A device of the bus: its address and the size of its answers.
struct BusDevice
{
    // Compared with bytes 2 and 3 of a request and sent back as bytes 4 and 5 of the answer.
    quint8 address[2];
    // Size of the whole frame, start bytes and checksum included. Keep it even, because the
    // checksum and the word count work in 16-bit units.
    int answerLength;
};

// The index here is the row number of --answer and the index into answers in main, so reordering
// changes what existing command lines mean.
const BusDevice kDevices[5] = {
    {{0x01, 0x0B}, 24},
    {{0x02, 0x07}, 20},
    {{0x02, 0x08}, 20},
    {{0x02, 0x03}, 16},
    {{0x02, 0x09}, 20},
};

// One's complement sum of little-endian 16-bit words, folded at every step, then inverted.
quint16 internetChecksum(const QByteArray &bytes)
{
    quint16 sum = 0;
    // A last odd byte is left out of the sum.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const quint32 word = quint8(bytes.at(i)) | (quint8(bytes.at(i + 1)) << 8);
        quint32 s = quint32(sum) + word;
        // One fold is enough: at worst 0xFFFF + 0xFFFF = 0x1FFFE, which folds to 0xFFFE + 1 =
        // 0xFFFF.
        sum = quint16((s & 0xFFFF) + (s >> 16));
    }
    return quint16(~sum);
}

// How a device answers: right, not at all, or with one fault.
enum class Answer { Right, Silent, BadSum, BadHeader, BadLength, Long, Short };

// An unknown name returns false and leaves answer as it was.
bool answerByName(const QString &name, Answer &answer)
{
    static const QMap<QString, Answer> names = {
        {QStringLiteral("right"), Answer::Right},   {QStringLiteral("silent"), Answer::Silent},
        {QStringLiteral("sum"), Answer::BadSum},    {QStringLiteral("header"), Answer::BadHeader},
        {QStringLiteral("length"), Answer::BadLength}, {QStringLiteral("long"), Answer::Long},
        {QStringLiteral("short"), Answer::Short},
    };
    if (!names.contains(name))
        return false;
    answer = names.value(name);
    return true;
}

// The request must have at least 13 bytes, since byte 12 is copied from it; main checks this
// before the call.
QByteArray answerTo(const QByteArray &request, const BusDevice &device, Answer kind)
{
    const int size = device.answerLength;
    QByteArray frame(size, '\0');
    frame[0] = char(0xAA);
    frame[1] = char(0xAB);
    frame[2] = 0x00;
    frame[3] = 0x01;
    frame[4] = char(device.address[0]);
    frame[5] = char(device.address[1]);
    // The length leaves out the 8 header bytes and the 2 checksum bytes: a 24-byte frame carries
    // 14. BadLength claims two more, 16, under a checksum that still matches.
    const int length = kind == Answer::BadLength ? size - 8 : size - 10;
    frame[6] = char(length & 0xFF);
    frame[7] = char(length >> 8);
    frame[8] = 0x08;
    frame[9] = request.at(9);
    // Number of 16-bit words from byte 12 up to the checksum: for 24 bytes, 24 / 2 - 7 = 5 words,
    // bytes 12 to 21.
    const int words = size / 2 - 7;
    frame[10] = char(words & 0xFF);
    frame[11] = char(words >> 8);
    frame[12] = request.at(12);
    frame[13] = 0x01;   // the device's state: ready
    // Done before the checksum is taken, so the address is the only thing wrong in the frame.
    if (kind == Answer::BadHeader) {
        frame[2] = char(device.address[0]);
        frame[3] = char(device.address[1]);
    }
    // Covers everything between the start bytes and the checksum itself.
    const quint16 sum = internetChecksum(frame.mid(2, size - 4));
    frame[size - 2] = char(sum & 0xFF);
    frame[size - 1] = char(sum >> 8);
    // Flipped after the sum was taken, so the two disagree. In a 16-byte frame byte 14 is the
    // checksum's own low byte, with the same effect.
    if (kind == Answer::BadSum)
        frame[14] = char(frame.at(14) ^ 0x40);
    // Long and Short change the size only; the length field keeps its value for the full frame.
    if (kind == Answer::Long)
        frame += QByteArray(4, '\0');
    if (kind == Answer::Short)
        frame.chop(4);
    return frame;
}

} // namespace

// bussim: the devices of the control unit's RS-485 bus. A request is "AA AB", the device's
// address, the sender's address, the length L of what follows up to the checksum; the device
// it names answers with a frame of its own size, addressed back to the sender.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated RS-485 bus devices on a serial device."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("device"), QStringLiteral("serial device to answer on"));
    parser.addOptions({
        {QStringLiteral("answer"),
         QStringLiteral("\"row=kind\" (rows 0 to 4; right, silent, sum, header, length, long, short); "
                        "rows not named are silent"),
         QStringLiteral("row=kind")},
        {QStringLiteral("log"), QStringLiteral("file that receives every request in hexadecimal"), QStringLiteral("file")},
    });
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "one device path expected\n");
        return 2;
    }
    Answer answers[5] = {Answer::Silent, Answer::Silent, Answer::Silent, Answer::Silent, Answer::Silent};
    for (const QString &entry : parser.values(QStringLiteral("answer"))) {
        const QStringList parts = entry.split(QLatin1Char('='));
        bool ok = false;
        const int row = parts.value(0).toInt(&ok);
        // The range test must come before answerByName, which writes straight into answers[row].
        // When a row is named twice, the last entry wins.
        if (parts.size() != 2 || !ok || row < 0 || row > 4 || !answerByName(parts.at(1), answers[row])) {
            std::fprintf(stderr, "bad --answer %s\n", qPrintable(entry));
            return 2;
        }
    }
    QFile log;
    if (parser.isSet(QStringLiteral("log"))) {
        log.setFileName(parser.value(QStringLiteral("log")));
        if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
    }
    const QString device = parser.positionalArguments().constFirst();
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(device), std::strerror(errno));
        return 1;
    }
    termios tio{};
    // Raw mode keeps the terminal layer from echoing or translating the binary frames. A device
    // without terminal settings is used as it is.
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    QByteArray input;
    for (;;) {
        char data[512];
        // A read may return part of a request or several at once, hence the buffer and the inner
        // loop.
        const ssize_t n = ::read(fd, data, sizeof data);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EIO) {
                // The other end is not open (yet, or between two openings).
                ::usleep(10000);
                continue;
            }
            break;
        }
        input.append(data, n);
        for (;;) {
            const qsizetype start = input.indexOf("\xAA\xAB");
            if (start < 0) {
                // The last byte may be an 0xAA whose 0xAB comes with the next read.
                input = input.right(1);
                break;
            }
            input.remove(0, start);
            // The length field ends at byte 7.
            if (input.size() < 8)
                break;
            const int size = (quint8(input.at(6)) | (quint8(input.at(7)) << 8)) + 10;
            if (input.size() < size)
                break;
            const QByteArray request = input.left(size);
            input.remove(0, size);
            // Requests to unknown or silent devices are logged too, and the flush makes each one
            // readable while the program runs.
            if (log.isOpen()) {
                log.write(request.toHex().toUpper() + '\n');
                log.flush();
            }
            for (int row = 0; row < 5; ++row) {
                if (quint8(request.at(2)) != kDevices[row].address[0] || quint8(request.at(3)) != kDevices[row].address[1])
                    continue;
                if (answers[row] == Answer::Silent || size < 14)
                    break;
                const QByteArray reply = answerTo(request, kDevices[row], answers[row]);
                if (::write(fd, reply.constData(), size_t(reply.size())) != reply.size())
                    std::fprintf(stderr, "write failed: %s\n", std::strerror(errno));
                break;
            }
        }
    }
    ::close(fd);
    return 0;
}
