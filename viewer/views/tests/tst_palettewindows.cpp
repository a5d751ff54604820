/*
 * Drives the palette list, palette editor and palette indicator against real palette files in the
 * test host's folder, then checks the bytes on disk, the stored setting, the logged lines and
 * single pixels. A test writes its files first, then builds the widget, acts on it and reads the
 * results back. Dialogs run modally inside the call under test, so the whenModal handlers that
 * answer them are registered before that call, nested ones before the click or accept that opens
 * the next dialog.
 */
#include "testdisplayhost.h"

#include "paleditrenderarea.h"
#include "paleditwindow.h"
#include "palettefolder.h"
#include "palindicator.h"
#include "palrenderarea.h"
#include "palwindow.h"
#include "paltable.h"

#include <QColorDialog>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

// Qt Test runs the private slots as tests and pairs each with the slot of the same name plus
// _data, which supplies its rows. The helpers below private: are not slots, so they are not run as
// tests.
class TestPaletteWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void safeNames_data();
    void safeNames();
    void listSortedWithoutRegardToCase();
    void listPaintsColumnsAndMarksChoice();
    void clickChoosesPalette_data();
    void clickChoosesPalette();
    void createWritesDefaultPalette_data();
    void createWritesDefaultPalette();
    void createExistingAsksBeforeReplacing_data();
    void createExistingAsksBeforeReplacing();
    void createRefusesNamesLeavingFolder_data();
    void createRefusesNamesLeavingFolder();
    void deleteRemovesFile_data();
    void deleteRemovesFile();
    void deleteIgnoresSettingLeavingFolder();
    void editorMapsPositionsToKeys();
    void editorOkSavesCancelKeeps_data();
    void editorOkSavesCancelKeeps();
    void indicatorPaintsPalette();

private:
    QString writePalette(const QString &name, const QVector<quint32> &keys);
    QByteArray fileBytes(const QString &path) const;
    static QByteArray defaultBytes();
    // Made anew in init() and freed in cleanup(). The windows get the bare pointer, and as locals
    // of a test function they are gone before the host is.
    std::unique_ptr<TestDisplayHost> host;
};

// Qt Test calls this before every test and again before every data row, so no row sees palettes,
// settings or log lines left by another.
void TestPaletteWindows::init()
{
    host = std::make_unique<TestDisplayHost>();
}

void TestPaletteWindows::cleanup()
{
    // A failed test must not leave a modal dialog for the next one.
    while (QWidget *w = QApplication::activeModalWidget())
        w->close();
    // Comes after the loop because a dialog still open may belong to a window that uses the host.
    host.reset();
}

// A palette file is nothing but its keys, four bytes each, lowest byte first, with no header: {0,
// 0xFFFFFF} gives 8 bytes. An existing file is truncated. The file is closed when f goes out of
// scope, so callers can read it at once. An empty path means that it could not be opened.
QString TestPaletteWindows::writePalette(const QString &name, const QVector<quint32> &keys)
{
    const QString path = host->palettesFolder() + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    for (quint32 k : keys) {
        char b[4];
        qToLittleEndian<quint32>(k, b);
        f.write(b, 4);
    }
    return path;
}

// A file that cannot be opened gives the same empty array as an empty file, so comparisons with a
// known non-empty content also prove that the file exists.
QByteArray TestPaletteWindows::fileBytes(const QString &path) const
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray TestPaletteWindows::defaultBytes()
{
    QByteArray bytes;
    for (int k = 0; k < 17; ++k) {
        // Key 1 is 0x101010 and key 15 is 0xF0F0F0. Key 16 would come to 0x1010100, which no
        // longer fits three colour bytes, so the last key is set to white by hand. In total 17
        // keys make 68 bytes.
        const quint32 key = k < 16 ? quint32(k) * 0x101010u : 0xFFFFFFu;
        char b[4];
        qToLittleEndian<quint32>(key, b);
        bytes.append(b, 4);
    }
    return bytes;
}

