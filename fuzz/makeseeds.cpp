// Writes small valid files of the formats the harnesses read, through the suite's own writers, as
// the first inputs of the fuzzers: makeseeds <corpus folder> (one folder per harness inside it).
#include "abchannel.h"
#include "coordinatesfile.h"
#include "excelfile.h"
#include "excelsheet.h"
#include "gainprofile.h"
#include "gpr2writer.h"
#include "ldtfile.h"
#include "mapcommands.h"
#include "mapparameters.h"
#include "markerfile.h"
#include "paltable.h"
#include "savejournal.h"
#include "rafile.h"
#include "replacingfile.h"
#include "settingsfile.h"
#include "windowposition.h"
#include "windowpositions.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A seed that could not be written would only shrink the corpus unnoticed: say so.
void saveBytes(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        std::fprintf(stderr, "makeseeds: cannot write %s: %s\n", qPrintable(path), qPrintable(f.errorString()));
}

// A radargram through the suite's writer: `positions` traces of `channels` channels with 16
// samples, two text labels and, when asked, a photo label.
QString writeRadargram(const QString &prefix, int channels, int positions, bool photo, std::vector<GprTraceHeader> *kept = nullptr)
{
    CGpr2Writer writer(prefix, QString(), 16, 10, channels == 2 ? GprLayout::kFlagTwoChannels : 0, QDateTime(), true);
    if (!writer.begin(2, 0, 1.0f))
        return QString();
    writer.setStartPosition(0, 0, 37.62, 55.75, 4512);
    for (int c = 0; c < channels; ++c)
        writer.appendTextLabel(QString(), (100 << 8) | c);
    const int label = writer.appendTextLabel(QStringLiteral("pipe"), 0x0000FF);
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const int photoId = photo ? writer.appendPhotoLabel(picture) : 0;
    std::vector<float> samples(16);
    for (int k = 0; k < positions; ++k) {
        for (int c = 1; c <= channels; ++c) {
            GprTraceHeader t;
            t.time = 133000000000000000ULL + quint64(k) * 10000000ULL;
            t.distance = 10 * k;
            t.x = 100 * k;
            t.y = -40 * k;
            t.z = k;
            t.channel = c;
            t.labelId = k == 3 ? label : 0;
            t.labelWord = k == 3 ? 5 : 0;
            t.photoId = k == 5 ? photoId : 0;
            for (int s = 0; s < 16; ++s)
                samples[size_t(s)] = float((s % 5) * 1000 - 2000 + k);
            writer.writeTrace(t, samples.data(), 16);
            if (kept && c == 1)
                kept->push_back(t);
        }
    }
    return writer.finish() ? writer.fileName() : QString();
}

// The answers of the navigation unit as it writes them: "<letter>\r<values>\r>", one read each.
QByteArray unitAnswers(const QList<QByteArray> &answers)
{
    QByteArray out;
    for (const QByteArray &a : answers)
        out += a.left(1) + '\r' + a.mid(2) + "\r>" + '\xff';
    return out;
}

// The settling harness's inputs: the journal of a save of "line.gpr2", written by the suite's own
// SaveJournal and cut short at some point, the radargram as that left it, and files of other
// tools and of the suite beside them (see fuzz_settle.cpp for the layout and the settings).
class SettleSeeds
{
public:
    explicit SettleSeeds(const QDir &root) : m_root(root) { m_root.mkpath(QStringLiteral("settle")); }

    void make()
    {
        const QByteArray &old = m_old;
        const QByteArray &fresh = m_fresh;
        const quint8 headIdentity = 0x08, replacementIdentity = 0x10, seal = 0x20, renamed = 0x40;

        // A patch sealed, then cut short with its first region written (beside the journal of an
        // earlier save, set aside), or every byte and the new size written.
        patch(QStringLiteral("patch-first-region-written"), headIdentity | seal, true,
              [&](QByteArray &file) { file.replace(600, 700, fresh.mid(600, 700)); },
              "@.journal.set-aside\tthe journal of an earlier save\n");
        patch(QStringLiteral("patch-all-written"), headIdentity | seal, true, [&](QByteArray &file) {
            file.replace(600, 700, fresh.mid(600, 700));
            file.replace(2000, 200, fresh.mid(2000, 400));
            file.truncate(2900);
        });
        // Killed while it kept the old bytes: the file untouched, only the lock under the journal's
        // name (the journal gets it once sealed).
        patch(QStringLiteral("patch-unsealed"), headIdentity, false, [](QByteArray &) {});
        // Sealed for the file that was under the name then, not this one.
        patch(QStringLiteral("patch-of-another-file"), seal, true, [](QByteArray &) {});

        // A replacing save killed before its rename, and after it.
        replace(QStringLiteral("replace-before-rename"), headIdentity | replacementIdentity | seal, false, {});
        replace(QStringLiteral("replace-after-rename"), replacementIdentity | seal | renamed, true, {});
        // A journal naming the radargram itself as its replacement.
        replace(QStringLiteral("replace-naming-the-radargram"), headIdentity | replacementIdentity | seal, false,
                QStringLiteral("line.gpr2"));

        // (A journal claiming more than its file, 1 TiB, cannot be sealed now: sealing reads every
        // part of the file its regions leave out. The case kept from the earlier form stands for it.)
    }

private:
    static QByteArray pattern(int size, char first)
    {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = char(first + i % 23);
        return bytes;
    }

