// Draws the suite's small pictures (button and indicator pictures) at build time, so that every
// picture a widget names exists in a resource file and is ours.
//
//   vx_drawpictures <output folder> <relative file>...
//
// The picture is chosen by the file's base name and written in the format of its suffix.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace {

using Draw = std::function<void(QPainter &, int)>;

const QColor kInk(40, 40, 40);
const QColor kBlue(40, 110, 200);

// Widths are fixed pixels, while most drawings scale their coordinates with the picture's side.
// Enlarging a picture therefore makes its lines look thinner unless the widths are changed too.
QPen ink(int width, const QColor &colour = kInk)
{
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A gain plot frame: axes along the left and bottom edges.
void axes(QPainter &p, int s)
{
    // Positions are fractions of the side s. For s = 40 the axes meet at (6, 34), rise to y = 4
    // and run to x = 36. Callers set their own pen afterwards, as this one stays behind.
    p.setPen(ink(2));
    p.drawLine(QPointF(0.15 * s, 0.1 * s), QPointF(0.15 * s, 0.85 * s));
    p.drawLine(QPointF(0.15 * s, 0.85 * s), QPointF(0.9 * s, 0.85 * s));
}

// Eight rays of light around a centre, from radius inner to outer, in the current pen.
void rays(QPainter &p, const QPointF &c, double inner, double outer)
{
    for (int i = 0; i < 8; ++i) {
        // Steps of 45 degrees. Each ray starts at the inner radius, so the middle stays free for
        // whatever the caller draws there.
        const double a = i * M_PI / 4;
        const QPointF d(std::cos(a), std::sin(a));
        p.drawLine(c + inner * d, c + outer * d);
    }
}

void linearGain(QPainter &p, int s)
{
    axes(p, s);
    p.setPen(ink(3, kBlue));
    // Y grows downwards, so a rising gain runs from the lower left to the upper right: from (8,
    // 32) to (34, 8) for s = 40.
    p.drawLine(QPointF(0.2 * s, 0.8 * s), QPointF(0.85 * s, 0.2 * s));
}

void userGain(QPainter &p, int s)
{
    axes(p, s);
    // The curve and its handles share these points, so a moved point takes its handle along. The
    // count passed to drawPolyline() must match the number of entries.
    const QPointF pts[] = {{0.2 * s, 0.78 * s}, {0.4 * s, 0.62 * s}, {0.6 * s, 0.55 * s}, {0.85 * s, 0.2 * s}};
    p.setPen(ink(3, kBlue));
    p.drawPolyline(pts, 4);
    p.setBrush(QColor(230, 120, 30));
    p.setPen(ink(1));
    for (const QPointF &pt : pts)
        p.drawEllipse(pt, 0.06 * s, 0.06 * s);
}

// Leaves its yellow brush set. loadProfile() draws on top of it with lines only, which do not use
// the brush.
void folder(QPainter &p, int s)
{
    QPainterPath path;
    path.moveTo(0.1 * s, 0.3 * s);
    path.lineTo(0.38 * s, 0.3 * s);
    path.lineTo(0.45 * s, 0.38 * s);
    path.lineTo(0.9 * s, 0.38 * s);
    path.lineTo(0.9 * s, 0.85 * s);
    path.lineTo(0.1 * s, 0.85 * s);
    path.closeSubpath();
    p.setPen(ink(2));
    p.setBrush(QColor(240, 200, 90));
    p.drawPath(path);
}

void loadProfile(QPainter &p, int s)
{
    folder(p, s);
    // An arrow out of the folder.
    p.setPen(ink(3, kBlue));
    // The shaft and both barbs share the tip (0.5 s, 0.08 s); move all three together.
    p.drawLine(QPointF(0.5 * s, 0.75 * s), QPointF(0.5 * s, 0.08 * s));
    p.drawLine(QPointF(0.5 * s, 0.08 * s), QPointF(0.35 * s, 0.23 * s));
    p.drawLine(QPointF(0.5 * s, 0.08 * s), QPointF(0.65 * s, 0.23 * s));
}

void saveProfile(QPainter &p, int s)
{
    // A diskette: body, shutter and label.
    p.setPen(ink(2));
    // The parts are painted from back to front. The body covers the whole square, so the shutter
    // and the label have to follow it to be seen.
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(0.12 * s, 0.12 * s, 0.76 * s, 0.76 * s), 0.05 * s, 0.05 * s);
    p.setBrush(QColor(200, 200, 205));
    p.drawRect(QRectF(0.3 * s, 0.12 * s, 0.4 * s, 0.25 * s));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(0.24 * s, 0.52 * s, 0.52 * s, 0.32 * s));
}

void resetProfile(QPainter &p, int s)
{
    // A circular arrow.
    const QRectF ring(0.2 * s, 0.2 * s, 0.6 * s, 0.6 * s);
    p.setPen(ink(3, kBlue));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
    // starts at 60 degrees and spans 290, ending at 350, which leaves a gap of 70 degrees for the
    // arrow head.
    p.drawArc(ring, 60 * 16, 290 * 16);
    // The point on the ring at 60 degrees, where the arc starts. The sine is subtracted because y
    // grows downwards; for s = 40 the tip is at about (26, 9.6). It has to change along with the
    // arc's start angle.
    const QPointF tip(0.5 * s + 0.3 * s * std::cos(M_PI / 3), 0.5 * s - 0.3 * s * std::sin(M_PI / 3));
    p.drawLine(tip, tip + QPointF(-0.2 * s, -0.02 * s));
    p.drawLine(tip, tip + QPointF(0.0, 0.2 * s));
}

void brightness(QPainter &p, int s)
{
    // Makes the picture opaque even in a format with transparency, where main() hands over a clear
    // image.
    p.fillRect(QRect(0, 0, s, s), Qt::white);
    const QPointF c(0.5 * s, 0.5 * s);
    p.setPen(ink(2, QColor(220, 150, 0)));
    // The rays begin at 0.3 s while the disc ends at 0.2 s, so a ring of background separates
    // them: for s = 24 the disc has a radius of 4.8 and the rays run from 7.2 to 10.56.
    rays(p, c, 0.3 * s, 0.44 * s);
    p.setBrush(QColor(255, 200, 0));
    p.drawEllipse(c, 0.2 * s, 0.2 * s);
}

