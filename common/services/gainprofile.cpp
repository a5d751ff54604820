/*
 * Computes the amplification for position i of n from a slope, from a line through points, or as a
 * fixed factor, and keeps the profile in a small binary file. For the line, a point's y is the
 * relative position and its x the share of kRangeDb. gainAt searches neighbouring points, so they
 * must be in order of y: addPoint sorts by itself, while setPoint leaves the order to sortPoints.
 */
#include "gainprofile.h"

#include "plainfile.h"
#include "replacingfile.h"

#include <QDataStream>
#include <QFile>

#include <algorithm>
#include <cmath>

CGainProfile::CGainProfile()
    : m_points(defaultPoints())
{
}

QList<QPointF> CGainProfile::defaultPoints()
{
    QList<QPointF> points;
    // Points at 0, 0.125, 0.25 and so on, all with x = 0, which is 0 dB or a factor of 1.
    for (int k = 0; k < kDefaultPoints; ++k)
        points.append(QPointF(0.0, k / 8.0));
    return points;
}

double CGainProfile::gainAt(int i, int n) const
{
    // The slope is the total in dB over n steps: with slope 40, the middle has 20 dB, a factor of
    // 10.
    if (m_type == 0)
        return std::pow(10.0, i * (double(m_slope) / 20.0 / n));
    if (m_type != 1)
        return 10.0;
    // Fewer than two points give no line to follow: no gain. A segment of zero height gives
    // the gain of its lower point.
    if (m_points.size() < 2)
        return 1.0;
    const double e = double(i) / n;
    qsizetype k = 0;
    for (qsizetype s = 0; s + 1 < m_points.size(); ++s) {
        if (m_points[s].y() <= e && e <= m_points[s + 1].y()) {
            k = s;
            break;
        }
    }
    const QPointF &a = m_points[k];
    const QPointF &b = m_points[k + 1];
    const double height = b.y() - a.y();
    // Between (0.2, 0.25) and (0.6, 0.5), e = 0.375 lies halfway and gives g = 0.4, that is 0.4 *
    // kRangeDb in dB.
    const double g = height == 0.0 ? a.x() : a.x() + (b.x() - a.x()) / height * (e - a.y());
    return std::pow(10.0, g * kRangeDb / 20.0);
}

bool CGainProfile::save(const QString &path, FileStamp *written, QString *error) const
{
    // The old profile stays whole until the new one is on the disk; a link or any other
    // non-regular file at the name is refused.
    ReplacingFile file(path, ReplacingFile::Links::Refuse);
    if (!file.open()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        out.setFloatingPointPrecision(QDataStream::DoublePrecision);
        // Five bytes of header, then 16 bytes per point, so two points make 37 bytes. load() must
        // use the same byte order, precision and field widths.
        out << quint8(m_type) << qint32(m_slope);
        for (const QPointF &p : m_points)
            out << p.x() << p.y();
    }
    if (file.file().write(bytes) != bytes.size()) {
        if (error)
            *error = file.file().errorString();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (written)
        *written = file.committedStamp();
    return true;
}

bool CGainProfile::load(const QString &path, FileStamp *stamp)
{
    QFile file;
    if (!PlainFile::openForReading(file, path))
        return false;
    // Taken from the open file and not from the path, so it describes what is read here even if
    // the path is replaced meanwhile.
    if (stamp)
        *stamp = FileStamp::ofDescriptor(file.handle());
    QDataStream in(&file);
    in.setByteOrder(QDataStream::LittleEndian);
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    quint8 type = 0;
    qint32 slope = 0;
    in >> type >> slope;
    // An empty file loads as type 0 with slope 0 and no points, and still returns true.
    m_type = type;
    m_slope = slope;
    m_points.clear();
    while (!in.atEnd()) {
        // A trailing partial record still gives a point; what is missing reads as 0.
        double x = 0.0, y = 0.0;
        in >> x;
        if (in.status() != QDataStream::Ok)
            x = 0.0;
        in.resetStatus();
        in >> y;
        if (in.status() != QDataStream::Ok)
            y = 0.0;
        in.resetStatus();
        m_points.append(QPointF(x, y));
    }
    ++m_changeCount;
    return true;
}

void CGainProfile::reset()
{
    // Only the setting that the current type uses is reset; the other keeps its value.
    if (m_type == 0)
        m_slope = 1;
    else if (m_type == 1)
        m_points = defaultPoints();
    ++m_changeCount;
}

void CGainProfile::addPoint(QPointF p)
{
    m_points.append(p);
    sortPoints();
}

void CGainProfile::sortPoints()
{
    // A stable sort keeps points of equal y in the order they had, which preserves the direction
    // of a vertical step.
    std::stable_sort(m_points.begin(), m_points.end(), [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
    ++m_changeCount;
}

void CGainProfile::removePoint(int index)
{
    if (index >= 0 && index < m_points.size())
        m_points.removeAt(index);
    // The count rises even when the index was out of range and nothing was removed.
    ++m_changeCount;
}

void CGainProfile::setPoint(int index, QPointF p)
{
    if (index >= 0 && index < m_points.size())
        m_points[index] = p;
    ++m_changeCount;
}
