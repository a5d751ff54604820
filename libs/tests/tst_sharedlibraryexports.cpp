// The dynamic symbols each shared library defines are exactly its documented interface: the
// tracking class, the processing entry point, the panorama C functions. And a caller built to
// the tracking class's documented constructor links against the library.
#include "gpr_linescontainer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <vector>

namespace {

// Demangled names of the symbols the library defines in its dynamic symbol table.
QSet<QString> definedSymbols(const QString &library)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral("-C"), library});
    if (!nm.waitForFinished(60000) || nm.exitStatus() != QProcess::NormalExit || nm.exitCode() != 0) {
        qWarning() << "nm failed:" << nm.readAllStandardError();
        return {};
    }
    QSet<QString> names;
    // "<address> <type> <name>"; the name may hold spaces (argument lists).
    static const QRegularExpression line(QStringLiteral("^[0-9a-fA-F]+ \\S (.+)$"));
    for (const QString &text : QString::fromLocal8Bit(nm.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text.trimmed());
        if (m.hasMatch())
            names.insert(m.captured(1));
    }
    return names;
}

// "GPR_LinesContainer::getLayer(int, std::vector<short>&, int&)" -> "GPR_LinesContainer::getLayer"
QString withoutArguments(const QString &name)
{
    const qsizetype paren = name.indexOf(QLatin1Char('('));
    return paren < 0 ? name : name.left(paren);
}

} // namespace

class TestSharedLibraryExports : public QObject
{
    Q_OBJECT

private slots:
    void focusgram();
    void camstrip();
    void seamscan();
    void seamscanDocumentedConstructorLinks();
};

void TestSharedLibraryExports::focusgram()
{
    QCOMPARE(definedSymbols(QStringLiteral(FOCUSGRAM_LIBRARY)), QSet<QString>{QStringLiteral("StartProcessing")});
}

void TestSharedLibraryExports::camstrip()
{
    const QSet<QString> documented = {
        QStringLiteral("panorama_play"),
        QStringLiteral("panorama_play_photo"),
        QStringLiteral("panorama_stop"),
        QStringLiteral("panorama_stop_error"),
        QStringLiteral("panorama_photo_stop"),
        QStringLiteral("panorama_set_current_trace"),
        QStringLiteral("panorama_set_window_visible"),
        QStringLiteral("panorama_set_windows_rect"),
        QStringLiteral("panorama_get_windows_x"),
        QStringLiteral("panorama_get_windows_y"),
        QStringLiteral("panorama_get_windows_w"),
        QStringLiteral("panorama_get_windows_h"),
        QStringLiteral("panorama_get_photo"),
        QStringLiteral("panorama_get_image_and_coord"),
        QStringLiteral("panorama_get_region_image"),
        QStringLiteral("panorama_get_region_image_pix"),
        QStringLiteral("panorama_open_panoPelvar"),
    };
    QCOMPARE(definedSymbols(QStringLiteral(CAMSTRIP_LIBRARY)), documented);
}

void TestSharedLibraryExports::seamscan()
{
    const QSet<QString> symbols = definedSymbols(QStringLiteral(SEAMSCAN_LIBRARY));
    QVERIFY(symbols.contains(QStringLiteral("GPR_LinesContainer::GPR_LinesContainer(bool, bool)")));
    QSet<QString> members;
    for (const QString &s : symbols)
        members.insert(withoutArguments(s));
    const QStringList names = {
        QStringLiteral("GPR_LinesContainer"), QStringLiteral("~GPR_LinesContainer"),
        QStringLiteral("setWorkingAreas"), QStringLiteral("addTrace"),
        QStringLiteral("addTraceAndGetLastPointsLayers"), QStringLiteral("setOnlyMin"),
        QStringLiteral("setOnlyMax"), QStringLiteral("setModeLayer"),
        QStringLiteral("getLineNearestCursor"), QStringLiteral("setLayerPosition"),
        QStringLiteral("chooseLayerAuto"), QStringLiteral("clearAllLayer"),
        QStringLiteral("setLayer"), QStringLiteral("getLayer"),
        QStringLiteral("l"), // the private logging functions
        QStringLiteral("removeLogFolders"),
    };
    QSet<QString> documented;
    for (const QString &n : names)
        documented.insert(QStringLiteral("GPR_LinesContainer::") + n);
    QCOMPARE(members, documented);
    // One constructor only, and the four logging overloads.
    QCOMPARE(std::count_if(symbols.begin(), symbols.end(),
                           [](const QString &s) { return s.startsWith(QLatin1String("GPR_LinesContainer::GPR_LinesContainer(")); }),
             1);
    QCOMPARE(std::count_if(symbols.begin(), symbols.end(),
                           [](const QString &s) { return s.startsWith(QLatin1String("GPR_LinesContainer::l(")); }),
             4);
}

void TestSharedLibraryExports::seamscanDocumentedConstructorLinks()
{
    // Built from the header against the shared library: one area over the whole trace, fed a
    // flat reflector, finds a line there.
    GPR_LinesContainer c(false, false);
    std::vector<short> trace(64, 0);
    for (int t = 0; t < 20; ++t) {
        trace[30] = 8000;
        trace[29] = trace[31] = 4000;
        c.addTrace(trace.data(), int(trace.size()));
    }
    std::vector<short> ys;
    int start = -1;
    c.setOnlyMax();
    QVERIFY(c.getLineNearestCursor(10, 30, ys, start) >= 0);
    QVERIFY(!ys.empty());
}

QTEST_GUILESS_MAIN(TestSharedLibraryExports)
#include "tst_sharedlibraryexports.moc"