void contrast(QPainter &p, int s)
{
    p.fillRect(QRect(0, 0, s, s), Qt::white);
    const QRectF disc(0.12 * s, 0.12 * s, 0.76 * s, 0.76 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // Starting at the top and sweeping 180 degrees anticlockwise blackens the left half. The right
    // half keeps the white ground, because the outline that follows is drawn without a brush.
    p.drawPie(disc, 90 * 16, 180 * 16);
    p.setPen(ink(2, Qt::black));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(disc);
}

// The indicator's pictures: a screen with a lamp (backlight), and a connector for each pin.
void backlight(QPainter &p, int s)
{
    p.setPen(ink(4, Qt::white));
    p.setBrush(QColor(30, 60, 110));
    p.drawRoundedRect(QRectF(0.12 * s, 0.2 * s, 0.76 * s, 0.5 * s), 0.04 * s, 0.04 * s);
    p.drawLine(QPointF(0.5 * s, 0.7 * s), QPointF(0.5 * s, 0.82 * s));
    p.drawLine(QPointF(0.32 * s, 0.82 * s), QPointF(0.68 * s, 0.82 * s));
    p.setPen(ink(3, QColor(255, 220, 80)));
    // The centre (0.5 s, 0.45 s) is the middle of the screen, which spans 0.2 s to 0.7 s in
    // height. Move the two together.
    rays(p, QPointF(0.5 * s, 0.45 * s), 0.1 * s, 0.18 * s);
}

// Draws the same connector for each number. Only 1 gets the green body; another value gets the
// blue one and differs in the count of dots.
void pin(QPainter &p, int s, int number)
{
    p.setPen(ink(3, Qt::white));
    p.setBrush(number == 1 ? QColor(40, 150, 70) : QColor(40, 120, 170));
    p.drawRoundedRect(QRectF(0.15 * s, 0.3 * s, 0.7 * s, 0.45 * s), 0.06 * s, 0.06 * s);
    // The pins of the connector, and as many dots as the pin's number.
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF((0.27 + 0.15 * i) * s, 0.15 * s), QPointF((0.27 + 0.15 * i) * s, 0.3 * s));
    p.setBrush(Qt::white);
    // Spreads the dots evenly around the middle. One dot sits at 0.5 s; two sit at 0.41 s and 0.59
    // s.
    for (int i = 0; i < number; ++i)
        p.drawEllipse(QPointF((0.5 + (i - (number - 1) / 2.0) * 0.18) * s, 0.52 * s), 0.06 * s, 0.06 * s);
}

// The buttons of the launcher's list of recorded files.
void document(QPainter &p, const QRectF &r)
{
    p.setPen(ink(2));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setPen(ink(1, QColor(120, 120, 120)));
    // Spacing in fractions of the height gives five lines on a sheet of whatever size: at 20, 35,
    // 50, 65 and 80 percent. The next would be at 95 percent, past the limit of 90. A sheet with
    // no height gets none.
    for (double y = r.top() + 0.2 * r.height(); y < r.bottom() - 0.1 * r.height(); y += 0.15 * r.height())
        p.drawLine(QPointF(r.left() + 0.15 * r.width(), y), QPointF(r.right() - 0.15 * r.width(), y));
}

void viewFile(QPainter &p, int s)
{
    // An eye.
    QPainterPath lid;
    lid.moveTo(0.08 * s, 0.5 * s);
    // A quadratic curve gets only halfway to its control point. With controls at 0.1 s and 0.9 s
    // the lids reach 0.3 s and 0.7 s, which leaves room for the iris with its radius of 0.16 s.
    lid.quadTo(0.5 * s, 0.1 * s, 0.92 * s, 0.5 * s);
    lid.quadTo(0.5 * s, 0.9 * s, 0.08 * s, 0.5 * s);
    p.setPen(ink(3));
    p.setBrush(Qt::white);
    p.drawPath(lid);
    p.setBrush(kBlue);
    p.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.16 * s, 0.16 * s);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.06 * s, 0.06 * s);
}

// The parameter half is the reach of the arms from the centre, not the full width of the cross.
void redCross(QPainter &p, const QPointF &c, double half)
{
    // The pen grows with the cross: 12 gives a width of 5 and 24 gives 9. Adding 1 keeps small
    // crosses from ending up with a pen of width 0, which Qt treats as a special hairline.
    p.setPen(ink(int(half / 3) + 1, QColor(210, 40, 40)));
    p.drawLine(c + QPointF(-half, -half), c + QPointF(half, half));
    p.drawLine(c + QPointF(-half, half), c + QPointF(half, -half));
}

// The cross is drawn last and centred near the sheet's lower right corner, so most of the text
// lines stay visible.
void deleteFile(QPainter &p, int s)
{
    document(p, QRectF(0.2 * s, 0.1 * s, 0.5 * s, 0.7 * s));
    redCross(p, QPointF(0.68 * s, 0.7 * s), 0.15 * s);
}

// The sheets are drawn from i = 2 down to 0, so the one furthest to the upper left lies on top of
// the stack and the cross covers them all.
void clearAll(QPainter &p, int s)
{
    // A stack of documents, crossed out.
    for (int i = 2; i >= 0; --i)
        document(p, QRectF((0.12 + 0.1 * i) * s, (0.08 + 0.08 * i) * s, 0.45 * s, 0.6 * s));
    redCross(p, QPointF(0.5 * s, 0.5 * s), 0.3 * s);
}

void copyFiles(QPainter &p, int s)
{
    // The order decides the overlap: the second sheet hides the lower right part of the first.
    document(p, QRectF(0.12 * s, 0.1 * s, 0.45 * s, 0.6 * s));
    document(p, QRectF(0.42 * s, 0.3 * s, 0.45 * s, 0.6 * s));
    p.setPen(ink(3, kBlue));
    p.drawLine(QPointF(0.3 * s, 0.82 * s), QPointF(0.3 * s, 0.72 * s));
}

