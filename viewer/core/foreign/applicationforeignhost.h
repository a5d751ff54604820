#pragma once

#include "foreignhost.h"

#include <functional>

class CApplication;

// The viewer's application object as the host of imports and exports: its log slots, its
// progress signals, the permittivity of its main settings file and its time conversions. The
// main window builds one for a call:
//
//     ApplicationForeignHost host(*vxApp());
//     const QString converted = CRadargramImport(host).importSEGY(path);
//     ... CRadargramExport(host, *vxApp()).exportDZT(target);
class ApplicationForeignHost : public ForeignHost
{
public:
    using WorkRootQuery = std::function<QString(QString *error)>;

    // Imports go into the user's private work root (PrivateWorkRoot) unless `workRoot` names
    // another folder.
    explicit ApplicationForeignHost(CApplication &app, WorkRootQuery workRoot = WorkRootQuery());

    void writeDebugLog(const QString &text) override;
    void writeErrorLog(const QString &text) override;
    void showProgressBar(int minimum, int maximum, bool cancellable, const QString &title,
                         bool waitCursorOnly) override;
    void setProgressValue(int value, bool &cancel) override;
    void hideProgressBar() override;
    void setWaitCursor() override;
    void restoreCursor() override;
    double epsilon() const override;
    QDateTime fileTimeToDateTime(quint64 fileTime) override;
    quint64 dateTimeToFileTime(const QDateTime &dateTime) override;
    QString workRoot(QString *error) override;

private:
    CApplication &m_app;
    WorkRootQuery m_workRoot;
};
