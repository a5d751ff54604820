#pragma once

#include "defaultinitallocator.h"
#include "memorystatus.h"
#include "plotseries.h"

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class LogFile;
class ProgressForm;
class QuantyxSettings;

// The application object of Quantyx: log, settings, the one loaded radargram channel with its
// gained display copy, the nine attribute sections and the nine plot series along a pick line,
// and the operations that fill them. Everything runs on the GUI thread; the two long
// computations show their own progress form and let events run between traces, so that its
// cancel button, or a request to end the program, can stop them.
class CApplication : public QApplication
{
    Q_OBJECT
public:
    static constexpr int kAttributeCount = 9;
    // Free memory a load asks per sample: the float raw and display copies, nine double
    // sections, and room for the computation.
    static constexpr quint64 kBytesPerSample = 92;

    // `programFolder` holds "Quantyx.log" and "Quantyx.cfg"; empty means the program's own
    // folder (tests pass a temporary one).
    CApplication(int &argc, char **argv, const QString &programFolder = QString());
    ~CApplication() override;

    static CApplication *instance() { return static_cast<CApplication *>(QCoreApplication::instance()); }

    // --- boxes ---
    // Every box of the program: one OK button, no parent. Once a request to end (SIGTERM,
    // SIGINT, SIGHUP) has come, nobody may be there to answer it: its text goes to the log
    // instead.
    void showBox(QMessageBox::Icon icon, const QString &title, const QString &text);
    // The titles of the program's own boxes, which speak Russian, and of the texts it shows from
    // the suite's shared code (a save cut short, a file that kept changing), which speak English:
    // a box's title speaks its text's language.
    static QString errorTitle() { return QStringLiteral("Ошибка"); }
    static QString warningTitle() { return QStringLiteral("Предупреждение"); }
    static QString sharedErrorTitle() { return QStringLiteral("Error"); }
    static QString sharedWarningTitle() { return QStringLiteral("Warning"); }

    QuantyxSettings *settings() const { return m_settings.get(); }
    const QString &programFolder() const { return m_programFolder; }

    // --- loading (radargram files and SEG-Y) ---
    bool loadRadargram(const QString &path);
    bool loadSegy(const QString &path);
    bool applyGain();
    const QString &currentFile() const { return fileName; }
    const QString &autoLoadFile() const { return startupFile; }
    bool isLoaded() const { return !rawSamples.empty() && traceCount > 0; }

    // Smaller of available physical memory and address space, with four debug lines.
    quint64 freeMemory();

    // --- attribute computation ---
    // Whether one of the two computations is in its loop.
    bool computing() const { return !cancelFlag; }
    // The program is to end, asked by `by` ("SIGTERM", "the window closed"). A running
    // computation stops at its next step and keeps nothing of its work (a result file being
    // written is not put in place); its caller then lets the event loop end. Logged once.
    void requestEnd(const QString &by);
    bool endRequested() const { return m_endRequested; }
    void computeSection();
    void writeResults(const QString &path, const PickLine &picks);
    float windowAmplitude(int trace, int start, int end, double &timeOfMax, double &energy) const;
    double traceCorrelation(int trace, int first, int last) const;
    void averageAlongTraces(std::vector<double> &section);
    static void sectionRange(const double *values, qsizetype count, double &minimum, double &maximum);

    // --- plot series ---
    void resetPlots();
    void setPlotSeriesRange(int firstTrace, int lastTrace);
    void appendPlotValue(int attribute, double value);
    void markPlotSeriesValid();
    bool isPlotValid(int attribute) const;
    double plotValue(int attribute, int trace, bool &ok) const;
    const QList<PlotSeries> &plotSeries() const { return plots; }

    // The memory figures read before a load (tests point it at kernel files of their own).
    MemoryStatus memoryStatus;

    // --- data of the loaded radargram, read by the windows ---
    QString fileName;
    int traceCount = 0;
    int samples = 0;
    int timeRange = 0;
    int traceStep = 0;
    double dX = 0.0;
    double dY = 0.0;
    bool twoChannels = false;
    // Sized without being filled: the loader and the gain step write every sample they size.
    UnwrittenVector<float> rawSamples;
    UnwrittenVector<float> displayTraces;
    float displayMax = 0.0f;
    float displayMin = 0.0f;
    std::array<std::vector<double>, kAttributeCount> sections;
    std::array<double, kAttributeCount> sectionMax{};
    std::array<double, kAttributeCount> sectionMin{};
    bool resultsReady = false;
    int gainFactor = 1;
    int tickDistance = 1000;
    int tracesPerTick = -1;
    int signalStart = -1;
    bool cancelFlag = true;
    QString startupFile;
    bool startupFlag = false;

signals:
    void setProgressValue(int value);

public slots:
    void writeErrorLog(const QString &text);
    void writeDebugLog(const QString &text);
    void writeInfoLog(const QString &text);

private:
    void freeArrays();
    // Frees the previous radargram, asks the free memory and allocates the arrays for
    // `traces` x `samplesPerTrace`; false, with the message shown, when that fails.
    bool prepareArrays(int samplesPerTrace, qint64 traces, const QString &path);
    // The progress form of a computation, shown with events let run once.
    std::unique_ptr<ProgressForm> startProgress(int maximum);
    bool stepProgress(ProgressForm *form, int value);

    QString m_programFolder;
    // The form of the computation that runs, if any.
    QPointer<ProgressForm> m_progress;
    bool m_endRequested = false;
    QString m_endRequestedBy;
    std::unique_ptr<LogFile> m_log;
    std::unique_ptr<QuantyxSettings> m_settings;
    QList<PlotSeries> plots;
};