    static QString writeRadargram(const QTemporaryDir &dir, const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("line.gpr2"));
        saveBytes(path, bytes);
        return path;
    }

    // Hidden files of rsync, an editor and the user, a neighbour's transfer, and leftovers of
    // the suite's own for the radargram and a companion ("@" is the radargram's name).
    static QByteArray neighbours()
    {
        return QByteArrayLiteral(".@.m8j9yM\trsync's transfer\n"
                                 ".line.backup\n"
                                 ".2024.05.02.gpr2.Xy12Zw\n"
                                 ".@.swp\n"
                                 ".@.vxtmp-Zz9Yy8\tleft by a killed save\n"
                                 ".line.gps.vxtmp-Qq1Ww2\n"
                                 ".@.vxtmp-Hl1234\t=@\n"
                                 ".@.vxtmp-Sy1234\t>@\n"
                                 "line.gps\n");
    }

    // A patch of two regions (the second grows), the file then cut as `cut` does.
    template <typename Cut>
    void patch(const QString &name, quint8 settings, bool sealed, Cut cut, const QByteArray &moreNames = QByteArray())
    {
        const QByteArray &old = m_old;
        const QByteArray &fresh = m_fresh;
        QTemporaryDir dir;
        const QString path = writeRadargram(dir, old);
        QByteArray file = old;
        cut(file);
        // A journal never finished stays on the disk, as a killed save's does.
        SaveJournal journal(path);
        if (!journal.begin(SaveJournal::Kind::Patch, old.size(), FileStamp::of(path))
            || !journal.keep(600, old.constData() + 600, 700, fresh.constData() + 600, 700)
            || !journal.keep(2000, old.constData() + 2000, 200, fresh.constData() + 2000, 400) || (sealed && !journal.seal())) {
            std::fprintf(stderr, "makeseeds: %s: %s\n", qPrintable(name), qPrintable(journal.errorString()));
            return;
        }
        save(name, settings, fileBytes(journal.path()), file, neighbours() + moreNames);
    }

    // A save through a replacing file whose journal names `replacement` (the temporary file when
    // empty); the rename is refused in the check, where a killed save would have stopped.
    void replace(const QString &name, quint8 settings, bool renamed, const QString &replacement)
    {
        const QByteArray &old = m_old;
        const QByteArray &fresh = m_fresh;
        QTemporaryDir dir;
        const QString path = writeRadargram(dir, old);
        SaveJournal journal(path);
        if (!journal.begin(SaveJournal::Kind::Replace, old.size(), FileStamp::of(path))) {
            std::fprintf(stderr, "makeseeds: %s: %s\n", qPrintable(name), qPrintable(journal.errorString()));
            return;
        }
        ReplacingFile file(path);
        QString temporary;
        if (file.open() && file.file().write(fresh) == fresh.size()) {
            file.commit([&](const QFile &written, QString *reason) {
                temporary = QFileInfo(written.fileName()).fileName();
                journal.name(replacement.isEmpty() ? temporary : replacement, FileStamp::ofDescriptor(written.handle()));
                journal.seal();
                *reason = QStringLiteral("cut short");
                return false;
            });
        }
        if (temporary.isEmpty()) {
            std::fprintf(stderr, "makeseeds: %s: %s\n", qPrintable(name), qPrintable(file.errorString()));
            return;
        }
        const QByteArray kept = renamed ? QByteArray() : temporary.toUtf8() + '\t' + fresh + '\n';
        save(name, settings, fileBytes(journal.path()), renamed ? fresh : old, kept + neighbours());
    }

    void save(const QString &name, quint8 settings, const QByteArray &journal, const QByteArray &radargram,
              const QByteArray &names)
    {
        saveBytes(m_root.filePath(QStringLiteral("settle/") + name),
                  QByteArray(1, char(settings)) + journal + "\n--radargram--\n" + radargram + "\n--names--\n" + names);
    }

    QDir m_root;
    const QByteArray m_old = pattern(3000, 'a');
    const QByteArray m_fresh = pattern(3000, 'N');
};

} // namespace

