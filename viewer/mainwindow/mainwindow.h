#pragma once

#include <QMainWindow>
#include <QPointer>

#include "progressform.h"
#include <QString>

class ProgressForm;
class QScrollArea;
class RenderArea;
class SusiIndicatorWidget;

// The viewer's main window. For now it hosts the radargram view in a scroll area, opens the
// command-line file 100 ms after start, turns the application object's progress signals into
// one progress form, passes the service keys (Shift+F1..F4) to the board services and confirms
// them with the indicator pop-up while "SusiInterface" is "Yes". Menus, tool bars and the
// display windows join it as they are built.
class CMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit CMainWindow(QWidget *parent = nullptr);
    ~CMainWindow() override;

    // The window's common open path (menu Open, reopening, importing, the start file).
    void openFile(const QString &path);

    ProgressForm *progressForm() const { return m_progressForm; }
    RenderArea *renderArea() const { return m_renderArea; }
    // A radargram was loaded and gained by the last open.
    bool radargramShown() const { return m_radargramShown; }
    int lastIndicatorCode() const { return m_lastIndicatorCode; }
    SusiIndicatorWidget *indicator() const { return m_indicator; }

public slots:
    void showProgressBar(int minimum, int maximum, bool cancellable, const QString &title, bool waitCursorOnly);
    void setProgressValue(int value, bool &cancel);
    void hideProgressBar();
    void susiIndicatorSlot(int code);
    void autoLoadFile();

signals:
    // The common open path was asked to open a file.
    void openFileRequested(const QString &path);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QString m_baseTitle;
    QScrollArea *m_scrollArea = nullptr;
    RenderArea *m_renderArea = nullptr;
    QPointer<ProgressForm> m_progressForm;
    int m_lastIndicatorCode = -1;
    SusiIndicatorWidget *m_indicator = nullptr;
    bool m_radargramShown = false;
};
