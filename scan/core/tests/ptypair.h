#pragma once

// A pseudo-terminal pair made by socat, the two ends as links in a folder: the program under
// test opens one end as its serial port, a simulated device the other.

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>

class PtyPair
{
public:
    PtyPair(const QString &programEnd, const QString &deviceEnd) : m_programEnd(programEnd), m_deviceEnd(deviceEnd) {}
    ~PtyPair() { stop(); }

    bool start()
    {
        const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
        if (socat.isEmpty())
            return false;
        m_socat.start(socat, {QStringLiteral("pty,raw,echo=0,link=") + m_programEnd,
                              QStringLiteral("pty,raw,echo=0,link=") + m_deviceEnd});
        if (!m_socat.waitForStarted(5000))
            return false;
        for (int i = 0; i < 500; ++i) {
            if (QFileInfo::exists(m_programEnd) && QFileInfo::exists(m_deviceEnd))
                return true;
            QThread::msleep(10);
        }
        return false;
    }

    // Ends socat: both ends and their links go away.
    void stop()
    {
        if (m_socat.state() == QProcess::NotRunning)
            return;
        m_socat.terminate();
        if (!m_socat.waitForFinished(5000)) {
            m_socat.kill();
            m_socat.waitForFinished(5000);
        }
    }

    QString programEnd() const { return m_programEnd; }
    QString deviceEnd() const { return m_deviceEnd; }

private:
    QString m_programEnd;
    QString m_deviceEnd;
    QProcess m_socat;
};