int main(int argc, char **argv)
{
    // A photo label is a JPEG image, encoded through the image plugins of a GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QDir root(QFile::decodeName(argv[1]));
    auto at = [&](const QString &harness, const QString &name) {
        root.mkpath(harness);
        return root.filePath(harness + QLatin1Char('/') + name);
    };

    LdLayer layer;
    layer.points = {10, 11, -1, 13, 14, 15, 16, 17, 18, 19};
    layer.permittivity = 6.5;
    layer.colour = 0x00FF8000;
    layer.description = QStringLiteral("clay");
    LdLayer second = layer;
    second.points = {40, 41, 42, 43, 44, -1, -1, 47, 48, 49};
    second.description = QStringLiteral("sand");
    LdtFile::Frame frame;
    frame.traceCount = 10;
    frame.sampleCount = 512;
    frame.timeRange = 80;
    frame.shift = 3;
    frame.epsilon = 9.0;
    frame.radargramName = QStringLiteral("survey.gpr2");
    LdtFile::write(at(QStringLiteral("ldt"), QStringLiteral("two.ldt")), frame, {layer, second}, nullptr);

    RaArea area;
    area.outline = {QPoint(1, 2), QPoint(30, 2), QPoint(30, 40), QPoint(1, 40)};
    area.borderColour = 0xFF00FF00;
    area.fillColour = 0x800000FF;
    area.description = QStringLiteral("void");
    RaFile::write(at(QStringLiteral("ard"), QStringLiteral("one.ard")), {area, area}, nullptr);

    CGainProfile profile;
    profile.save(at(QStringLiteral("gainprofile"), QStringLiteral("default.gp")));
    profile.addPoint(QPointF(0.5, 0.25));
    profile.sortPoints();
    profile.save(at(QStringLiteral("gainprofile"), QStringLiteral("more.gp")));

    at(QStringLiteral("palette"), QString());
    CPalTable::createDefault(QStringLiteral("palette/grey.cs"), root.path());

    SettingsFile settings(at(QStringLiteral("settings"), QStringLiteral("VX.cfg")));
    settings.setValue(QStringLiteral("Language"), QStringLiteral("en"));
    settings.setValue(QStringLiteral("Profile"), QStringLiteral("1"));
    settings.setValue(QStringLiteral("P1_Epsilon"), QStringLiteral("9.5"));
    settings.save();

    GExcel::ExcelFile book;
    book.newWorkbook(2);
    GExcel::ExcelSheet *sheet = book.sheetAt(0);
    sheet->cellAt(0, 0)->setText("layer");
    sheet->cellAt(1, 0)->setDouble(1.25);
    sheet->cellAt(1, 1)->setInteger(7);
    sheet->cellAt(2, 3)->setWideText(u"\u0433\u043b\u0438\u043d\u0430");
    book.saveAs(at(QStringLiteral("xlsprobe"), QStringLiteral("book.xls")).toStdString());

    // Every request the radar codec sends, as the simulated unit receives it.
    CABChannel channel(512, false, 15);
    QByteArray request;
    auto save = [&](const QString &name, const QByteArray &bytes) {
        saveBytes(at(QStringLiteral("simrequest"), name), bytes);
    };
    save(QStringLiteral("command27"), channel.prepareCommand27(request, 3));
    save(QStringLiteral("command11"), channel.prepareCommand11(request, 2));
    save(QStringLiteral("command2"), channel.prepareCommand2(request, QByteArray(2 * CABChannel::kCoefficientCount, '\x11')));
    save(QStringLiteral("command10"), channel.prepareCommand10(request));
    save(QStringLiteral("command4"), channel.prepareCommand4(request));
    save(QStringLiteral("command37"), channel.prepareCommand37(request, 3, 1));
    save(QStringLiteral("command38"), channel.prepareCommand38(request, 3, 1, 0x00FF));
    save(QStringLiteral("command35"), channel.prepareCommand35(request, 2, true));

    // Radargrams for the series container, the attribute analysis and the track editor.
    QDir(root).mkpath(QStringLiteral("parts"));
    std::vector<GprTraceHeader> traces;
    const QString one = writeRadargram(root.filePath(QStringLiteral("parts/one")), 1, 12, true, &traces);
    const QString two = writeRadargram(root.filePath(QStringLiteral("parts/two")), 2, 8, false);
    for (const QString &harness : {QStringLiteral("series"), QStringLiteral("quantyx")}) {
        saveBytes(at(harness, QStringLiteral("one-channel.gpr2")), fileBytes(one));
        saveBytes(at(harness, QStringLiteral("two-channels.gpr2")), fileBytes(two));
    }
    const QString te = root.filePath(QStringLiteral("parts/one.te"));
    QString markerError;
    MarkerFile::write(te, {0, 1, 0, 0, 2, 0, 1, 0, 0, 0, 2}, &markerError);
    saveBytes(at(QStringLiteral("trackeditor"), QStringLiteral("one-channel")), fileBytes(one) + "\nTE\n" + fileBytes(te) + "\nGPS\n");
    saveBytes(at(QStringLiteral("trackeditor"), QStringLiteral("two-channels")), fileBytes(two) + "\nTE\n" + fileBytes(te) + "\nGPS\n");

    // The coordinates file of the first one, as the viewer exports it.
    CoordinatesFile::write(at(QStringLiteral("coordinates"), QStringLiteral("export.txt")), traces, int(traces.size()),
                           CoordinatesFile::StartPoint{55.75, 37.62, 45.12},
                           [](qint32 id) { return id == 0 ? QString() : QStringLiteral("pipe"); }, &markerError);

    // Window positions and the map view.
    windowposition::save(at(QStringLiteral("windowfiles"), windowposition::fileName()), QRect(10, 20, 800, 600));
    WindowPositions positions;
    positions.map = QRect(5, 6, 700, 500);
    positions.plan = QRect(-20, 300, 640, 480);
    positions.panorama = QRect(1000, 40, 320, 240);
    QString error;
    positions.save(at(QStringLiteral("windowfiles"), WindowPositions::fileName()), &error);
    MapParameters view;
    view.zoom = 14;
    view.latitude = -33.76;
    view.longitude = 151.0;
    view.type = QStringLiteral("SATELLITE");
    view.save(at(QStringLiteral("windowfiles"), MapParameters::fileName()));

    // A caller's commands to the map viewer: arrivals of 7 bytes (the first byte), then a track
    // with a label, a selection, a time marker and a restore.
    const quint64 noon = 133000000000000000ULL;
    QByteArray commands(1, '\x06');
    for (int k = 0; k < 6; ++k)
        commands += MapCommands::setPoint(noon + quint64(k) * 10000000ULL, 55.75 + k * 1e-4, 37.62 + k * 2e-4);
    commands += MapCommands::setLabel(noon + 20000000ULL, 0x0000FF, QByteArrayLiteral("pipe \xd1\x82\xd1\x80\xd1\x83\xd0\xb1\xd0\xb0"));
    commands += MapCommands::selection(MapCommands::lowHalf(noon), MapCommands::highHalf(noon),
                                       MapCommands::lowHalf(noon + 30000000ULL), MapCommands::highHalf(noon + 30000000ULL));
    commands += MapCommands::timeMarker(noon + 40000000ULL);
    commands += MapCommands::restoreWindow();
    saveBytes(at(QStringLiteral("mapcommand"), QStringLiteral("track-label-selection")), commands);

    // GGA sentences as receivers send them, with right checksums; the first byte sets the reads.
    saveBytes(at(QStringLiteral("gga"), QStringLiteral("fix-nofix-southwest")),
              QByteArrayLiteral("\x10$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
                                "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n"
                                "$GPGGA,123520,,,,,0,00,,,M,,M,,*61\r\n"
                                "$GPGGA,123521,3345.6000,S,15100.000,W,2,09,0.9,10.0,M,0.0,M,,*7B\r\n"));

    // The navigation unit's answers to A, G, Y, P and an unknown letter; the first byte sets a
    // GPS source of 0, a start point and reversing.
    saveBytes(at(QStringLiteral("navanswer"), QStringLiteral("a-g-y-p")),
              '\x07' + unitAnswers({"A ", "G 55.75 37.62 0 8", "Y 0 0 0 1000 0 0", "G 55.75 37.62 0 8", "Y 0 120 3.1415 1120 0 0",
                                     "P 494 600 450 0 200", "Q 1"}));

    SettleSeeds(root).make();
    return 0;
}
