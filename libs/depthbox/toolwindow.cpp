#include "toolwindow.h"

#include "depthboxinstance.h"
#include "languagetable.h"
#include "tabrows.h"
#include "windowkeys.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>

#include <cmath>

namespace {
// The pages' layout is kept in dialog units of an 8-point dialog font: 4 units are one average
// character wide, 8 units one character high.
constexpr int kUnitX = 3; // pixels per 2 units
constexpr int kUnitY = 13; // pixels per 8 units

QRect pixels(QRect units)
{
    return {units.x() * kUnitX / 2, units.y() * kUnitY / 8, units.width() * kUnitX / 2, units.height() * kUnitY / 8};
}

QSize pixels(QSize units)
{
    return {units.width() * kUnitX / 2, units.height() * kUnitY / 8};
}

constexpr int kSectionDialog = 107;
constexpr int kLayersDialog = 105;
constexpr int kVolumeDialog = 108;
constexpr int kDisplayDialog = 106;
constexpr int kLabel = 900;

int textId(int dialog, int control)
{
    return dialog * 10000 + control;
}

QString controlName(int dialog, int control)
{
    return QStringLiteral("%1.%2").arg(dialog).arg(control);
}

// A track bar's position shows 1 - value in hundredths.
int sliderPosition(float value)
{
    return 100 - int(std::floor(100 * double(value)));
}

// A control with a text at its place in the layout, grown where the text needs more room in
// this font than the layout gives it (the layout was drawn for a narrower font, and some of its
// texts were cut even there): wider to the right, taller about its middle line.
void place(QWidget *control, QRect units)
{
    QRect r = pixels(units);
    const QSize hint = control->sizeHint();
    if (hint.width() > r.width())
        r.setWidth(hint.width());
    if (hint.height() > r.height()) {
        r.translate(0, -(hint.height() - r.height()) / 2);
        r.setHeight(hint.height());
    }
    control->setGeometry(r);
}

// A multi-line check box's text broken between words so that each line fits the box's width.
QString wrapped(const QCheckBox *box, const QString &text, int width)
{
    const QStyle *style = box->style();
    const int room = width - style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box)
                     - style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
    const QFontMetrics metrics = box->fontMetrics();
    QStringList lines;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!lines.isEmpty() && metrics.horizontalAdvance(lines.last() + QLatin1Char(' ') + word) <= room)
            lines.last() += QLatin1Char(' ') + word;
        else
            lines << word;
    }
    return lines.join(QLatin1Char('\n'));
}

QSlider *trackBar(QWidget *page, int dialog, QRect units)
{
    auto *slider = new QSlider(Qt::Horizontal, page);
    slider->setObjectName(controlName(dialog, 1006));
    slider->setRange(0, 100);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setGeometry(pixels(units));
    return slider;
}
} // namespace

