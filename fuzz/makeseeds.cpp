// Writes small valid files of the formats the harnesses read, through the suite's own writers, as
// the first inputs of the fuzzers: makeseeds <corpus folder> (one folder per harness inside it).
#include "abchannel.h"
#include "excelfile.h"
#include "excelsheet.h"
#include "gainprofile.h"
#include "ldtfile.h"
#include "paltable.h"
#include "rafile.h"
#include "settingsfile.h"

#include <QCoreApplication>
#include <QDir>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
        QFile f(at(QStringLiteral("simrequest"), name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    };
    save(QStringLiteral("command27"), channel.prepareCommand27(request, 3));
    save(QStringLiteral("command11"), channel.prepareCommand11(request, 2));
    save(QStringLiteral("command2"), channel.prepareCommand2(request, QByteArray(2 * CABChannel::kCoefficientCount, '\x11')));
    save(QStringLiteral("command10"), channel.prepareCommand10(request));
    save(QStringLiteral("command4"), channel.prepareCommand4(request));
    save(QStringLiteral("command37"), channel.prepareCommand37(request, 3, 1));
    save(QStringLiteral("command38"), channel.prepareCommand38(request, 3, 1, 0x00FF));
    save(QStringLiteral("command35"), channel.prepareCommand35(request, 2, true));
    return 0;
}
