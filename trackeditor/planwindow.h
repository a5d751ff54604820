#pragma once

#include <QDialog>

class CApplication;
class PlanRenderArea;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The track editor's plan correction dialog: the plan view and a column of controls with which
// the operator picks the straight survey lines, builds the corrected track, shifts lines, sets
// the survey direction and confirms the result. The main window creates it once and, before
// each showing, loads the plan and resets the controls.
class CPlanWindow : public QDialog
{
    Q_OBJECT
public:
    explicit CPlanWindow(CApplication *app, QWidget *parent = nullptr);
    ~CPlanWindow() override;

    PlanRenderArea *renderArea() const { return m_area; }
    void resetControls();

    // --- the controls, for the main window and tests ---
    QPushButton *selectButton() const { return m_select; }
    QPushButton *postSelectButton() const { return m_postSelect; }
    QCheckBox *straightLinksBox() const { return m_straightLinks; }
    QPushButton *redirectButton() const { return m_redirect; }
    QPushButton *shiftLinesButton() const { return m_shiftLines; }
    QPushButton *undoButton() const { return m_undo; }
    QLineEdit *angleEdit() const { return m_angle; }
    QCheckBox *initialTrackBox() const { return m_initialTrack; }
    QCheckBox *correctedTrackBox() const { return m_correctedTrack; }
    QPushButton *okButton() const { return m_ok; }

signals:
    void rebuildTraceOnMap();
    void resetFileDirection();

public slots:
    void selectButtonClicked(bool checked);
    void redirectButtonClicked(bool checked);
    void deleteLastButtonClicked(bool checked);
    void okButtonClicked(bool checked);
    void setInitialAngleSlot(double degrees);
    void initialAngleChangedSlot(const QString &text);
    void pointsChanged();
    void redirectModeChanged(bool on);
    void shiftLineButtonClicked(bool checked);
    void showInitialChanged(bool on);
    void showCorrectedChanged(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool handleKey(int key);

    CApplication *m_app;
    PlanRenderArea *m_area = nullptr;
    QPushButton *m_select = nullptr;
    QPushButton *m_postSelect = nullptr;
    QCheckBox *m_straightLinks = nullptr;
    QPushButton *m_redirect = nullptr;
    QPushButton *m_shiftLines = nullptr;
    QPushButton *m_undo = nullptr;
    QLabel *m_angleLabel = nullptr;
    QLineEdit *m_angle = nullptr;
    QCheckBox *m_initialTrack = nullptr;
    QCheckBox *m_correctedTrack = nullptr;
    QPushButton *m_ok = nullptr;
};
