/*
 * Draws the plan and turns keys and clicks into changes of it. A paint finds the span of the files
 * in millimetres, scales it to the width and records where the dots and lines landed. Tool tips,
 * clicks and alignment read those records, so they work on the plan as last painted. Keys and
 * alignment write offsets and directions straight into the file containers behind the pointers,
 * then ask for a repaint, which rebuilds the records.
 */
#include "renderarea.h"

#include "gprfilecontainer.h"

#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cstdlib>

namespace {

// Pixels within which a press or a tool tip finds a label dot.
constexpr int kPickDistance = 6;

// The axes are compared separately, so the target is a square: 5 pixels off both ways still hits,
// 6 pixels off on either axis misses.
bool near(const QPoint &a, const QPoint &b)
{
    return std::abs(a.x() - b.x()) < kPickDistance && std::abs(a.y() - b.y()) < kPickDistance;
}

} // namespace

RenderArea::RenderArea(const QList<CGPRFileContainer *> &files, const SeriesServices &services, QWidget *parent)
    : QWidget(parent)
    , m_files(files)
    , m_services(services)
{
    // With these two attributes Qt does not clear the widget before a paint, so paintEvent has to
    // fill the whole rectangle before it can return early.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // One entry per file, in the order of m_files; -1 means that no label is picked.
    for (qsizetype i = 0; i < m_files.size(); ++i)
        chosenLabel.append(-1);
}

QSize RenderArea::sizeHint() const
{
    return QSize(500, 100);
}

void RenderArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(192, 192, 192));
    painter.drawRect(0, 0, w - 1, h - 1);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(10, 20), tr("Moving step %1 mm").arg(movingStep));

    const int n = int(m_files.size());
    int minimum = 2000000000;
    int maximum = 0;
    for (const CGPRFileContainer *file : m_files) {
        minimum = qMin(minimum, file->alignOffset);
        maximum = qMax(maximum, file->alignOffset + file->endDistance - file->startDistance);
    }
    const int range = maximum - minimum;
    // A span of 0 would make the scale divide by zero. The records of the previous paint then stay
    // as they are.
    if (range == 0)
        return;
    planMinimum = minimum;
    planMaximum = maximum;
    // Leaves 30 pixels free on both sides: at a width of 500 and a span of 4400 mm the scale is
    // 0.1, so a point 1000 mm from the left end is drawn at x = 130.
    const double scale = double(w - 60) / double(range);
    const auto toX = [&](int p) { return int((double(p) - double(minimum)) * scale + 30.0); };

    labelPoints.clear();
    labelPositions.clear();
    profileRects.clear();
    // Names, texts and indexes are gathered once, on the first paint that gets this far; points
    // and positions are rebuilt on each. Entry j means the same label in all these lists only as
    // long as the skip test and loop order below do not depend on offsets or directions.
    const bool building = profileNames.isEmpty();
    if (building) {
        labelIndexes.clear();
        labelProfiles.clear();
        labelTexts.clear();
    }

    const QPen selectedPen(QColor(255, 0, 0), 5);
    const QPen forwardPen(QColor(0, 128, 0), 3);
    const QPen mirroredPen(QColor(0, 0, 255), 3);
    const QPen markPen(Qt::black, 1);

    int d = 0;
    int top = 0;
    if (n > 1) {
        d = (h - 60) / (n - 1);
    } else {
        d = (h - 60) / 2;
        top = d;
    }
    // Rows are held between 20 and 100 pixels apart, and at 100 the group is centred: with 3 files
    // and a height of 360, d drops from 150 to 100 and top becomes 50, which puts the rows at 80,
    // 180 and 280.
    if (d > 100) {
        d = 100;
        top = (h + 40 - 100 * n) / 2;
    } else if (d < 20) {
        d = 20;
    }

    for (int i = 0; i < n; ++i) {
        const CGPRFileContainer *file = m_files.at(i);
        const int y = (n - i - 1) * d + top + 30;
        const int e = file->alignOffset + file->endDistance - file->startDistance;
        const int x1 = toX(file->alignOffset);
        const int x2 = toX(e);
        painter.setPen(i == selectedProfile ? selectedPen : (file->forward ? forwardPen : mirroredPen));
        painter.setBrush(Qt::NoBrush);
        profileRects.append(QRect(QPoint(x1, y - 3), QPoint(x2, y + 3)));
        if (building)
            profileNames.append(QFileInfo(file->fileName()).fileName());
        painter.drawLine(x1, y, x2, y);
        if (file->forward) {
            painter.drawLine(x2 - 10, y - 3, x2, y);
            painter.drawLine(x2 - 10, y + 3, x2, y);
        } else {
            painter.drawLine(x1 + 10, y - 3, x1, y);
            painter.drawLine(x1 + 10, y + 3, x1, y);
        }

        for (int k = 0; k < file->labelIds.size(); ++k) {
            const int id = file->labelIds.at(k);
            const int colour = file->labelColours.value(id);
            // A label on no stored trace (one past the last record of an odd two-channel
            // file) is left out like one on the first trace.
            const int trace = file->labelTrace(id);
            if (colour == 0 || trace <= 0)
                continue;
            const int a = file->traceRecords[size_t(trace)].distance - file->startDistance;
            // A mirrored profile counts the distance back from its right end: with offset 200,
            // length 900 and a = 300 the dot is at 500 when forward and at 1100 - 300 = 800 when
            // mirrored.
            const int q = file->forward ? a + file->alignOffset : e - a;
            const int x = toX(q);
            const QColor c = QColor::fromRgb(QRgb(quint32(colour) | 0xFF000000u));
            painter.setPen(c);
            painter.setBrush(c);
            painter.drawEllipse(QPoint(x, y), 8, 8);
            if (k == chosenLabel.value(i, -1)) {
                painter.setPen(markPen);
                painter.setBrush(Qt::NoBrush);
                painter.drawLine(x, y - d / 3, x, y + d / 3);
                painter.drawEllipse(QPoint(x, y), 12, 12);
            }
            labelPoints.append(QPoint(x, y));
            labelPositions.append(q - minimum);
            if (building) {
                labelTexts.append(file->labelText(id));
                labelIndexes.append(k);
                labelProfiles.append(i);
            }
        }
    }

    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    const int cx = toX(cursorPosition);
    painter.drawLine(cx, 30, cx, h - 30);
}

