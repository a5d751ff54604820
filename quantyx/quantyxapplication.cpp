#include "quantyxapplication.h"

#include "logfile.h"
#include "progressform.h"
#include "quantyxsettings.h"
#include "requestedend.h"
#include "settingssavenotice.h"
#include "sizelimitsignal.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QThread>

CApplication::CApplication(int &argc, char **argv, const QString &programFolder)
    : QApplication(argc, argv)
    , m_programFolder(programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder)
{
    SizeLimitSignal::turnIntoWriteErrors();
    // Before any box: one up when a request to end comes is closed. A computation that runs
    // stops first, so that its progress form does not refuse the quit that follows.
    auto *end = new RequestedEnd(this);
    connect(end, &RequestedEnd::endRequested, this,
            [this](int signalNumber) { requestEnd(RequestedEnd::signalName(signalNumber)); });
    const QString logPath = m_programFolder + QDir::separator() + QStringLiteral("Quantyx.log");
    QFile::remove(logPath);
    m_log = std::make_unique<LogFile>(logPath);
    // The settings are written as the program ends, after its window has gone: a failure is
    // shown in a box of its own, once.
    auto *notice = new SettingsSaveNotice(
        this,
        QStringLiteral("Не удалось сохранить настройки в файл %1: %2. Изменённые сейчас настройки будут "
                       "потеряны при завершении программы."),
        QStringLiteral("Не удалось сохранить настройки в файл %1: папка %2 не позволяет этой программе создать в ней "
                       "новый файл, а он нужен для сохранения (%3). Изменённые сейчас настройки будут потеряны при "
                       "завершении программы."));
    connect(notice, &SettingsSaveNotice::notSaved, this,
            [this](const QString &text) { showBox(QMessageBox::Warning, warningTitle(), text); });
    m_settings = std::make_unique<QuantyxSettings>(m_programFolder + QDir::separator() + QStringLiteral("Quantyx.cfg"));
    gainFactor = m_settings->ku();
    resetPlots();
    const QStringList args = arguments();
    if (args.size() > 1) {
        startupFile = args.at(1);
        writeDebugLog(QStringLiteral("File to autoload: %1").arg(startupFile));
        startupFlag = true;
    }
}

CApplication::~CApplication()
{
    if (!cancelFlag) {
        // A computation still in its loop sees the flag the next time it lets events run.
        cancelFlag = true;
        QThread::msleep(500);
    }
    freeArrays();
    if (!m_settings->save())
        writeErrorLog(QStringLiteral("Settings file writing error: %1 (%2)").arg(m_settings->filePath(), m_settings->saveError()));
    m_settings.reset();
    m_log.reset();
}

void CApplication::showBox(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    if (RequestedEnd::requested()) {
        writeInfoLog(QStringLiteral("Not shown, the program is ending: %1").arg(text));
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    box.exec();
}

void CApplication::writeErrorLog(const QString &text)
{
    m_log->write(QStringLiteral("ERROR: %1").arg(text));
}

void CApplication::writeDebugLog(const QString &text)
{
    if (m_settings && m_settings->debugLog())
        m_log->write(text);
}

void CApplication::writeInfoLog(const QString &text)
{
    m_log->write(text);
}

quint64 CApplication::freeMemory()
{
    return memoryStatus.readLogged([this](const QString &line) { writeDebugLog(line); });
}

void CApplication::resetPlots()
{
    plots = QList<PlotSeries>(kAttributeCount);
}

void CApplication::setPlotSeriesRange(int firstTrace, int lastTrace)
{
    for (PlotSeries &p : plots) {
        p.firstTrace = firstTrace;
        p.lastTrace = lastTrace;
    }
}

void CApplication::appendPlotValue(int attribute, double value)
{
    if (attribute < 0 || attribute >= plots.size())
        return;
    PlotSeries &p = plots[attribute];
    p.values.append(value);
    if (value < p.min)
        p.min = value;
    if (value > p.max)
        p.max = value;
}

void CApplication::markPlotSeriesValid()
{
    for (PlotSeries &p : plots)
        p.valid = true;
}

bool CApplication::isPlotValid(int attribute) const
{
    return attribute >= 0 && attribute < plots.size() && plots.at(attribute).valid;
}

double CApplication::plotValue(int attribute, int trace, bool &ok) const
{
    ok = false;
    if (attribute < 0 || attribute >= plots.size())
        return 0.0;
    const PlotSeries &series = plots.at(attribute);
    const int a = qMax(1, m_settings->plotAvSize());
    const int h = a / 2 + 1;
    const int p = trace - series.firstTrace;
    if (!(series.firstTrace + h <= trace && trace <= series.lastTrace - h && h <= p && p < series.values.size() - h))
        return 0.0;
    double sum = 0.0;
    for (int i = p - h; i <= p - h + a - 1; ++i)
        sum += series.values.at(i);
    ok = true;
    return sum / a;
}

void CApplication::requestEnd(const QString &by)
{
    if (m_endRequested)
        return;
    m_endRequested = true;
    m_endRequestedBy = by;
    if (!computing()) {
        writeInfoLog(QStringLiteral("Ended on request (%1)").arg(by));
        return;
    }
    // The computation says what it left when it has stopped. Cancelled, the form lets itself be
    // closed, so that the quit which follows a signal is not refused by a window that stays.
    cancelFlag = true;
    if (m_progress)
        m_progress->btCancelClick();
}

std::unique_ptr<ProgressForm> CApplication::startProgress(int maximum)
{
    auto form = std::make_unique<ProgressForm>(0, maximum, &cancelFlag);
    m_progress = form.get();
    form->showOverDisabledWindows();
    processEvents();
    return form;
}

bool CApplication::stepProgress(ProgressForm *form, int value)
{
    form->setValue(value);
    processEvents();
    return !cancelFlag;
}
