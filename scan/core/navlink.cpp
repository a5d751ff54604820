/*
 * Runs a request-and-answer cycle with a navigation unit on a serial port and hands the results to
 * the host. One timer collects incoming bytes, one spaces the commands and one gives up on a
 * missing answer. Only one command is outstanding at a time, and its answer, ended by ">", decides
 * the next step, so every branch that handles an answer must lead to another command or the cycle
 * stops. Y answers update position, distance and direction; G answers become GPS positions.
 */
#include "navlink.h"

#include "gpsfix.h"
#include "pollerhost.h"
#include "statustable.h"

#include <QFile>
#include <QTimer>

#include <cmath>

namespace {

// The values of an answer: its second line, split at blanks.
QList<QByteArray> answerValues(const QByteArray &answer)
{
    // An answer such as "Y\r1 2 3 4\r>" gives 1, 2, 3, 4. Without a second line the list is empty,
    // and the handlers then find no numbers to accept.
    const QList<QByteArray> lines = answer.split('\r');
    if (lines.size() < 2)
        return {};
    QList<QByteArray> values;
    for (const QByteArray &v : lines.at(1).split(' '))
        if (!v.isEmpty())
            values << v;
    return values;
}

// The largest X, Y and distance (mm) a Y answer can carry: what the 32-bit words of a trace
// record hold. A heading is at most as many radians as whole degrees fit an int.
constexpr double kMaxMillimetres = 2147483647.0;
// Keeps the conversion to whole degrees in handleY within an int; converting a larger double would
// be undefined.
constexpr double kMaxHeading = 2147483647.0 * CNavUnitLink::kPi / 180.0;

} // namespace

CNavUnitLink::CNavUnitLink(const QString &portName, PollerHost &host, QObject *parent)
    : QObject(parent), m_host(host), m_portName(portName)
{
    m_pollingTimer = new QTimer(this);
    m_pollingTimer->setSingleShot(true);
    connect(m_pollingTimer, &QTimer::timeout, this, &CNavUnitLink::COMPollingTimerTimeout);
    m_readTimer = new QTimer(this);
    m_readTimer->setInterval(kReadPeriodMs);
    connect(m_readTimer, &QTimer::timeout, this, &CNavUnitLink::COMreadTimerTimeout);
    m_answerTimer = new QTimer(this);
    m_answerTimer->setSingleShot(true);
    m_answerTimer->setInterval(kAnswerTimeoutMs);
    connect(m_answerTimer, &QTimer::timeout, this, &CNavUnitLink::answerTimeout);
}

CNavUnitLink::~CNavUnitLink()
{
    closeBtpPort();
    delete m_btpPort;
}

bool CNavUnitLink::openBtpPort()
{
    delete m_btpPort;
    m_btpPort = new CComPort(m_portName + QLatin1Char(':'), false);
    const int rc = m_btpPort->open(115200, 0, 0, 8);
    if (rc != 0) {
        emit errorLog(QStringLiteral("%1 (%2) %3").arg(m_btpPort->lastError()).arg(rc).arg(m_btpPort->portName()));
        emit openFailed(m_btpPort->portName());
        return false;
    }
    debug(QStringLiteral("Port has been opened: %1").arg(m_btpPort->portName()));
    m_readTimer->start();
    // While the flag file exists, P goes first and the normal cycle waits for its answer. Only
    // that answer removes the file, so after a time-out the calibration is tried again at the next
    // opening.
    const QString flag = m_host.defCalibrFlagPath();
    if (!flag.isEmpty() && QFile::exists(flag)) {
        emit debugLog(QStringLiteral("Start default calibration"), 0);
        sendBTPCommand("P " + m_host.defCalibrPars().toLatin1() + '\r');
    } else {
        sendFirstCommand();
    }
    return true;
}

void CNavUnitLink::sendFirstCommand()
{
    sendBtpLetter(m_host.startPositionGiven() ? 'G' : 'A');
}

void CNavUnitLink::closeBtpPort()
{
    m_readTimer->stop();
    m_pollingTimer->stop();
    m_answerTimer->stop();
    if (!m_btpPort || !m_btpPort->isOpen())
        return;
    const int rc = m_btpPort->close();
    if (rc != 0) {
        emit errorLog(QStringLiteral("%1 (%2)").arg(m_btpPort->lastError()).arg(rc));
        return;
    }
    delete m_btpPort;
    m_btpPort = nullptr;
    debug(QStringLiteral("Port has been closed"));
}

// A command given while another is outstanding is dropped, not queued. It must not be empty and
// should end with its '\r', because the log line cuts off the last byte.
void CNavUnitLink::sendBTPCommand(const QByteArray &command)
{
    if (m_btpBusy) {
        debug(QStringLiteral("COM port is processing command"));
        return;
    }
    if (!isOpen())
        return;
    m_btpPort->write(command);
    m_btpBusy = true;
    m_answerTimer->start();
    debug(QStringLiteral("Command %1 has been sent to COM port").arg(QString::fromLatin1(command.chopped(1))));
}

