// Macros: the processing steps recorded while recording is on, kept as parallel lists of step
// codes and parameter texts, saved to and loaded from ".cpm" text files (a line "code;params"
// per step) and replayed on the radargram in view as one undo step.
#include "mainwindow.h"

#include "application.h"
#include "macroviewform.h"
#include "replacingfile.h"
#include "settingsfile.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QTextStream>

#include <cmath>

namespace {

// Upper limit for the filter size a replayed bandpass step may ask for: 128 is accepted, 129 is
// logged and the step is skipped.
constexpr int kMaxFilterSize = 128;

// Empty pieces are dropped, so "25;;10" gives two fields and an empty text gives none. The field
// counts tested in playMacros and macroTexts are therefore counts of non-empty fields.
QStringList macroFields(const QString &params)
{
    return params.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// Succeeds only when the whole text is a number within low..high, both ends included. The value is
// overwritten even on failure (with 0 when the text is not a number), so test the result before
// using it.
bool intField(const QString &text, int low, int high, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok && value >= low && value <= high;
}

// Same contract as intField. The isfinite test matters when high is HUGE_VAL: an infinity would
// pass the upper bound, and it is refused here together with NaN.
bool doubleField(const QString &text, double low, double high, double &value)
{
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value) && value >= low && value <= high;
}

} // namespace

// The one-step commands call this after their processing has succeeded, so a refused step does not
// enter the macro. Code and parameters are appended together because the two lists are matched by
// index. The actions are refreshed because the first step is what makes saving and viewing
// possible.
void CMainWindow::recordMacroStep(int code, const QString &params)
{
    if (!m_macroRecording)
        return;
    m_macroCodes << code;
    m_macroParams << params;
    updateMacroActions(fileLoaded);
}

// Takes back the step recorded last, for an undo made inside the bandpass designer. It does
// nothing while recording is off, so such an undo leaves a finished or loaded macro alone.
void CMainWindow::dropLastMacroStep()
{
    if (!m_macroRecording)
        return;
    if (!m_macroCodes.isEmpty())
        m_macroCodes.removeLast();
    if (!m_macroParams.isEmpty())
        m_macroParams.removeLast();
}

// Playing needs a loaded document, at least one step and recording switched off. Saving and
// viewing need only steps, so they also work with no document open and in the middle of a
// recording.
void CMainWindow::updateMacroActions(bool loaded)
{
    const bool steps = !m_macroCodes.isEmpty();
    startMacroAct->setEnabled(loaded && !m_macroRecording);
    endMacroAct->setEnabled(loaded && m_macroRecording);
    playMacroAct->setEnabled(loaded && steps && !m_macroRecording);
    saveMacroAct->setEnabled(steps);
    loadMacroAct->setEnabled(true);
    viewMacroAct->setEnabled(steps);
}

// A new recording begins from empty lists: the macro held so far is discarded, whether it was
// saved or not.
void CMainWindow::startMacros(bool)
{
    m_macroCodes.clear();
    m_macroParams.clear();
    m_macroRecording = true;
    updateMacroActions(fileLoaded);
}

void CMainWindow::endMacros(bool)
{
    // Only the flag changes; the recorded steps stay in the lists for playing, saving or viewing.
    m_macroRecording = false;
    updateMacroActions(fileLoaded);
}

bool CMainWindow::writeMacroFile(const QString &path)
{
    CApplication *app = vxApp();
    QByteArray bytes;
    // Code 0 with "25;10" becomes the line "0;25;10", and code 1 without parameters becomes "1;".
    // Reading drops the empty piece after the semicolon, so the second line comes back as code 1
    // with empty parameters.
    for (qsizetype i = 0; i < m_macroCodes.size(); ++i)
        bytes += QByteArray::number(m_macroCodes[i]) + ';' + m_macroParams.value(i).toLatin1() + '\n';
    // The old file stays whole until every byte of the new one is on the disk.
    ReplacingFile file(path);
    if (!file.open()) {
        app->writeErrorLog(QStringLiteral("File opening error (macro saving): %1").arg(path));
        app->showFileError(tr("File opening error"), path, file.errorString());
        return false;
    }
    // A short write counts as a failure, and commit is tried only after a full write. Either
    // failure ends in cancel.
    if (file.file().write(bytes) != bytes.size() || !file.commit()) {
        app->writeErrorLog(QStringLiteral("File writing error (macro saving): %1").arg(path));
        file.cancel();
        app->showMessage(QMessageBox::Critical, tr("Error"), tr("File writing error"));
        return false;
    }
    return true;
}

