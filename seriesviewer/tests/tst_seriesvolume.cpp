// The 3D feed of the series through a recording stand-in of the volume library: where each
// profile stands, the grey of its samples, its labels, the order of the calls and what is left
// out.

#include "seriesfixtures.h"

#include "depthbox.h"
#include "gprfilecontainer.h"
#include "renderarea.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

struct Profile {
    int traces = 0;
    int samples = 0;
    bool restNull = false;
    QList<float> depth;
    QList<QList<float>> tops;  // x, y, z per trace
    QList<quint32> colours;
};

struct Label {
    QList<float> position;
    quint32 colour = 0;
    QString text;
};

// The calls recorded by the stand-in, in order, with the arrays of each profile and label.
struct Record {
    QStringList calls;
    QList<Profile> profiles;
    QList<Label> labels;
    QList<QStringList> openArguments;

    static Record read(const QString &path)
    {
        Record r;
        const QList<QByteArray> lines = readAllBytes(path).split('\n');
        for (const QByteArray &raw : lines) {
            const QStringList f = QString::fromLatin1(raw).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (f.isEmpty())
                continue;
            const QString head = f.first();
            if (head.startsWith(QLatin1String("dpb")))
                r.calls << head;
            if (head == QLatin1String("dpbOpenVolumeWindow")) {
                r.openArguments << f.mid(1);
            } else if (head == QLatin1String("dpbAddProfile")) {
                Profile p;
                p.traces = f.value(1).toInt();
                p.samples = f.value(2).toInt();
                p.restNull = f.value(3) == QLatin1String("1");
                r.profiles << p;
            } else if (head == QLatin1String("depth")) {
                for (const QString &v : f.mid(1))
                    r.profiles.last().depth << v.toFloat();
            } else if (head == QLatin1String("tops")) {
                for (int i = 1; i + 2 < f.size(); i += 3)
                    r.profiles.last().tops << QList<float>{f.at(i).toFloat(), f.at(i + 1).toFloat(), f.at(i + 2).toFloat()};
            } else if (head == QLatin1String("colours")) {
                for (const QString &v : f.mid(1))
                    r.profiles.last().colours << v.toUInt(nullptr, 16);
            } else if (head == QLatin1String("dpbAddTextLable")) {
                Label l;
                l.position = {f.value(1).toFloat(), f.value(2).toFloat(), f.value(3).toFloat()};
                l.colour = f.value(4).toUInt(nullptr, 16);
                for (const QString &unit : f.value(5).split(QLatin1Char('.'), Qt::SkipEmptyParts))
                    l.text += QChar(char16_t(unit.toUInt(nullptr, 16)));
                r.labels << l;
            }
        }
        return r;
    }
};

quint32 grey(int g)
{
    return 0xFF000000u + quint32(g) * 0x10101u;
}

} // namespace

class TestSeriesVolume : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void placement();
    void spacingZeroPutsEveryProfileOnOneLine();
    void greys_data();
    void greys();
    void labels();
    void feedsOncePerWindow();
    void profileWithoutDepthIsLeftOut();
    void shownChannel();

private:
    bool load(const QList<SeriesSpec> &specs)
    {
        m_files.clear();
        for (int i = 0; i < specs.size(); ++i) {
            const QString path = writeSeriesFile(m_dir.path(), QStringLiteral("v%1.gpr2").arg(i), specs.at(i));
            auto container = std::make_unique<CGPRFileContainer>(SeriesServices());
            if (path.isEmpty() || !container->loadFile(path))
                return false;
            container->forward = i % 2 == 0;
            m_files.push_back(std::move(container));
        }
        QList<CGPRFileContainer *> files;
        for (const auto &f : m_files)
            files << f.get();
        SeriesServices services;
        services.log = LogSink{[this](const QString &t) { m_debug << t; }, {}};
        services.message = recordingSink();
        services.languageId = [] { return 2052; };
        m_area = std::make_unique<RenderArea>(files, services);
        m_area->resize(600, 400);
        return true;
    }
    Record feed()
    {
        m_area->showVolumeView();
        return Record::read(m_record);
    }

    QTemporaryDir m_dir;
    QString m_record;
    QStringList m_debug;
    std::vector<std::unique_ptr<CGPRFileContainer>> m_files;
    std::unique_ptr<RenderArea> m_area;
};

