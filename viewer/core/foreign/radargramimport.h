#pragma once

#include <QString>

class ForeignHost;

// Turns a foreign radargram file (SEG-Y, DZT, CSV, DT or SRS) into a new one-channel .gpr2
// radargram (a multi-channel DZT file keeps its channels) that the viewer then opens like any
// other. Each import writes into a folder of its own, made fresh inside the user's private work
// folder, under the input's base name: "D:/Surveys/Line7.SGY" becomes ".../line7.gpr2". Each
// returns the new file's path, or an empty string when the import failed (logged) or was
// cancelled. Nothing of the radargram in memory changes.
class CRadargramImport
{
public:
    // Inputs whose traces x samples reach this get a progress form, smaller ones a wait cursor.
    static constexpr qint64 kProgressFormSamples = 25600000;
    // CSV lines and DZT scans longer than this are cut (CSV) or decimated (DZT).
    static constexpr int kMaxSamples = 20000;
    // DT and SRS traces keep at most this many samples.
    static constexpr int kMaxShortSamples = 512;

    explicit CRadargramImport(ForeignHost &host);

    QString importSEGY(const QString &path);
    QString importDZT(const QString &path);
    QString importCSV(const QString &path);
    QString importDT(const QString &path);
    // `path` is the .dat data file; the parameter file beside it has the suffix ".par".
    QString importSRS(const QString &path);

    // The new file's base name: the input's path lower-cased, every occurrence of `suffix`
    // (".sgy", ".dzt", ...) removed, and its file-name part taken.
    static QString outputBaseName(const QString &path, const QString &suffix);
    // The parameter file of an SRS data file.
    static QString srsParameterFile(const QString &dataPath);

private:
    // A fresh folder in the work root and the base name in it (the writer appends ".gpr2");
    // empty, with an error logged, when no such folder can be made.
    QString outputPrefix(const QString &path, const QString &suffix);

    ForeignHost &m_host;
};
