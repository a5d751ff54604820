// Draws the viewer's tool pictures (simple pictograms of our own) into a folder and writes the
// resource list that rcc packs into VX_Viewer.rcc:
//   vx_iconpainter <output folder>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextStream>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using Draw = std::function<void(QPainter &)>;

// One entry of the list that main() works through. The same name serves as the file written and as
// the entry in the resource list, so the two cannot drift apart.
struct Picture
{
    // The suffix, compared case-sensitively in main(), decides whether the picture gets an alpha
    // channel or a white ground, and which format is saved.
    QString name;
    int size; // pixels; the pictogram is drawn in these coordinates
    Draw draw;
};

const QColor kInk(40, 40, 40);
const QColor kBlue(40, 90, 200);
const QColor kRed(210, 40, 40);
const QColor kGreen(30, 160, 60);
const QColor kOrange(230, 140, 20);
const QColor kYellow(240, 200, 60);

// Round caps add half the pen width beyond each end point: a line ending at x = 44 with a 4 pixel
// pen reaches 46, still inside a 48 pixel picture. Keep that margin when moving end points.
QPen pen(const QColor &c, double w)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A trace-like wave across the picture at height y.
QPainterPath wave(double y, double amplitude, double periods, double x0 = 6, double x1 = 42)
{
    QPainterPath path;
    // Both ends are included: 61 points joined by 60 segments, so the last one lands exactly on
    // x1.
    for (int i = 0; i <= 60; ++i) {
        const double x = x0 + (x1 - x0) * i / 60.0;
        // Y grows downwards in the picture, so the first half period dips below the line y. With
        // wave(14, 3, 1.0), i = 15 gives x = 15 and v = 14 + 3 = 17.
        const double v = y + amplitude * std::sin(periods * 2 * M_PI * i / 60.0);
        if (i == 0)
            path.moveTo(x, v);
        else
            path.lineTo(x, v);
    }
    return path;
}

void layerLines(QPainter &p)
{
    p.setPen(pen(kOrange, 3));
    p.drawPath(wave(14, 3, 1.0));
    p.setPen(pen(kBlue, 3));
    p.drawPath(wave(26, 2, 1.5));
}

// The arms reach 7 pixels from the centre plus 2 for the round caps. Centred on (34, 36), the sign
// covers x 25 to 43 and y 27 to 45.
void plus(QPainter &p, double cx, double cy, const QColor &c)
{
    p.setPen(pen(c, 4));
    p.drawLine(QPointF(cx - 7, cy), QPointF(cx + 7, cy));
    p.drawLine(QPointF(cx, cy - 7), QPointF(cx, cy + 7));
}

// Leaves the white brush set. Waves drawn on the page afterwards are filled with white, which does
// not show as long as they stay within the page.
void page(QPainter &p, const QRectF &r)
{
    p.setPen(pen(kInk, 2));
    p.setBrush(Qt::white);
    p.drawRect(r);
}

// Painted from back to front: body, then shutter and label over it. The grey brush stays set
// afterwards, which does not matter to saveas.png because it adds only lines.
void floppy(QPainter &p)
{
    p.setPen(pen(kInk, 2));
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(6, 6, 36, 36), 3, 3);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(13, 6, 22, 12));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(12, 26, 24, 16));
}

void radargramPanel(QPainter &p, const QRectF &r, int waves)
{
    p.setPen(pen(kInk, 2));
    p.setBrush(QColor(225, 225, 225));
    p.drawRect(r);
    // The brush has to go before the waves, or each open path would be filled between its ends. It
    // also stays off for the caller, which LD.png relies on when it draws its own waves on the
    // panel.
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(kInk, 1.5));
    for (int i = 0; i < waves; ++i) {
        // Divides the height into waves + 1 equal gaps, so no wave sits on the frame. For a panel
        // from y = 6 with height 36 and two waves, the lines lie at 18 and 30. With no waves the
        // loop is skipped and a plain panel remains.
        const double y = r.top() + r.height() * (i + 1) / (waves + 1);
        // The amplitude is a third of the gap between lines, so neighbours cannot touch: a gap of
        // 12 gives an amplitude of 4 and leaves at least 4 between the curves.
        p.drawPath(wave(y, r.height() / (3.0 * (waves + 1)), 2.0, r.left() + 2, r.right() - 2));
    }
}

