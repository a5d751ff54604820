// The files that travel with a radargram (gain profiles, layers, areas, the GPS track): a save
// replaces the file whole or leaves the old one, through a full disk or a crash in the middle,
// and nothing is written into or read through what is not a regular file of its own name.
#include "gainprofile.h"
#include "gpstrack.h"
#include "ldtfile.h"
#include "rafile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "limitedchild.h"
#include "testhelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Larger than this the new files are; the old ones are smaller.
constexpr rlim_t kLimit = 8192;

// Writes a file of the kind ("gp", "ldt", "ard") through its writer: a few hundred bytes, or,
// when `big`, well beyond kLimit.
bool writeCompanion(const QString &kind, const QString &path, bool big)
{
    const int n = big ? 2000 : 3;
    QString error;
    if (kind == QLatin1String("gp")) {
        CGainProfile profile;
        profile.m_type = 1;
        profile.m_points.clear();
        for (int k = 0; k < n; ++k)
            profile.m_points.append(QPointF(double(k) / n, double(k) / n));
        return profile.save(path);
    }
    if (kind == QLatin1String("ldt")) {
        LdtFile::Frame frame;
        frame.traceCount = n;
        frame.sampleCount = 64;
        frame.timeRange = 50;
        frame.epsilon = 9.0;
        frame.radargramName = QStringLiteral("a.gpr2");
        LdLayer layer;
        layer.points = QVector<qint32>(n, 10);
        layer.permittivity = 4.0;
        return LdtFile::write(path, frame, {layer}, &error) == LdtFile::WriteResult::Ok;
    }
    RaArea area;
    for (int k = 0; k < n; ++k)
        area.outline.append(QPoint(k, k % 7));
    return RaFile::write(path, {area}, &error) == RaFile::WriteResult::Ok;
}

QString fileName(const QString &kind)
{
    return kind == QLatin1String("gp") ? QStringLiteral("a.1.gp") : QStringLiteral("a.") + kind;
}

QStringList everything(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

mode_t typeAt(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

const QByteArray kTrack = "2024:05:17\t10:00:00.000\t50.0\tN\t30.0\tE\r\n"
                          "2024:05:17\t10:00:10.000\t51.0\tN\t32.0\tE\r\n";

} // namespace

class TestCompanionFiles : public QObject
{
    Q_OBJECT

private slots:
    void interruptedSaveKeepsOldFile_data();
    void interruptedSaveKeepsOldFile();
    void saveRefusesWhatIsNotARegularFile_data();
    void saveRefusesWhatIsNotARegularFile();
    void readersDoNotFollowLinks_data();
    void readersDoNotFollowLinks();
};

void TestCompanionFiles::interruptedSaveKeepsOldFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("crash");
    for (const char *kind : {"gp", "ldt", "ard"}) {
        QTest::addRow("%s, full disk", kind) << QString::fromLatin1(kind) << false;
        QTest::addRow("%s, crash", kind) << QString::fromLatin1(kind) << true;
    }
}

void TestCompanionFiles::interruptedSaveKeepsOldFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, crash);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName(kind));
    QVERIFY(writeCompanion(kind, path, false));
    const QByteArray old = readTestFile(path);
    QVERIFY(old.size() > 0 && old.size() < qsizetype(kLimit));

    const ChildEnd end = runWithFileSizeLimit(kLimit, crash ? AtSizeLimit::ProcessDies : AtSizeLimit::WriteFails,
                                              [&] { return writeCompanion(kind, path, true); });
    if (crash) {
        QCOMPARE(end.signal, SIGXFSZ);
    } else {
        QVERIFY(end.exited);
        QCOMPARE(end.code, 1); // the writer saw the failure
        QCOMPARE(everything(dir.path()), QStringList{fileName(kind)}); // nothing half-written left
    }
    QCOMPARE(readTestFile(path), old);

    // Without a limit the same save goes through.
    QVERIFY(writeCompanion(kind, path, true));
    QVERIFY(readTestFile(path).size() > qsizetype(kLimit));
    QCOMPARE(everything(dir.path()), QStringList{fileName(kind)});
}

