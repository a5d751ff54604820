#include "settingschanges.h"

#include "settingsfile.h"

bool SettingsChanges::writeInto(const QString &path)
{
    if (m_keys.isEmpty())
        return true;
    SettingsFile current(path);
    for (auto it = m_keys.cbegin(); it != m_keys.cend(); ++it)
        current.setValue(it.key(), it.value());
    if (!current.save())
        return false;
    m_keys.clear();
    return true;
}