void seriesView(QPainter &p, int s)
{
    // Three parallel profiles, each a wiggle.
    const QColor colours[] = {kBlue, QColor(40, 150, 70), QColor(230, 120, 30)};
    for (int k = 0; k < 3; ++k) {
        QPainterPath trace;
        // The base lines are at a quarter, half and three quarters of the height: 20, 40 and 60
        // for s = 80.
        const double y0 = (0.25 + 0.25 * k) * s;
        trace.moveTo(0.1 * s, y0);
        for (int i = 1; i <= 40; ++i) {
            const double x = (0.1 + 0.8 * i / 40.0) * s;
            // The swing starts near 0.08 s and decays to about 30 percent of that at i = 40.
            // Adding k shifts the phase, so the three traces are not copies of each other.
            trace.lineTo(x, y0 + 0.08 * s * std::sin(i * 0.6 + k) * std::exp(-0.03 * i));
        }
        p.setPen(ink(3, colours[k]));
        // The trace is an open path; a brush would fill the areas between the curve and the line
        // joining its ends.
        p.setBrush(Qt::NoBrush);
        p.drawPath(trace);
    }
}

void attributes(QPainter &p, int s)
{
    // A spectrum as bars under its curve.
    axes(p, s);
    // Fractions of the side, measured up from the axis at 0.85 s, so 0.62 puts the top of the
    // tallest bar at 0.23 s. The loop's count of 7 must match this table. With a pitch of 0.1 s
    // the last bar ends at 0.88 s, just before the axis does at 0.9 s.
    const double heights[] = {0.2, 0.45, 0.62, 0.5, 0.3, 0.18, 0.1};
    p.setPen(ink(1));
    p.setBrush(kBlue);
    for (int i = 0; i < 7; ++i)
        p.drawRect(QRectF((0.2 + 0.1 * i) * s, (0.85 - heights[i]) * s, 0.08 * s, heights[i] * s));
}
// The status bar of the acquisition program: its background and the pictures drawn over it.
// Each takes the picture's own width and height from the painter's device.
int devW(QPainter &p) { return p.device()->width(); }
// Callbacks get only the width as their argument, so a picture that is not square has to ask the
// device for its height.
int devH(QPainter &p) { return p.device()->height(); }

// Only the gradient follows the picture's size. The panel positions are fixed pixels meant for the
// 1080 by 91 entry in pictures(), so they need changing by hand if that size changes.
void barBackground(QPainter &p, int)
{
    const int w = devW(p), h = devH(p);
    // Both ends have x = 0, so the colour changes from top to bottom only.
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(225, 228, 232));
    g.setColorAt(1, QColor(180, 184, 190));
    p.fillRect(QRect(0, 0, w, h), g);
    p.setPen(ink(1, QColor(120, 120, 128)));
    // Panels: record, batteries, radar unit, GPS, distance, buttons, view mode.
    for (int x : {100, 265, 360, 470, 672, 975})
        p.drawLine(x, 4, x, h - 5);
    p.setBrush(QColor(60, 70, 90));
    p.setPen(Qt::NoPen);
    // The dark plate from x = 280 to 352 must stay between the separators at 265 and 360.
    p.drawRoundedRect(QRectF(280, 10, 72, 64), 6, 6);
}

// The level is the number of filled cells, 1 to 6 in the table. Zero would leave an empty outline,
// and more than 6 would run past the case.
void battery(QPainter &p, int level)
{
    const int w = devW(p), h = devH(p);
    p.fillRect(QRect(0, 0, w, h), Qt::white);
    p.setPen(ink(1, Qt::black));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1, 1, w - 6, h - 3));
    p.fillRect(QRectF(w - 5, h / 3.0, 3, h / 3.0), Qt::black);
    // Level 1 is red, 2 and 3 are yellow, and 4 and up are green.
    const QColor fill = level <= 1 ? QColor(220, 40, 30) : level <= 3 ? QColor(240, 180, 20) : QColor(40, 170, 60);
    // Six cells share the inside of the case. At a width of 50 each takes 40 / 6, about 6.67
    // pixels, of which one is left as a gap; the sixth ends at about 42, inside the right edge at
    // 45.
    const double cell = (w - 10) / 6.0;
    for (int i = 0; i < level; ++i)
        p.fillRect(QRectF(3 + i * cell, 3, cell - 1, h - 7), fill);
}

void viewMode(QPainter &p, int mode, bool on)
{
    const int w = devW(p), h = devH(p);
    p.fillRect(QRect(0, 0, w, h), on ? QColor(70, 90, 130) : QColor(205, 208, 214));
    // A margin of 15 pixels on each side. In a picture of 101 by 93 this leaves a screen of 71 by
    // 63, so half is 31.5.
    const QRectF screen(15, 15, w - 30, h - 30);
    p.setPen(ink(2, on ? Qt::white : kInk));
    p.setBrush(QColor(30, 30, 30));
    p.drawRect(screen);
    const QColor first(230, 150, 40), second(60, 160, 220);
    const double half = screen.height() / 2;
    switch (mode) {
    case 0:
        // The two halves keep a gap in which the dark screen shows through: with the sizes in the
        // table the upper one ends at y = 45.5 and the lower one starts at 47.5.
        p.fillRect(QRectF(screen.left() + 3, screen.top() + 3, screen.width() - 6, half - 4), first);
        p.fillRect(QRectF(screen.left() + 3, screen.top() + half + 1, screen.width() - 6, half - 4), second);
        break;
    case 1: p.fillRect(screen.adjusted(3, 3, -3, -3), first); break;
    case 2: p.fillRect(screen.adjusted(3, 3, -3, -3), second); break;
    default:
        // Mode 3 and other values: the first colour takes a strip of half / 2 and the second takes
        // the rest without a gap. With a screen 63 high that is 15.75 and 41.25, together the 57
        // left inside the 3 pixel borders.
        p.fillRect(QRectF(screen.left() + 3, screen.top() + 3, screen.width() - 6, half / 2), first);
        p.fillRect(QRectF(screen.left() + 3, screen.top() + 3 + half / 2, screen.width() - 6, screen.height() - 6 - half / 2), second);
        break;
    }
}

