#include "scrolledform.h"

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPalette>
#include <QVariant>
#include <QWheelEvent>

ScrolledForm::ScrolledForm(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
}

namespace paramdialog {

namespace {

constexpr char kInvalidProperty[] = "vxInvalidValue";
// One notch of a field computer's wheel is 120; anything from 45 up counts as one.
constexpr int kNotch = 45;

} // namespace

bool wheelNotch(const QWheelEvent *event, bool &forward)
{
    const int steps = event->angleDelta().y() / kNotch;
    if (steps == 0)
        return false;
    forward = steps < 0;
    return true;
}

bool passShiftKeyToParent(QWidget *dialog, QKeyEvent *event)
{
    if (!(event->modifiers() & Qt::ShiftModifier) || !dialog->parentWidget())
        return false;
    QCoreApplication::sendEvent(dialog->parentWidget(), event);
    return true;
}

void highlightWidget(const QWidget *dialog, QWidget *target, bool selected, bool byFont, bool asRadio)
{
    if (!target)
        return;
    if (byFont) {
        QFont font = dialog->font();
        font.setWeight(selected ? QFont::Bold : QFont::Normal);
        target->setFont(font);
        return;
    }
    if (asRadio) {
        if (selected) {
            target->setStyleSheet(QStringLiteral("QRadioButton { background-color: black; color: white; font-size: 20pt }"));
        } else {
            const QString window = dialog->palette().brush(QPalette::Window).color().name();
            target->setStyleSheet(QStringLiteral("QRadioButton { background-color: %1; color: black; font-size: 20pt }").arg(window));
        }
        return;
    }
    QPalette palette = target->palette();
    const QBrush base(selected ? Qt::black : Qt::white);
    const QBrush text(selected ? Qt::white : Qt::black);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::Base, base);
        palette.setBrush(group, QPalette::Text, text);
    }
    target->setPalette(palette);
}

void watchAllWidgets(QWidget *dialog, QObject *filter)
{
    dialog->installEventFilter(filter);
    const QList<QWidget *> widgets = dialog->findChildren<QWidget *>();
    for (QWidget *widget : widgets)
        widget->installEventFilter(filter);
}

void movePointerTo(const QWidget *target)
{
    if (target)
        QCursor::setPos(target->mapToGlobal(QPoint(0, 0)));
}

bool isWholeNumberIn(const QString &text, int minimum, int maximum)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok && value >= minimum && value <= maximum;
}

void markInvalid(QWidget *field, bool invalid)
{
    if (isMarkedInvalid(field) == invalid)
        return;
    field->setProperty(kInvalidProperty, invalid);
    field->setStyleSheet(invalid ? QStringLiteral("QLineEdit { background-color: yellow; color: black }") : QString());
}

bool isMarkedInvalid(const QWidget *field)
{
    return field->property(kInvalidProperty).toBool();
}

} // namespace paramdialog
