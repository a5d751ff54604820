#pragma once

#include "logsink.h"

#include <QWebEngineView>

// The web view of the map windows. On every resize it tells the page its new size and emits
// windowResizeSignal(), so that the window asks the page for its new bounds.
class MapRenderArea : public QWebEngineView
{
    Q_OBJECT
public:
    explicit MapRenderArea(QWidget *parent = nullptr, const LogSink &log = {});
    QSize minimumSizeHint() const override { return {100, 100}; }

signals:
    void windowResizeSignal();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    LogSink log;
};
