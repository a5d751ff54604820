#pragma once

#include <QIcon>
#include <QList>
#include <QWidget>

class CGainProfile;
class DisplayHost;
class GainRenderArea;
class QBoxLayout;
class QToolButton;
class QWheelEvent;

// The gain profile editor panel: a column of five tool buttons (linear profile, user profile,
// load, save, reset) beside the drawing that edits the shown channel's profile.
class CGainWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CGainWidget(DisplayHost *host, QWidget *parent = nullptr);

    void setChannel(int index);
    void setTraceData(const float *values, int count, int channel);
    void setLiveTrace(const QByteArray &datagram, int display);
    // The buttons by position for key navigation: 0 linear, 1 user (a second selection while
    // it is on arms or releases the key editing of a point), 2 load, 3 save, 4 reset.
    void selectByIndex(int index);
    void forwardWheel(QWheelEvent *event);
    void highlightButton(int index, bool on);

    GainRenderArea *renderArea() const { return area; }
    QToolButton *button(int index) const { return buttons.value(index); }
    bool isKeyActive() const;
    // "GainProfile.gp" in `folder`, or the first "GainProfile_<n>.gp" there that does not exist.
    static QString proposedSaveName(const QString &folder);

signals:
    void profTypeChanged(int type);
    void profileChanged();

public slots:
    void kuLinearButtonClickedSlot(bool checked = false);
    void kuUserButtonClickedSlot(bool checked = false);
    void kuLoadButtonClickedSlot(bool checked = false);
    void kuSaveButtonClickedSlot(bool checked = false);
    void kuResetButtonClickedSlot(bool checked = false);
    void profileChangedSlot();

protected:
    void mousePressEvent(QMouseEvent *) override {}
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setType(int type);
    void checkTypeButton(int type);

    DisplayHost *host;
    GainRenderArea *area;
    QList<QToolButton *> buttons;
    QBoxLayout *buttonColumn;
    QBoxLayout *areaColumn;
    QBoxLayout *mainLayout;
    int channelIndex = 0;
    CGainProfile *profile;
    QString defaultStyleSheet;
    QList<QIcon> icons;
    QList<QIcon> invertedIcons;
};