void CNavUnitLink::sendBtpLetter(char letter)
{
    sendBTPCommand(QByteArray(1, letter) + '\r');
}

void CNavUnitLink::nextShot()
{
    m_pollingTimer->start(kNextCommandMs);
}

void CNavUnitLink::COMPollingTimerTimeout()
{
    if (m_host.quitStarted())
        return;
    // One request is served per turn, A before W: when A is taken, the W request has not been
    // asked for yet and stays for a later turn.
    if (m_host.takeSendA()) {
        debug(QStringLiteral("Command A send flag detected"));
        sendBtpLetter('A');
        return;
    }
    if (m_host.takeSendW()) {
        debug(QStringLiteral("Command W send flag detected"));
        CStatusTable &status = m_host.statusTable();
        QByteArray command;
        const QString adjustment = status.value(26);
        // Status id 26 holds a ready-made command, sent without an added '\r' and then emptied so
        // that it goes out once. Otherwise the start course is sent in radians: 90 degrees gives
        // "W 0 0 1.57075".
        if (adjustment.isEmpty()) {
            command = "W 0 0 " + QByteArray::number(m_host.startCourse() * kPi / 180.0, 'g') + '\r';
        } else {
            debug(QStringLiteral("Position adjustment command"));
            command = adjustment.toLatin1();
            status.setValue(26, QString());
        }
        sendBTPCommand(command);
        return;
    }
    sendBtpLetter('G');
}

void CNavUnitLink::answerTimeout()
{
    // The unit lost the answer or its ">": drop what came and go on with the next command.
    emit errorLog(QStringLiteral("Navigation unit answer time-out (%1 bytes dropped)").arg(m_btpAnswer.size()));
    m_btpBusy = false;
    m_btpAnswer.clear();
    if (!m_host.quitStarted())
        nextShot();
}

void CNavUnitLink::COMreadTimerTimeout()
{
    if (!isOpen())
        return;
    QByteArray data;
    const int rc = m_btpPort->read(data);
    if (rc != 0) {
        emit errorLog(QStringLiteral("%1 (%2)").arg(m_btpPort->lastError()).arg(rc));
        return;
    }
    if (data.isEmpty())
        return;
    debug(QStringLiteral("Bytes readed from COM (%1)").arg(data.size()));
    debug(QString::fromLatin1(data));
    m_btpAnswer += data;
    // The command stays outstanding and its time-out keeps running, so the cycle goes on at a
    // later ">" or through answerTimeout.
    if (m_btpAnswer.size() > kMaxAnswer) {
        emit errorLog(QStringLiteral("Navigation unit answer longer than %1 bytes dropped").arg(kMaxAnswer));
        m_btpAnswer.clear();
        return;
    }
    if (m_host.quitStarted())
        return;
    if (!m_btpAnswer.endsWith('>'))
        return;
    // Both resets come before handleAnswer, which may send the next command at once: with
    // m_btpBusy still set that command would be dropped, and stopping the timer afterwards would
    // take away its time-out.
    m_answerTimer->stop();
    m_btpBusy = false;
    handleAnswer();
    m_btpAnswer.clear();
}

void CNavUnitLink::handleAnswer()
{
    const char letter = m_btpAnswer.at(0);
    const QList<QByteArray> values = answerValues(m_btpAnswer);
    switch (letter) {
    case 'P': {
        debug(QStringLiteral("Answer to command %1 [Calibration]").arg(QLatin1Char(letter)));
        emit debugLog(QStringLiteral("Default calibration has been done"), 0);
        QFile::remove(m_host.defCalibrFlagPath());
        sendFirstCommand();
        break;
    }
    case 'A':
    case 'W':
        nextShot();
        break;
    case 'Y':
        debug(QStringLiteral("Answer to command Y"));
        handleY(values);
        nextShot();
        break;
    case 'G':
        debug(QStringLiteral("Answer to command G"));
        handleG(values);
        // Y follows G directly, while a Y answer goes through nextShot, whose turn sends G unless
        // A or W is requested. Bad values do not break this alternation.
        sendBtpLetter('Y');
        break;
    default:
        // Not an answer to anything sent: the cycle goes on.
        nextShot();
        break;
    }
}