// Uses the width for both directions, so the picture has to be square. Quality 0 is grey and
// crossed out; higher values show that many signal arcs, in amber for 1 and green above.
void satellite(QPainter &p, int quality)
{
    const int s = devW(p);
    const QColor body = quality == 0 ? QColor(150, 150, 150) : quality == 1 ? QColor(230, 170, 20) : QColor(40, 170, 60);
    p.setPen(ink(2));
    p.setBrush(body);
    p.drawRect(QRectF(0.4 * s, 0.4 * s, 0.2 * s, 0.2 * s));
    p.setBrush(kBlue);
    p.drawRect(QRectF(0.05 * s, 0.42 * s, 0.3 * s, 0.16 * s));
    p.drawRect(QRectF(0.65 * s, 0.42 * s, 0.3 * s, 0.16 * s));
    if (quality == 0) {
        p.setPen(ink(3, QColor(200, 30, 30)));
        p.drawLine(QPointF(0.15 * s, 0.15 * s), QPointF(0.85 * s, 0.85 * s));
    } else {
        p.setPen(ink(2, body));
        p.setBrush(Qt::NoBrush);
        // The arcs share the centre (0.5 s, 0.1 s) and grow by 0.12 s each. They sweep from 200 to
        // 340 degrees, the lower side of the circle, and so face the body. The second reaches down
        // to 0.34 s, just above the body at 0.4 s; a third would run into it.
        for (int r = 1; r <= quality; ++r)
            p.drawArc(QRectF(0.5 * s - 0.12 * r * s, 0.1 * s - 0.12 * r * s, 0.24 * r * s, 0.24 * r * s), 200 * 16, 140 * 16);
    }
}

void microphone(QPainter &p, int)
{
    const int w = devW(p), h = devH(p);
    p.fillRect(QRect(0, 0, w, h), QColor(215, 218, 224));
    p.setPen(ink(3));
    p.setBrush(QColor(200, 40, 40));
    p.drawRoundedRect(QRectF(w / 2.0 - 10, 15, 20, 38), 10, 10);
    p.setBrush(Qt::NoBrush);
    // From 180 degrees anticlockwise through 180 more is the lower half of the circle. Its lowest
    // point is y = 25 + 36 = 61, where the stand begins.
    p.drawArc(QRectF(w / 2.0 - 18, 25, 36, 36), 180 * 16, 180 * 16);
    p.drawLine(QPointF(w / 2.0, 61), QPointF(w / 2.0, 75));
    p.drawLine(QPointF(w / 2.0 - 12, 75), QPointF(w / 2.0 + 12, 75));
}

// The distance panel without a position source: a cart (navigation unit) or a wheel
// (odometer), faded and crossed out.
void noSource(QPainter &p, bool wheel)
{
    // The symbol keeps to the left 40 pixels or so, at fixed positions, and the rest of the panel
    // stays plain. Only the vertical placement follows the height.
    const int w = devW(p), h = devH(p);
    p.fillRect(QRect(0, 0, w, h), QColor(235, 225, 200));
    p.setPen(ink(2, QColor(150, 140, 120)));
    p.setBrush(Qt::NoBrush);
    if (wheel) {
        p.drawEllipse(QPointF(22, h / 2.0), 14, 14);
        // Each pass draws a full diameter, so four passes, 45 degrees apart, make eight spokes.
        for (int i = 0; i < 4; ++i) {
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(22 - 14 * std::cos(a), h / 2.0 - 14 * std::sin(a)), QPointF(22 + 14 * std::cos(a), h / 2.0 + 14 * std::sin(a)));
        }
    } else {
        p.drawRect(QRectF(8, h / 2.0 - 10, 30, 14));
        p.drawEllipse(QPointF(14, h / 2.0 + 9), 5, 5);
        p.drawEllipse(QPointF(32, h / 2.0 + 9), 5, 5);
    }
    p.setPen(ink(3, QColor(200, 60, 40)));
    // Drawn last, so that the stroke lies over either symbol.
    p.drawLine(QPointF(4, h / 2.0 + 20), QPointF(40, h / 2.0 - 20));
}

void recording(QPainter &p, int)
{
    const int w = devW(p), h = devH(p);
    p.fillRect(QRect(0, 0, w, h), QColor(60, 20, 20));
    p.setPen(ink(3, Qt::white));
    p.setBrush(QColor(230, 30, 30));
    p.drawEllipse(QPointF(w / 2.0, h / 2.0), 26, 26);
}

// The flag changes colours only. Both states share one geometry, so a button does not shift when
// its picture is swapped.
void screenButton(QPainter &p, bool on)
{
    const int w = devW(p), h = devH(p);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, on ? QColor(120, 140, 170) : QColor(250, 250, 252));
    g.setColorAt(1, on ? QColor(80, 100, 135) : QColor(200, 204, 210));
    p.fillRect(QRect(0, 0, w, h), g);
    p.setPen(ink(2, on ? QColor(40, 50, 70) : QColor(140, 144, 150)));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 3, w - 6, h - 6), 8, 8);
}

// The launcher's menu buttons: white captions on the dark "off" face, black ones on the light
// "on" face of a pressed or selected button.
void menuButton(QPainter &p, bool on)
{
    // This overload draws a plain button; the one that also takes a symbol number draws a
    // different face, so adding or dropping that argument changes the whole picture. The corners
    // outside the rounded shape keep the image's ground.
    const int w = devW(p), h = devH(p);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, on ? QColor(235, 240, 250) : QColor(70, 90, 125));
    g.setColorAt(1, on ? QColor(190, 200, 220) : QColor(30, 42, 66));
    p.setPen(ink(3, on ? QColor(250, 200, 60) : QColor(150, 165, 190)));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(3, 3, w - 6, h - 6), 14, 14);
}

void mainsPlug(QPainter &p, int s)
{
    p.setPen(ink(3));
    p.setBrush(QColor(60, 60, 60));
    p.drawRoundedRect(QRectF(0.25 * s, 0.3 * s, 0.5 * s, 0.35 * s), 0.05 * s, 0.05 * s);
    p.drawLine(QPointF(0.38 * s, 0.3 * s), QPointF(0.38 * s, 0.1 * s));
    p.drawLine(QPointF(0.62 * s, 0.3 * s), QPointF(0.62 * s, 0.1 * s));
    p.drawLine(QPointF(0.5 * s, 0.65 * s), QPointF(0.5 * s, 0.95 * s));
}

