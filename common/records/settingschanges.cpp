/*
 * Lays the remembered keys over a fresh reading of the file, so that what other programs saved
 * meanwhile survives.
 */
#include "settingschanges.h"

#include "settingsfile.h"

bool SettingsChanges::writeInto(const QString &path, QString *reason, QString *refusingFolder)
{
    if (m_keys.isEmpty())
        return true;
    // Changed-keys mode is off in this temporary store, so its writeFile() writes the whole file
    // and does not come back here.
    SettingsFile current(path);
    for (auto it = m_keys.cbegin(); it != m_keys.cend(); ++it)
        current.setValue(it.key(), it.value());
    // The caller's save reports the failure, once.
    if (!current.writeFile()) {
        if (reason)
            *reason = current.saveError();
        if (refusingFolder)
            *refusingFolder = current.saveRefusedByFolder();
        return false;
    }
    m_keys.clear();
    return true;
}
