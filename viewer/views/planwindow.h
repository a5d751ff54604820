#pragma once

#include <QDialog>

class PlanRenderArea;
class ProgramServices;
class QColor;
class QTimer;

// The plan dialog: one PlanRenderArea filling it. The viewer fills it from the loaded
// radargram and forwards selection, trace position, label and area changes; the acquisition
// program appends live points. A selection that keeps changing while the user drags on the
// radargram reaches the plan only once the changes pause for 200 ms, with the last values.
class CPlanWindow : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kSelectionDelayMs = 200;

    explicit CPlanWindow(ProgramServices &services, QWidget *parent = nullptr);

    PlanRenderArea *renderArea() const { return area; }

    void addPoint(double x, double y, const quint64 &id);
    void addLivePoint(double x, double y);
    void addLabel(double x, double y, const QColor &colour, const QString &text, int id);
    void addLabelAtLastPoint(const QColor &colour, const QString &text, int id);
    void changeLabel(int id, const QColor &colour, const QString &text);
    void deleteLabel(int id);
    void addArea(double x, double y, const QString &text, const QColor &colour);
    void clearAreas();
    void requestRescale();
    void setSelection(int startLow, int startHigh, int endLow, int endHigh);
    // Clears at once; a pending delayed selection still arrives when its timer runs out.
    void clearSelection();
    void setMarker(double x, double y);

public slots:
    void selectTimerSlot();

signals:
    void screenButton(int button);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    PlanRenderArea *area = nullptr;
    QTimer *selectTimer = nullptr;
    int pendingStartLow = 0;
    int pendingStartHigh = 0;
    int pendingEndLow = 0;
    int pendingEndHigh = 0;
};