void twoAntennas(QPainter &p, int)
{
    // Two bars in the left 12 px: the radar unit's panel starts right after them.
    const int h = devH(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 150, 40));
    // Both bars are 27.5 high in a picture of 91: the first covers 15 to 42.5 and the second 48.5
    // to 76, which leaves equal margins of 15 above and below.
    p.drawRect(QRectF(1, 15, 10, h / 2.0 - 18));
    p.setBrush(QColor(60, 160, 220));
    p.drawRect(QRectF(1, h / 2.0 + 3, 10, h / 2.0 - 18));
}

// The launcher's main menu: its background, the six buttons (plain and pressed), the device
// tiles of 162 x 99 and the clock's plate. Tiles are mid-tone so that both the black and the
// white texts drawn over them read; no picture uses the pure red, yellow or green that the
// window draws over them.
void menuBackground(QPainter &p, int)
{
    const int w = devW(p), h = devH(p);
    // The gradient runs from corner to corner, because both coordinates of its end points differ.
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(38, 52, 74));
    g.setColorAt(1, QColor(18, 26, 40));
    p.fillRect(QRect(0, 0, w, h), g);
    p.setPen(QPen(QColor(56, 72, 98), 1));
    // One faint line each 48 pixels from y = 24; a height of 768 gets 16 of them, the last at 744.
    for (int y = 24; y < h; y += 48)
        p.drawLine(0, y, w, y);
}

void mainMenuButton(QPainter &p, int index, bool on)
{
    // The index is one less than the number in the picture's name: b1 uses 0 and b6 uses 5.
    // Symbols are sized by the height alone, so a wider button does not stretch them. At 240 by
    // 160 the pictogram's box is 70.4 pixels square and starts at y = 16.
    const int w = devW(p), h = devH(p);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, on ? QColor(232, 196, 120) : QColor(84, 108, 146));
    g.setColorAt(1, on ? QColor(196, 150, 70) : QColor(48, 64, 94));
    p.setPen(ink(3, on ? QColor(120, 80, 20) : QColor(20, 28, 44)));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(2, 2, w - 4, h - 4), 0.2 * h, 0.2 * h);
    // A pictogram in the upper half, above the caption.
    const QRectF box(w / 2.0 - 0.22 * h, 0.1 * h, 0.44 * h, 0.44 * h);
    p.setPen(ink(3, on ? QColor(60, 40, 10) : QColor(210, 220, 235)));
    p.setBrush(Qt::NoBrush);
    switch (index) {
    case 0:  // radar waves
        // Three arcs around a point near the top of the box, with radii growing by 0.07 h, show
        // the lower side of their circles. The mast then runs from the middle of the box down to
        // its bottom.
        for (int r = 1; r <= 3; ++r)
            p.drawArc(QRectF(box.center().x() - r * 0.07 * h, box.top() + 0.05 * h - r * 0.07 * h, r * 0.14 * h, r * 0.14 * h), 200 * 16, 140 * 16);
        p.drawLine(box.center(), QPointF(box.center().x(), box.bottom()));
        break;
    case 1:  // a document
        p.drawRect(box.adjusted(0.08 * h, 0, -0.08 * h, 0));
        for (int i = 1; i <= 3; ++i)
            p.drawLine(QPointF(box.left() + 0.12 * h, box.top() + i * 0.1 * h), QPointF(box.right() - 0.12 * h, box.top() + i * 0.1 * h));
        break;
    case 2:  // a door with an arrow
        // The door is narrowed by 0.2 h on the right, so that the arrow has room to leave it and
        // still end at the edge of the box.
        p.drawRect(box.adjusted(0, 0, -0.2 * h, 0));
        p.drawLine(QPointF(box.center().x(), box.center().y()), QPointF(box.right(), box.center().y()));
        p.drawLine(QPointF(box.right(), box.center().y()), QPointF(box.right() - 0.06 * h, box.center().y() - 0.06 * h));
        p.drawLine(QPointF(box.right(), box.center().y()), QPointF(box.right() - 0.06 * h, box.center().y() + 0.06 * h));
        break;
    case 3:  // a cog
        p.drawEllipse(box.center(), 0.12 * h, 0.12 * h);
        // The teeth begin at 0.13 h, just outside the rim at 0.12 h, and end at 0.21 h, within the
        // box's half width of 0.22 h.
        rays(p, box.center(), 0.13 * h, 0.21 * h);
        break;
    case 4:  // a track
        p.drawPolyline(QPolygonF({box.bottomLeft(), QPointF(box.left() + 0.15 * h, box.top() + 0.1 * h),
                                  QPointF(box.right() - 0.15 * h, box.bottom() - 0.1 * h), box.topRight()}));
        break;
    // Taken for index 5, and for a value outside the range as well.
    default:  // a folded map
        p.drawPolygon(QPolygonF({box.topLeft(), QPointF(box.left() + box.width() / 3, box.top() + 0.05 * h),
                                 QPointF(box.left() + 2 * box.width() / 3, box.top()), box.topRight(), box.bottomRight(),
                                 QPointF(box.left() + 2 * box.width() / 3, box.bottom() - 0.05 * h),
                                 QPointF(box.left() + box.width() / 3, box.bottom()), box.bottomLeft()}));
        break;
    }
}