bool CMainWindow::readMacroFile(const QString &path)
{
    CApplication *app = vxApp();
    // The lists are emptied before the file is tried, so a failed load leaves no macro instead of
    // the previous one.
    m_macroCodes.clear();
    m_macroParams.clear();
    QFile file(path);
    // Only a regular file: a device or a pipe would be read without end.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        app->writeErrorLog(QStringLiteral("File opening error (macro loading): %1").arg(path));
        app->showFileError(tr("File opening error"), path,
                           file.errorString().isEmpty() ? tr("It is not a regular file.") : file.errorString());
        return false;
    }
    QTextStream in(&file);
    QString line;
    while (in.readLineInto(&line) && in.status() == QTextStream::Ok) {
        QStringList fields = macroFields(line);
        // A blank line, or one made only of semicolons, is not a step.
        if (fields.isEmpty())
            continue;
        // The first field is taken off as the code and the rest is joined again:
        // "3;0.1;0.3;32;0.5;1.5" gives code 3 and "0.1;0.3;32;0.5;1.5". Nothing is checked here;
        // counts and ranges are tested when the step is played.
        m_macroCodes << fields.takeFirst().toInt();
        m_macroParams << fields.join(QLatin1Char(';'));
    }
    return true;
}

void CMainWindow::saveMacros(bool)
{
    const QString name = QFileDialog::getSaveFileName(this, tr("Save macro to file"), vxApp()->dataStorageDir(),
                                                      tr("Macro files (*.cpm)"));
    if (!name.isEmpty())
        writeMacroFile(name);
}

void CMainWindow::loadMacros(bool)
{
    // The old macro and any running recording are dropped before the dialog opens, so cancelling
    // the dialog also leaves the macro empty.
    m_macroCodes.clear();
    m_macroParams.clear();
    m_macroRecording = false;
    updateMacroActions(fileLoaded);
    const QString name = QFileDialog::getOpenFileName(this, tr("Load macro from file"), vxApp()->dataStorageDir(),
                                                      tr("Macro files (*.cpm)"));
    if (!name.isEmpty())
        readMacroFile(name);
    updateMacroActions(fileLoaded);
}