void TestPaletteWindows::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "Gray.cs" << true;
    QTest::newRow("inner dots kept") << "my.dark.palette.cs" << true;
    QTest::newRow("leading dot") << ".hidden.cs" << true;
    QTest::newRow("parent") << "../x.cs" << false;
    QTest::newRow("parent alone") << ".." << false;
    // Two dots in a row are refused anywhere in the name, even where they do not form a parent
    // folder step.
    QTest::newRow("double dot inside") << "a..cs" << false;
    QTest::newRow("slash") << "sub/x.cs" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    // A backslash separates folders only on Windows, but the expected result is the same on every
    // platform.
    QTest::newRow("backslash") << "..\\x.cs" << false;
    QTest::newRow("empty") << "" << false;
}

void TestPaletteWindows::safeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(PaletteFolder::isSafeName(name), safe);
    // An unsafe name never reaches past the folder: it names the folder itself (no palette).
    const QString relative = PaletteFolder::relativePath(name);
    // For an unsafe name the expected path ends right after the separator. The empty name gives
    // the same result, and the indicator test below uses it to mean no palette.
    QCOMPARE(relative, QStringLiteral("Palettes") + QDir::separator() + (safe ? name : QString()));
}

void TestPaletteWindows::listSortedWithoutRegardToCase()
{
    // Plain character order would put "B.cs" before "a.cs", because capitals sort first. The .txt
    // file must not be listed although its content is a valid palette.
    writePalette(QStringLiteral("B.cs"), {0, 0xFFFFFF});
    writePalette(QStringLiteral("a.cs"), {0, 0xFFFFFF});
    writePalette(QStringLiteral("c.txt"), {0, 0xFFFFFF});
    PalRenderArea area(host.get());
    QCOMPARE(area.paletteNames(), QStringList({"a.cs", "B.cs"}));
    // Each column takes 60 pixels after a 10 pixel margin, and the no-palette column is counted
    // too: 10 + 3 * 60 = 190 for two palettes, 10 + 60 = 70 for none.
    QCOMPARE(area.width(), 190);
    QCOMPARE(area.height(), 165);
    QVERIFY(host->debugLines.contains(QStringLiteral("Palettes found:")));

    QFile::remove(host->palettesFolder() + "/a.cs");
    QFile::remove(host->palettesFolder() + "/B.cs");
    // The list is not expected to notice the removed files by itself; the folder is read again
    // here.
    area.reload();
    QVERIFY(area.paletteNames().isEmpty());
    QCOMPARE(area.width(), 70);
    QVERIFY(host->debugLines.contains(QStringLiteral("No palettes found")));
}

void TestPaletteWindows::listPaintsColumnsAndMarksChoice()
{
    // One palette from pure red (entry 0) to pure blue (entry 255).
    writePalette(QStringLiteral("rb.cs"), {0xFF0000, 0x0000FF});
    host->store->setPalette(1, QStringLiteral("rb.cs"));
    PalRenderArea area(host.get());
    area.setChannel(1);
    QCOMPARE(area.markedColumn(), 0);
    const QImage img = area.grab().toImage();
    // 165 pixels high: 140 rows. Row j shows entry e = 255 - floor(j * 255 / 140); two keys give
    // one segment of 256 entries, red = floor((255 * 256 - 255 e) / 256), blue = floor(255 e / 256).
    // Worked: row 3 -> entry 250 -> (5, 0, 249); row 46 -> 172 -> (83, 0, 171); row 130 -> 19 ->
    // (236, 0, 18). (Rows next to the 3-pixel red outline of the chosen column are left out.)
    QCOMPARE(area.height(), 165);
    // Column 0 spans x 10 to 60 and the no-palette column 70 to 120, so x = 35 and x = 95 are
    // their middles, clear of the outlines. The rows start at y = 10.
    QCOMPARE(img.pixelColor(35, 10 + 3), QColor(5, 0, 249));
    QCOMPARE(img.pixelColor(35, 10 + 46), QColor(83, 0, 171));
    QCOMPARE(img.pixelColor(35, 10 + 130), QColor(236, 0, 18));
    // The no-palette column runs from white to black: grey floor(255 - j * 255 / 140), row 1
    // (row 0 lies under the outline) 253, row 70 127.5 -> 127.
    QCOMPARE(img.pixelColor(95, 10 + 1), QColor(253, 253, 253));
    QCOMPARE(img.pixelColor(95, 10 + 70), QColor(127, 127, 127));
    // The chosen column has the red outline, the no-palette column a black one.
    QCOMPARE(img.pixelColor(10, 60), QColor(255, 0, 0));
    QCOMPARE(img.pixelColor(70, 60), QColor(0, 0, 0));
}

