#include "settingssavenotice.h"

#include "settingsfile.h"

#include <QDir>
#include <QMetaMethod>
#include <QThread>

SettingsSaveNotice::SettingsSaveNotice(QObject *parent, const QString &textFormat)
    : QObject(parent)
    , m_format(textFormat)
{
    SettingsFile::setSaveFailureHandler(
        [this](const QString &path, const QString &reason) { failed(path, reason); });
}

SettingsSaveNotice::~SettingsSaveNotice()
{
    SettingsFile::setSaveFailureHandler(nullptr);
}

QString SettingsSaveNotice::message(const QString &path, const QString &reason)
{
    return tr("The settings could not be saved to %1: %2. Settings changed now are lost when the program ends.")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(path)), reason.isEmpty() ? tr("unknown error") : reason);
}

void SettingsSaveNotice::failed(const QString &path, const QString &reason)
{
    bool expected = false;
    if (!m_failed.compare_exchange_strong(expected, true))
        return;
    {
        const std::lock_guard<std::mutex> lock(m_textMutex);
        m_text = m_format.isEmpty() ? message(path, reason)
                                    : m_format.arg(QDir::toNativeSeparators(QDir::cleanPath(path)), reason);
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
    m_delivered = true;
    emit notSaved(text);
}

void SettingsSaveNotice::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&SettingsSaveNotice::notSaved) && m_failed.load() && !m_delivered)
        QMetaObject::invokeMethod(this, &SettingsSaveNotice::deliver, Qt::QueuedConnection);
}
