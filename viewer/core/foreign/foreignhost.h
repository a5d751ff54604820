#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// What the SEG-Y and DZT classes, the importers and the exporters need of the program around
// them: its log, its progress display, the permittivity setting, the time conversions and the
// folder that takes imported files. The viewer's application object is reached through
// ApplicationForeignHost; tests implement it directly.
class ForeignHost
{
public:
    virtual ~ForeignHost() = default;

    // Debug lines are written only when the program's debug log is on; error lines always.
    virtual void writeDebugLog(const QString &text) = 0;
    virtual void writeErrorLog(const QString &text) = 0;

    virtual void showProgressBar(int minimum, int maximum, bool cancellable, const QString &title,
                                 bool waitCursorOnly) = 0;
    // The receiver sets cancel to stop the running import or export.
    virtual void setProgressValue(int value, bool &cancel) = 0;
    virtual void hideProgressBar() = 0;
    virtual void setWaitCursor() = 0;
    virtual void restoreCursor() = 0;

    // Relative permittivity of the main settings file (default 5).
    virtual double epsilon() const = 0;
    // A FILETIME's clock fields as local date and time; invalid when it names no date.
    virtual QDateTime fileTimeToDateTime(quint64 fileTime) = 0;
    virtual quint64 dateTimeToFileTime(const QDateTime &dateTime) = 0;

    // The current user's private work folder; imports go into a fresh folder inside it. Empty,
    // with the reason in `error`, when it cannot be had.
    virtual QString workRoot(QString *error) = 0;
};