// Drawn in 24 pixel coordinates around (12, 12). The type must be 1 to 6, because it indexes the
// colour table before the switch is reached; the default branch therefore stands for type 6 and is
// no guard against other values.
void marker(QPainter &p, int type)
{
    p.setPen(pen(kInk, 1.5));
    const QColor fills[6] = {kRed, kBlue, kGreen, kOrange, QColor(150, 60, 180), QColor(20, 160, 170)};
    p.setBrush(fills[type - 1]);
    switch (type) {
    case 1:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        break;
    case 2:
        p.drawRect(QRectF(4, 4, 16, 16));
        break;
    case 3:
        p.drawPolygon(QPolygonF({QPointF(12, 2), QPointF(22, 21), QPointF(2, 21)}));
        break;
    case 4:
        p.drawPolygon(QPolygonF({QPointF(12, 2), QPointF(22, 12), QPointF(12, 22), QPointF(2, 12)}));
        break;
    case 5:
        p.drawPolygon(QPolygonF({QPointF(8, 2), QPointF(16, 2), QPointF(16, 8), QPointF(22, 8), QPointF(22, 16),
                                 QPointF(16, 16), QPointF(16, 22), QPointF(8, 22), QPointF(8, 16), QPointF(2, 16),
                                 QPointF(2, 8), QPointF(8, 8)}));
        break;
    default: {
        QPolygonF star;
        // Ten corners, 36 degrees apart, alternate between the outer radius 10.5 and the inner
        // 4.5. Starting at -90 degrees puts the first tip at the top, (12, 1.5); i = 5 is an inner
        // corner straight below the centre, at (12, 16.5).
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 4.5 : 10.5;
            const double a = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(12 + r * std::cos(a), 12 + r * std::sin(a));
        }
        p.drawPolygon(star);
        break;
    }
    }
}