void CMainWindow::playMacros(bool)
{
    if (m_macroCodes.isEmpty())
        return;
    CApplication *app = vxApp();
    SettingsFile *settings = app->settings();
    const quintptr handle = quintptr(winId());
    // The undo state is prepared once for the whole macro. The steps below pass false where the
    // menu commands pass true, which keeps the replay a single undo step.
    app->prepareUndo();
    for (qsizetype i = 0; i < m_macroCodes.size(); ++i) {
        const QString params = m_macroParams.value(i);
        const QStringList fields = macroFields(params);
        // Macro codes differ from the numbers doProcessing takes: 0 runs processing 1, 1 runs 2
        // and 2 runs 0. Saved macros hold the macro codes, so changing them would alter what
        // existing files do. A step with bad parameters is logged and skipped, and the loop goes
        // on.
        switch (m_macroCodes[i]) {
        case 0: {
            if (fields.size() != 2) {
                app->writeErrorLog(QStringLiteral("Incorrect parameters count in macros, sub average"));
                break;
            }
            // With 100 traces a window of 1 to 99 is accepted, the same upper limit as in
            // subtractAverage.
            int window = 0;
            int accuracy = 0;
            // The running average needs at least one trace on either side of its window.
            if (!intField(fields[0], 1, app->m_traceCount - 1, window) || !intField(fields[1], 1, 100, accuracy)) {
                app->writeErrorLog(QStringLiteral("Incorrect parameters in macros, sub average: %1").arg(params));
                break;
            }
            // doProcessing has no arguments for window and accuracy, so the macro's values are put
            // into the settings for the call and the user's own values are written back
            // afterwards.
            const int oldWindow = settings->subAvWinSize();
            const int oldAccuracy = settings->subAvAccuracy();
            settings->setValue(QStringLiteral("SubAvWinSize"), fields[0]);
            settings->setValue(QStringLiteral("SubAvAccuracy"), fields[1]);
            app->doProcessing(handle, 1, false);
            settings->setValue(QStringLiteral("SubAvWinSize"), QString::number(oldWindow));
            settings->setValue(QStringLiteral("SubAvAccuracy"), QString::number(oldAccuracy));
            break;
        }
        case 1:
            app->doProcessing(handle, 2, false);
            break;
        case 2:
            app->doProcessing(handle, 0, false);
            break;
        case 3: {
            if (fields.size() != 5) {
                app->writeErrorLog(QStringLiteral("Incorrect parameters count in macros, bandpass filtration"));
                break;
            }
            // The field order is the one newBandPassFiltration writes: nf1, nf2, size, f1, f2.
            // Filtering uses the first three; f1 and f2 are checked here but otherwise serve only
            // the text in macroTexts.
            double nf1 = 0.0;
            double nf2 = 0.0;
            double f1 = 0.0;
            double f2 = 0.0;
            int size = 0;
            if (!doubleField(fields[0], 0.0, 0.5, nf1) || !doubleField(fields[1], 0.0, 0.5, nf2)
                || !intField(fields[2], 1, kMaxFilterSize, size) || !doubleField(fields[3], 0.0, HUGE_VAL, f1)
                || !doubleField(fields[4], 0.0, HUGE_VAL, f2)) {
                app->writeErrorLog(QStringLiteral("Incorrect parameters in macros, bandpass filtration: %1").arg(params));
                break;
            }
            // With several channels, view 0 or 3 filters both of the first two. View 1 or 2
            // filters one, and the loop index is one lower than the view number: view 2 gives c =
            // 1.
            const int shown = app->shownChannel();
            const bool both = app->m_channelCount > 1 && (shown == 0 || shown == 3);
            for (int c = 0; c < 2; ++c)
                if (both || shown == c + 1)
                    app->bandPassFiltration(nf1, nf2, size, c, false);
            break;
        }
        case 4:
            app->doSmoothing(false);
            break;
        default:
            break;
        }
    }
    // Done once after the last step, not after each one.
    reapplyGainAndRefresh();
    setChangedFlag();
    app->showMessage(QMessageBox::Information, tr("Information"), tr("Macro execution completed"));
}

// Gives one text per step in replay order, including steps that cannot be played. Only the number
// of fields is tested, so a text may show values that playMacros refuses for their range.
QStringList CMainWindow::macroTexts() const
{
    QStringList texts;
    for (qsizetype i = 0; i < m_macroCodes.size(); ++i) {
        const QStringList fields = macroFields(m_macroParams.value(i));
        switch (m_macroCodes[i]) {
        case 0:
            // Both fields go into a single arg call, which replaces the markers in one pass, so a
            // "%2" inside a field loaded from a file is not taken for a marker.
            texts << (fields.size() == 2 ? tr("Average subtraction (window size=%1, accuracy=%2)").arg(fields[0], fields[1])
                                         : tr("Average subtraction, incorrect parameters"));
            break;
        case 1:
            texts << tr("Hilbert transform");
            break;
        case 2:
            texts << tr("Aperture synthesis");
            break;
        case 3:
            texts << (fields.size() == 5 ? tr("Bandpass filtration (f1=%1 GHz, f2=%2 GHz, filter size=%3)")
                                               .arg(fields[3], fields[4], fields[2])
                                         : tr("Bandpass filtration, incorrect parameters"));
            break;
        case 4:
            texts << tr("Smoothing");
            break;
        default:
            texts << tr("Unknown operation");
            break;
        }
    }
    return texts;
}

void CMainWindow::viewMacros(bool)
{
    MacroViewForm form(this);
    form.setMacroTexts(macroTexts());
    form.exec();
}