// The scan menu's large buttons: a dark face (the titles are drawn over it in white) with the
// button's symbol in its upper left corner; pressed, the face turns lighter.
void menuButton(QPainter &p, bool on, int symbol)
{
    const int w = devW(p), h = devH(p);
    // The state changes only the face colour; the black outline and the light symbol are the same
    // for both, so the symbol has to stay readable on either face.
    p.setPen(ink(2, Qt::black));
    p.setBrush(on ? QColor(90, 140, 210) : QColor(30, 60, 110));
    p.drawRoundedRect(QRectF(2, 2, w - 4, h - 4), 12, 12);
    // A quarter of the button in each direction, set 14 pixels in from the corner: 50 by 40 pixels
    // on a button of 200 by 160.
    const QRectF icon(14, 14, w / 4.0, h / 4.0);
    p.setPen(ink(3, QColor(230, 230, 230)));
    p.setBrush(Qt::NoBrush);
    switch (symbol) {
    case 0:  // map: a folded sheet with a pin
        // The corners are given in order around the sheet, first along the top and then back along
        // the bottom. Alternate points are shifted by 6 pixels, which makes the folds.
        p.drawPolygon(QPolygonF({icon.topLeft(), icon.topLeft() + QPointF(icon.width() / 3, 6), icon.topLeft() + QPointF(2 * icon.width() / 3, 0),
                                 icon.topRight() + QPointF(0, 6), icon.bottomRight(), icon.bottomLeft() + QPointF(2 * icon.width() / 3, -6),
                                 icon.bottomLeft() + QPointF(icon.width() / 3, 0), icon.bottomLeft() + QPointF(0, -6)}));
        break;
    case 1:  // asphalt: layered strips
        // Dividing by 2 spreads three lines over the full height, at the top, middle and bottom of
        // the icon: y = 14, 34 and 54 for a button 160 high.
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(icon.left(), icon.top() + i * icon.height() / 2), QPointF(icon.right(), icon.top() + i * icon.height() / 2));
        break;
    case 2:  // plan: a track on a grid
        p.drawRect(icon);
        p.drawPolyline(QPolygonF({icon.bottomLeft(), icon.center(), icon.topRight()}));
        break;
    case 3:  // align: stacked frames
        // Each frame gives up 2 pixels towards the middle, leaving a gap of 4: for a button 160
        // high they cover 14 to 32 and 36 to 54.
        p.drawRect(QRectF(icon.left(), icon.top(), icon.width(), icon.height() / 2 - 2));
        p.drawRect(QRectF(icon.left(), icon.center().y() + 2, icon.width(), icon.height() / 2 - 2));
        break;
    // Symbol 4 in the table, and the fallback for other values.
    default:  // exit: a door with an arrow
        p.drawRect(QRectF(icon.left(), icon.top(), icon.width() / 2, icon.height()));
        p.drawLine(icon.center(), QPointF(icon.right(), icon.center().y()));
        break;
    }
}

// The tile's plate; the pictogram goes into its left part (the overlays use the right part).
void tilePlate(QPainter &p, const QColor &tone)
{
    // Covers nearly the whole picture, so a tile must call it before drawing its own symbol. It
    // leaves its pen and gradient brush set; a tile that draws more has to choose its own.
    const int w = devW(p), h = devH(p);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, tone.lighter(115));
    g.setColorAt(1, tone.darker(115));
    p.setPen(ink(2, QColor(30, 36, 48)));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 10, 10);
}

// One tone keeps the tiles alike; only the connected radar tile departs from it.
const QColor kTile(128, 140, 160);

void profileTile(QPainter &p, int)
{
    tilePlate(p, kTile);
}

// The flag selects the symbol and not a state: i10 is drawn with false and i11 with true.
void powerTile(QPainter &p, bool radarBatteries)
{
    tilePlate(p, kTile);
    // A computer, or a radar unit with its batteries.
    p.setPen(ink(2));
    p.setBrush(QColor(70, 80, 96));
    if (radarBatteries) {
        p.drawRect(QRectF(12, 30, 34, 44));
        p.drawLine(QPointF(29, 30), QPointF(29, 18));
    } else {
        p.drawRect(QRectF(10, 30, 38, 28));
        p.drawLine(QPointF(29, 58), QPointF(29, 68));
        p.drawLine(QPointF(18, 68), QPointF(40, 68));
    }
}

// The digits in the names do not follow the quality: i21 is drawn with quality 2, in green, and
// i22 with quality 1, in amber. Check the table before changing either side.
void gpsTile(QPainter &p, int quality)
{
    tilePlate(p, kTile);
    p.save();
    // Moves the origin so that the satellite can be placed as one group: its body, given as (22,
    // 22), lands at (28, 42). The restore() at the end brings the picture's own coordinates back.
    p.translate(6, 20);
    const QColor body = quality == 0 ? QColor(110, 110, 110) : quality == 1 ? QColor(220, 160, 40) : QColor(40, 160, 70);
    p.setPen(ink(2));
    p.setBrush(body);
    p.drawRect(QRectF(22, 22, 14, 14));
    p.setBrush(kBlue);
    p.drawRect(QRectF(2, 24, 18, 10));
    p.drawRect(QRectF(38, 24, 18, 10));
    p.restore();
}

void odometerTile(QPainter &p, int)
{
    tilePlate(p, kTile);
    p.setPen(ink(3));
    p.setBrush(Qt::NoBrush);
    const QPointF c(34, 52);
    p.drawEllipse(c, 22, 22);
    // The spokes run from radius 4 to 20 and stop short of the rim at 22.
    rays(p, c, 4, 20);
}

// The two flags are independent, which gives four pictures: i41 and i42 for not connected and
// connected, and the same names ending in t with the extra disc.
void radarTile(QPainter &p, bool connected, bool ti)
{
    tilePlate(p, connected ? QColor(96, 132, 170) : kTile);
    p.setPen(ink(2));
    p.setBrush(connected ? QColor(60, 70, 90) : QColor(110, 116, 126));
    p.drawRect(QRectF(12, 40, 50, 30));
    p.setBrush(Qt::NoBrush);
    // Two arcs around (37, 36), with radii of 10 and 20, sweep 120 degrees across the top. The
    // centre lies over the middle of the unit, which spans x = 12 to 62 and starts at y = 40.
    for (int r = 1; r <= 2; ++r)
        p.drawArc(QRectF(37 - 10 * r, 36 - 10 * r, 20 * r, 20 * r), 30 * 16, 120 * 16);
    if (ti) {
        p.setBrush(QColor(220, 220, 230));
        // Sits below the unit, whose lower edge is at y = 70, so it hides nothing of it.
        p.drawEllipse(QPointF(22, 82), 6, 6);
    }
}

void cameraTile(QPainter &p, bool on)
{
    tilePlate(p, kTile);
    p.setPen(ink(2));
    p.setBrush(on ? QColor(60, 70, 90) : QColor(110, 116, 126));
    p.drawRoundedRect(QRectF(14, 34, 56, 36), 5, 5);
    p.setBrush(on ? kBlue : QColor(140, 140, 140));
    // Centred on the body, which spans x 14 to 70 and y 34 to 70. The lens turns grey together
    // with the body when the flag is off.
    p.drawEllipse(QPointF(42, 52), 12, 12);
}

