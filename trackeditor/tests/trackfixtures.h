#pragma once

// Shared by the track editor's tests: radargram fixtures and the application object every test
// executable builds over a suite folder of its own.

#include "application.h"
#include "gpr2writer.h"
#include "gprrecords.h"
#include "questionbox.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QMessageBox>
#include <QPoint>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

struct ShownMessage {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// Every box the application showed, newest last.
inline QList<ShownMessage> &shownMessages()
{
    static QList<ShownMessage> list;
    return list;
}

struct AskedQuestion {
    QString title;
    QString text;
};

// Every question the application asked, newest last.
inline QList<AskedQuestion> &askedQuestions()
{
    static QList<AskedQuestion> list;
    return list;
}

// The answers the next questions get, first first (true: Yes); a question beyond them gets No.
inline QList<bool> &questionAnswers()
{
    static QList<bool> list;
    return list;
}

struct RadargramSpec {
    int version = 2;
    // Channel words of the records in file order, repeated; {1} one channel, {1, 2} two.
    QList<int> channelWords = {1};
    int positions = 10;
    int samples = 8;
    double latitude = 55.75;
    double longitude = 37.61;
    int courseHundredths = 0;
    // X, Y of position k; Z is k.
    std::function<QPoint(int)> point = [](int k) { return QPoint(100 * k, 50 * k); };
    // Positions whose records carry a label id.
    QList<int> labelled;
};

inline bool twoChannels(const RadargramSpec &spec)
{
    return spec.channelWords.size() > 1;
}

// The trace record of record r of the file; position r / channels.
inline GprTraceHeader fixtureTrace(const RadargramSpec &spec, int record)
{
    const int channels = twoChannels(spec) ? 2 : 1;
    const int k = record / channels;
    GprTraceHeader h;
    h.time = 133000000000000000ULL + quint64(k) * 10000000ULL;
    h.distance = 10 * k;
    const QPoint p = spec.point(k);
    h.x = p.x();
    h.y = p.y();
    h.z = k;
    h.channel = spec.channelWords.at(record % spec.channelWords.size());
    h.labelId = spec.labelled.contains(k) ? 2 : 0;
    h.labelWord = 1000 + record;
    if (spec.version == 2) {
        h.photoId = 7;
        h.tiWord = 0x10002 + record;
    }
    return h;
}

// Writes the radargram `name` into `folder`: version 2 through the suite's writer, version 1
// record by record through the record layouts. Samples are record * 1000 + sample index.
inline QString writeRadargram(const QString &folder, const QString &name, const RadargramSpec &spec)
{
    const int channels = twoChannels(spec) ? 2 : 1;
    const int records = spec.positions * channels;
    const QString path = folder + QLatin1Char('/') + name;
    auto samplesOf = [&](int r) {
        std::vector<float> s(size_t(spec.samples));
        for (int i = 0; i < spec.samples; ++i)
            s[size_t(i)] = float(r * 1000 + i);
        return s;
    };
    if (spec.version == 2) {
        QString prefix = path;
        prefix.chop(5);
        CGpr2Writer writer(prefix, QString(), spec.samples, 10, channels == 2 ? GprLayout::kFlagTwoChannels : 0,
                           QDateTime(), true);
        if (!writer.begin(2, 0, 1.0f))
            return QString();
        if (!writer.setStartPosition(0, 0, spec.longitude, spec.latitude, spec.courseHundredths))
            return QString();
        writer.appendTextLabel(QStringLiteral("pipe"), 0xFF);
        for (int r = 0; r < records; ++r) {
            const std::vector<float> s = samplesOf(r);
            if (!writer.writeTrace(fixtureTrace(spec, r), s.data(), spec.samples))
                return QString();
        }
        if (!writer.finish())
            return QString();
        return writer.fileName() == path ? path : QString();
    }
    GprFileHeader header;
    header.magic = GprLayout::kMagic;
    header.version = 1;
    header.flags = channels == 2 ? GprLayout::kFlagTwoChannels : 0;
    header.traceCount = records;
    header.samples = spec.samples;
    header.step = 10;
    header.startLongitude = spec.longitude;
    header.startLatitude = spec.latitude;
    header.startCourse = qint16(spec.courseHundredths);
    QByteArray bytes = header.toBytes();
    bytes.resize(GprLayout::kGainCurveOffset, '\0');
    for (int i = 0; i < spec.samples; ++i) {
        const float one = 1.0f;
        bytes.append(reinterpret_cast<const char *>(&one), 4);
    }
    for (int r = 0; r < records; ++r) {
        bytes += fixtureTrace(spec, r).toBytes(1);
        const std::vector<float> s = samplesOf(r);
        bytes.append(reinterpret_cast<const char *>(s.data()), qsizetype(s.size() * 4));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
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

// A suite folder (root with "VX.cfg", program folder "Modules") for the application object.
class SuiteFolder
{
public:
    explicit SuiteFolder(const QByteArray &vxCfg = "DebugLog=Yes\r\nLanguage=en\r\n", const QByteArray &mapCfg = {})
    {
        QDir(m_root.path()).mkpath(QStringLiteral("Modules"));
        writeAllBytes(m_root.filePath(QStringLiteral("VX.cfg")), vxCfg);
        if (!mapCfg.isEmpty())
            writeAllBytes(m_root.filePath(QStringLiteral("VX_Map.cfg")), mapCfg);
    }
    QString root() const { return m_root.path(); }
    QString modules() const { return m_root.filePath(QStringLiteral("Modules")); }

private:
    QTemporaryDir m_root;
};

// The main of a test executable: the application object over its own suite folder, built with
// `appArguments` after the program name; the test object runs with the real arguments.
template <typename Test>
int runTrackEditorTest(int argc, char **argv, const QStringList &appArguments = {},
                       const QByteArray &vxCfg = "DebugLog=Yes\r\nLanguage=en\r\n", const QByteArray &mapCfg = {})
{
    SuiteFolder suite(vxCfg, mapCfg);
    static QList<QByteArray> storage;
    static std::vector<char *> appArgv;
    storage.append(QByteArray(argv[0]));
    for (const QString &a : appArguments)
        storage.append(a.toLocal8Bit());
    for (QByteArray &b : storage)
        appArgv.push_back(b.data());
    appArgv.push_back(nullptr);
    static int appArgc = int(storage.size());
    CApplication::Environment environment;
    environment.programDir = suite.modules();
    CApplication app(appArgc, appArgv.data(), environment);
    CApplication::setMessageHandler([](QMessageBox::Icon icon, const QString &title, const QString &text) {
        shownMessages().append({icon, title, text});
    });
    QuestionBox::setHandler([](const QString &title, const QString &text) {
        askedQuestions().append({title, text});
        return !questionAnswers().isEmpty() && questionAnswers().takeFirst();
    });
    Test test(suite);
    return QTest::qExec(&test, argc, argv);
}
