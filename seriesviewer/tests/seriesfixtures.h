#pragma once

// Shared by the series viewer's tests: radargrams written with the suite's writer, byte patches
// of what the writer cannot produce, and a record of the boxes shown.

#include "gpr2writer.h"
#include "gprrecords.h"
#include "seriesservices.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QString>
#include <QtEndian>

#include <functional>
#include <vector>

struct ShownMessage {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// Every box shown through the sink, newest last.
inline QList<ShownMessage> &shownMessages()
{
    static QList<ShownMessage> list;
    return list;
}

inline SeriesServices::MessageSink recordingSink()
{
    return [](QMessageBox::Icon icon, const QString &title, const QString &text) {
        shownMessages().append({icon, title, text});
    };
}

inline QStringList shownTexts()
{
    QStringList texts;
    for (const ShownMessage &m : std::as_const(shownMessages()))
        texts << m.title + QLatin1Char('|') + m.text;
    return texts;
}

struct FixtureLabel {
    QString text;
    int colourRef = 0;  // red in the low byte
    int position = 0;   // the position (record / channels) whose records carry it
};

struct SeriesSpec {
    // Channel words of the records in file order, repeated; a second entry makes the file a
    // two-channel one unless `flags` says otherwise.
    QList<int> channelWords = {1};
    int records = 10;
    int samples = 8;
    int tall = 60;           // header time range, ns
    int secondTall = 40;     // slot 0's time range carried by the second label record
    bool channelRecords = true;  // two-channel files: write the two channel-parameter records
    float epsilon = 9.0f;
    int step = 100;          // distance per position, mm
    int firstDistance = 500; // distance of position 0, mm
    int photos = 0;
    QList<FixtureLabel> labels;
    // Sample s of record r.
    std::function<float(int, int)> value = [](int r, int s) { return float(r * 1000 + s); };
    int flags = -1;          // -1: from the channel words
};

inline int fixtureChannels(const SeriesSpec &spec)
{
    if (spec.flags >= 0)
        return (spec.flags & GprLayout::kFlagTwoChannels) ? 2 : 1;
    return spec.channelWords.size() > 1 ? 2 : 1;
}

// Writes `name` into `folder`; empty on failure.
inline QString writeSeriesFile(const QString &folder, const QString &name, const SeriesSpec &spec)
{
    const int channels = fixtureChannels(spec);
    QString prefix = folder + QLatin1Char('/') + name;
    prefix.chop(5);
    CGpr2Writer writer(prefix, QString(), spec.samples, spec.step, channels == 2 ? GprLayout::kFlagTwoChannels : 0,
                       QDateTime(), true);
    writer.setWriteMode(CGpr2Writer::WriteMode::Bulk);
    if (!writer.begin(2, 0, 1.0f))
        return QString();
    writer.setEpsilon(spec.epsilon);
    if (!writer.setChannelInfo(spec.tall, 0, 1, 2, QStringLiteral("A"), 0))
        return QString();
    if (channels == 2 && spec.channelRecords) {
        writer.appendTextLabel(QString(), (spec.tall << 8) | 1);
        writer.appendTextLabel(QString(), (spec.secondTall << 8) | 2);
    }
    QList<int> labelIds;
    for (const FixtureLabel &label : spec.labels)
        labelIds << writer.appendTextLabel(label.text, label.colourRef);
    QList<int> photoIds;
    for (int p = 0; p < spec.photos; ++p) {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(QColor(10 * p, 20, 30));
        photoIds << writer.appendPhotoLabel(image);
    }
    std::vector<float> samples(size_t(spec.samples));
    for (int r = 0; r < spec.records; ++r) {
        const int k = r / channels;
        GprTraceHeader h;
        h.time = 133000000000000000ULL + quint64(r) * 10000ULL;
        h.distance = spec.firstDistance + spec.step * k;
        h.channel = spec.channelWords.at(r % spec.channelWords.size());
        for (int l = 0; l < spec.labels.size(); ++l)
            if (spec.labels.at(l).position == k)
                h.labelId = labelIds.at(l);
        if (!photoIds.isEmpty() && k == 1)
            h.photoId = photoIds.first();
        for (int s = 0; s < spec.samples; ++s)
            samples[size_t(s)] = spec.value(r, s);
        if (!writer.writeTrace(h, samples.data(), spec.samples))
            return QString();
    }
    if (!writer.finish())
        return QString();
    return writer.fileName();
}

inline QByteArray readAllBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAllBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Overwrites a little-endian 32-bit word of the file.
inline bool patchWord(const QString &path, qint64 offset, qint32 value)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(offset))
        return false;
    char bytes[4];
    qToLittleEndian(value, bytes);
    return file.write(bytes, 4) == 4;
}

// Makes a finished file look like a recording that never finished: no trace count, end time
// equal to the creation time.
inline bool makeUnfinished(const QString &path)
{
    QByteArray bytes = readAllBytes(path);
    if (bytes.size() < 96)
        return false;
    std::memset(bytes.data() + 24, 0, 4);
    std::memcpy(bytes.data() + 88, bytes.constData() + 80, 8);
    return writeAllBytes(path, bytes);
}

// Where the photo block of a version-2 fixture starts.
inline qint64 photoBlockOffset(const SeriesSpec &spec)
{
    return GprLayout::dataOffset(spec.samples) + qint64(spec.records) * GprLayout::recordSize(spec.samples);
}