ToolWindow::ToolWindow(cDepthbox &owner, const LanguageTable &texts, QWidget *volumeWindow)
    : QWidget(volumeWindow, Qt::Tool | Qt::FramelessWindowHint)
    , m_owner(owner)
    , m_texts(texts)
{
    setObjectName(QStringLiteral("toolWindow"));
    setAttribute(Qt::WA_QuitOnClose, false);
    // The Russian texts are longer: their dialog is two units larger each way.
    const bool russian = texts.text(103) == QStringLiteral("Сечение");
    const QSize dialog = pixels(russian ? QSize(130, 326) : QSize(128, 324));
    // The layout is made for an 8-point dialog font.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    m_pages[kSectionTab] = makeSectionPage();
    m_pages[kLayersTab] = makeLayersPage();
    m_pages[kVolumeTab] = makeVolumePage();
    m_pages[kDisplayTab] = makeDisplayPage();
    // The window keeps its dialog's width unless a page's texts need more beside the scroll bar;
    // either way the user cannot resize it.
    int width = dialog.width();
    for (const QPointer<QWidget> &page : m_pages)
        if (auto *frame = qobject_cast<QScrollArea *>(page.data()))
            width = qMax(width, frame->widget()->minimumWidth() + frame->verticalScrollBar()->sizeHint().width());
    setFixedSize(width, dialog.height());

    // Five captions need more than the window's width: they take several rows.
    m_tabs = new TabRows(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->move(0, 0);
    m_tabs->resize(width, 1);
    for (int id = 103; id <= 107; ++id)
        m_tabs->addTab(texts.text(id));
    m_tabs->layoutRows(width);
    m_tabs->installEventFilter(this);

    const int top = m_tabs->height();
    for (const QPointer<QWidget> &page : m_pages)
        if (page) {
            page->setGeometry(0, top, width, height() - top);
            page->hide();
        }
    m_pages[kSectionTab]->show();

    // Keys pressed here act on the volume window whichever control has the focus: a clicked box
    // would otherwise spend the arrows on moving the focus, and a radio button on checking its
    // neighbour. The track bars and the layer list keep their arrows.
    const QList<int> arrows{Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
    auto *keys = new WindowKeys(this, arrows + QList<int>{Qt::Key_Plus, Qt::Key_Equal, Qt::Key_Minus, Qt::Key_Underscore});
    for (QSlider *slider : findChildren<QSlider *>())
        keys->leaveTo(slider, arrows);
    keys->leaveTo(m_layerList, arrows);
    installEventFilter(this);
    connect(m_tabs, &TabRows::currentChanged, this, &ToolWindow::tabChanged);
}

QWidget *ToolWindow::page(int tab) const
{
    return tab >= 0 && tab < int(m_pages.size()) ? m_pages[tab].data() : nullptr;
}

QScrollArea *ToolWindow::pageFrame(QWidget *content, QSize dialogUnits)
{
    auto *frame = new QScrollArea(this);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frame->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The page is as wide as the window leaves beside the scroll bar (its dialog is wider than
    // the window but holds nothing in that part) and never narrower than its controls with a
    // margin on their right; it keeps its dialog's height and scrolls.
    int right = 0;
    for (const QWidget *control : content->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        right = qMax(right, control->geometry().right() + 1);
    content->setMinimumSize(right + pixels(QSize(4, 0)).width(), pixels(dialogUnits).height());
    frame->setWidgetResizable(true);
    frame->setWidget(content);
    // A press on the page's background drags the window like one on the window itself.
    content->installEventFilter(this);
    frame->viewport()->installEventFilter(this);
    return frame;
}

QCheckBox *ToolWindow::checkBox(QWidget *page, int dialog, int id, QRect units)
{
    auto *box = new QCheckBox(m_texts.text(textId(dialog, id)), page);
    box->setObjectName(controlName(dialog, id));
    place(box, units);
    return box;
}

QWidget *ToolWindow::makeSectionPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("sectionPage"));
    const int d = kSectionDialog;
    m_cube = checkBox(page, d, 1018, {10, 15, 33, 10});
    // Axis 1 is the horizontal plane, axis 0 runs north-south, axis 2 west-east.
    m_sectionBoxes[1] = checkBox(page, d, 1015, {10, 30, 107, 12});
    m_sectionBoxes[0] = checkBox(page, d, 1016, {10, 67, 108, 14});
    m_sectionBoxes[2] = checkBox(page, d, 1017, {10, 109, 103, 10});
    const struct
    {
        int axis, id;
        QRect label, edit;
    } positions[] = {{1, 1011, {19, 50, 34, 8}, {76, 47, 30, 14}},
                     {0, 1013, {19, 91, 34, 8}, {76, 88, 31, 14}},
                     {2, 1014, {20, 130, 34, 8}, {76, 127, 32, 14}}};
    for (const auto &p : positions) {
        place(new QLabel(m_texts.text(textId(d, kLabel)), page), p.label);
        auto *edit = new QLineEdit(page);
        edit->setObjectName(controlName(d, p.id));
        edit->setEnabled(false);
        edit->setGeometry(pixels(p.edit));
        m_positions[p.axis] = edit;
    }
    for (int axis = 0; axis < 3; ++axis) {
        QCheckBox *box = m_sectionBoxes[axis];
        connect(box, &QCheckBox::clicked, this, [this, box, axis](bool checked) {
            if (checked) {
                // Without a volume there is nothing to cut.
                if (!m_owner.addPlane(axis))
                    box->setChecked(false);
            } else {
                m_owner.removePlane(axis);
            }
            m_owner.redraw();
        });
    }
    connect(m_cube, &QCheckBox::clicked, this, [this](bool checked) {
        m_owner.setCubeView(checked);
        m_owner.redraw();
    });
    return pageFrame(page, {151, 265});
}

QWidget *ToolWindow::makeLayersPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("layersPage"));
    const int d = kLayersDialog;
    m_showLayers = checkBox(page, d, 1015, {12, 19, 95, 10});
    checkBox(page, d, 1016, {12, 37, 95, 10})->setEnabled(false);
    place(new QLabel(m_texts.text(textId(d, kLabel)), page), {15, 61, 48, 8});
    QSlider *opacity = trackBar(page, d, {9, 74, 101, 15});
    opacity->setValue(sliderPosition(m_owner.options().layerOpacity));
    m_layerList = new QListWidget(page);
    m_layerList->setObjectName(controlName(d, 1023));
    m_layerList->setSelectionMode(QAbstractItemView::MultiSelection);
    m_layerList->setGeometry(pixels(QRect(10, 96, 100, 128)));
    auto *recalc = new QPushButton(m_texts.text(textId(d, 1007)), page);
    recalc->setObjectName(controlName(d, 1007));
    place(recalc, {10, 230, 100, 22});

    connect(recalc, &QPushButton::clicked, this, [this] {
        m_owner.calcLayersSurfaces();
        m_showLayers->setChecked(true);
        m_owner.redraw();
    });
    connect(m_showLayers, &QCheckBox::clicked, this, [this](bool checked) {
        for (LayerEntry &layer : m_owner.layers())
            layer.visible = checked;
        const QSignalBlocker quiet(m_layerList);
        if (checked)
            m_layerList->selectAll();
        else
            m_layerList->clearSelection();
        m_owner.redraw();
    });
    connect(m_layerList, &QListWidget::itemSelectionChanged, this, &ToolWindow::layerSelectionChanged);
    // Only the thumb's own drag sets the option; a click in the channel or a key only moves it.
    connect(opacity, &QSlider::sliderMoved, this, [this](int position) {
        m_owner.setLayerOpacity(float(100 - position) / 100.0f);
        m_owner.redraw();
    });
    return pageFrame(page, {151, 265});
}

