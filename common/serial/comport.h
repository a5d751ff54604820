#pragma once

#include <QByteArray>
#include <QString>

// One serial port of the field computer (the odometer and navigation unit, the control unit,
// an external GPS receiver). Results are 0 on success or the system's errno value, with a text
// in lastError(); reading from or writing to a closed port is a silent no-op with result 0.
// Reads return at once with whatever has arrived (at most 4096 bytes); a write waits at most
// 5000 ms. The port is held exclusively while open, and only then: closing releases it for
// any later opener.
class CComPort
{
public:
    static constexpr int kReadChunk = 4096;
    static constexpr int kWriteTimeoutMs = 5000;

    explicit CComPort(const QString &portName = QString(), bool useDtr = false);
    // Closes a port its owner left open: a lost descriptor would keep the device busy.
    ~CComPort();

    CComPort(const CComPort &) = delete;
    CComPort &operator=(const CComPort &) = delete;

    // A trailing ":" (as the launcher writes COM names) is dropped. The name is a device path,
    // "COMn" (the link of that name in comPortsFolder()), or a device name under /dev.
    void setPortName(const QString &name);
    const QString &portName() const { return m_portName; }
    // The path opened for the stored name.
    QString devicePath() const;
    const QString &lastError() const { return m_lastError; }
    bool isOpen() const { return m_fd >= 0; }

    // parity 0 none, 1 odd, 2 even; stopBits 0 one, 2 two; byteSize 5 to 8.
    int open(int baudRate, int parity = 0, int stopBits = 0, int byteSize = 8);
    int close();
    int read(QByteArray &data);
    int write(const QByteArray &data);
    int setDTR();
    int clearDTR();

private:
    int fail(const char *text, int error);

    QString m_portName;
    QString m_lastError;
    bool m_useDtr = false;
    int m_fd = -1;
};
