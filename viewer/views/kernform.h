#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QRgb>
#include <QSet>
#include <QWidget>

#include <map>

class ColorWidget;
class LayerHost;
class LayerStore;
class QComboBox;
class QDoubleValidator;
class QIntValidator;
class QLineEdit;
class QTextEdit;

// The painted column of a core sample: one band per layer from its boundary down to the next one
// (the deepest to the bottom), in the layer's colour, beside a depth scale in metres.
class CKernWidget : public QWidget
{
    Q_OBJECT

public:
    // Spacing of the depth scale for a column `height` pixels tall over `fullDepth` millimetres,
    // with labels `textHeight` pixels tall. Not valid (no scale drawn) below 5 mm, where the
    // minor step would be 0 mm.
    struct Scale
    {
        bool valid = false;
        int major = 0; // mm between labelled ticks
        int minor = 0; // mm between ticks
        int ticks = 0; // minor ticks drawn
        double spacing = 0; // pixels between minor ticks
    };
    static Scale scaleSteps(int height, int fullDepth, int textHeight);

    explicit CKernWidget(QWidget *parent = nullptr);

    // The depth range of the channel from its shift sample to its last sample; boundaries cleared.
    void setChannel(const LayerHost &host, int channel);
    void setFullDepth(int depthMm);
    void addBoundary(int depth, QRgb colour);
    // A boundary whose layer has no known thickness: it ends the band above and starts none.
    void addOpenBoundary(int depth);
    void finishBoundaries();

    int fullDepth() const { return m_fullDepth; }
    const QList<int> &boundaries() const { return m_boundaries; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_fullDepth = 0;
    QList<int> m_boundaries;
    QMap<int, QRgb> m_colours;
    QSet<int> m_open;
};

// The "Bottom sample" dialog: for one trace of one channel, the layers that have a boundary
// there, with the selected layer's permittivity, velocity, thickness, colour and description.
// Typing the permittivity, the velocity or a measured thickness corrects the layer's permittivity
// at once; colour and description go straight to the layer store too.
//
// It reads the radargram's facts through the layer host and changes only the layer store.
class KernForm : public QDialog
{
    Q_OBJECT

public:
    static const char *const kValidStyle;
    static const char *const kInvalidStyle;

    KernForm(LayerStore *layers, const LayerHost *host, QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    void setPosition(int channel, int trace);
    void recalculate();

    int channel() const { return m_channel; }
    int trace() const { return m_trace; }
    // Layer indexes listed in the combo box, in index order.
    QList<int> shownLayers() const;
    // The selected layer; -1 when the combo box is empty.
    int currentLayer() const;
    // Depth in mm from the shift sample -> layer index.
    const std::map<int, int> &depthMap() const { return m_depths; }
    // Layer index -> thickness in samples.
    const std::map<int, int> &thicknessMap() const { return m_thickness; }

    QComboBox *layerBox() const { return m_layerBox; }
    QLineEdit *epsilonEdit() const { return m_epsilon; }
    QLineEdit *velocityEdit() const { return m_velocity; }
    QLineEdit *thicknessEdit() const { return m_depth; }
    ColorWidget *colorWidget() const { return m_color; }
    QTextEdit *descriptionEdit() const { return m_description; }
    CKernWidget *column() const { return m_column; }

signals:
    void windowClosed();
    void colorChanged(int layer);

public slots:
    void layersChangedSlot(int index = 0);
    void btCloseClicked(bool checked = false);
    void layerColorChanged();
    void epsilonChanged(const QString &text);
    void depthChanged(const QString &text);
    void evlChanged(const QString &text);
    void descrChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Time in ns of `samples` samples of the channel.
    double sampleTime(double samples) const;
    bool acceptable(QLineEdit *edit) const;

    LayerStore *m_store;
    const LayerHost *m_host;
    int m_channel = -1;
    int m_trace = -1;
    std::map<int, int> m_depths;
    std::map<int, int> m_thickness;
    // Layers whose depth cannot be given: their own or a shallower layer's permittivity is not a
    // positive finite number.
    QSet<int> m_noDepth;
    bool m_loading = false;
    bool m_editing = false;

    CKernWidget *m_column;
    QComboBox *m_layerBox;
    QLineEdit *m_epsilon;
    QLineEdit *m_velocity;
    QLineEdit *m_depth;
    ColorWidget *m_color;
    QTextEdit *m_description;
    QDoubleValidator *m_epsilonValidator;
    QDoubleValidator *m_velocityValidator;
    QIntValidator *m_depthValidator;
};
