#pragma once

#include <QMap>
#include <QMutex>
#include <QString>

// Texts indexed by integer ids, each with a "changed since last read" flag. Producers write
// state into it, consumers poll it and redraw only what changed. The acquisition program's
// table is written by its polling thread while the GUI thread reads, so that one locks; the
// other programs use theirs from the GUI thread only.
class CStatusTable
{
public:
    enum class Program { Acquisition, Viewer, Launcher, None };

    explicit CStatusTable(Program program = Program::Acquisition);

    // Stores the text with the flag clear, without locking: only while the table is built.
    void insertDefault(int id, const QString &text);
    void setValue(int id, const QString &text);
    QString value(int id, bool clearChanged = false);
    bool isChanged(int id);

    bool isLocked() const { return locked; }

private:
    void presetAcquisition();
    void presetViewer();
    void presetLauncher();

    QMap<int, QString> values;
    QMap<int, bool> changed;
    QMutex mutex;
    bool locked = false;
};