QWidget *ToolWindow::makeVolumePage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("volumePage"));
    const int d = kVolumeDialog;
    const QRect volumeUnits(16, 43, 108, 25);
    QCheckBox *volume = checkBox(page, d, 1015, volumeUnits);
    volume->setText(wrapped(volume, volume->text(), pixels(volumeUnits).width()));
    place(volume, volumeUnits);
    volume->setChecked(m_owner.options().volumeRepresentation != 0);
    place(new QLabel(m_texts.text(textId(d, kLabel)), page), {18, 83, 38, 8});
    QSlider *threshold = trackBar(page, d, {11, 97, 101, 15});
    threshold->setValue(sliderPosition(m_owner.options().threshold));
    connect(volume, &QCheckBox::clicked, this, [this](bool checked) {
        m_owner.options().volumeRepresentation = checked ? 1 : 0;
        m_owner.redraw();
    });
    connect(threshold, &QSlider::sliderMoved, this, [this](int position) {
        m_owner.options().threshold = float(100 - position) / 100.0f;
        m_owner.redraw();
    });
    return pageFrame(page, {151, 265});
}

QWidget *ToolWindow::makeDisplayPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("displayPage"));
    const int d = kDisplayDialog;
    UserOptions &o = m_owner.options();
    const struct
    {
        int id;
        QRect units;
        int UserOptions::*option;
    } boxes[] = {
        {1023, {8, 20, 97, 10}, &UserOptions::textLabels},      {1024, {8, 36, 97, 10}, &UserOptions::specialShapes},
        {1017, {8, 53, 97, 10}, &UserOptions::radargram},       {1020, {8, 77, 97, 13}, &UserOptions::drawScales},
        {1021, {22, 94, 104, 13}, &UserOptions::timeScale},     {1016, {12, 119, 97, 10}, &UserOptions::grid},
        {1018, {12, 136, 97, 10}, &UserOptions::trajectory},    {1019, {12, 153, 97, 10}, &UserOptions::boundingBox},
        {1022, {12, 180, 97, 10}, &UserOptions::backgroundPicture}, {1015, {12, 196, 97, 10}, &UserOptions::compass},
    };
    QCheckBox *scales = nullptr;
    for (const auto &b : boxes) {
        QCheckBox *box = checkBox(page, d, b.id, b.units);
        box->setChecked(o.*b.option != 0);
        const auto option = b.option;
        connect(box, &QCheckBox::clicked, this, [this, option](bool checked) {
            m_owner.options().*option = checked ? 1 : 0;
            if (option == &UserOptions::drawScales)
                m_timeScale->setEnabled(checked);
            m_owner.redraw();
        });
        if (b.id == 1020)
            scales = box;
        if (b.id == 1021)
            m_timeScale = box;
    }
    m_timeScale->setEnabled(scales->isChecked());

    auto *group = new QGroupBox(m_texts.text(textId(d, kLabel)), page);
    group->setGeometry(pixels(QRect(33, 206, 75, 46)));
    group->lower();
    const struct
    {
        int id;
        QRect units;
        int position;
    } radios[] = {{1008, {38, 216, 16, 10}, 1}, {1009, {95, 213, 9, 10}, 2},
                  {1010, {38, 241, 16, 10}, 0}, {1011, {95, 240, 10, 10}, 3}};
    for (const auto &r : radios) {
        auto *radio = new QRadioButton(page);
        radio->setObjectName(controlName(d, r.id));
        radio->setGeometry(pixels(r.units).adjusted(0, 0, 6, 4));
        radio->setChecked(o.compassPosition == r.position);
        const int position = r.position;
        connect(radio, &QRadioButton::clicked, this, [this, position] {
            m_owner.options().compassPosition = position;
            m_owner.redraw();
        });
    }
    return pageFrame(page, {153, 322});
}

