#pragma once

#include <QWidget>

class QGridLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class RenderArea;
class SusiIndicatorWidget;

// The series viewer's one window: the plan of the series and, on its right, a column of
// controls for the profile spacing and the channel of the 3D view, "Align", "View 3D" and
// "Exit". Every key pressed in its controls goes to the plan first, then to the service keys.
class CMainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CMainWindow(QWidget *parent = nullptr);
    ~CMainWindow() override;

    RenderArea *renderArea() const { return m_renderArea; }
    QPushButton *exitButton() const { return m_exitButton; }
    QPushButton *viewButton() const { return m_viewButton; }
    QPushButton *alignButton() const { return m_alignButton; }
    QLineEdit *spacingEdit() const { return m_spacingEdit; }
    QRadioButton *channel1Button() const { return m_channel1; }
    QRadioButton *channel2Button() const { return m_channel2; }
    SusiIndicatorWidget *indicator() const { return m_indicator; }

    // True when the key was consumed.
    bool handleKey(QKeyEvent *event);

protected slots:
    void exitButtonClicked(bool checked);
    void viewButtonClicked(bool checked);
    void arrangeButtonClicked(bool checked);
    void interStepChangedSlot(const QString &text);
    void channelChangedSlot(bool checked);
    void arrangeEnabledSlot(bool enabled);
    void susiIndicatorSlot(int value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QGridLayout *m_layout = nullptr;
    RenderArea *m_renderArea = nullptr;
    QPushButton *m_exitButton = nullptr;
    QPushButton *m_viewButton = nullptr;
    QPushButton *m_alignButton = nullptr;
    QLineEdit *m_spacingEdit = nullptr;
    QRadioButton *m_channel1 = nullptr;
    QRadioButton *m_channel2 = nullptr;
    SusiIndicatorWidget *m_indicator = nullptr;
};