// Builds the list anew on each call. Nothing is painted here: the callbacks run later in main(),
// and the order of the entries becomes the order in the resource list.
std::vector<Picture> pictures()
{
    std::vector<Picture> list;
    // Pictures are 48 pixels square unless a size is passed. The size does not scale a drawing, so
    // a callback's coordinates must fit the size given with it.
    auto add = [&list](const QString &name, Draw draw, int size = 48) { list.push_back({name, size, std::move(draw)}); };

    add(QStringLiteral("open.png"), [](QPainter &p) {
        p.setPen(pen(kInk, 2));
        p.setBrush(kYellow.darker(115));
        // The darker back of the folder goes first, so that the front flap covers its lower part.
        p.drawPolygon(QPolygonF({QPointF(4, 12), QPointF(18, 12), QPointF(22, 16), QPointF(42, 16), QPointF(42, 40),
                                 QPointF(4, 40)}));
        p.setBrush(kYellow);
        p.drawPolygon(QPolygonF({QPointF(4, 40), QPointF(12, 22), QPointF(46, 22), QPointF(40, 40)}));
    });
    add(QStringLiteral("save.png"), floppy);
    add(QStringLiteral("saveas.png"), [](QPainter &p) {
        floppy(p);
        p.setPen(pen(kOrange, 5));
        p.drawLine(QPointF(26, 44), QPointF(44, 26));
        p.setPen(pen(kInk, 2));
        p.drawLine(QPointF(22, 46), QPointF(26, 44));
    });
    add(QStringLiteral("Exit.jpg"), [](QPainter &p) {
        p.setPen(pen(kInk, 2));
        p.setBrush(QColor(150, 100, 60));
        p.drawRect(QRectF(8, 4, 24, 40));
        p.setBrush(kYellow);
        p.drawEllipse(QRectF(25, 22, 4, 4));
        p.setPen(pen(kRed, 4));
        p.drawLine(QPointF(30, 24), QPointF(44, 24));
        p.drawLine(QPointF(38, 18), QPointF(44, 24));
        p.drawLine(QPointF(38, 30), QPointF(44, 24));
    });
    add(QStringLiteral("ViewMode0.bmp"), [](QPainter &p) {
        radargramPanel(p, QRectF(6, 4, 36, 18), 2);
        radargramPanel(p, QRectF(6, 26, 36, 18), 2);
    });
    add(QStringLiteral("ViewMode1.bmp"), [](QPainter &p) {
        radargramPanel(p, QRectF(6, 6, 36, 36), 2);
        // Without this the discs would get the outline that the panel's pen leaves behind.
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawEllipse(QRectF(32, 30, 8, 8));
        p.drawEllipse(QRectF(22, 30, 8, 8));
    });
    add(QStringLiteral("ViewMode2.bmp"), [](QPainter &p) {
        radargramPanel(p, QRectF(6, 6, 36, 36), 2);
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawEllipse(QRectF(32, 30, 8, 8));
    });
    add(QStringLiteral("ViewMode3.bmp"), [](QPainter &p) {
        radargramPanel(p, QRectF(6, 6, 36, 36), 4);
        p.setPen(pen(kRed, 2));
        // The four waves lie at 13.2, 20.4, 27.6 and 34.8, so the red line at 24 runs midway
        // between the second and the third.
        p.drawLine(QPointF(6, 24), QPointF(42, 24));
    });
    add(QStringLiteral("Undo.png"), [](QPainter &p) {
        QPainterPath arc;
        arc.moveTo(14, 18);
        arc.cubicTo(30, 10, 46, 20, 38, 38);
        p.setPen(pen(kBlue, 5));
        // The arc is an open path and must only be stroked. The solid brush is set afterwards, for
        // the arrow head.
        p.setBrush(Qt::NoBrush);
        p.drawPath(arc);
        p.setPen(pen(kBlue, 2));
        p.setBrush(kBlue);
        // The triangle's centre of gravity is (14, 18), the point where the arc starts, so the
        // head hides the blunt end of the stroke.
        p.drawPolygon(QPolygonF({QPointF(4, 20), QPointF(18, 8), QPointF(20, 26)}));
    });
    add(QStringLiteral("SubAv.png"), [](QPainter &p) {
        p.setPen(pen(kInk, 2));
        p.drawPath(wave(18, 8, 2));
        p.setPen(pen(kRed, 4));
        p.drawLine(QPointF(10, 38), QPointF(38, 38));
    });
    add(QStringLiteral("Hilb.png"), [](QPainter &p) {
        p.setPen(pen(kInk, 1.5));
        QPainterPath w;
        for (int i = 0; i <= 80; ++i) {
            const double x = 4 + 40.0 * i / 80;
            // A bell curve that is 16 high at i = 40, falls to about 5.9 at 18 steps to either
            // side and is almost 0 at both ends. It scales the fast sine below it.
            const double env = 16 * std::exp(-std::pow((i - 40) / 18.0, 2));
            const double y = 24 + env * std::sin(i * 0.6);
            i ? w.lineTo(x, y) : w.moveTo(x, y);
        }
        p.drawPath(w);
        QPainterPath e;
        for (int i = 0; i <= 80; ++i) {
            const double x = 4 + 40.0 * i / 80;
            // The same bell curve as in the first loop, subtracted from the middle line, so the
            // red curve rides on the crests of the oscillation and peaks at y = 8. Change the
            // height or width in both loops together.
            const double y = 24 - 16 * std::exp(-std::pow((i - 40) / 18.0, 2));
            i ? e.lineTo(x, y) : e.moveTo(x, y);
        }
        p.setPen(pen(kRed, 3));
        p.drawPath(e);
    });
    add(QStringLiteral("SApp.png"), [](QPainter &p) {
        QPainterPath h;
        for (int i = 0; i <= 40; ++i) {
            const double x = 4 + i;
            // A parabola with its top at (24, 10). Both ends, 20 pixels away, are lower by 0.03 *
            // 400 = 12, at y = 22.
            const double y = 10 + 0.02 * (x - 24) * (x - 24) * 1.5;
            i ? h.lineTo(x, y) : h.moveTo(x, y);
        }
        p.setPen(pen(kInk, 2));
        p.drawPath(h);
        p.setPen(pen(kBlue, 2));
        p.drawLine(QPointF(24, 22), QPointF(24, 32));
        p.setBrush(kRed);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(19, 34, 10, 10));
    });
    add(QStringLiteral("BandPass.png"), [](QPainter &p) {
        p.setPen(pen(kInk, 2));
        p.drawLine(QPointF(4, 42), QPointF(44, 42));
        p.drawLine(QPointF(4, 42), QPointF(4, 6));
        p.setPen(pen(kGreen, 3));
        p.drawPolyline(QPolygonF({QPointF(6, 40), QPointF(14, 40), QPointF(20, 12), QPointF(30, 12), QPointF(36, 40),
                                  QPointF(44, 40)}));
    });
    add(QStringLiteral("Smooth.png"), [](QPainter &p) {
        p.setPen(pen(QColor(160, 160, 160), 1.5));
        QPainterPath noisy;
        for (int i = 0; i <= 40; ++i) {
            // The jitter comes from integer arithmetic instead of a random source, so each run
            // draws the same picture. For i = 0 to 4 the remainder is 0, 2, 4, 1, 3, which gives
            // offsets of -4, 0, 4, -2 and 2.
            const double y = 24 + 10 * std::sin(i * 0.25) + ((i * 7) % 5 - 2) * 2;
            i ? noisy.lineTo(4 + i, y) : noisy.moveTo(4, y);
        }
        p.drawPath(noisy);
        p.setPen(pen(kBlue, 3));
        // The period count makes this the noise-free form of the grey curve: that one runs through
        // 40 * 0.25 = 10 radians, or about 1.59 periods, over the same x range from 4 to 44.
        p.drawPath(wave(24, 10, 40 * 0.25 / (2 * M_PI), 4, 44));
    });
    add(QStringLiteral("LD.png"), [](QPainter &p) {
        radargramPanel(p, QRectF(4, 4, 40, 40), 0);
        p.setPen(pen(kOrange, 3));
        p.drawPath(wave(16, 3, 1, 6, 42));
        p.setPen(pen(kGreen, 3));
        p.drawPath(wave(30, 3, 1.5, 6, 42));
    });
    add(QStringLiteral("EA.png"), [](QPainter &p) {
        const double heights[5] = {10, 24, 36, 18, 28};
        for (int i = 0; i < 5; ++i) {
            p.setPen(pen(kInk, 1.5));
            p.setBrush(QColor::fromHsv(60 - i * 12, 220, 240));
            // The bars stand on y = 44 and grow upwards, so the top is 44 minus the height: the
            // third one, 36 high, starts at y = 8.
            p.drawRect(QRectF(5 + i * 8, 44 - heights[i], 6, heights[i]));
        }
    });
    add(QStringLiteral("AR.png"), [](QPainter &p) {
        p.setPen(pen(kGreen.darker(130), 2));
        p.setBrush(QColor(30, 160, 60, 120));
        p.drawPolygon(QPolygonF({QPointF(6, 12), QPointF(30, 6), QPointF(42, 24), QPointF(28, 42), QPointF(10, 34)}));
    });
    add(QStringLiteral("LDAdd.png"), [](QPainter &p) {
        layerLines(p);
        plus(p, 34, 36, kGreen);
    });
    add(QStringLiteral("LDRemove.png"), [](QPainter &p) {
        layerLines(p);
        p.setPen(pen(kRed, 4));
        p.drawLine(QPointF(26, 38), QPointF(42, 38));
    });
    add(QStringLiteral("LDAuto.png"), [](QPainter &p) {
        layerLines(p);
        p.setPen(pen(kInk, 1.5));
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(28, 26), QPointF(28, 46), QPointF(33, 41), QPointF(37, 47), QPointF(40, 45),
                                 QPointF(36, 40), QPointF(42, 39)}));
    });
    add(QStringLiteral("LDPen.png"), [](QPainter &p) {
        p.setPen(pen(kBlue, 3));
        p.drawPath(wave(38, 3, 1));
        p.setPen(pen(kOrange, 6));
        p.drawLine(QPointF(20, 30), QPointF(40, 8));
        p.setPen(pen(kInk, 2));
        p.drawLine(QPointF(16, 35), QPointF(20, 30));
    });
    add(QStringLiteral("LDTrajectory.png"), [](QPainter &p) {
        // pen() returns a new object, so the dotted style applies to this picture alone.
        QPen dotted = pen(kBlue, 3);
        dotted.setStyle(Qt::DotLine);
        p.setPen(dotted);
        p.drawPath(wave(24, 12, 1));
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawEllipse(QRectF(38, 18, 8, 8));
    });
    add(QStringLiteral("LDCut.png"), [](QPainter &p) {
        p.setPen(pen(kInk, 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(6, 30, 12, 12));
        p.drawEllipse(QRectF(30, 30, 12, 12));
        p.drawLine(QPointF(15, 31), QPointF(34, 6));
        p.drawLine(QPointF(33, 31), QPointF(14, 6));
    });
    add(QStringLiteral("LDReport.png"), [](QPainter &p) {
        page(p, QRectF(8, 4, 30, 40));
        p.setPen(pen(kInk, 1.5));
        for (int i = 0; i < 5; ++i)
            p.drawLine(QPointF(12, 12 + i * 6), QPointF(i % 2 ? 26 : 34, 12 + i * 6));
    });
    add(QStringLiteral("LDReportEx.png"), [](QPainter &p) {
        page(p, QRectF(8, 4, 32, 40));
        p.setPen(pen(kGreen, 1.5));
        // Together the two loops cut the page into cells of 8 by 8 pixels, four across and five
        // down. The page's own outline supplies the outer lines, so the loops leave them out.
        for (int i = 1; i < 4; ++i)
            p.drawLine(QPointF(8 + i * 8, 4), QPointF(8 + i * 8, 44));
        for (int i = 1; i < 5; ++i)
            p.drawLine(QPointF(8, 4 + i * 8), QPointF(40, 4 + i * 8));
    });
    add(QStringLiteral("LDKern.png"), [](QPainter &p) {
        p.setPen(pen(kInk, 2));
        const QColor bands[3] = {QColor(80, 80, 80), kOrange, QColor(170, 130, 80)};
        for (int i = 0; i < 3; ++i) {
            p.setBrush(bands[i]);
            p.drawRect(QRectF(16, 6 + i * 12, 16, 12));
        }
        p.setBrush(bands[2].lighter(120));
        // Drawn after the three stacked bands, so that it overlaps the bottom edge of the last one
        // at y = 42 and makes the core look round.
        p.drawEllipse(QRectF(16, 38, 16, 6));
    });
    add(QStringLiteral("LDMax.png"), [](QPainter &p) {
        p.setPen(pen(kInk, 2));
        QPainterPath peak;
        for (int i = 0; i <= 40; ++i) {
            // The peak is at i = 20, which is the point (24, 12). The red line at y = 12 touches
            // it there and the short stroke above points to it.
            const double y = 40 - 28 * std::exp(-std::pow((i - 20) / 6.0, 2));
            i ? peak.lineTo(4 + i, y) : peak.moveTo(4, y);
        }
        p.drawPath(peak);
        p.setPen(pen(kRed, 3));
        p.drawLine(QPointF(24, 4), QPointF(24, 10));
        p.drawLine(QPointF(4, 12), QPointF(44, 12));
    });
    add(QStringLiteral("LDCopy.png"), [](QPainter &p) {
        page(p, QRectF(6, 4, 24, 30));
        page(p, QRectF(18, 14, 24, 30));
        p.setPen(pen(kOrange, 2.5));
        p.drawPath(wave(30, 3, 1, 20, 40));
    });
    add(QStringLiteral("LDPaste.png"), [](QPainter &p) {
        p.setPen(pen(kInk, 2));
        p.setBrush(QColor(170, 120, 70));
        p.drawRoundedRect(QRectF(8, 8, 32, 36), 3, 3);
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(18, 4, 12, 8));
        page(p, QRectF(14, 16, 20, 24));
        p.setPen(pen(kOrange, 2.5));
        p.drawPath(wave(28, 3, 1, 16, 32));
    });
    add(QStringLiteral("ARDraw.png"), [](QPainter &p) {
        const QPolygonF poly({QPointF(6, 14), QPointF(28, 6), QPointF(42, 26), QPointF(24, 42), QPointF(8, 34)});
        p.setPen(pen(kGreen.darker(130), 2));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(poly);
        p.setBrush(kRed);
        p.setPen(Qt::NoPen);
        // Handles of 6 by 6 pixels are centred on the corners of the same polygon, so they follow
        // it when its points are changed.
        for (const QPointF &pt : poly)
            p.drawRect(QRectF(pt.x() - 3, pt.y() - 3, 6, 6));
    });
    add(QStringLiteral("ARRemove.png"), [](QPainter &p) {
        p.setPen(pen(kGreen.darker(130), 2));
        p.setBrush(QColor(30, 160, 60, 120));
        // The same corners and colours as in AR.png; change both together to keep the two pictures
        // alike.
        p.drawPolygon(QPolygonF({QPointF(6, 12), QPointF(30, 6), QPointF(42, 24), QPointF(28, 42), QPointF(10, 34)}));
        p.setPen(pen(kRed, 5));
        p.drawLine(QPointF(12, 12), QPointF(36, 36));
        p.drawLine(QPointF(36, 12), QPointF(12, 36));
    });
    // The callback must capture type by value, since it runs long after the loop variable is gone.
    // The entries are named LO_1.png to LO_6.png.
    for (int type = 1; type <= 6; ++type)
        add(QStringLiteral("LO_%1.png").arg(type), [type](QPainter &p) { marker(p, type); }, 24);
    // The photo window's stepping buttons.
    add(QStringLiteral("left_arroy.bmp"), [](QPainter &p) {
        p.setPen(pen(kInk, 1.5));
        p.setBrush(kBlue);
        p.drawPolygon(QPolygonF({QPointF(4, 12), QPointF(19, 3), QPointF(19, 21)}));
    }, 24);
    add(QStringLiteral("right_arroy.bmp"), [](QPainter &p) {
        p.setPen(pen(kInk, 1.5));
        p.setBrush(kBlue);
        p.drawPolygon(QPolygonF({QPointF(20, 12), QPointF(5, 3), QPointF(5, 21)}));
    }, 24);
    return list;
}

} // namespace

