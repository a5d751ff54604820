#pragma once

#include "scrolledform.h"

#include <QDialog>
#include <QList>

#include <memory>

class DeviceTestHost;
class QGridLayout;
class QGroupBox;
class QKeyEvent;
class QPushButton;
class QRadioButton;
class QWheelEvent;

// "The choice of points number": how many samples each trace of the active scan profile has.
// The choices depend on whether every connected radar unit is a ZUR-3 unit, on the largest
// sample count those units accept and on the profile. Stores "SamplesNum" only when accepted,
// then saves the settings file. The wheel and the arrow keys walk the choices, Ok and Cancel.
class PointsNumForm : public QDialog
{
    Q_OBJECT
public:
    explicit PointsNumForm(DeviceTestHost &host, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~PointsNumForm() override;

    // The sample counts offered, smallest first: "256" always, then "511" (not every unit is a
    // ZUR-3) or "512" doubling up to `limit` (limit below 1024: "512" alone).
    static QStringList choiceTexts(bool allZur3, int samplesLimit, int profile);

    const QList<QRadioButton *> &choices() const { return m_choices; }
    std::unique_ptr<paramdialog::ChoiceCursor> cursor;

    QGroupBox *groupBox = nullptr;
    QRadioButton *rb10 = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;

protected slots:
    void slotAccepted();
    void processWheelEvent(QWheelEvent *event);
    void processKeyPress(QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    DeviceTestHost &m_host;
    QList<QRadioButton *> m_choices;
};

namespace paramdialog {
// Centres `dialog` on the screen that holds it.
void centreOnScreen(QWidget *dialog);
// The cursor keys every per-profile dialog shares: Escape hides the cursor, Return acts on its
// stop; Return and Enter never press the default button; Shift keys go to the parent. Returns
// false for a key left to QDialog.
bool choiceDialogKey(QDialog *dialog, ChoiceCursor &cursor, QKeyEvent *event);
} // namespace paramdialog
