/*
 * Carries the first failed save of a run from whichever thread met it to a warning in the window.
 * The handler set in the constructor calls failed(), which composes the text and then has
 * deliver() emit the signal, directly or through the event loop. If no receiver exists yet, the
 * text waits in m_text until connectNotify() asks for another delivery.
 */
#include "settingssavenotice.h"

#include "settingsfile.h"

#include <QDir>
#include <QMetaMethod>
#include <QThread>

SettingsSaveNotice::SettingsSaveNotice(QObject *parent, const QString &textFormat, const QString &folderFormat)
    : QObject(parent)
    , m_format(textFormat)
    , m_folderFormat(folderFormat)
{
    SettingsFile::setSaveFailureHandler([this](const QString &path, const QString &reason, const QString &refusingFolder) {
        failed(path, reason, refusingFolder);
    });
}

SettingsSaveNotice::~SettingsSaveNotice()
{
    // The handler holds a bare this, so it has to be gone before the object is.
    SettingsFile::setSaveFailureHandler(nullptr);
}

QString SettingsSaveNotice::message(const QString &path, const QString &reason)
{
    // Both values go into one arg() call, so a %2 that happens to be in the path is not taken for
    // a placeholder.
    return tr("The settings could not be saved to %1: %2. Settings changed now are lost when the program ends.")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(path)), reason.isEmpty() ? tr("unknown error") : reason);
}

QString SettingsSaveNotice::folderMessage(const QString &path, const QString &folder, const QString &reason)
{
    return tr("%1 cannot be saved: its folder %2 does not let this program make a new file in it, which the save "
              "needs (%3). Settings changed now are lost when the program ends.")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(path)), QDir::toNativeSeparators(QDir::cleanPath(folder)),
             reason.isEmpty() ? tr("unknown error") : reason);
}

void SettingsSaveNotice::failed(const QString &path, const QString &reason, const QString &refusingFolder)
{
    bool expected = false;
    // The exchange lets a single caller through even when two threads fail at the same moment.
    if (!m_failed.compare_exchange_strong(expected, true))
        return;
    {
        // The lock ends with this block because deliver() takes the same non-recursive mutex and
        // may be called directly below.
        const std::lock_guard<std::mutex> lock(m_textMutex);
        const QString file = QDir::toNativeSeparators(QDir::cleanPath(path));
        if (refusingFolder.isEmpty())
            m_text = m_format.isEmpty() ? message(path, reason) : m_format.arg(file, reason);
        else
            m_text = m_folderFormat.isEmpty()
                ? folderMessage(path, refusingFolder, reason)
                : m_folderFormat.arg(file, QDir::toNativeSeparators(QDir::cleanPath(refusingFolder)), reason);
    }
    // At once where the window can show it (a save as the program ends has no event loop left
    // to run a queued call); later from another thread or before the window is connected.
    if (QThread::currentThread() == thread() && isSignalConnected(QMetaMethod::fromSignal(&SettingsSaveNotice::notSaved)))
        deliver();
    else
        QMetaObject::invokeMethod(this, &SettingsSaveNotice::deliver, Qt::QueuedConnection);
}

void SettingsSaveNotice::deliver()
{
    if (m_delivered || !isSignalConnected(QMetaMethod::fromSignal(&SettingsSaveNotice::notSaved)))
        return;
    QString text;
    {
        const std::lock_guard<std::mutex> lock(m_textMutex);
        text = m_text;
    }
    // Not written yet by the failing thread, which asks for a delivery of its own once it is.
    if (text.isEmpty())
        return;
    // Set before the emit: a slot that runs its own event loop, as a modal box does, could
    // otherwise let a queued delivery show the text twice.
    m_delivered = true;
    emit notSaved(text);
}

void SettingsSaveNotice::connectNotify(const QMetaMethod &signal)
{
    // Queued, so that the receiver is called from the event loop and not from inside its own
    // connect().
    if (signal == QMetaMethod::fromSignal(&SettingsSaveNotice::notSaved) && m_failed.load() && !m_delivered)
        QMetaObject::invokeMethod(this, &SettingsSaveNotice::deliver, Qt::QueuedConnection);
}
