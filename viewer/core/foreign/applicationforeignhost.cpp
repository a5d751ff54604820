/*
 * Lets imports and exports reach the running application through the host interface: logs,
 * progress, settings and time conversions go to the application object, the wait cursor to
 * QApplication. It keeps only a reference to the application, which must therefore outlive it.
 */
#include "applicationforeignhost.h"

#include "application.h"
#include "privateworkroot.h"
#include "settingsfile.h"

#include <QApplication>
#include <QCursor>

ApplicationForeignHost::ApplicationForeignHost(CApplication &app, WorkRootQuery workRoot)
    : m_app(app)
    , m_workRoot(std::move(workRoot))
{
}

void ApplicationForeignHost::writeDebugLog(const QString &text)
{
    m_app.writeDebugLog(text);
}

void ApplicationForeignHost::writeErrorLog(const QString &text)
{
    m_app.writeErrorLog(text);
}

void ApplicationForeignHost::showProgressBar(int minimum, int maximum, bool cancellable, const QString &title,
                                             bool waitCursorOnly)
{
    emit m_app.showProgressBar(minimum, maximum, cancellable, title, waitCursorOnly);
}

void ApplicationForeignHost::setProgressValue(int value, bool &cancel)
{
    // `cancel` travels by reference, so a slot's answer is there on return only if the slot runs
    // directly within the emit.
    emit m_app.setProgressValue(value, cancel);
}

void ApplicationForeignHost::hideProgressBar()
{
    emit m_app.hideProgressBar();
}

void ApplicationForeignHost::setWaitCursor()
{
    // Qt stacks override cursors, so each call needs its own restoreCursor().
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void ApplicationForeignHost::restoreCursor()
{
    QApplication::restoreOverrideCursor();
}

double ApplicationForeignHost::epsilon() const
{
    // Without a settings file the permittivity falls back to 5.0.
    return m_app.settings() ? m_app.settings()->epsilon() : 5.0;
}

QDateTime ApplicationForeignHost::fileTimeToDateTime(quint64 fileTime)
{
    return m_app.fileTimeToDateTime(quint32(fileTime & 0xFFFFFFFFu), quint32(fileTime >> 32));
}

quint64 ApplicationForeignHost::dateTimeToFileTime(const QDateTime &dateTime)
{
    // Starts at 0 so that the result is defined even if the conversion leaves it unset.
    quint64 fileTime = 0;
    m_app.dateTimeToFileTime(dateTime, fileTime);
    return fileTime;
}

QString ApplicationForeignHost::workRoot(QString *error)
{
    // Calling an empty std::function would throw, hence the test.
    if (m_workRoot)
        return m_workRoot(error);
    return PrivateWorkRoot::path(error);
}
