#pragma once

#include "logsink.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The map viewer's reader of its caller's commands. Commands carry no framing: a signed code
// byte, then that command's big-endian fields (restore 0 bytes, selection 16, point 24, label
// 16 + N, time marker 8). Bytes arrive in any grouping; what does not yet make a whole command
// waits in the buffer for the next arrival.
class MapCommandReader
{
public:
    enum Code : qint8 { RestoreWindow = 1, Selection = 2, SetPoint = 3, SetLabel = 4, TimeMarker = 5 };
    // No caller sends a longer label; a longer or negative count is a broken link, not a text
    // to wait for.
    static constexpr qint32 kMaxLabelBytes = 64 * 1024;

    // What the commands do; the reader only decodes them.
    class Handler
    {
    public:
        virtual ~Handler() = default;
        virtual void restoreWindow() = 0;
        virtual void selection(qint32 startLow, qint32 startHigh, qint32 endLow, qint32 endHigh) = 0;
        virtual void setPoint(qint32 low, qint32 high, double latitude, double longitude) = 0;
        virtual void setLabel(qint32 low, qint32 high, qint32 colour, const QString &text) = 0;
        virtual void timeMarker(qint32 low, qint32 high) = 0;
        // Called before the fields of a point or label are checked (the redraw timer stops).
        virtual void pointOrLabelCode() {}
        // Called before the fields of a selection are checked (the selection timer stops).
        virtual void selectionCode() {}
    };

    MapCommandReader(Handler *handler, const LogSink &log = {});

    // Appends the bytes and runs every whole command in order. False on a protocol error (a
    // label count below 0 or above kMaxLabelBytes), logged as an error: the link must then be
    // closed; the buffer is emptied.
    bool feed(const QByteArray &bytes);

    const QByteArray &buffer() const { return m_buffer; }

private:
    Handler *m_handler;
    LogSink m_log;
    QByteArray m_buffer;
};
