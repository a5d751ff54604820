#pragma once

#include <QObject>

class CApplication;

// The record key of a window that has no key handling of its own: Return, Enter and F7 start
// and stop recording.
class RecordKeyFilter : public QObject
{
public:
    RecordKeyFilter(CApplication &app, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CApplication &m_app;
};