void TestCompanionFiles::saveRefusesWhatIsNotARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("what");
    for (const char *kind : {"gp", "ldt", "ard"})
        for (const char *what : {"link to a file", "link to nothing", "folder", "pipe"})
            QTest::addRow("%s, %s", kind, what) << QString::fromLatin1(kind) << QString::fromLatin1(what);
}

void TestCompanionFiles::saveRefusesWhatIsNotARegularFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, what);
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString path = dir.filePath(fileName(kind));
    const QString victim = elsewhere.filePath(QStringLiteral("precious"));
    QVERIFY(writeTestFile(victim, "precious"));
    const QString nothing = elsewhere.filePath(QStringLiteral("created"));
    int reader = -1;
    if (what == QLatin1String("link to a file")) {
        QVERIFY(QFile::link(victim, path));
    } else if (what == QLatin1String("link to nothing")) {
        QVERIFY(QFile::link(nothing, path));
    } else if (what == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // A reader waits at the other end, so a writer that opens the pipe does not block.
        reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
    }
    const mode_t type = typeAt(path);

    const bool written = writeCompanion(kind, path, false);
    QByteArray throughPipe(4096, '\0');
    const ssize_t piped = reader >= 0 ? ::read(reader, throughPipe.data(), size_t(throughPipe.size())) : 0;
    if (reader >= 0)
        ::close(reader);
    QVERIFY(!written);
    QVERIFY(piped <= 0);
    QCOMPARE(typeAt(path), type);
    QCOMPARE(readTestFile(victim), QByteArray("precious"));
    QVERIFY(!QFileInfo::exists(nothing));
    QCOMPARE(everything(dir.path()), QStringList{fileName(kind)});
}

void TestCompanionFiles::readersDoNotFollowLinks_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"gp", "ldt", "ard", "gps"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestCompanionFiles::readersDoNotFollowLinks()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString real = elsewhere.filePath(QStringLiteral("real"));
    const QString path = dir.filePath(kind == QLatin1String("gps") ? QStringLiteral("a.gps") : fileName(kind));
    // The same file is read at its own name and refused through a link.
    for (const QString &name : {real, path}) {
        if (name == path)
            QVERIFY(QFile::link(real, path));
        else if (kind == QLatin1String("gps"))
            QVERIFY(writeTestFile(real, kTrack));
        else
            QVERIFY(writeCompanion(kind, real, false));
        const bool direct = name == real;
        if (kind == QLatin1String("gp")) {
            CGainProfile profile;
            QCOMPARE(profile.load(name), direct);
            QCOMPARE(profile.type(), direct ? 1 : 0);
        } else if (kind == QLatin1String("ldt")) {
            LdtFile::Contents contents;
            QCOMPARE(LdtFile::read(name, 3, 64, &contents, nullptr) == LdtFile::ReadResult::Ok, direct);
            QCOMPARE(contents.layers.size(), direct ? 1 : 0);
        } else if (kind == QLatin1String("ard")) {
            QList<RaArea> areas;
            QCOMPARE(RaFile::read(name, &areas, nullptr) == RaFile::ReadResult::Ok, direct);
            QCOMPARE(areas.size(), direct ? 1 : 0);
        } else {
            // The track is looked for beside the radargram: first a copy in place, then the link.
            if (direct)
                QVERIFY(QFile::copy(real, path));
            LogRecorder lines;
            const auto points = GpsTrack::load(dir.filePath(QStringLiteral("a.gpr2")), {0}, lines.sink());
            QCOMPARE(points.size(), direct ? size_t(1) : size_t(0));
            QCOMPARE(lines.error.isEmpty(), direct);
            if (direct)
                QVERIFY(QFile::remove(path));
        }
    }
}

QTEST_GUILESS_MAIN(TestCompanionFiles)
#include "tst_companionfiles.moc"