void TestPaletteWindows::clickChoosesPalette_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("emitted");
    QTest::addColumn<bool>("editEnabled");
    // With two palettes the columns start at x = 10, 70 and 130 and are 50 wide. So 120 still hits
    // the second, 140 the no-palette column, while 65 and 185 miss. A miss keeps the preset "b.cs"
    // and emits nothing.
    QTest::newRow("first column") << 12 << "a.cs" << true << true;
    QTest::newRow("second column right edge") << 120 << "b.cs" << true << true;
    QTest::newRow("no-palette column") << 140 << "" << true << false;
    QTest::newRow("gap between columns") << 65 << "b.cs" << false << true;
    QTest::newRow("past the columns") << 185 << "b.cs" << false << true;
}

void TestPaletteWindows::clickChoosesPalette()
{
    QFETCH(int, x);
    QFETCH(QString, chosen);
    QFETCH(bool, emitted);
    QFETCH(bool, editEnabled);
    writePalette(QStringLiteral("a.cs"), {0, 0xFFFFFF});
    writePalette(QStringLiteral("b.cs"), {0xFFFFFF, 0});
    host->store->setPalette(2, QStringLiteral("b.cs"));
    CPalWindow window(host.get());
    window.setChannel(2);
    QSignalSpy spy(&window, &CPalWindow::paletteChanged);
    window.resize(350, 220);
    window.show();
    QTest::mouseClick(window.listArea(), Qt::LeftButton, {}, QPoint(x, 80));
    QCOMPARE(host->store->palette(2), chosen);
    // The choice belongs to channel 2 alone; the setting of channel 1 stays empty.
    QCOMPARE(host->store->palette(1), QString());
    QCOMPARE(spy.count(), emitted ? 1 : 0);
    // Create needs no chosen palette, so it is left out. The other buttons act on the chosen file
    // and must be disabled once the no-palette column is picked.
    const auto buttons = window.findChildren<QPushButton *>();
    for (QPushButton *b : buttons)
        if (b->text() != QStringLiteral("Create"))
            QCOMPARE(b->isEnabled(), editEnabled);
}

// Searches all descendants of the widget and returns the first button whose label equals the text
// exactly, or nullptr if there is none.
static QPushButton *buttonNamed(QWidget *w, const QString &text)
{
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

void TestPaletteWindows::createWritesDefaultPalette_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "x" << "x.cs";
    // The extension is added to whatever was typed, without looking for one already there.
    QTest::newRow("extension appended again") << "y.cs" << "y.cs.cs";
    QTest::newRow("inner dots kept") << "dark.v2" << "dark.v2.cs";
}

void TestPaletteWindows::createWritesDefaultPalette()
{
    QFETCH(QString, typed);
    QFETCH(QString, file);
    CPalWindow window(host.get());
    // Stays -1 if the editor never opens, which the check for 17 keys would then report.
    int editorKeys = -1;
    whenModal<QInputDialog>([&](QInputDialog *d) {
        d->setTextValue(typed);
        whenModal<CPalEditWindow>([&](CPalEditWindow *editor) {
            editorKeys = editor->editArea()->table().keys();
            // The editor is cancelled so that the bytes compared below can only come from the
            // creation itself, not from a save in the editor.
            editor->reject();
        });
        d->accept();
    });
    window.createButtonClickedSlot();
    // The editor opened on the new file, already written with the default keys.
    QCOMPARE(editorKeys, 17);
    QCOMPARE(fileBytes(host->palettesFolder() + QLatin1Char('/') + file), defaultBytes());
    QVERIFY(window.listArea()->paletteNames().contains(file));
    // The new palette is not chosen for the channel.
    QCOMPARE(host->store->palette(1), QString());
}

