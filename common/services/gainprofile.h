#pragma once

#include "filestamp.h"

#include <QList>
#include <QPointF>
#include <QString>

// The depth-dependent gain of one channel. Type 0 is a straight line in decibels, from 0 dB at
// the first sample to `m_slope` dB at the last; type 1 a polyline through user points with
// x = gain as a fraction of 140 dB and y = depth as a fraction of the trace (kept sorted by y by
// every operation that adds points). `m_changeCount` grows with every change, so users know
// when to recompute their per-sample factors.
//
// File `.gp` (little-endian): u8 type, i32 slope, then x and y of every point as doubles, up to
// the end of the file (no count).
class CGainProfile
{
public:
    static constexpr double kRangeDb = 140.0;
    static constexpr int kDefaultPoints = 9;

    CGainProfile();

    // Linear amplitude factor for sample i of a trace of n samples.
    double gainAt(int i, int n) const;

    // Replaces the file whole; false, with the old file unchanged, when it cannot be written or
    // the name is a link or anything but a regular file. `written`, when given, receives the
    // stamp of the file put in place.
    bool save(const QString &path, FileStamp *written = nullptr, QString *error = nullptr) const;
    // False only when the file cannot be opened for reading, a link or a non-regular file
    // included (the profile is then unchanged). `stamp`, when given, receives the stamp of the
    // file read, taken before a byte of it is.
    bool load(const QString &path, FileStamp *stamp = nullptr);

    void reset();
    void addPoint(QPointF p);
    void sortPoints();
    void removePoint(int index);
    void setPoint(int index, QPointF p);
    QPointF point(int index) const { return m_points.value(index); }

    int type() const { return m_type; }
    int slope() const { return m_slope; }
    const QList<QPointF> &points() const { return m_points; }
    int changeCount() const { return m_changeCount; }

    // Written directly by the gain editor, which then counts the change itself.
    int m_type = 0;
    int m_slope = 1;
    QList<QPointF> m_points;
    int m_changeCount = 1;

private:
    static QList<QPointF> defaultPoints();
};