bool RenderArea::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto *help = static_cast<QHelpEvent *>(event);
    // Dots are tested before lines because they lie on them; the other way round the file name
    // would hide the label's text.
    for (int j = 0; j < labelPoints.size(); ++j) {
        if (near(labelPoints.at(j), help->pos())) {
            QToolTip::showText(help->globalPos(), labelTexts.value(j), this);
            return true;
        }
    }
    for (int i = 0; i < profileRects.size(); ++i) {
        if (profileRects.at(i).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), profileNames.value(i), this);
            return true;
        }
    }
    QToolTip::hideText();
    return true;
}

void RenderArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    for (int j = 0; j < labelPoints.size(); ++j) {
        if (!near(labelPoints.at(j), pos))
            continue;
        const int profile = labelProfiles.value(j, -1);
        if (profile < 0 || profile >= chosenLabel.size())
            return;
        chosenLabel[profile] = labelIndexes.value(j);
        update();
        int count = 0;
        for (int chosen : std::as_const(chosenLabel)) {
            if (chosen == -1)
                continue;
            if (++count > 1)
                emit arrangeEnabled(true);
        }
        return;
    }
}

int RenderArea::chosenLabelPosition(int profile) const
{
    // The indexes count within one file and so repeat from file to file; the profile has to match
    // as well.
    for (int j = 0; j < labelIndexes.size() && j < labelPositions.size(); ++j)
        if (labelIndexes.at(j) == chosenLabel.at(profile) && labelProfiles.value(j) == profile)
            return labelPositions.at(j);
    return 0;
}

void RenderArea::alignProfiles()
{
    int reference = 0;
    bool haveReference = false;
    for (int i = 0; i < chosenLabel.size() && i < m_files.size(); ++i) {
        if (chosenLabel.at(i) == -1)
            continue;
        const int position = chosenLabelPosition(i);
        if (!haveReference) {
            reference = position;
            haveReference = true;
            continue;
        }
        // The first profile with a picked label stays where it is and the others move to it: a
        // reference at 300 and a label at 800 add -500 to the offset. Both positions count from
        // the left end of the plan, which cancels out.
        m_files.at(i)->alignOffset += reference - position;
    }
    update();
}

bool RenderArea::handleKey(QKeyEvent *event)
{
    const int n = int(m_files.size());
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    CGPRFileContainer *selected = selectedProfile >= 0 && selectedProfile < n ? m_files.at(selectedProfile) : nullptr;
    switch (event->key()) {
    case Qt::Key_Escape:
        selectedProfile = -1;
        break;
    case Qt::Key_Return:
        // Without a selection there is nothing to mirror, but the key still counts as consumed.
        if (!selected)
            return true;
        selected->forward = !selected->forward;
        break;
    case Qt::Key_Up:
        ++selectedProfile;
        if (selectedProfile >= n)
            selectedProfile = 0;
        break;
    case Qt::Key_Down:
        // From no selection (-1) this gives -2 and so wraps to the last file, while Up gives 0,
        // the first.
        --selectedProfile;
        if (selectedProfile < 0)
            selectedProfile = n - 1;
        break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int sign = event->key() == Qt::Key_Left ? -1 : 1;
        if (shift) {
            if (sign < 0)
                cursorPosition = qMax(cursorPosition - movingStep, planMinimum);
            else
                cursorPosition = qMin(cursorPosition + movingStep, planMaximum);
        } else {
            if (!selected)
                return true;
            selected->alignOffset += sign * movingStep;
        }
        break;
    }
    case Qt::Key_PageUp:
        movingStep = qMin(movingStep * 10, kMaxMovingStep);
        break;
    case Qt::Key_PageDown:
        movingStep = qMax(movingStep / 10, kMinMovingStep);
        break;
    default:
        return false;
    }
    update();
    return true;
}