void TestPaletteWindows::createExistingAsksBeforeReplacing_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("No keeps the file") << false;
    QTest::newRow("Yes replaces it") << true;
}

void TestPaletteWindows::createExistingAsksBeforeReplacing()
{
    QFETCH(bool, replace);
    // Three keys make 12 bytes, which cannot be mistaken for the 68 bytes of the default palette.
    const QString path = writePalette(QStringLiteral("x.cs"), {0xFF0000, 0x00FF00, 0x0000FF});
    const QByteArray before = fileBytes(path);
    CPalWindow window(host.get());
    QString asked;
    whenModal<QInputDialog>([&](QInputDialog *d) {
        d->setTextValue(QStringLiteral("x"));
        whenModal<QMessageBox>([&](QMessageBox *box) {
            asked = box->text();
            // The editor follows only a Yes, so its handler is registered only then, and before
            // the click that leads to it.
            if (replace)
                whenModal<CPalEditWindow>([](CPalEditWindow *editor) { editor->reject(); });
            box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        d->accept();
    });
    window.createButtonClickedSlot();
    QCOMPARE(asked, QStringLiteral("Palette with this name already exists. Owerwrite?"));
    QCOMPARE(fileBytes(path), replace ? defaultBytes() : before);
}

void TestPaletteWindows::createRefusesNamesLeavingFolder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("parent folder") << "../x";
    QTest::newRow("deeper") << "../../escaped";
    QTest::newRow("subfolder") << "sub/x";
    QTest::newRow("backslash") << "..\\x";
}

void TestPaletteWindows::createRefusesNamesLeavingFolder()
{
    QFETCH(QString, typed);
    // The subfolder must exist. Otherwise "sub/x" could not be written in any case, and finding no
    // file there would prove nothing about the name check.
    QDir(host->palettesFolder()).mkdir(QStringLiteral("sub"));
    const QStringList before = QDir(host->root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    CPalWindow window(host.get());
    QString shown;
    whenModal<QInputDialog>([&](QInputDialog *d) {
        d->setTextValue(typed);
        whenModal<QMessageBox>([&](QMessageBox *box) {
            shown = box->text();
            box->accept();
        });
        d->accept();
    });
    window.createButtonClickedSlot();
    QCOMPARE(shown, QStringLiteral("Invalid palette name"));
    // Comparing the whole list also proves that the refusal was logged exactly once and that no
    // other error came with it.
    QCOMPARE(host->errorLines, QStringList{QStringLiteral("Invalid palette name: %1").arg(typed)});
    // Nothing was written anywhere: not beside the program folder, not in a subfolder.
    QCOMPARE(QDir(host->root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QVERIFY(QDir(host->programFolder()).entryList(QDir::Files).isEmpty());
    QVERIFY(QDir(host->palettesFolder() + "/sub").entryList(QDir::Files).isEmpty());
    QVERIFY(QDir(host->palettesFolder()).entryList(QDir::Files).isEmpty());
}

void TestPaletteWindows::deleteRemovesFile_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("Yes deletes") << true;
    QTest::newRow("No keeps") << false;
}

void TestPaletteWindows::deleteRemovesFile()
{
    QFETCH(bool, confirm);
    const QString path = writePalette(QStringLiteral("a.cs"), {0, 0xFFFFFF});
    host->store->setPalette(1, QStringLiteral("a.cs"));
    CPalWindow window(host.get());
    window.setChannel(1);
    QSignalSpy spy(&window, &CPalWindow::paletteChanged);
    // Must be set before the click on Delete, because that click returns only after the question
    // has been answered.
    whenModal<QMessageBox>([&](QMessageBox *box) {
        box->button(confirm ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    QTest::mouseClick(buttonNamed(&window, QStringLiteral("Delete")), Qt::LeftButton);
    QCOMPARE(QFile::exists(path), !confirm);
    QCOMPARE(host->store->palette(1), confirm ? QString() : QStringLiteral("a.cs"));
    QCOMPARE(spy.count(), confirm ? 1 : 0);
    QCOMPARE(window.listArea()->paletteNames().isEmpty(), confirm);
    // After a deletion the setting is empty and no palette column is marked, which markedColumn()
    // reports as -1. After No, column 0 is still the chosen one.
    QCOMPARE(window.listArea()->markedColumn(), confirm ? -1 : 0);
    QCOMPARE(buttonNamed(&window, QStringLiteral("Delete"))->isEnabled(), !confirm);
}

void TestPaletteWindows::deleteIgnoresSettingLeavingFolder()
{
    // A hand-edited setting pointing outside the palette folder.
    const QString victim = host->programFolder() + QStringLiteral("/victim.cs");
    QFile f(victim);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("keep");
    f.close();
    host->store->setPalette(1, QStringLiteral("../victim.cs"));
    CPalWindow window(host.get());
    window.setChannel(1);
    QString shown;
    whenModal<QMessageBox>([&](QMessageBox *box) {
        // The error box appears while the click on Yes is still being handled, so its handler has
        // to be in place before that click.
        whenModal<QMessageBox>([&](QMessageBox *error) {
            shown = error->text();
            error->accept();
        });
        box->button(QMessageBox::Yes)->click();
    });
    window.deleteButtonClickedSlot();
    QVERIFY(QFile::exists(victim));
    QCOMPARE(shown, QStringLiteral("Cannot delete palette"));
    QCOMPARE(host->errorLines, QStringList{QStringLiteral("Cannot delete palette: ../victim.cs")});
    // A failed deletion leaves the setting as it was; it is cleared only when the file is really
    // gone.
    QCOMPARE(host->store->palette(1), QStringLiteral("../victim.cs"));

    // Edit does not open an editor on it either (an editor's Ok would write there).
    window.editButtonClickedSlot();
    QCOMPARE(host->errorLines.last(), QStringLiteral("Invalid palette name: ../victim.cs"));
    QCOMPARE(fileBytes(victim), QByteArray("keep"));
}

void TestPaletteWindows::editorMapsPositionsToKeys()
{
    writePalette(QStringLiteral("g.cs"), CPalTable::defaultKeys());
    PalEditRenderArea area(host.get(), PaletteFolder::relativePath(QStringLiteral("g.cs")));
    area.resize(500, 200);
    // b = 60, table band 30..90, key band 110..170 (strict bounds).
    QCOMPARE(area.positionAt(QPoint(11, 31)), 0);
    // The usable width is 480 pixels, from 10 to 490. The expected values agree with (489 - 10) *
    // 255 / 480 = 254.5, cut to 254, and with (11 - 10) * 255 / 480 = 0.5, cut to 0.
    QCOMPARE(area.positionAt(QPoint(489, 169)), 254);
    QCOMPARE(area.positionAt(QPoint(10, 60)), -1);
    QCOMPARE(area.positionAt(QPoint(490, 60)), -1);
    QCOMPARE(area.positionAt(QPoint(200, 30)), -1);
    QCOMPARE(area.positionAt(QPoint(200, 100)), -1);
    QCOMPARE(area.table().keyColorAt(area.positionAt(QPoint(489, 120))), 0xFFFFFFu);

    // A press on the key band edits the key under it through the colour dialog.
    QString title;
    whenModal<QColorDialog>([&title](QColorDialog *d) {
        title = d->windowTitle();
        d->setCurrentColor(QColor(10, 20, 30));
        d->accept();
    });
    QTest::mouseClick(&area, Qt::LeftButton, {}, QPoint(489, 120));
    QCOMPARE(title, QStringLiteral("Color selection"));
    // Position 250 lies under the same last key as the pressed 254. The colour 10, 20, 30 is 0A,
    // 14, 1E in hex, and the colour from the dialog carries a full alpha byte, which the default
    // keys lack.
    QCOMPARE(area.table().keyColorAt(250), 0xFF0A141Eu);
    QVERIFY(area.savePalette());
    const QByteArray bytes = fileBytes(host->palettesFolder() + "/g.cs");
    QCOMPARE(bytes.size(), 68);
    // The last of 17 keys starts at byte 16 * 4 = 64. The alpha byte is saved with it.
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 64), 0xFF0A141Eu);
    // The picture: the key band at the right end shows the new colour.
    const QImage img = area.grab().toImage();
    QCOMPARE(img.pixelColor(485, 140), QColor(10, 20, 30));
    QCOMPARE(img.pixelColor(5, 5), QColor(Qt::white));
}

void TestPaletteWindows::editorOkSavesCancelKeeps_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("Ok") << true;
    QTest::newRow("Cancel") << false;
}

void TestPaletteWindows::editorOkSavesCancelKeeps()
{
    QFETCH(bool, ok);
    const QString path = writePalette(QStringLiteral("e.cs"), {0x000000u, 0xFFFFFFu});
    // The editor has to be built before the file is rewritten below, since it must hold the two
    // old keys for the test to tell its own data from the data on disk.
    CPalEditWindow editor(host.get(), PaletteFolder::relativePath(QStringLiteral("e.cs")));
    // The file changes on disk while the editor is open: Ok writes the editor's keys over it
    // (even though none was changed), Cancel leaves it alone.
    writePalette(QStringLiteral("e.cs"), {0x123456u, 0x654321u, 0x111111u});
    whenModal<CPalEditWindow>([ok](CPalEditWindow *e) {
        QTest::mouseClick(buttonNamed(e, ok ? QStringLiteral("Ok") : QStringLiteral("Cancel")), Qt::LeftButton);
    });
    QCOMPARE(editor.exec(), ok ? int(QDialog::Accepted) : int(QDialog::Rejected));
    const QByteArray bytes = fileBytes(path);
    // Ok leaves the editor's two keys, 8 bytes starting with 0x000000. Cancel leaves the three
    // keys written meanwhile, 12 bytes starting with 0x123456.
    QCOMPARE(bytes.size(), ok ? 8 : 12);
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData()), ok ? 0x000000u : 0x123456u);
}

void TestPaletteWindows::indicatorPaintsPalette()
{
    CPalIndicator indicator(host.get());
    // At a width of 256 neighbouring columns differ by about one palette entry, so exact colours
    // can be worked out by hand.
    indicator.resize(256, 20);
    indicator.setPalette(PaletteFolder::relativePath(QString()));
    QCOMPARE(indicator.toolTipText(), QStringLiteral("No palette"));
    QImage img = indicator.grab().toImage();
    // Grey ramp: white on the left, black on the right, inside the black outline.
    QCOMPARE(img.pixelColor(1, 10), QColor(254, 254, 254));
    // Column 253 gives 255 - 253 * 255 / 256 = 2.98, cut to 2; column 1 gives 254.004, cut to 254.
    QCOMPARE(img.pixelColor(253, 10), QColor(2, 2, 2));
    QCOMPARE(img.pixelColor(0, 10), QColor(Qt::black));

    writePalette(QStringLiteral("rb.cs"), {0xFF0000, 0x0000FF});
    indicator.setPalette(PaletteFolder::relativePath(QStringLiteral("rb.cs")));
    QCOMPARE(indicator.toolTipText(), QStringLiteral("rb.cs"));
    img = indicator.grab().toImage();
    // Column x of 256 shows entry floor(255 - x * 255 / 256): column 1 entry 254 = (1, 0, 253),
    // column 253 entry 2 = (253, 0, 1) (red = floor((65280 - 255 e) / 256), blue = floor(255 e / 256)).
    QCOMPARE(img.pixelColor(1, 10), QColor(1, 0, 253));
    QCOMPARE(img.pixelColor(253, 10), QColor(253, 0, 1));
}

// Supplies main() with an application object, which the widgets need. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestPaletteWindows)
#include "tst_palettewindows.moc"
