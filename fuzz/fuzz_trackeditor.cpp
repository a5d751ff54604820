// The track editor's files: the input is a radargram, then after "\nTE\n" its ".te" marker file,
// then after "\nGPS\n" its ".gps" track. The radargram's coordinates are loaded, turned by an
// angle taken from the input's length, saved back and exported with the markers as the track
// table; the ".gps" file goes through the reader of the "Show GPS track" command.
#include "application.h"
#include "fuzzsupport.h"
#include "gpstrackreader.h"
#include "markerfile.h"

namespace {

CApplication &application()
{
    static CApplication *app = [] {
        Fuzz::writeFile(QStringLiteral("suite/VX.cfg"), QByteArray("DebugLog=No\r\nLanguage=en\r\n"));
        QDir().mkpath(Fuzz::path(QStringLiteral("suite/Modules")));
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_trackeditor";
        static char *argv[] = {name, nullptr};
        CApplication::Environment environment;
        environment.programDir = Fuzz::path(QStringLiteral("suite/Modules"));
        // Never destroyed: the process ends with it.
        auto *made = new CApplication(argc, argv, environment);
        CApplication::setMessageHandler([](QMessageBox::Icon, const QString &, const QString &) {});
        return made;
    }();
    return *app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CApplication &app = application();
    const auto [radargram, rest] = Fuzz::split(Fuzz::bytes(data, size), QByteArrayLiteral("\nTE\n"));
    const auto [markers, gps] = Fuzz::split(rest, QByteArrayLiteral("\nGPS\n"));
    Fuzz::clearFolder(QStringLiteral("track"));
    const QString path = Fuzz::writeFile(QStringLiteral("track/survey.gpr2"), radargram);
    Fuzz::writeFile(QStringLiteral("track/survey.te"), markers);
    Fuzz::writeFile(QStringLiteral("track/survey.gps"), gps);

    if (app.loadTrackCoordinates(path)) {
        app.rotateTrackCoordinates(double(int(size % 721) - 360) / 2.0);
        app.saveTrackCoordinates(QString());
        QList<MarkerFile::Record> records;
        MarkerFile::read(app.markerFileName(), app.traceCount(), &records);
        app.exportTrackFile(Fuzz::path(QStringLiteral("track/survey.trk")));
    }
    gpstrackreader::read(Fuzz::path(QStringLiteral("track/survey.gps")));
    return 0;
}
