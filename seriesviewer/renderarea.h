#pragma once

#include "seriesservices.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

class CGPRFileContainer;
class QKeyEvent;

// The plan of the series: one horizontal line per loaded file, the first at the bottom, each as
// long as its recorded distance and shifted by its offset, with an arrow head for its direction
// and its text labels as coloured dots. The keyboard selects, mirrors and shifts profiles and
// moves a cursor line; the mouse picks one label per profile, which "Align" then lines up.
// The offsets, directions, spacing and channel set here are what the 3D feed uses.
struct ProfileArrays;

class RenderArea : public QWidget
{
    Q_OBJECT
public:
    RenderArea(const QList<CGPRFileContainer *> &files, const SeriesServices &services, QWidget *parent = nullptr);

    QSize sizeHint() const override;

    // True when the key was consumed.
    bool handleKey(QKeyEvent *event);
    void alignProfiles();
    // Opens the 3D window and, when it is new, hands it every profile of the series.
    void showVolumeView();

    // Drawn by the last paint, in drawing order (texts, profiles and indexes by the first one).
    QList<QPoint> labelPoints;
    QList<QString> labelTexts;
    QList<int> labelProfiles;
    QList<int> labelIndexes;
    QList<int> labelPositions;
    QList<QRect> profileRects;
    QList<QString> profileNames;
    QList<int> chosenLabel;
    int selectedProfile = -1;
    int movingStep = 100;
    int cursorPosition = 0;
    int planMaximum = 0;
    int planMinimum = 0;
    int profileSpacing = 1000;
    int shownChannel = 1;

    static constexpr int kMaxMovingStep = 10000;
    static constexpr int kMinMovingStep = 10;

signals:
    void arrangeEnabled(bool enabled);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // The position of the chosen label of a profile along the plan, 0 when it was not drawn.
    int chosenLabelPosition(int profile) const;
    void feedProfile(int index, CGPRFileContainer *file, ProfileArrays &arrays);

    QList<CGPRFileContainer *> m_files;
    SeriesServices m_services;
};
