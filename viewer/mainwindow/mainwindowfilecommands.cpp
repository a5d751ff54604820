// The main window's file commands: open, reload, import, save, save as, export, screenshot and
// the properties dialog, and the one open path they share.
#include "mainwindow.h"

#include "application.h"
#include "applicationforeignhost.h"
#include "chanselectform.h"
#include "companionnames.h"
#include "coordswidget.h"
#include "layermodel.h"
#include "profoptionsform.h"
#include "radargramexport.h"
#include "radargramimport.h"
#include "renderarea.h"
#include "replacingfile.h"
#include "settingsfile.h"
#include "visarrow.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>

namespace {

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath() + QDir::separator();
}

// The radargram suffix a filter of the save dialog offers ("gprx" for "... (*.gprx)"), empty
// for a filter of any other pattern.
QString radargramSuffixOf(const QString &filter)
{
    for (const char *suffix : {"gpr2", "gprx", "gpr"}) {
        if (filter.endsWith(QStringLiteral("(*.%1)").arg(QLatin1String(suffix))))
            return QLatin1String(suffix);
    }
    return QString();
}

} // namespace

void CMainWindow::connectFileCommands()
{
    connect(openAct, &QAction::triggered, this, &CMainWindow::loadRD);
    connect(reloadAct, &QAction::triggered, this, &CMainWindow::reloadRD);
    connect(saveAct, &QAction::triggered, this, &CMainWindow::saveRD);
    connect(saveAsAct, &QAction::triggered, this, &CMainWindow::saveRDAs);
    connect(saveBitmapAct, &QAction::triggered, this, &CMainWindow::saveBitmap);
    connect(importAct, &QAction::triggered, this, &CMainWindow::importFile);
    connect(exportAct, &QAction::triggered, this, &CMainWindow::exportFile);
    connect(profOptionsAct, &QAction::triggered, this, &CMainWindow::showProfOptions);
    connectProcessingCommands();
}

QString CMainWindow::titleWithFile(const QString &path) const
{
    return windowTitleBase + QStringLiteral(" - ") + QDir::toNativeSeparators(path);
}

