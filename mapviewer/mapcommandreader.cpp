/*
 * Turns the link's bytes into Handler calls, made inside feed in the order of arrival. The stream
 * reads the fields while pos separately counts the bytes of finished commands, and whatever lies
 * beyond pos is kept in m_buffer. An incomplete command is not consumed: it is decoded again from
 * its code byte at the next arrival, so its early hook may be called several times before its main
 * handler runs once.
 */
#include "mapcommandreader.h"

#include <QDataStream>

namespace {

QString number8(double value)
{
    return QString::number(value, 'e', 8);
}

} // namespace

MapCommandReader::MapCommandReader(Handler *handler, const LogSink &log)
    : m_handler(handler)
    , m_log(log)
{
}

bool MapCommandReader::feed(const QByteArray &bytes)
{
    m_buffer.append(bytes);
    m_log.writeDebug(QStringLiteral("%1 bytes has been received, %2 bytes in buffer").arg(bytes.size()).arg(m_buffer.size()));

    const QByteArray data = m_buffer;
    QDataStream in(data);
    // Each double must take 8 bytes, as the point's size of 4 + 4 + 8 + 8 = 24 counts on.
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    qsizetype pos = 0;
    bool broken = false;
    while (!in.atEnd() && !broken) {
        qint8 code = 0;
        in >> code;
        // Restore has no fields, so it alone can be complete as the last byte. Any other code
        // found there stays in the buffer, since pos has not moved yet.
        if (in.atEnd() && code != RestoreWindow) {
            m_log.writeDebug(QStringLiteral("End of buffer after conmand reading"));
            break;
        }
        ++pos;
        m_log.writeDebug(QStringLiteral("Command %1 has been received, buffer pos %2").arg(quint8(code)).arg(pos));
        // Counted after the code byte. With 10 bytes of a selection in the buffer, pos is 1 and
        // remaining is 9, below 16: pos goes back to 0 and all 10 bytes wait.
        const qsizetype remaining = data.size() - pos;
        bool shortage = false;
        switch (code) {
        case RestoreWindow:
            m_handler->restoreWindow();
            break;
        case Selection: {
            m_handler->selectionCode();
            if (remaining < 16) {
                m_log.writeDebug(QStringLiteral("End of buffer - cannot red command 2"));
                shortage = true;
                break;
            }
            qint32 startLow = 0, startHigh = 0, endLow = 0, endHigh = 0;
            in >> startLow >> startHigh >> endLow >> endHigh;
            m_log.writeDebug(QStringLiteral("Selection command has been received %1.%2-%3.%4")
                                 .arg(quint32(startHigh)).arg(quint32(startLow)).arg(quint32(endHigh)).arg(quint32(endLow)));
            // pos must grow by exactly what the stream has read, or the next command would start
            // at the wrong byte.
            pos += 16;
            m_handler->selection(startLow, startHigh, endLow, endHigh);
            break;
        }
        case SetPoint: {
            m_handler->pointOrLabelCode();
            if (remaining < 24) {
                m_log.writeDebug(QStringLiteral("End of buffer - cannot red command 3"));
                shortage = true;
                break;
            }
            qint32 low = 0, high = 0;
            double latitude = 0, longitude = 0;
            in >> low >> high >> latitude >> longitude;
            m_log.writeDebug(QStringLiteral("Set new point command has been received %1.%2 %3 %4")
                                 .arg(quint32(high)).arg(quint32(low)).arg(number8(latitude), number8(longitude)));
            pos += 24;
            m_handler->setPoint(low, high, latitude, longitude);
            break;
        }
        case SetLabel: {
            m_handler->pointOrLabelCode();
            if (remaining < 16) {
                m_log.writeDebug(QStringLiteral("End of buffer - cannot read command 4"));
                shortage = true;
                break;
            }
            qint32 low = 0, high = 0, colour = 0, count = 0;
            in >> low >> high >> colour >> count;
            // Checked before the length test below, so that a wild count is not taken for text
            // still to come, and a negative one never reaches mid or skipRawData.
            if (count < 0 || count > kMaxLabelBytes) {
                m_log.writeError(QStringLiteral("Incorrect label length %1 in command 4").arg(count));
                broken = true;
                break;
            }
            // A label of 5 bytes needs 21 after the code. The stream has already read the 16 fixed
            // bytes here, which does no harm: the loop ends and pos still marks the command's
            // start.
            if (count != 0 && remaining < count + 16) {
                m_log.writeDebug(QStringLiteral("End of buffer - cannot read command label text for the command 4"));
                shortage = true;
                break;
            }
            // pos still points at the first field, so the text begins 16 bytes on. It ends at the
            // first zero byte if there is one, yet the full count is skipped below.
            QByteArray raw = data.mid(pos + 16, count);
            const qsizetype zero = raw.indexOf('\0');
            if (zero >= 0)
                raw.truncate(zero);
            const QString text = QString::fromUtf8(raw);
            // The text was taken from data and not from the stream, which has to be moved past it
            // to stay level with pos.
            in.skipRawData(count);
            m_log.writeDebug(QStringLiteral("Set new label command has been received %1.%2 %3 '%4' (%5)")
                                 .arg(quint32(high)).arg(quint32(low)).arg(colour).arg(text).arg(count));
            pos += 16 + count;
            m_handler->setLabel(low, high, colour, text);
            break;
        }
        case TimeMarker: {
            if (remaining < 8) {
                m_log.writeDebug(QStringLiteral("End of buffer - cannot read command 5"));
                shortage = true;
                break;
            }
            qint32 low = 0, high = 0;
            in >> low >> high;
            m_log.writeDebug(QStringLiteral("Time marker command has been received %1.%2").arg(quint32(high)).arg(quint32(low)));
            pos += 8;
            m_handler->timeMarker(low, high);
            break;
        }
        default:
            // The length of an unknown command cannot be told, so just its code byte is passed
            // over and the next byte is read as a code.
            break;
        }
        if (shortage) {
            // Steps back over the code byte, so that the whole command is kept.
            --pos;
            break;
        }
    }
    if (broken) {
        // Whole commands that stood before the broken one have already been carried out.
        m_buffer.clear();
        return false;
    }
    m_log.writeDebug(QStringLiteral("Buffer pos at end: %1").arg(pos));
    if (pos == data.size()) {
        m_log.writeDebug(QStringLiteral("Input buffer is processed completely"));
        m_buffer.clear();
    } else {
        m_log.writeDebug(QStringLiteral("%1 bytes left in the buffer").arg(data.size() - pos));
        // For 27 bytes holding a selection of 17 and the start of another command, pos is 17 and
        // the last 10 bytes are kept.
        m_buffer = data.right(data.size() - pos);
    }
    return true;
}