void TestSeriesVolume::initTestCase()
{
    m_record = m_dir.filePath(QStringLiteral("calls.txt"));
    qputenv("VX_DEPTHBOX_RECORD", QFile::encodeName(m_record));
}

void TestSeriesVolume::init()
{
    // Each test starts without a 3D window and with an empty record.
    dpbCloseWindow();
    QFile::remove(m_record);
    m_debug.clear();
    shownMessages().clear();
}

void TestSeriesVolume::placement()
{
    // Ten positions 100 mm apart from 500 mm: L = 900 mm. Permittivity 9, 60 ns: 3 m deep.
    QVERIFY(load({SeriesSpec(), SeriesSpec(), SeriesSpec()}));
    m_files.at(1)->alignOffset = 250;
    m_files.at(2)->alignOffset = -300;
    const Record r = feed();
    QCOMPARE(r.calls, (QStringList{"dpbIsWindowExist", "dpbInit", "dpbIsWindowExist", "dpbOpenVolumeWindow",
                                   "dpbAddProfile", "dpbAddProfile", "dpbAddProfile"}));
    QCOMPARE(r.openArguments.first(), (QStringList{QString::number(m_area->winId()), "2052"}));
    QCOMPARE(r.profiles.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const Profile &p = r.profiles.at(i);
        QCOMPARE(p.traces, 10);
        QCOMPARE(p.samples, 8);
        QVERIFY(p.restNull);
        QCOMPARE(p.depth, QList<float>(10, 3.0f));
        for (int j = 0; j < 10; ++j) {
            // Forward: offset + a; mirrored: offset + L - a.
            const int a = 100 * j;
            const int x = i == 0 ? a : (i == 1 ? 250 + 900 - a : -300 + a);
            QCOMPARE(p.tops.at(j), (QList<float>{float(x) / 1000.0f, float(i), 0.0f}));
        }
    }
    // The mirrored file's first trace at (offset + L) / 1000.
    QCOMPARE(r.profiles.at(1).tops.first().first(), 1.15f);
    QVERIFY(m_debug.contains(QStringLiteral("Init DPB")));
    QCOMPARE(m_debug.count(QStringLiteral("DPB Append traces")), 3);
}

void TestSeriesVolume::spacingZeroPutsEveryProfileOnOneLine()
{
    QVERIFY(load({SeriesSpec(), SeriesSpec()}));
    m_area->profileSpacing = 0;
    const Record r = feed();
    QCOMPARE(r.profiles.size(), 2);
    for (const Profile &p : r.profiles)
        for (const QList<float> &top : p.tops)
            QCOMPARE(top.at(1), 0.0f);
}

void TestSeriesVolume::greys_data()
{
    QTest::addColumn<QList<QList<float>>>("traces");
    QTest::addColumn<QList<quint32>>("colours");
    // Maximum 100, minimum -50: v >= 0 gives v x 128 / 20.79 + 127, v < 0 gives
    // 127 - v x 127 / (-50 x 0.2079): 10 -> 188.56, 20 -> 250.1, 21 -> 256.3, -5 -> 65.9,
    // -10 -> 4.8, -11 -> -7.4 (NumPy in float32), truncated and clamped to 0..255.
    // Row k of the array holds sample (samples - 1 - k): the deepest first.
    QTest::newRow("maximum 100, minimum -50")
        << QList<QList<float>>{{100, 10, 0, -5}, {20, 21, -10, -11}, {-50, 0, 0, 0}}
        << QList<quint32>{grey(65), grey(0), grey(127), grey(127), grey(4), grey(127), grey(188), grey(255),
                          grey(127), grey(255), grey(250), grey(0)};
    // No sample above 0: a maximum of 0 gives a scale of 0, and a sample of 0 mid-grey.
    QTest::newRow("maximum 0") << QList<QList<float>>{{0, -50}, {-10, 0}}
                               << QList<quint32>{grey(0), grey(127), grey(127), grey(4)};
    QTest::newRow("all zero") << QList<QList<float>>{{0, 0}, {0, 0}} << QList<quint32>(4, 0xFF7F7F7Fu);
}

void TestSeriesVolume::greys()
{
    QFETCH(QList<QList<float>>, traces);
    SeriesSpec spec;
    spec.records = int(traces.size());
    spec.samples = int(traces.first().size());
    spec.value = [traces](int r, int s) { return traces.at(r).at(s); };
    QVERIFY(load({spec}));
    const Record r = feed();
    QCOMPARE(r.profiles.size(), 1);
    QTEST(r.profiles.first().colours, "colours");
}