bool CMainWindow::askYesNo(const QString &text)
{
    return QMessageBox::question(this, tr("Confirmation"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
           == QMessageBox::Yes;
}

QList<QAction *> CMainWindow::fileBoundActions() const
{
    return {saveBitmapAct,   coordsExportAct, coordsImportAct, undoAct,          redoAct,
            viewModeActs[0], viewModeActs[1], viewModeActs[2], viewModeActs[3],  mapAct,
            panoramaAct,     planAct,         show3DAct,       labelsTableAct,   saveAsAct,
            reloadAct,       exportAct,       profOptionsAct,  subAvSetupAct,    subAvAct,
            hilbertSetupAct, hilbertAct,      apSintezAct,     bandPassAct,      smoothAct,
            detectLayersAct, drawAreasAct,    eaAct,           alignByLayerAct,  alignAutoAct,
            alignSemiAutoAct};
}

bool CMainWindow::checkAndSaveModifications()
{
    const LayerModel &model = vxApp()->layerModel();
    if (!modified && !model.layers().layersChanged() && !model.areas().areasChanged() && !mustSaveAs
        && !archiveGainChanged())
        return true;
    if (!askYesNo(tr("Data has been changed. Save?")))
        return true;
    return saveRDChecked();
}

void CMainWindow::endWithoutAsking()
{
    closeDecided = true;
    CApplication *app = vxApp();
    // A save that runs ends first, or one that could not take the request up while it ran has
    // ended: the application says how it ended, then quits.
    if (app->holdEndUntilSaved() || app->endFollowsSave())
        return;
    logUnsavedChanges(QStringLiteral("Ended on request"));
}

void CMainWindow::endOnLostDisplay()
{
    CApplication *app = vxApp();
    // No box can ask about the changes, and no event may run: the save under way stops where it
    // stands, and its journal lets the next program that opens the file finish or undo it.
    if (app->saveRunning())
        app->writeErrorLog(QStringLiteral("Display lost while %1 was being saved: the next open finishes or undoes that save")
                               .arg(app->documentPath()));
    else if (!app->endFollowsSave())
        logUnsavedChanges(QStringLiteral("Display lost"));
}

void CMainWindow::logUnsavedChanges(const QString &cause) const
{
    CApplication *app = vxApp();
    // What is not in its files: a radargram saved while a companion failed is saved, and the
    // line then names the layers or areas alone.
    const LayerModel &model = app->layerModel();
    QStringList companions;
    if (model.layers().layersChanged())
        companions << QStringLiteral("layers");
    if (model.areas().areasChanged())
        companions << QStringLiteral("areas");
    if (archiveGainChanged())
        companions << QStringLiteral("gain profiles");
    if (modified)
        app->writeErrorLog(QStringLiteral("%1: the changes to %2 are not saved").arg(cause, app->documentPath()));
    else if (!companions.isEmpty())
        app->writeErrorLog(QStringLiteral("%1: the changes to the %2 of %3 are not saved")
                               .arg(cause, companions.join(QStringLiteral(" and ")), app->documentPath()));
}

bool CMainWindow::archiveGainChanged() const
{
    // Beside a .gpr2 the profiles are written as the program ends; an archive takes them only
    // with Save.
    const CApplication *app = vxApp();
    return app->m_fromGprx && app->isLoaded() && app->gainProfilesChanged();
}

void CMainWindow::loadRD()
{
    if (!checkAndSaveModifications())
        return;
    const QString path = QFileDialog::getOpenFileName(this, tr("Radarogramm loading"), lastDirectory,
                                                      tr("Radarogramm files (*gpr *.gpr2 *.gprx)"));
    if (!path.isEmpty())
        openFileAndRefresh(path);
}

void CMainWindow::reloadRD()
{
    if (!checkAndSaveModifications())
        return;
    CApplication *app = vxApp();
    // The file the user opened: an archive rather than its unpacked copy in the work folder.
    const QString path = app->m_fromGprx ? app->m_gprxFileName : app->m_fileName;
    if (path.isEmpty())
        return;
    // An imported radargram exists only as the converted file: it still needs a name of its own.
    const bool imported = mustSaveAs;
    openFileAndRefresh(path);
    if (imported && fileLoaded) {
        mustSaveAs = true;
        setWindowTitle(windowTitleBase);
    }
}

void CMainWindow::autoLoadFile()
{
    const QString &file = vxApp()->m_startFile;
    if (!file.isEmpty())
        openFileAndRefresh(file);
}

void CMainWindow::openFileAndRefresh(const QString &path)
{
    emit openFileRequested(path);
    CApplication *app = vxApp();

    detectLayersAct->setChecked(false);
    eaAct->setChecked(false);
    drawAreasAct->setChecked(false);
    m_renderArea->setLDMode(false);
    hideVisir();
    m_traceCoords->clearText();
    m_gpsCoords->clearText();
    m_gpsCoords->hide();

    if (!mustSaveAs)
        lastDirectory = folderOf(path);

    const bool loaded = !path.isEmpty() && app->loadRD(path);
    if (loaded) {
        if (!app->m_fixGainProfile)
            app->loadGainProfile();
        if (!app->startGainProfile()) {
            fileLoaded = false;
            m_renderArea->hide();
            saveBitmapAct->setEnabled(false);
            setWindowTitle(windowTitleBase);
            return;
        }
        setWindowTitle(titleWithFile(path));
        m_renderArea->resetForNewFile();
        m_renderArea->setHZoom(1.0);
        m_renderArea->setVZoom(1.0);
        m_renderArea->loadPalettes();
        m_renderArea->rebuildImage();
        m_renderArea->show();
        fileLoaded = true;

        for (QAction *a : {coordsExportAct, coordsImportAct, saveBitmapAct, planAct, labelsTableAct, saveAsAct, reloadAct,
                           exportAct, profOptionsAct, subAvSetupAct, subAvAct, hilbertSetupAct, hilbertAct, smoothAct})
            a->setEnabled(true);
        undoAct->setEnabled(false);
        redoAct->setEnabled(false);
        for (QAction *a : viewModeActs)
            a->setEnabled(app->m_channelCount > 1);
        mapAct->setEnabled((!app->m_mapByWheel && QFileInfo::exists(app->gpsFileName()))
                           || (app->m_mapByWheel && app->hasGeoStartPoint()));
        panoramaAct->setEnabled(QFileInfo::exists(app->panoramaFileName()));
        apSintezAct->setEnabled(app->processingLibLoaded(0));
        m_leftArrow->setActive(true);
        showRDAct->setChecked(true);
        m_renderArea->setShowRD(true);
        if (!app->m_gpsPoints.empty())
            m_gpsCoords->show();
        statusLine()->setText(tr("Traces: %1, samples: %2, channels: %3")
                                     .arg(app->m_traceCount)
                                     .arg(app->m_sampleCount)
                                     .arg(app->m_channelCount));
    } else {
        fileLoaded = false;
        for (QAction *a : fileBoundActions())
            a->setEnabled(false);
        m_leftArrow->setActive(false);
        m_rightArrow->setActive(false);
        setWindowTitle(windowTitleBase);
        m_renderArea->hide();
        statusLine()->clear();
    }

    updateMacroActions(fileLoaded);
    closeSideWindows();
    app->m_shownChannel = 0;
    if (loaded)
        updateChannelActions();
    m_renderArea->setSelectedPhotoLabel(-1);
    m_renderArea->setMarkerTrace(-1);
    m_scrollArea->horizontalScrollBar()->setValue(0);
    // A recording cut short is restored in memory only: its true header is a change that Save
    // writes, and that a close asks about.
    modified = loaded && app->m_restored;
    saveAct->setEnabled(modified);
    mustSaveAs = false;
}

void CMainWindow::importFile()
{
    if (!checkAndSaveModifications())
        return;
    QString filter;
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Radarogramm import"), lastDirectory,
        tr("SEGY files (*.sgy);;DZT files (*.dzt);;CSV files (*.csv);;DT files (*.dt);;RAW-SRS files (*.dat)"), &filter);
    if (path.isEmpty())
        return;
    CApplication *app = vxApp();
    ApplicationForeignHost host(*app);
    CRadargramImport importer(host);
    const QString chosen = filter.toLower();
    QString converted;
    if (chosen.contains(QLatin1String("*.sgy")))
        converted = importer.importSEGY(path);
    else if (chosen.contains(QLatin1String("*.dzt")))
        converted = importer.importDZT(path);
    else if (chosen.contains(QLatin1String("*.csv")))
        converted = importer.importCSV(path);
    else if (chosen.contains(QLatin1String("*.dt")))
        converted = importer.importDT(path);
    else if (chosen.contains(QLatin1String("*.dat")))
        converted = importer.importSRS(path);
    if (converted.isEmpty()) {
        app->showMessage(QMessageBox::Critical, tr("Error"), tr("File import error"));
        return;
    }
    mustSaveAs = true;
    openFileAndRefresh(converted);
    if (fileLoaded) {
        mustSaveAs = true;
        setWindowTitle(windowTitleBase);
        saveAct->setEnabled(true);
    }
}

void CMainWindow::saveRD()
{
    saveRDChecked();
}

bool CMainWindow::saveRDChecked()
{
    if (mustSaveAs)
        return saveRDAsChecked();
    if (!askYesNo(tr("File will be overwritten, previous data will be lost. Continue?"))) {
        // During a close, No offers another name instead.
        return closeAccepted ? saveRDAsChecked() : true;
    }
    if (!vxApp()->saveRD(QString(), modified)) {
        // The application has told the user; the edits not in their files stay marked for another
        // try. The radargram may be saved while a companion failed: its edits are in the file,
        // and the layers and areas keep their own marks. A save that left its journal (a file
        // of the set not in place, or not surely on the disk) is not over: Save stays offered.
        if (vxApp()->lastSaveCommitted() && !vxApp()->lastSaveLeftJournal())
            modified = false;
        closeAccepted = false;
        return false;
    }
    modified = false;
    saveAct->setEnabled(false);
    return true;
}

void CMainWindow::saveRDAs()
{
    saveRDAsChecked();
}

bool CMainWindow::saveRDAsChecked()
{
    CApplication *app = vxApp();
    const QString radargramSuffix = CompanionNames::radargramSuffix(app->m_formatVersion);
    QString suffix = radargramSuffix;
    if (app->m_fromGprx)
        suffix = QStringLiteral("gprx");
    QString start = lastDirectory;
    if (!start.isEmpty() && !start.endsWith(QDir::separator()))
        start += QDir::separator();
    start += QStringLiteral("*.") + suffix;
    QString filter = tr("Radarogramm files (*.%1)").arg(suffix);
    QString name;
    for (;;) {
        // A name typed without a suffix gets the one the filter shows (the loaded radargram's,
        // unless the user filtered for archives): the suffix says what the file is, and only
        // ".gprx" makes an archive. Any other suffix typed is kept and the radargram's appended
        // (CompanionNames::radargramSaveName), so the name written may differ from the one the
        // dialog knows: the replace question is asked here, for the name that is written.
        QFileDialog dialog(this, tr("Radarogramm saving"), start, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        const QString offered = radargramSuffixOf(filter);
        dialog.setDefaultSuffix(offered == QLatin1String("gprx") || offered == radargramSuffix ? offered : suffix);
        name = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
        if (name.isEmpty()) {
            closeAccepted = false;
            return true;
        }
        // A name with wildcards is a pattern, never a file: as file dialogs do, it filters the
        // list, and the dialog opens again in its folder showing the files that match.
        const QFileInfo chosen(name);
        const QString pattern = chosen.fileName();
        if (pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?')) || pattern.contains(QLatin1Char('['))) {
            start = chosen.absolutePath() + QDir::separator();
            filter = tr("Radarogramm files (%1)").arg(pattern);
            continue;
        }
        name = CompanionNames::radargramSaveName(name, app->m_formatVersion);
        const QFileInfo written(name);
        if (!written.exists() && !written.isSymLink())
            break;
        // A radargram replaced takes its set with it: the question names the files that go, and
        // those the radargram saved has none of its kind for, which are kept beside it under
        // names of their own.
        QStringList kept;
        QStringList keptAs;
        const QStringList going = app->companionsReplacedBySaveAs(name, &kept, &keptAs);
        QString question = tr("%1 already exists.").arg(written.fileName());
        if (!going.isEmpty())
            question += QLatin1Char('\n') + tr("These files of it would be overwritten or deleted too:\n%1").arg(going.join(QLatin1Char('\n')));
        if (!kept.isEmpty()) {
            QStringList moves;
            for (qsizetype i = 0; i < kept.size(); ++i)
                moves << tr("%1 → %2").arg(kept.at(i), QFileInfo(keptAs.value(i)).fileName());
            question += QLatin1Char('\n')
                        + tr("The radargram saved has none of its kind for these files of it, which would be kept beside "
                             "it under new names:\n%1")
                              .arg(moves.join(QLatin1Char('\n')));
        }
        question += QLatin1Char('\n') + tr("Do you want to replace it?");
        if (QMessageBox::warning(this, dialog.windowTitle(), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes)
            break;
        // No: the dialog again, on the name typed, as the dialog's own question does.
        start = chosen.absoluteFilePath();
    }
    if (!app->saveRD(name, true)) {
        if (app->lastSaveCommitted()) {
            modified = app->lastSaveLeftJournal();
            mustSaveAs = false;
            setWindowTitle(titleWithFile(name));
        }
        closeAccepted = false;
        return false;
    }
    modified = false;
    mustSaveAs = false;
    setWindowTitle(titleWithFile(name));
    saveAct->setEnabled(false);
    return true;
}

void CMainWindow::exportFile()
{
    QString filter;
    QString name = QFileDialog::getSaveFileName(this, tr("Radarogramm export"), lastDirectory,
                                                tr("SEGY files (*.sgy);;DZT files (*.dzt);;CSV files (*.csv)"), &filter);
    if (name.isEmpty())
        return;
    CApplication *app = vxApp();
    const QString chosen = filter.toLower();
    // The channel of a one-channel export, asked for a two-channel radargram.
    auto askChannel = [app](int *channel) {
        *channel = 1;
        if (app->m_channelCount < 2)
            return true;
        ChanSelectForm form(nullptr);
        if (form.exec() != QDialog::Accepted)
            return false;
        *channel = form.selectedChannel();
        return true;
    };
    auto withSuffix = [&name](const char *suffix) {
        if (QFileInfo(name).suffix().isEmpty())
            name += QLatin1String(suffix);
    };
    ApplicationForeignHost host(*app);
    CRadargramExport exporter(host, *app);
    bool done = false;
    QString success;
    int channel = 1;
    if (chosen.contains(QLatin1String("*.sgy"))) {
        if (!askChannel(&channel))
            return;
        withSuffix(".sgy");
        done = exporter.exportSEGY(name, channel - 1);
        success = tr("Export to SEGY format is completed successfully");
    } else if (chosen.contains(QLatin1String("*.dzt"))) {
        withSuffix(".dzt");
        done = exporter.exportDZT(name);
        success = tr("Export to DZT format is completed successfully");
    } else if (chosen.contains(QLatin1String("*.csv"))) {
        if (!askChannel(&channel))
            return;
        withSuffix(".csv");
        done = exporter.exportCSV(name, channel - 1);
        success = tr("Export to CSV format is completed successfully");
    }
    if (done)
        app->showMessage(QMessageBox::Information, tr("Information"), success);
    else
        app->showFileError(tr("File export error"), name,
                           exporter.errorText().isEmpty() ? tr("The file could not be written.") : exporter.errorText());
}

void CMainWindow::saveBitmap()
{
    QString filter;
    const QString images = tr("Image files");
    QString name = QFileDialog::getSaveFileName(
        this, tr("Image saving"), QString(),
        QStringLiteral("%1 BMP (*.bmp);;%1 JPEG (*.jpg);;%1 PNG (*.png);;%1 TIFF (*.tiff)").arg(images), &filter);
    if (name.isEmpty())
        return;
    const QString format = filter.split(QStringLiteral("*.")).last().chopped(1);
    if (QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + format;
    QImage image(m_renderArea->size(), QImage::Format_RGB32);
    image.fill(m_renderArea->palette().color(m_renderArea->backgroundRole()));
    m_renderArea->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    // Written whole or not at all: an existing picture of that name survives a failed write.
    ReplacingFile file(name);
    QString error;
    if (!file.open()) {
        error = file.errorString();
    } else {
        QImageWriter writer(&file.file(), format.toUpper().toLatin1());
        // The writer's own text for a refused write says nothing of the disk.
        if (!writer.write(image))
            error = file.file().error() != QFileDevice::NoError ? file.file().errorString() : writer.errorString();
        else if (!file.commit()) // a small picture fails only when the buffer goes out
            error = file.errorString();
    }
    if (!error.isEmpty()) {
        file.cancel();
        CApplication *app = vxApp();
        app->writeErrorLog(QStringLiteral("Screenshot not saved: %1 (%2)").arg(name, error));
        app->showFileError(tr("Image saving error"), name, error);
    }
}

void CMainWindow::showProfOptions()
{
    CApplication *app = vxApp();
    const float epsilon = app->m_epsilon;
    GprFileHeader header = app->m_header;
    ProfOptionsForm form(this, &header);
    if (form.exec() == QDialog::Accepted && form.isModified())
        setChangedFlag();
    if (app->m_epsilon != epsilon)
        m_renderArea->update();
}
