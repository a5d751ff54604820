#pragma once

#include <QDialog>
#include <QRgb>

class LabelStore;
class LabelTextNote;
class LayerHost;
class QCheckBox;
class QComboBox;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

// The dialog of the labels table in which a plain label or a local object is created at a typed
// trace or distance, or an existing one edited. Trace and distance follow each other as the user
// types; the fields are checked twice a second and "Ok" is enabled only while all pass. It
// changes nothing itself: after "Ok" the caller reads the results into the label store.
class LabelEditForm : public QDialog
{
    Q_OBJECT

public:
    // A negative id creates a new label.
    LabelEditForm(const LabelStore &store, const LayerHost &host, int labelId, bool localObject,
                  QWidget *parent = nullptr, Qt::WindowFlags f = {});

    QString labelText() const;
    QRgb labelColor() const { return m_colour; }
    uchar localObjectType() const;
    int labelYPos() const;
    // The typed trace (0 when it does not parse), at most the trace count.
    int labelTrace() const;

public slots:
    void slotAccepted();
    void btColorClicked(bool checked = false);
    void useDepthChanged(int state);
    void traceChanged(const QString &text);
    void distanceChanged(const QString &text);
    void parsCheckTimerSlot();

private:
    bool traceFits(qint64 trace) const;
    int depthChannel() const;
    void showColour();

    const LabelStore &m_store;
    const LayerHost &m_host;
    int m_labelId;
    bool m_localObject;
    QRgb m_colour = 0xFFFF0000u;
    bool m_guard = false;

    QLabel *label_3;
    QLineEdit *leTrace;
    QLabel *label_4;
    QLineEdit *leDistance;
    QLabel *label_5;
    QLineEdit *leDepth;
    QCheckBox *ckUseDepth;
    QGraphicsView *graphicsView;
    QPushButton *btColor;
    QLabel *label;
    QLineEdit *leLabelName;
    LabelTextNote *m_note;
    QLabel *label_2;
    QComboBox *cbLocalObjecjType;
    QRadioButton *rbChannel1;
    QRadioButton *rbChannel2;
    QPushButton *btOk;
    QPushButton *btCancel;
    QGraphicsScene *m_scene;
    QTimer *m_timer;
};