void mapTile(QPainter &p, int mode)
{
    tilePlate(p, kTile);
    p.setPen(ink(2));
    // Mode 1 is blue, mode 2 brown, and 0 or another value grey.
    p.setBrush(mode == 1 ? QColor(70, 140, 200) : mode == 2 ? QColor(150, 120, 80) : QColor(120, 124, 130));
    p.drawEllipse(QPointF(40, 50), 26, 26);
    p.setBrush(Qt::NoBrush);
    // The narrow ellipse has the globe's full height, 24 to 76, and so reads as a meridian; the
    // line below it spans the full width, 14 to 66, as the equator.
    p.drawEllipse(QRectF(28, 24, 24, 52));
    p.drawLine(QPointF(14, 50), QPointF(66, 50));
}

void clockPlate(QPainter &p, int)
{
    const int w = devW(p), h = devH(p);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(236, 236, 228));
    g.setColorAt(1, QColor(200, 200, 190));
    p.setPen(ink(2, QColor(90, 90, 90)));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 8, 8);
}

// The order of the fields matters: the table fills them by position as size, callback and, where
// given, height.
struct Picture
{
    // The width in pixels, which is also what the callback receives as its int argument. For a
    // square picture it doubles as the height.
    int size;
    Draw draw;
    int height = 0;  // 0: square
};

const std::map<QString, Picture> &pictures()
{
    // Built once, on the first call, and then shared. main() compares the result of find() with
    // end() from a second call, which is valid only because both refer to the same map. Keys are
    // matched case-sensitively, and if a key were listed twice only the first entry would be kept.
    static const std::map<QString, Picture> all = {
        {QStringLiteral("kuLinear"), {40, linearGain}},
        {QStringLiteral("kuUser"), {40, userGain}},
        {QStringLiteral("kuLoad"), {40, loadProfile}},
        {QStringLiteral("kuSave"), {40, saveProfile}},
        {QStringLiteral("kuReset"), {40, resetProfile}},
        {QStringLiteral("BrightLabel"), {24, brightness}},
        {QStringLiteral("ContrastLabel"), {24, contrast}},
        {QStringLiteral("SusiInd00"), {100, backlight}},
        {QStringLiteral("SusiInd01"), {100, [](QPainter &p, int s) { pin(p, s, 1); }}},
        {QStringLiteral("SusiInd02"), {100, [](QPainter &p, int s) { pin(p, s, 2); }}},
        {QStringLiteral("View"), {80, viewFile}},
        {QStringLiteral("Delete"), {80, deleteFile}},
        {QStringLiteral("Clear"), {80, clearAll}},
        {QStringLiteral("Copy"), {80, copyFiles}},
        {QStringLiteral("Series"), {80, seriesView}},
        {QStringLiteral("Quantyx"), {80, attributes}},
        {QStringLiteral("MainTrans"), {1080, barBackground, 91}},
        {QStringLiteral("soundRec"), {100, microphone, 91}},
        {QStringLiteral("NoBTP"), {200, [](QPainter &p, int) { noSource(p, false); }, 89}},
        {QStringLiteral("NoDP"), {200, [](QPainter &p, int) { noSource(p, true); }, 89}},
        {QStringLiteral("RecStarted"), {100, recording, 91}},
        {QStringLiteral("Button_on"), {101, [](QPainter &p, int) { screenButton(p, true); }, 91}},
        {QStringLiteral("Button_off"), {101, [](QPainter &p, int) { screenButton(p, false); }, 91}},
        {QStringLiteral("Main_plug"), {60, mainsPlug}},
        {QStringLiteral("b_on"), {341, [](QPainter &p, int) { menuButton(p, true); }, 153}},
        {QStringLiteral("b_off"), {341, [](QPainter &p, int) { menuButton(p, false); }, 153}},
        {QStringLiteral("Ant2Chan"), {16, twoAntennas, 91}},
        {QStringLiteral("Capacity_1"), {50, [](QPainter &p, int) { battery(p, 1); }, 16}},
        {QStringLiteral("Capacity_2"), {50, [](QPainter &p, int) { battery(p, 2); }, 16}},
        {QStringLiteral("Capacity_3"), {50, [](QPainter &p, int) { battery(p, 3); }, 16}},
        {QStringLiteral("Capacity_4"), {50, [](QPainter &p, int) { battery(p, 4); }, 16}},
        {QStringLiteral("Capacity_5"), {50, [](QPainter &p, int) { battery(p, 5); }, 16}},
        {QStringLiteral("Capacity_6"), {50, [](QPainter &p, int) { battery(p, 6); }, 16}},
        {QStringLiteral("ViewMode0_on"), {101, [](QPainter &p, int) { viewMode(p, 0, true); }, 93}},
        {QStringLiteral("ViewMode0_off"), {101, [](QPainter &p, int) { viewMode(p, 0, false); }, 93}},
        {QStringLiteral("ViewMode1_on"), {101, [](QPainter &p, int) { viewMode(p, 1, true); }, 93}},
        {QStringLiteral("ViewMode1_off"), {101, [](QPainter &p, int) { viewMode(p, 1, false); }, 93}},
        {QStringLiteral("ViewMode2_on"), {101, [](QPainter &p, int) { viewMode(p, 2, true); }, 93}},
        {QStringLiteral("ViewMode2_off"), {101, [](QPainter &p, int) { viewMode(p, 2, false); }, 93}},
        {QStringLiteral("ViewMode3_on"), {101, [](QPainter &p, int) { viewMode(p, 3, true); }, 93}},
        {QStringLiteral("ViewMode3_off"), {101, [](QPainter &p, int) { viewMode(p, 3, false); }, 93}},
        {QStringLiteral("Map_off"), {200, [](QPainter &p, int) { menuButton(p, false, 0); }, 160}},
        {QStringLiteral("Map_on"), {200, [](QPainter &p, int) { menuButton(p, true, 0); }, 160}},
        {QStringLiteral("Asphalt_off"), {200, [](QPainter &p, int) { menuButton(p, false, 1); }, 160}},
        {QStringLiteral("Asphalt_on"), {200, [](QPainter &p, int) { menuButton(p, true, 1); }, 160}},
        {QStringLiteral("Plan_off"), {200, [](QPainter &p, int) { menuButton(p, false, 2); }, 160}},
        {QStringLiteral("Plan_on"), {200, [](QPainter &p, int) { menuButton(p, true, 2); }, 160}},
        {QStringLiteral("WinAlign_off"), {200, [](QPainter &p, int) { menuButton(p, false, 3); }, 160}},
        {QStringLiteral("WinAlign_on"), {200, [](QPainter &p, int) { menuButton(p, true, 3); }, 160}},
        {QStringLiteral("Exit_off"), {200, [](QPainter &p, int) { menuButton(p, false, 4); }, 160}},
        {QStringLiteral("Exit_on"), {200, [](QPainter &p, int) { menuButton(p, true, 4); }, 160}},
        {QStringLiteral("Sat0"), {44, [](QPainter &p, int) { satellite(p, 0); }}},
        {QStringLiteral("Sat1"), {44, [](QPainter &p, int) { satellite(p, 1); }}},
        {QStringLiteral("Sat2"), {44, [](QPainter &p, int) { satellite(p, 2); }}},
        {QStringLiteral("Background"), {1024, menuBackground, 768}},
        {QStringLiteral("b1_off"), {240, [](QPainter &p, int) { mainMenuButton(p, 0, false); }, 160}},
        {QStringLiteral("b1_on"), {240, [](QPainter &p, int) { mainMenuButton(p, 0, true); }, 160}},
        {QStringLiteral("b2_off"), {240, [](QPainter &p, int) { mainMenuButton(p, 1, false); }, 160}},
        {QStringLiteral("b2_on"), {240, [](QPainter &p, int) { mainMenuButton(p, 1, true); }, 160}},
        {QStringLiteral("b3_off"), {240, [](QPainter &p, int) { mainMenuButton(p, 2, false); }, 160}},
        {QStringLiteral("b3_on"), {240, [](QPainter &p, int) { mainMenuButton(p, 2, true); }, 160}},
        {QStringLiteral("b4_off"), {240, [](QPainter &p, int) { mainMenuButton(p, 3, false); }, 160}},
        {QStringLiteral("b4_on"), {240, [](QPainter &p, int) { mainMenuButton(p, 3, true); }, 160}},
        {QStringLiteral("b5_off"), {240, [](QPainter &p, int) { mainMenuButton(p, 4, false); }, 160}},
        {QStringLiteral("b5_on"), {240, [](QPainter &p, int) { mainMenuButton(p, 4, true); }, 160}},
        {QStringLiteral("b6_off"), {240, [](QPainter &p, int) { mainMenuButton(p, 5, false); }, 160}},
        {QStringLiteral("b6_on"), {240, [](QPainter &p, int) { mainMenuButton(p, 5, true); }, 160}},
        {QStringLiteral("i0"), {162, profileTile, 99}},
        {QStringLiteral("i10"), {162, [](QPainter &p, int) { powerTile(p, false); }, 99}},
        {QStringLiteral("i11"), {162, [](QPainter &p, int) { powerTile(p, true); }, 99}},
        {QStringLiteral("i20"), {162, [](QPainter &p, int) { gpsTile(p, 0); }, 99}},
        {QStringLiteral("i21"), {162, [](QPainter &p, int) { gpsTile(p, 2); }, 99}},
        {QStringLiteral("i22"), {162, [](QPainter &p, int) { gpsTile(p, 1); }, 99}},
        {QStringLiteral("i3"), {162, odometerTile, 99}},
        {QStringLiteral("i41"), {162, [](QPainter &p, int) { radarTile(p, false, false); }, 99}},
        {QStringLiteral("i42"), {162, [](QPainter &p, int) { radarTile(p, true, false); }, 99}},
        {QStringLiteral("i41t"), {162, [](QPainter &p, int) { radarTile(p, false, true); }, 99}},
        {QStringLiteral("i42t"), {162, [](QPainter &p, int) { radarTile(p, true, true); }, 99}},
        {QStringLiteral("i5on"), {162, [](QPainter &p, int) { cameraTile(p, true); }, 99}},
        {QStringLiteral("i5off"), {162, [](QPainter &p, int) { cameraTile(p, false); }, 99}},
        {QStringLiteral("i60"), {162, [](QPainter &p, int) { mapTile(p, 0); }, 99}},
        {QStringLiteral("i61"), {162, [](QPainter &p, int) { mapTile(p, 1); }, 99}},
        {QStringLiteral("i62"), {162, [](QPainter &p, int) { mapTile(p, 2); }, 99}},
        {QStringLiteral("TimeBack"), {120, clockPlate, 50}},
    };
    return all;
}

} // namespace

