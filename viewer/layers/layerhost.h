#pragma once

#include <QString>
#include <QtGlobal>

// What the layer, area and label stores need of the radargram that owns them. The viewer's
// application object implements it over the radargram in memory; tests implement it over a
// small synthetic radargram. Channels are indexes 0 and 1 throughout.
class LayerHost
{
public:
    virtual ~LayerHost() = default;

    // Shape of the loaded radargram.
    virtual int channelCount() const = 0;
    virtual int traceCount() const = 0;
    virtual int sampleCount() const = 0;
    // The channel's own time range in nanoseconds.
    virtual int channelTall(int channel) const = 0;
    // The sample at which depth 0 lies (the signal start); -1 when it is not set.
    virtual int channelShift(int channel) const = 0;
    // Relative permittivity of the radargram.
    virtual float epsilon() const = 0;
    // Distance between traces in millimetres; may be 0.
    virtual double traceStep() const = 0;
    // Depth in metres that the channel's time range covers at the radargram's permittivity,
    // counted from the signal start when withShift.
    virtual double depthRange(int channel, bool withShift) const = 0;

    // Trace records: the label id word (0 for none) and the low 16 bits of the word after it,
    // which hold that label's yPos. Writing the yPos leaves the high 16 bits of its word alone.
    virtual qint32 traceLabelId(int trace) const = 0;
    virtual void setTraceLabelId(int trace, qint32 id) = 0;
    virtual quint16 traceLabelYPos(int trace) const = 0;
    virtual void setTraceLabelYPos(int trace, quint16 yPos) = 0;
    // The text label count of the header copy; setting it also marks the header changed.
    virtual int headerLabelCount() const = 0;
    virtual void setHeaderLabelCount(int count) = 0;

    // Moves the samples of one trace by n places (positive toward later samples), zeroing the
    // places left free; |n| is below the sample count.
    virtual void shiftTrace(int channel, int trace, int n) = 0;
    // Drops every undo and redo step of the radargram data.
    virtual void emptyUndoRing() = 0;

    // Progress display of long operations.
    virtual void showProgressBar(int minimum, int maximum, bool cancellable, const QString &title,
                                 bool waitCursorOnly) = 0;
    virtual void hideProgressBar() = 0;

    // Log: errors always, debug lines only when the debug log is on (the host decides).
    virtual void writeErrorLog(const QString &text) = 0;
    virtual void writeDebugLog(const QString &text) = 0;
    // A warning the user has to see, translated by the caller (a damaged companion file).
    virtual void tellUser(const QString &text) = 0;
};