// Returns 2 for a missing argument, 1 when a folder or file cannot be written, and 0 on success,
// so a build step can stop on failure.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: vx_iconpainter <output folder>\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Also succeeds when the folder already exists, so repeated runs into the same place work.
    if (!QDir().mkpath(out.path()))
        return 1;
    // The prefix becomes part of the path by which a program loads a picture, as in
    // :/Images_VX_Viewer/open.png.
    QString qrc = QStringLiteral("<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/Images_VX_Viewer\">\n");
    for (const Picture &picture : pictures()) {
        // Transparent where the format keeps it; white behind JPEG and BMP pictures.
        const bool alpha = picture.name.endsWith(QLatin1String(".png"));
        QImage image(picture.size, picture.size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // A new QImage holds undefined pixels, so it has to be filled before anything is painted
        // on it.
        image.fill(alpha ? QColor(Qt::transparent) : QColor(Qt::white));
        {
            // The block ends the painter before the image is saved; it must not still be active on
            // the image at that point.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            picture.draw(p);
        }
        const QString path = out.filePath(picture.name);
        // The null format lets Qt choose by the file suffix. JPEG is written with quality 95, the
        // others with the default of -1. A failure returns before the resource list is written.
        if (!image.save(path, nullptr, picture.name.endsWith(QLatin1String(".jpg")) ? 95 : -1)) {
            QTextStream(stderr) << "cannot write " << path << "\n";
            return 1;
        }
        // Only the bare name is needed, because the list is saved in the same folder as the
        // pictures and rcc resolves entries relative to it.
        qrc += QStringLiteral("  <file>%1</file>\n").arg(picture.name);
    }
    qrc += QStringLiteral("</qresource>\n</RCC>\n");
    QFile list(out.filePath(QStringLiteral("VX_Viewer.qrc")));
    if (!list.open(QIODevice::WriteOnly) || list.write(qrc.toUtf8()) < 0)
        return 1;
    return 0;
}