// Returns 2 for missing arguments, 1 for an unknown picture or a failed write, and 0 when all the
// files are written. It stops at the first failure, and files already written stay in place.
int main(int argc, char *argv[])
{
    // The pictures hold no text: the raster painter needs no application object or platform.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // The program's own name counts as an argument, so three is the least: name, folder and one
    // file.
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: vx_drawpictures <output folder> <relative file>...\n");
        return 2;
    }
    const QDir out(args.at(1));
    for (int i = 2; i < args.size(); ++i) {
        const QFileInfo info(args.at(i));
        // Folder and suffix play no part in the lookup: icons/Sat0.bmp and Sat0.png both find
        // Sat0. Only the last suffix is cut off, so further dots in a name belong to the key.
        const auto it = pictures().find(info.completeBaseName());
        if (it == pictures().end()) {
            std::fprintf(stderr, "no picture is drawn for %s\n", qPrintable(args.at(i)));
            return 1;
        }
        const int s = it->second.size;
        // A height of 0 stands for a square: kuLinear becomes 40 by 40, while MainTrans is 1080 by
        // 91.
        const int h = it->second.height > 0 ? it->second.height : s;
        const bool bmp = info.suffix().compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0;
        // BMP pictures get an opaque image; the others get an alpha channel, in the premultiplied
        // form that Qt's raster painter handles fastest.
        QImage image(s, h, bmp ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        // QImage does not clear its memory, so the ground must be set first. Most drawings leave
        // part of it uncovered, such as the corners around a rounded button.
        image.fill(bmp ? QColor(Qt::white) : QColor(Qt::transparent));
        {
            // The inner block destroys the painter before save() reads the image.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            it->second.draw(p, s);
        }
        const QString path = out.filePath(args.at(i));
        // The folder is created per file, because a relative name may lead into a subfolder of the
        // output folder. The order counts: save() does not create folders, and it is skipped when
        // mkpath() fails.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !image.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