void CNavUnitLink::handleY(const QList<QByteArray> &values)
{
    // All four values are checked before any member changes, so one bad or missing value leaves
    // position, distance and direction as they were.
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = values.value(i).toDouble(&ok);
        const double limit = i == 2 ? kMaxHeading : kMaxMillimetres;
        if (!ok || !std::isfinite(v[i]) || std::fabs(v[i]) > limit) {
            debug(QStringLiteral("Bad answer to command Y"));
            return;
        }
    }
    m_navX = v[0];
    m_navY = v[1];
    m_navAngle = v[2];
    const double unitDistance = v[3];
    CStatusTable &status = m_host.statusTable();
    const bool reverseRd = m_host.reverseRD();
    // The first good answer only sets the baseline, so the distance starts at 0 whatever the unit
    // reports. If 5000 is followed by 5300, 300 mm are added, or taken away when reversing is
    // enabled and the direction flag is not "0".
    if (m_distanceKnown) {
        const double delta = unitDistance - m_lastUnitDistance;
        if (reverseRd && status.value(24) != QLatin1String("0"))
            m_distance -= delta;
        else
            m_distance += delta;
        debug(QStringLiteral("Distance: %1").arg(m_distance));
    }
    m_lastUnitDistance = unitDistance;
    m_distanceKnown = true;
    // Whole metres, cut off and not rounded: 12999 mm shows as 12.
    if (status.value(5) == QLatin1String("0"))
        status.setValue(1, QString::number(qint64(m_distance / 1000.0)));

    if (!m_reverseRefSet) {
        m_reverseRefX = m_navX;
        m_reverseRefY = m_navY;
        m_reverseRefSet = true;
        debug(QStringLiteral("Assign first coordinates to detect reverse"));
    } else {
        const double dx = m_navX - m_reverseRefX;
        const double dy = m_navY - m_reverseRefY;
        const double r = std::sqrt(dx * dx + dy * dy);
        // The reference point stays until the cart is more than 10 mm away, so small steps add up:
        // at 4 and 8 mm nothing is judged, at 12 mm the bearing is.
        if (r <= 10.0) {
            debug(QStringLiteral("Skip angle calculatuion because of small distance"));
        } else {
            // With dx first the angle runs from the Y axis towards X: dx = 100, dy = 0 gives about
            // 90 degrees.
            double bearing = std::atan2(dx, dy) * 57.29;
            if (bearing < 0)
                bearing += 360.0;
            debug(QStringLiteral("Angle=%5 x=%1 y=%2 ox=%3 oy=%4")
                      .arg(m_navX).arg(m_navY).arg(m_reverseRefX).arg(m_reverseRefY).arg(bearing));
            if (reverseRd) {
                int direction = int(m_navAngle * 180.0 / kPi) % 360;
                if (direction < 0)
                    direction += 360;
                // Takes the shorter way round the circle: bearing 350 and heading 10 differ by
                // 340, which becomes 20, so the cart moves forwards.
                int d = int(std::fabs(bearing - direction));
                if (d > 180)
                    d = 360 - d;
                const bool backwards = d > 90;
                debug(QStringLiteral("Reverse angle=%1, btpDirection=%2, D=%3, back=%4")
                          .arg(bearing).arg(direction).arg(d).arg(int(backwards)));
                // True only when the stored direction disagrees, so the flag is written on a
                // change alone. The distance above has already used the old flag; the new one
                // counts from the next answer.
                if (m_movingForward == backwards) {
                    m_movingForward = !m_movingForward;
                    debug(QStringLiteral("Reverse radarogramm (%1)").arg(int(m_movingForward)));
                    status.setValue(24, m_movingForward ? QStringLiteral("0") : QStringLiteral("1"));
                }
            }
            m_reverseRefX = m_navX;
            m_reverseRefY = m_navY;
        }
    }
    m_host.setNavigation(m_navX, m_navY, m_navAngle, m_distance);
}

void CNavUnitLink::handleG(const QList<QByteArray> &values)
{
    if (m_host.gpsType() != 0)
        return;
    bool latitudeOk = false, longitudeOk = false, satellitesOk = false;
    const double latitude = values.value(0).toDouble(&latitudeOk);
    const double longitude = values.value(1).toDouble(&longitudeOk);
    const int satellites = values.value(3).toInt(&satellitesOk);
    // A number is not yet a position: garbage may read as 1e300, nan or inf.
    const bool sound = latitudeOk && longitudeOk && satellitesOk && GpsFix::isPosition(latitude, longitude)
                       && satellites >= 0;
    if (!sound) {
        // Only numbers that form no valid position reach the error log; unreadable values go to
        // the debug log alone. A good position rearms the error line.
        if (latitudeOk && longitudeOk && satellitesOk) {
            // Logged once while such answers repeat.
            if (!m_badPositionLogged)
                emit errorLog(QStringLiteral("Navigation unit reports no valid GPS position: %1")
                                  .arg(QString::fromLatin1(values.mid(0, 4).join(' ').left(80))));
            m_badPositionLogged = true;
        }
        debug(QStringLiteral("Bad answer to command G"));
        return;
    }
    m_badPositionLogged = false;
    emit gpsPosition(latitude, longitude, satellites);
}
