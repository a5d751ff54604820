// The main window's links to the world beside it: the trace positions as a text file, the map
// program and the 3D window.
#include "mainwindow.h"

#include "application.h"
#include "coordinatesfile.h"
#include "depthboxlibrary.h"
#include "layermodel.h"
#include "maplink.h"
#include "paltable.h"
#include "renderarea.h"
#include "settingsfile.h"
#include "volumeprofile.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>

#include <new>
#include <stdexcept>

// The map link must be created first, since its port and signals are used right below. The window
// is its Qt parent and deletes it.
void CMainWindow::connectSideLinks()
{
    m_mapLink = new CMapLink(this);
    mapPort = m_mapLink->port();
    // Keys pressed in the map window act as keys of this window.
    connect(m_mapLink, &CMapLink::keyPressed, this, [this](int key) {
        // The handler is called directly and not through the event queue, so an event on the stack
        // is enough. It carries no modifiers and no text, only the key code.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString());
        keyPressEvent(&event);
    });
    connect(this, &CMainWindow::visibleTracesChanged, m_mapLink, &CMapLink::selectTracePart);
    connect(mapAct, &QAction::triggered, this, &CMainWindow::showMapWindow);
    connect(show3DAct, &QAction::triggered, this, &CMainWindow::show3DWindow);
    connect(coordsExportAct, &QAction::triggered, this, &CMainWindow::coordsExport);
    connect(coordsImportAct, &QAction::triggered, this, &CMainWindow::coordsImport);
}

// --- trace positions ---

void CMainWindow::coordsExport()
{
    const QString name = QFileDialog::getSaveFileName(this, tr("Export of coordinates"), QStringLiteral("*.txt"),
                                                      tr("Text files (*.txt)"));
    if (name.isEmpty())
        return;
    CApplication *app = vxApp();
    const LabelStore &labels = app->layerModel().labels();
    // The start point is written along with the positions, and coordsImport reads it back with
    // them.
    const CoordinatesFile::StartPoint start{app->m_startLatitude, app->m_startLongitude, app->m_startAngle};
    QString error;
    if (!CoordinatesFile::write(name, app->m_traceHeaders, app->m_traceCount, start,
                                [&labels](qint32 id) { return labels.labelText(id); }, &error)) {
        app->writeErrorLog(QStringLiteral("Cannot write coordinates file: %1 (%2)").arg(name, error));
        app->showFileError(tr("File writing error"), name, error);
    }
}

void CMainWindow::coordsImport()
{
    const QString name = QFileDialog::getOpenFileName(this, tr("Import of coordinates"), QStringLiteral("*.txt"),
                                                      tr("Text files (*.txt)"));
    if (name.isEmpty())
        return;
    CApplication *app = vxApp();
    // Everything is read into local variables first, so a file that is refused leaves the document
    // as it was.
    std::vector<CoordinatesFile::Position> positions;
    CoordinatesFile::StartPoint start;
    QString error;
    if (!CoordinatesFile::read(name, app->m_traceCount, positions, start, &error)) {
        app->showMessage(QMessageBox::Critical, tr("Error"), error);
        return;
    }
    // Only a file that passed every check changes anything: the start point with the positions.
    for (size_t i = 0; i < positions.size() && i < app->m_traceHeaders.size(); ++i) {
        GprTraceHeader &h = app->m_traceHeaders[i];
        h.time = positions[i].time;
        h.x = positions[i].x;
        h.y = positions[i].y;
        h.z = positions[i].z;
        h.distance = positions[i].distance;
    }
    // The start point is kept in two places, these fields and the file header below. Both are set
    // here so that they agree.
    app->m_startLatitude = start.latitude;
    app->m_startLongitude = start.longitude;
    app->m_startAngle = start.course;
    // The header is changed as a copy and handed back through setFileHeader, which leaves its
    // other fields as they were.
    GprFileHeader header = app->m_header;
    header.startLatitude = start.latitude;
    header.startLongitude = start.longitude;
    app->setFileHeader(header);
    setChangedFlag();
    app->showMessage(QMessageBox::Information, tr("Information"),
                     tr("Import of coordinates has been finished successfully"));
}

