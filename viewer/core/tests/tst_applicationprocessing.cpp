// The application object's undo ring and processing steps on a radargram it loaded: a file made
// by the radargram writer, the real Focusgram library copied into the temporary program folder,
// band-pass filtration, undo and redo through the application's own entry points.
#include "application.h"
#include "aperturesynthesis.h"
#include "gpr2writer.h"
#include "gprrecords.h"
#include "processingdispatcher.h"
#include "processinglib.h"
#include "undoring.h"

#include "applicationtestmain.h"
#include "testhelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <random>
#include <vector>

namespace {

QTemporaryDir *g_root = nullptr;
QStringList g_messages;

constexpr int kTraces = 40;
constexpr int kSamples = 64;
const quint64 kPlenty = quint64(64) << 30;

void setFreeMemory(quint64 bytes)
{
    setFakeFreeMemory(g_root->filePath(QStringLiteral("proc")), bytes);
}

QByteArray logText()
{
    QFile log(g_root->filePath(QStringLiteral("Modules/VX_Viewer.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

// A finished two-channel recording with noise in every trace (different per channel and seed),
// the channel-parameter labels and a permittivity, so that every step has something to change.
QString writeRadargram(const QString &name, unsigned seed)
{
    const QString prefix = g_root->filePath(QStringLiteral("data/") + name);
    CGpr2Writer writer(prefix, QString(), kSamples, 20, GprLayout::kFlagTwoChannels, QDateTime(), true);
    writer.setEpsilon(9.0f);
    if (!writer.begin(2, 0, 1.0f) || !writer.setChannelInfo(60, 250, 1, 2, QStringLiteral("ANT"), 0))
        return QString();
    writer.appendTextLabel(QString(), 60 << 8 | 2);
    writer.appendTextLabel(QString(), 90 << 8 | 5);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1000.0f, 1000.0f);
    std::vector<float> s(kSamples);
    for (int t = 0; t < kTraces; ++t)
        for (int c = 1; c <= 2; ++c) {
            GprTraceHeader h;
            h.channel = c;
            h.distance = (t + 1) * 20;
            for (float &v : s)
                v = noise(random);
            if (!writer.writeTrace(h, s.data(), kSamples))
                return QString();
        }
    return writer.finish() ? writer.fileName() : QString();
}

using Samples = std::vector<float>;

} // namespace

class TestApplicationProcessing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void focusgramBoundAtStartUp();
    void bandPassUndoRedo();
    void focusgramOnTheShownChannel();
    void loadEmptiesTheRing();
    void withoutMemoryForUndo();
    void processedSamplesAreSaved();
    void refusedStepsChangeNothing();
    void traceRecordsForLibraries();

private:
    CApplication *app() const { return vxApp(); }
    Samples data(int c) const { return Samples(app()->m_data[c].begin(), app()->m_data[c].end()); }
    Samples view(int c) const { return Samples(app()->m_viewData[c].begin(), app()->m_viewData[c].end()); }
    // Loads a new radargram and builds its gained copy, as the main window does after a load.
    bool load(unsigned seed)
    {
        const QString path = writeRadargram(QStringLiteral("r%1").arg(seed), seed);
        return !path.isEmpty() && app()->loadRD(path) && app()->applyGainProfile();
    }
};

void TestApplicationProcessing::init()
{
    g_messages.clear();
    setFreeMemory(kPlenty);
    app()->m_shownChannel = 0;
}

void TestApplicationProcessing::focusgramBoundAtStartUp()
{
    const QString name = CProcessingLib::focusgramFileName();
    QVERIFY(app()->processingLib(ProcessingDispatcher::ApertureSynthesis));
    QCOMPARE(app()->processingLib(ProcessingDispatcher::ApertureSynthesis)->name(), name);
    QVERIFY(app()->processingLibLoaded(ProcessingDispatcher::ApertureSynthesis));
    // The built-in steps have no library.
    QVERIFY(!app()->processingLib(ProcessingDispatcher::AverageSubtraction));
    QVERIFY(!app()->processingLib(ProcessingDispatcher::AmplitudeEnvelope));
    const QByteArray log = logText();
    QVERIFY(log.contains(QStringLiteral("Processing library %1 has been loaded").arg(name).toUtf8()));
    QVERIFY(log.contains(QStringLiteral("Setup function is not available in the library %1").arg(name).toUtf8()));
    // Before the first load there is nothing to store or undo.
    if (!app()->isLoaded()) {
        QVERIFY(!app()->canUndo());
        QVERIFY(!app()->bandPassFiltration(0.05, 0.3, 16, 0, true));
    }
}

void TestApplicationProcessing::bandPassUndoRedo()
{
    QVERIFY(load(1));
    QCOMPARE(app()->undoRing().depth(), UndoRing::kMaxDepth);
    QVERIFY(!app()->canUndo());
    QVERIFY(!app()->canRedo());
    QVERIFY(!app()->m_samplesChanged);
    const Samples s0[2] = {data(0), data(1)};
    const Samples v0[2] = {view(0), view(1)};

    // Band-pass on channel index 0 only.
    QVERIFY(app()->bandPassFiltration(0.05, 0.3, 16, 0, true));
    const Samples s1[2] = {data(0), data(1)};
    QVERIFY(s1[0] != s0[0]);
    QCOMPARE(s1[1], s0[1]);
    QVERIFY(view(0) != v0[0]); // the gained copy follows the samples
    QCOMPARE(view(1), v0[1]);
    const Samples v1 = view(0);
    QVERIFY(app()->m_samplesChanged);
    QCOMPARE(app()->undoRing().undoCount(), 1);
    QCOMPARE(app()->undoRing().undoIndex(), 2);
    QVERIFY(app()->canUndo());
    QVERIFY(!app()->canRedo());
    QVERIFY(g_messages.isEmpty());

    // Undo goes back to the loaded samples and their gained copy.
    app()->m_samplesChanged = false;
    QVERIFY(!app()->undo()); // nothing further to undo
    QCOMPARE(data(0), s0[0]);
    QCOMPARE(data(1), s0[1]);
    QCOMPARE(view(0), v0[0]);
    QVERIFY(app()->m_samplesChanged);
    QCOMPARE(app()->undoRing().undoCount(), 0);
    QVERIFY(!app()->canUndo());
    QVERIFY(app()->canRedo());

    // Redo returns to the filtered samples.
    app()->redo();
    QCOMPARE(data(0), s1[0]);
    QCOMPARE(view(0), v1);
    QCOMPARE(app()->undoRing().undoCount(), 1);
    QVERIFY(app()->canUndo());
    QVERIFY(!app()->canRedo());

    // Undo, then a new step: the redo chain is gone.
    QVERIFY(!app()->undo());
    QVERIFY(app()->doProcessing(0, ProcessingDispatcher::AmplitudeEnvelope, true));
    QVERIFY(!app()->canRedo());
    QCOMPARE(app()->undoRing().undoCount(), 1);
    QVERIFY(app()->undo() == false);
    QCOMPARE(data(0), s0[0]);
    QCOMPARE(data(1), s0[1]);

    const QByteArray log = logText();
    QVERIFY(log.contains("Undo  prepared: index=2, counter=1"));
    QVERIFY(log.contains("After redo: undo index=2, redo index=2"));
}

void TestApplicationProcessing::focusgramOnTheShownChannel()
{
    QVERIFY(load(2));
    QVERIFY(app()->m_tall[1] > 0);
    const Samples s0[2] = {data(0), data(1)};
    const Samples v0 = view(1);

    // What the library makes of channel index 1 with the counts, time range and base of that
    // channel in its header copy.
    Samples expected = s0[1];
    GprFileHeader h = app()->m_header;
    h.traceCount = kTraces;
    h.samples = kSamples;
    h.timeRange = app()->m_tall[1];
    h.antennaBase = 250;
    QByteArray header = h.toBytes();
    QCOMPARE(focusgram::focus(expected.data(), kTraces, kSamples, reinterpret_cast<unsigned char *>(header.data())),
             focusgram::Result::Done);
    QVERIFY(expected != s0[1]);

    app()->m_shownChannel = 2; // the second channel only
    QVERIFY(app()->doProcessing(0, ProcessingDispatcher::ApertureSynthesis, true));
    QCOMPARE(data(1), expected);
    QCOMPARE(data(0), s0[0]);
    QVERIFY(view(1) != v0);
    QVERIFY(app()->canUndo());
    QVERIFY(!app()->undo());
    QCOMPARE(data(1), s0[1]);
    QCOMPARE(view(1), v0);
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

void TestApplicationProcessing::loadEmptiesTheRing()
{
    QVERIFY(load(3));
    QVERIFY(app()->doProcessing(0, ProcessingDispatcher::AmplitudeEnvelope, true));
    QVERIFY(app()->doSmoothing(true));
    QCOMPARE(app()->undoRing().undoCount(), 2);
    QVERIFY(app()->undo()); // one more step can be undone
    QVERIFY(app()->canRedo());
    QVERIFY(app()->m_samplesChanged);

    QVERIFY(load(4));
    QCOMPARE(app()->undoRing().depth(), UndoRing::kMaxDepth);
    QCOMPARE(app()->undoRing().undoCount(), 0);
    QCOMPARE(app()->undoRing().undoIndex(), 0);
    QCOMPARE(app()->undoRing().redoIndex(), 0);
    QVERIFY(!app()->canUndo());
    QVERIFY(!app()->canRedo());
    QVERIFY(!app()->m_samplesChanged);
    // Nothing of the previous radargram comes back.
    const Samples loaded = data(0);
    app()->redo();
    QVERIFY(!app()->undo());
    QCOMPARE(data(0), loaded);
}

void TestApplicationProcessing::withoutMemoryForUndo()
{
    // Enough for the radargram (7.7 channel buffers), too little for two snapshots of both
    // channels: depth 0.
    const quint64 buffer = quint64(kTraces) * kSamples * 4;
    setFreeMemory(buffer * 78 / 10);
    QVERIFY(load(5));
    QVERIFY(logText().contains("Undo depth: 0"));
    QCOMPARE(app()->undoRing().depth(), 0);
    const Samples s0 = data(0);
    // The step runs without a snapshot and cannot be cancelled or undone.
    QVERIFY(app()->bandPassFiltration(0.05, 0.3, 16, 0, true));
    const Samples s1 = data(0);
    QVERIFY(s1 != s0);
    QVERIFY(!app()->canUndo());
    QVERIFY(!app()->undo());
    QCOMPARE(data(0), s1);
}

void TestApplicationProcessing::processedSamplesAreSaved()
{
    QVERIFY(load(6));
    const QString path = app()->m_fileName;
    QVERIFY(app()->doProcessing(0, ProcessingDispatcher::AmplitudeEnvelope, true));
    const Samples processed[2] = {data(0), data(1)};
    // A caller that lost track of the change, with only the areas marked changed, still gets
    // the processed samples written.
    app()->m_areasChanged = true;
    QVERIFY(app()->saveRD(QString(), false));
    QVERIFY(!app()->m_samplesChanged);
    QVERIFY(app()->loadRD(path));
    QCOMPARE(data(0), processed[0]);
    QCOMPARE(data(1), processed[1]);
}

void TestApplicationProcessing::refusedStepsChangeNothing()
{
    QVERIFY(load(7));
    const Samples s0[2] = {data(0), data(1)};
    QVERIFY(!app()->bandPassFiltration(0.05, 0.3, 0, 0, true));      // no taps
    QVERIFY(!app()->bandPassFiltration(0.05, 0.3, 16, 2, true));     // no such channel
    QVERIFY(!app()->doProcessing(0, 7, true));                      // no such type
    QVERIFY(!app()->equalizeSignals(1, -1, 3, true));                // no such channel
    QCOMPARE(data(0), s0[0]);
    QCOMPARE(data(1), s0[1]);
    QVERIFY(!app()->canUndo());
    QVERIFY(!app()->m_samplesChanged);
}

void TestApplicationProcessing::traceRecordsForLibraries()
{
    // A library is given one 44-byte file record per trace, whatever the layout in memory.
    QVERIFY(load(8));
    const auto *p = static_cast<const uchar *>(app()->traceHeaders());
    QVERIFY(p);
    for (int t = 0; t < kTraces; ++t) {
        const uchar *record = p + qsizetype(t) * GprTraceHeader::kSizeV2;
        QCOMPARE(qFromLittleEndian<qint32>(record + 8), (t + 1) * 20); // distance
        QCOMPARE(qFromLittleEndian<qint32>(record + 24), 1);           // channel word
        QCOMPARE(qFromLittleEndian<quint64>(record), app()->m_traceHeaders[size_t(t)].time);
    }
}

int main(int argc, char **argv)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    g_root = &root;
    const QString modules = prepareSuiteTree(root.path(), kPlenty);
    QDir().mkpath(root.filePath(QStringLiteral("data")));
    // The program folder holds the suite's own aperture-synthesis library.
    const QString focusgram = CProcessingLib::focusgramFileName();
    if (!QFile::copy(QStringLiteral(VX_MODULES_DIR "/") + focusgram, modules + QLatin1Char('/') + focusgram))
        return 1;
    return runWithApplication<TestApplicationProcessing>(argc, argv, root.path(), modules, &g_messages);
}

#include "tst_applicationprocessing.moc"
