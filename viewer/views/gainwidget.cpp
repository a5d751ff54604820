/*
 * Builds a gain panel out of a column of tool buttons and a drawing, and turns button clicks into
 * edits of one channel's profile. The panel and the drawing each keep their own pointer to that
 * profile, so setChannel has to switch both. An edit is written straight into the profile, then
 * the drawing is repainted and profileChanged is emitted. Edits made inside the drawing come back
 * through its signal and are passed on the same way, while trace data and wheel events only pass
 * through to it.
 */
#include "gainwidget.h"

#include "displayhost.h"
#include "gainprofile.h"
#include "gainrenderarea.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSpacerItem>
#include <QToolButton>

namespace {
// Texts are kept untranslated here because the table is static; the constructor passes each tool
// tip through tr().
struct ButtonSpec
{
    const char *toolTip;
    const char *icon;
    bool checkable;
};

// The order is fixed: the handler list, checkTypeButton and selectByIndex all address buttons by
// these positions.
const ButtonSpec kButtons[] = {
    {QT_TRANSLATE_NOOP("CGainWidget", "Set linear gain"), ":/Images_VX_Scan/kuLinear.png", true},
    {QT_TRANSLATE_NOOP("CGainWidget", "Set user gain profile"), ":/Images_VX_Scan/kuUser.png", true},
    {QT_TRANSLATE_NOOP("CGainWidget", "Load gain profile form file"), ":/Images_VX_Scan/kuLoad.png", false},
    {QT_TRANSLATE_NOOP("CGainWidget", "Save gain profile to file"), ":/Images_VX_Scan/kuSave.png", false},
    {QT_TRANSLATE_NOOP("CGainWidget", "Reset gain profile to default"), ":/Images_VX_Scan/kuReset.png", false},
};
} // namespace

CGainWidget::CGainWidget(DisplayHost *host, QWidget *parent)
    : QWidget(parent)
    , host(host)
    , profile(host->gainProfile(0))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    area = new GainRenderArea(host, this);
    area->setFocusPolicy(Qt::NoFocus);
    connect(area, &GainRenderArea::profileChanged, this, &CGainWidget::profileChangedSlot);

    using Slot = void (CGainWidget::*)(bool);
    // Runs parallel to kButtons, so entry i handles the button built from row i.
    const Slot handlers[] = {&CGainWidget::kuLinearButtonClickedSlot, &CGainWidget::kuUserButtonClickedSlot,
                          &CGainWidget::kuLoadButtonClickedSlot, &CGainWidget::kuSaveButtonClickedSlot,
                          &CGainWidget::kuResetButtonClickedSlot};
    for (int i = 0; i < 5; ++i) {
        auto *b = new QToolButton(this);
        const QIcon icon(QString::fromLatin1(kButtons[i].icon));
        b->setIcon(icon);
        b->setToolTip(tr(kButtons[i].toolTip));
        b->setMinimumSize(50, 50);
        // No layout has run yet, so the icon size comes from the button's initial size raised to
        // the minimum, not from its final size.
        b->setIconSize(b->size() - QSize(10, 10));
        b->setCheckable(kButtons[i].checkable);
        if (kButtons[i].checkable)
            b->setStyleSheet(QStringLiteral("QPushButton:checked {background-color:rgb(255, 0, 0)}"));
        connect(b, &QToolButton::clicked, this, handlers[i]);
        buttons.append(b);
        icons.append(icon);
        QImage inverted = icon.pixmap(b->iconSize()).toImage();
        // The default mode inverts only the colour channels, so transparent parts of the icon stay
        // transparent.
        inverted.invertPixels();
        invertedIcons.append(QIcon(QPixmap::fromImage(inverted)));
    }

    buttonColumn = new QBoxLayout(QBoxLayout::TopToBottom);
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    buttonColumn->setSpacing(5);
    buttonColumn->addWidget(buttons[0]);
    buttonColumn->addWidget(buttons[1]);
    buttonColumn->addSpacing(30);
    buttonColumn->addWidget(buttons[2]);
    buttonColumn->addWidget(buttons[3]);
    buttonColumn->addWidget(buttons[4]);
    // Takes the spare height, which keeps the buttons together at the top.
    buttonColumn->addItem(new QSpacerItem(10, 10, QSizePolicy::Preferred, QSizePolicy::Expanding));
    areaColumn = new QBoxLayout(QBoxLayout::TopToBottom);
    areaColumn->setContentsMargins(0, 0, 0, 0);
    areaColumn->setSpacing(0);
    areaColumn->addWidget(area);
    mainLayout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addLayout(buttonColumn);
    mainLayout->addLayout(areaColumn);
    // highlightButton puts this sheet back on whichever button loses its highlight.
    defaultStyleSheet = buttons[0]->styleSheet();
}