// --- map ---

void CMainWindow::showMapWindow()
{
    m_mapLink->showMapWindow();
}

// --- 3D ---

QString CMainWindow::depthboxPath() const
{
    return vxApp()->appDirPath() + QStringLiteral("/Depthbox");
}

// Loads the library on first use, opens its window and, if the window is new, sends it the labels
// and the coloured profile. Each way out must restore the wait cursor, because override cursors
// are stacked and a missed one would stay. Failures inside the try block, running out of memory
// included, end in the same message, so the precise reason is logged before throwing where it is
// known.
void CMainWindow::show3DWindow()
{
    CApplication *app = vxApp();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The library object is kept between calls, so a failed load can be tried again by the
        // next command.
        if (!m_depthbox)
            m_depthbox = std::make_unique<DepthboxLibrary>(depthboxPath());
        if (!m_depthbox->load()) {
            app->writeErrorLog(QStringLiteral("Cannot load the 3D library: %1").arg(m_depthbox->errorString()));
            throw std::runtime_error("no 3D library");
        }
        const DepthboxLibrary &dpb = *m_depthbox;
        // init is called only when no window exists. The flag set here is what later lets
        // closeVolumeWindow do its work.
        if (dpb.isWindowExist() == 0) {
            app->writeDebugLog(QStringLiteral("Init DPB"));
            dpb.init();
            m_volumeInitialised = true;
            app->writeDebugLog(QStringLiteral("Init DPB done"));
        }
        // Has to be read before openVolumeWindow, which would hide the difference. A window that
        // was there already is not given the profile and labels a second time.
        const bool existed = dpb.isWindowExist() != 0;
        dpb.openVolumeWindow(std::uintptr_t(winId()), app->languageId());
        if (existed) {
            QApplication::restoreOverrideCursor();
            return;
        }
        app->writeDebugLog(QStringLiteral("DPB Append traces"));

        const int T = app->m_traceCount;
        const int S = app->m_sampleCount;
        const int view = app->m_channelCount < 2 ? 1 : app->m_shownChannel;
        // Views 2 and 3 take the depth range of the second channel, views 0 and 1 that of the
        // first.
        const int channel = view >= 2 ? 1 : 0;
        // 64-bit sizes, checked against what the process can still have before asking for it.
        const quint64 needed = VolumeProfile::bytesNeeded(T, S);
        // Also stops when there are fewer headers than traces, since the loops below index the
        // headers up to T. The exception leads to the common handler at the end.
        if (needed == 0 || qsizetype(app->m_traceHeaders.size()) < T || needed > app->freeMemory()) {
            app->writeErrorLog(QStringLiteral("No memory for the 3D profile of %1 x %2 samples").arg(T).arg(S));
            throw std::bad_alloc();
        }
        // One depth range is used for the whole profile, repeated for each trace.
        std::vector<float> traceDepth(size_t(T), float(app->depthRange(channel, false)));
        std::vector<VolumePoint> traceXyz(static_cast<size_t>(T));
        for (int t = 0; t < T; ++t) {
            const GprTraceHeader &h = app->m_traceHeaders[size_t(t)];
            // Header coordinates are divided by 1000 for the library: 2500 becomes 2.5.
            traceXyz[size_t(t)] = {h.x / 1000.f, h.y / 1000.f, h.z / 1000.f};
        }

        VolumeProfile::Source source;
        source.traces = T;
        source.samples = S;
        source.view = view;
        SettingsFile *settings = app->settings();
        // Must come before the loop below, which reads the gained samples and their limits.
        app->finishGain();
        for (int c = 0; c < 2 && c < app->m_channelCount; ++c) {
            VolumeProfile::Channel &ch = source.channel[c];
            // The source only points into the application's buffers, so these must not be resized
            // before buildColours is done. A buffer that is too small gives null instead of a
            // pointer that would be read past its end: 100 traces of 512 samples need 51200
            // values.
            ch.samples = app->m_viewData[c].size() >= size_t(T) * size_t(S) ? app->m_viewData[c].data() : nullptr;
            ch.maximum = app->m_viewMax[c];
            ch.minimum = app->m_viewMin[c];
            // The settings count channels from 1, the arrays here from 0.
            ch.brightness = settings->radarBrightness(c + 1);
            ch.contrast = settings->radarContrast(c + 1);
            const CPalTable *palette = m_renderArea->palTable(c);
            ch.palette = palette ? palette->colors() : nullptr;
        }
        source.bound = settings->complexViewBound();
        // Negative shifts are raised to 0, so -5 is passed as 0.
        source.shift1 = qMax(0, app->channelShift(0));
        source.shift2 = qMax(0, app->channelShift(1));
        source.tallRatio = app->tallRatio();
        // Without energy analysis the callback stays empty, and an empty std::function must not be
        // called.
        if (m_renderArea->energyAnalysis())
            source.energyMarked = [this](int t, int i) { return m_renderArea->isEnergyMarked(t, i); };
        std::vector<quint32> rgba;
        if (!VolumeProfile::buildColours(source, rgba))
            throw std::runtime_error("no samples for the 3D profile");

        const LabelStore &labels = app->layerModel().labels();
        for (int t = 0; t < T; ++t) {
            const qint32 id = app->m_traceHeaders[size_t(t)].labelId;
            // Id 0 means no label. With two channels the ids 1 to 3 are skipped as well, so 4 is
            // the first one sent; with one channel each id other than 0 is sent.
            if (id == 0 || (app->m_channelCount >= 2 && id <= app->m_channelCount + 1))
                continue;
            app->writeDebugLog(QStringLiteral("DPB append label LabelID=%1, trace %2").arg(id).arg(t));
            // An id unknown to the label store gets colour 0. For the others red and blue change
            // places, as the library is given the opposite order.
            const quint32 colour = labels.contains(id) ? CApplication::swapRedBlue(labels.labelColor(id)) : 0u;
            const QString text = labels.labelText(id);
            // The length counts UTF-16 units, not characters, and is cut to the limit of the
            // label. The text variable must outlive the call below, which receives a pointer into
            // it.
            int length = int(qMin<qsizetype>(text.size(), kVolumeLabelUnits));
            // A character of two units is kept whole or left out.
            if (length == kVolumeLabelUnits && text.at(length - 1).isHighSurrogate())
                --length;
            dpb.addTextLabel(&traceXyz[size_t(t)], reinterpret_cast<const char16_t *>(text.utf16()), length, colour);
        }
        dpb.addProfile(T, S, traceDepth.data(), traceXyz.data(), rgba.data());
    } catch (...) {
        // No exception may leave this method, as it runs as a slot and Qt does not support
        // exceptions passing through its event loop.
        app->writeErrorLog(QStringLiteral("Exception in 3D module"));
        QApplication::restoreOverrideCursor();
        app->showMessage(QMessageBox::Critical, tr("Error"), tr("3D visualisation critical error"));
        return;
    }
    QApplication::restoreOverrideCursor();
}

// May be called before connectSideLinks has created the link; it then does nothing.
void CMainWindow::closeMapConnection()
{
    if (m_mapLink)
        m_mapLink->closeConnection();
}

// Does nothing unless show3DWindow has initialised the library, so it can be called whether or not
// the 3D window was ever used.
void CMainWindow::closeVolumeWindow()
{
    if (!m_volumeInitialised)
        return;
    // The order of the tests matters: the library is asked about its window only when it is
    // loaded. The user may have closed that window already, in which case only the flag is
    // cleared.
    if (m_depthbox && m_depthbox->isLoaded() && m_depthbox->isWindowExist() != 0)
        m_depthbox->closeWindow();
    m_volumeInitialised = false;
}
