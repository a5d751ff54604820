/*
 * Keeps a text and a change flag per id, in two maps that setValue(), value() and isChanged() use
 * under one optional lock. The constructor fills in the starting texts of the chosen program with
 * their flags clear, so a reader sees a change only after the first differing setValue(). A flag
 * then stays set until value() is called with clearChanged.
 */
#include "statustable.h"


namespace {

// Locks only when the table is shared between threads.
class OptionalLocker
{
public:
    // The null pointer records that nothing was locked, so the destructor unlocks exactly what was
    // taken here.
    OptionalLocker(QMutex &m, bool active) : m_mutex(active ? &m : nullptr)
    {
        if (m_mutex)
            m_mutex->lock();
    }
    ~OptionalLocker()
    {
        if (m_mutex)
            m_mutex->unlock();
    }
    OptionalLocker(const OptionalLocker &) = delete;
    OptionalLocker &operator=(const OptionalLocker &) = delete;

private:
    QMutex *m_mutex;
};

} // namespace

CStatusTable::CStatusTable(Program program)
{
    switch (program) {
    case Program::Acquisition:
        locked = true;
        presetAcquisition();
        break;
    case Program::Viewer:
        presetViewer();
        break;
    case Program::Launcher:
        presetLauncher();
        break;
    case Program::None:
        break;
    }
}

void CStatusTable::presetAcquisition()
{
    const QString zero = QStringLiteral("0");
    const QString one = QStringLiteral("1");
    const QString noUnit = QStringLiteral("Нет БТП");
    // Ids 6 and 7 get no preset. Asking for them gives an empty text and a clear flag until
    // something is stored.
    insertDefault(0, QStringLiteral("??"));
    insertDefault(1, noUnit);
    insertDefault(2, noUnit);
    insertDefault(3, QString());
    insertDefault(4, QStringLiteral("100"));
    insertDefault(5, zero);
    insertDefault(8, QStringLiteral("-1"));
    for (int id = 9; id <= 11; ++id)
        insertDefault(id, zero);
    insertDefault(12, one);
    insertDefault(13, zero);
    insertDefault(14, one);
    for (int id = 15; id <= 20; ++id)
        insertDefault(id, zero);
    insertDefault(21, one);
    for (int id = 22; id <= 25; ++id)
        insertDefault(id, zero);
    insertDefault(26, QString());
    for (int id = 27; id <= 33; ++id)
        insertDefault(id, zero);
    insertDefault(34, QStringLiteral("-1"));
    insertDefault(35, QString());
    for (int id = 36; id <= 41; ++id)
        insertDefault(id, zero);
}

void CStatusTable::presetViewer()
{
    insertDefault(0, QStringLiteral("1"));
    for (int id = 1; id <= 5; ++id)
        insertDefault(id, QStringLiteral("0"));
}

void CStatusTable::presetLauncher()
{
    const QString unknown = QStringLiteral("?");
    const QString zero = QStringLiteral("0");
    insertDefault(0, QStringLiteral("??"));
    insertDefault(4, unknown);
    insertDefault(5, unknown);
    insertDefault(16, unknown);
    insertDefault(17, unknown);
    insertDefault(10, zero);
    insertDefault(9, QStringLiteral("25"));
    insertDefault(13, QStringLiteral("0000000000"));
    insertDefault(18, QStringLiteral("5"));
    insertDefault(20, zero);
    insertDefault(21, zero);
    insertDefault(22, zero);
    insertDefault(23, zero);
    insertDefault(24, zero);
    insertDefault(25, QString());
    for (int id = 26; id <= 30; ++id)
        insertDefault(id, zero);
    insertDefault(31, QStringLiteral("-1"));
    for (int id = 32; id <= 36; ++id)
        insertDefault(id, zero);
}

void CStatusTable::insertDefault(int id, const QString &text)
{
    values.insert(id, text);
    changed.insert(id, false);
}

void CStatusTable::setValue(int id, const QString &text)
{
    OptionalLocker lock(mutex, locked);
    const auto it = values.constFind(id);
    // An id never stored counts as empty, so setting it to an empty text does not flag it. Flags
    // are not taken back either: in the viewer's table id 0 going from 1 to 2 and back to 1 stays
    // flagged although the text is the old one.
    const QString stored = it != values.cend() ? *it : QString();
    if (stored == text)
        return;
    values.insert(id, text);
    changed.insert(id, true);
}

QString CStatusTable::value(int id, bool clearChanged)
{
    OptionalLocker lock(mutex, locked);
    // Clearing and reading share one lock. With a gap between them, a text stored in the gap could
    // be flagged as read without having been returned.
    if (clearChanged)
        changed.insert(id, false);
    // The operator adds an empty entry for an unknown id, so even a plain read can alter the map
    // and needs the lock. The returned copy is made before the lock is released.
    return values[id];
}

bool CStatusTable::isChanged(int id)
{
    OptionalLocker lock(mutex, locked);
    // Unlike the lookup in value(), this adds no entry for an unknown id.
    return changed.value(id, false);
}
