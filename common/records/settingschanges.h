#pragma once

#include <QMap>
#include <QString>

// The keys one program changed in a settings file that other programs of the suite save while
// it runs ("VX.cfg"): a whole rewrite from the copy read at start would undo their changes, so
// only these keys are written, into what the file holds at that moment.
class SettingsChanges
{
public:
    // Remembers a key the caller has set in its store already.
    void remember(const QString &key, const QString &value) { m_keys.insert(key, value); }
    void clear() { m_keys.clear(); }
    bool isEmpty() const { return m_keys.isEmpty(); }
    const QMap<QString, QString> &keys() const { return m_keys; }
    // Reads the file at `path` again, applies the remembered keys and saves it (atomically).
    // True when there was nothing to write or the file was written; the keys are then
    // forgotten. False when the file could not be written, or could not be read cleanly and so
    // is kept as it is; the keys stay for a later try, `reason`, when given, gets why, and
    // `refusingFolder` the folder when it refused the new file (SettingsFile::saveRefusedByFolder()).
    bool writeInto(const QString &path, QString *reason = nullptr, QString *refusingFolder = nullptr);

private:
    QMap<QString, QString> m_keys;
};