void ToolWindow::tabChanged(int tab)
{
    if (QWidget *old = page(m_current))
        old->hide();
    if (QWidget *now = page(tab))
        now->show();
    if (tab == kLayersTab)
        fillLayerList();
    m_current = tab;
}

void ToolWindow::fillLayerList()
{
    const QSignalBlocker quiet(m_layerList);
    m_layerList->clear();
    for (const LayerEntry &layer : m_owner.layers()) {
        auto *item = new QListWidgetItem(layer.name, m_layerList);
        item->setSelected(layer.visible);
    }
}

void ToolWindow::layerSelectionChanged()
{
    std::vector<LayerEntry> &layers = m_owner.layers();
    for (LayerEntry &layer : layers)
        layer.visible = false;
    bool any = false;
    for (int row = 0; row < m_layerList->count(); ++row)
        if (m_layerList->item(row)->isSelected() && row < int(layers.size())) {
            layers[row].visible = true;
            any = true;
        }
    if (any)
        m_showLayers->setChecked(true);
    m_owner.redraw();
}

void ToolWindow::showPlanePosition(int axis, float value)
{
    if (axis >= 0 && axis < 3)
        m_positions[axis]->setText(QString::number(double(value), 'f', 2));
}

void ToolWindow::uncheckSections()
{
    for (QCheckBox *box : m_sectionBoxes)
        box->setChecked(false);
    m_cube->setChecked(false);
}

bool ToolWindow::drag(QEvent *event)
{
    auto *mouse = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_dragging = true;
        m_dragOffset = pos() - mouse->globalPosition().toPoint();
        return true;
    case QEvent::MouseMove:
        if (!m_dragging)
            return false;
        // The window follows the pointer only while the button is held.
        if (mouse->buttons() & Qt::LeftButton)
            move(mouse->globalPosition().toPoint() + m_dragOffset);
        else
            m_dragging = false;
        return true;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::LeftButton && m_dragging) {
            m_dragging = false;
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool ToolWindow::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        // The tab bar keeps its own clicks; the pages' background and the window's drag.
        if (watched == m_tabs)
            return false;
        return drag(event);
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void ToolWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    m_owner.toolWindowMoved(pos());
}

void ToolWindow::keyPressEvent(QKeyEvent *event)
{
    if (!m_owner.keyPressed(event))
        QWidget::keyPressEvent(event);
}