void TestSeriesVolume::labels()
{
    // "pipe" on trace 3, a black label on trace 5 (not sent), one on trace 0 (not sent).
    SeriesSpec spec;
    spec.labels = {{QStringLiteral("pipe"), 0x123456, 3},
                   {QStringLiteral("black"), 0, 5},
                   {QStringLiteral("first"), 0x00FF00, 0}};
    QVERIFY(load({spec, spec}));
    const Record r = feed();
    QCOMPARE(r.calls.mid(4), (QStringList{"dpbAddTextLable", "dpbAddProfile", "dpbAddTextLable", "dpbAddProfile"}));
    QCOMPARE(r.labels.size(), 2);
    QCOMPARE(r.labels.at(0).text, QStringLiteral("pipe"));
    // The colour as written to the file, red in the low byte.
    QCOMPARE(r.labels.at(0).colour, 0x123456u);
    QCOMPARE(r.labels.at(0).position, (QList<float>{0.3f, 0.0f, 0.0f}));
    // The mirrored profile: 900 - 300 mm along, 1 m north.
    QCOMPARE(r.labels.at(1).position, (QList<float>{0.6f, 1.0f, 0.0f}));
    QVERIFY(m_debug.contains(QStringLiteral("DPB append label LabelID=3, trace 5")));
}

void TestSeriesVolume::feedsOncePerWindow()
{
    QVERIFY(load({SeriesSpec(), SeriesSpec()}));
    m_area->showVolumeView();
    m_files.at(0)->alignOffset = 1000;
    const Record r = feed();
    QCOMPARE(r.calls.count(QStringLiteral("dpbAddProfile")), 2);
    QCOMPARE(r.calls.count(QStringLiteral("dpbInit")), 1);
    QCOMPARE(r.calls.count(QStringLiteral("dpbOpenVolumeWindow")), 2);

    // Once the window was closed, the next press feeds again with the current offsets.
    dpbCloseWindow();
    QFile::remove(m_record);
    const Record again = feed();
    QCOMPARE(again.profiles.size(), 2);
    QCOMPARE(again.profiles.first().tops.first().first(), 1.0f);
}

void TestSeriesVolume::profileWithoutDepthIsLeftOut()
{
    // A two-channel file without its second label record: slot 1 has a time range of 0.
    SeriesSpec noTall;
    noTall.channelWords = {1, 2};
    noTall.channelRecords = false;
    SeriesSpec two = noTall;
    two.channelRecords = true;
    QVERIFY(load({noTall, two}));
    m_area->shownChannel = 2;
    const Record r = feed();
    QCOMPARE(r.profiles.size(), 1);
    QCOMPARE(r.profiles.first().tops.first().at(1), 1.0f);
    QCOMPARE(r.profiles.first().depth.first(), 3.0f);
    QVERIFY(m_debug.filter(QStringLiteral("Profile is not shown in 3D, depth 0")).size() == 1);
}

void TestSeriesVolume::shownChannel()
{
    // Records alternate 1, 2: slot 1 holds the even records, slot 0 the odd ones. Samples are
    // positive only in slot 1.
    SeriesSpec spec;
    spec.channelWords = {1, 2};
    spec.records = 4;
    spec.samples = 1;
    spec.secondTall = 120;
    spec.value = [](int r, int) { return r % 2 == 0 ? 5.0f : -5.0f; };
    QVERIFY(load({spec}));
    m_area->shownChannel = 2;
    Record r = feed();
    // Slot 1: 60 ns deep 3 m, every sample its maximum.
    QCOMPARE(r.profiles.first().colours, QList<quint32>(2, grey(255)));
    QCOMPARE(r.profiles.first().depth.first(), 3.0f);
    dpbCloseWindow();
    QFile::remove(m_record);
    m_area->shownChannel = 1;
    r = feed();
    // Slot 0: 120 ns from the second label record, 6 m; every sample its minimum.
    QCOMPARE(r.profiles.first().colours, QList<quint32>(2, grey(0)));
    QCOMPARE(r.profiles.first().depth.first(), 6.0f);
}

QTEST_MAIN(TestSeriesVolume)
#include "tst_seriesvolume.moc"