bool CGainWidget::isKeyActive() const
{
    return area->isKeyActive();
}

// Any type other than 0 or 1, such as the -1 used for a channel without a profile, leaves both
// buttons unchecked. setChecked does not emit clicked, so this cannot start the slots again.
void CGainWidget::checkTypeButton(int type)
{
    buttons[0]->setChecked(type == 0);
    buttons[1]->setChecked(type == 1);
}

void CGainWidget::setType(int type)
{
    // A click on a button that is already on would switch it off; setting both states here keeps
    // the chosen type shown.
    checkTypeButton(type);
    if (profile) {
        ++profile->m_changeCount;
        profile->m_type = type;
    }
    area->keyEdit(false, true);
    area->update();
    emit profTypeChanged(type);
    emit profileChanged();
}

void CGainWidget::kuLinearButtonClickedSlot(bool)
{
    setType(0);
}

void CGainWidget::kuUserButtonClickedSlot(bool)
{
    setType(1);
}

// A cancelled dialog returns an empty name and changes nothing. Listeners hear of the load only if
// it succeeds.
void CGainWidget::kuLoadButtonClickedSlot(bool)
{
    const QString name = QFileDialog::getOpenFileName(this, tr("Gain profile loading"), host->dataFolder(),
                                                      tr("Gain profiles (*.gp)"));
    if (name.isEmpty() || !profile)
        return;
    if (profile->load(name)) {
        area->update();
        emit profileChanged();
    } else {
        QMessageBox::critical(this, tr("Error"), tr("Cannot load gain profile"));
    }
}

QString CGainWidget::proposedSaveName(const QString &folder)
{
    const QDir dir(folder);
    QString name = dir.filePath(QStringLiteral("GainProfile.gp"));
    for (int n = 1; QFileInfo::exists(name); ++n)
        name = dir.filePath(QStringLiteral("GainProfile_%1.gp").arg(n));
    return name;
}

void CGainWidget::kuSaveButtonClickedSlot(bool)
{
    const QString name = QFileDialog::getSaveFileName(this, tr("Gain profile saving"),
                                                      proposedSaveName(host->dataFolder()), tr("Gain profiles (*.gp)"));
    if (name.isEmpty() || !profile)
        return;
    if (!profile->save(name))
        QMessageBox::critical(this, tr("Error"), tr("Cannot save gain profile"));
}

void CGainWidget::kuResetButtonClickedSlot(bool)
{
    if (QMessageBox::question(this, tr("Confirmation"), tr("Do you really want to reset a gain profile?"),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (profile)
        profile->reset();
    area->keyEdit(false, true);
    area->update();
    emit profileChanged();
}

void CGainWidget::profileChangedSlot()
{
    emit profileChanged();
}

// Switching channels emits profTypeChanged but not profileChanged. A channel without a profile
// reports type -1.
void CGainWidget::setChannel(int index)
{
    area->setChannel(index);
    channelIndex = index;
    profile = host->gainProfile(index);
    const int type = profile ? profile->m_type : -1;
    checkTypeButton(type);
    if (profile)
        ++profile->m_changeCount;
    area->keyEdit(false, true);
    area->update();
    emit profTypeChanged(type);
}

void CGainWidget::setTraceData(const float *values, int count, int channel)
{
    area->setTraceData(values, count, channel);
}

void CGainWidget::setLiveTrace(const QByteArray &datagram, int display)
{
    area->setLiveTrace(datagram, display);
}

void CGainWidget::selectByIndex(int index)
{
    if (index < 0 || index >= buttons.size())
        return;
    // A click here would only choose the user type again, so this case toggles the key editing
    // instead.
    if (index == 1 && buttons[1]->isChecked()) {
        area->keyEdit(!area->isKeyActive(), false);
        return;
    }
    // A simulated click runs the connected slot, so keys and mouse share one path.
    buttons[index]->click();
}

void CGainWidget::forwardWheel(QWheelEvent *event)
{
    // wheelEvent is protected in the drawing; the call compiles because that class declares this
    // one a friend.
    area->wheelEvent(event);
}

void CGainWidget::highlightButton(int index, bool on)
{
    if (index < 0 || index >= buttons.size())
        return;
    buttons[index]->setStyleSheet(on ? QStringLiteral("QToolButton { background-color: red}") : defaultStyleSheet);
}

void CGainWidget::keyPressEvent(QKeyEvent *event)
{
    // Keys go directly to the parent, which therefore decides what they do. sendEvent delivers at
    // once and does not take ownership of the event.
    if (parentWidget())
        QCoreApplication::sendEvent(parentWidget(), event);
    else
        QWidget::keyPressEvent(event);
}
