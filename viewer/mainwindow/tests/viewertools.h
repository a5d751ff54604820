#pragma once
// The viewer driven by its tool buttons: found on the screen by their pictures (a screenshot
// taken with ImageMagick's import), as a user finds them, for the tests that draw layers and areas
// or open the file dialogs from the tool bar.
#include "viewerdriver.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QResource>

#include <algorithm>

namespace ViewerDrive {

class ViewerToolDriver : public ViewerDriver
{
protected:
    // From initTestCase, for the driver and the tools below: the screenshot taker and the viewer's
    // pictures, with the professional mode that shows the layer tools.
    void setUpTools()
    {
        setUpDriver();
        if (QTest::currentTestFailed())
            return;
        m_import = findTool(QStringLiteral("import"));
        QVERIFY2(!m_import.isEmpty(), "import is needed");
        settings += "FullGuiMode=Yes\r\n";
        picturesNeeded = true;
        // The viewer's own pictures, as its tool buttons show them.
        QVERIFY(QResource::registerResource(QStringLiteral(VX_MODULES_DIR "/VX_Viewer.rcc")));
    }

    // How the viewer shows that it took a click on a tool.
    enum class Taken {
        OnToolBars, // its tool bars change: a mode's tools, a tool shown pressed, a layer added
        Elsewhere,  // a window opens, which the caller waits for
    };

    // Clicks the tool button that shows the viewer's picture `name`, once it shows on the screen
    // (enabled: a disabled button shows it greyed), and waits until the click is taken.
    bool clickTool(const DrivenViewer &viewer, const QString &name, Taken taken = Taken::OnToolBars) const
    {
        const QImage picture = QImage(QStringLiteral(":Images_VX_Viewer/") + name).convertToFormat(QImage::Format_ARGB32);
        if (picture.isNull())
            return false;
        // The picture's opaque pixels, which the button shows as they are; the first one is looked
        // for first.
        QList<QPoint> opaque;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (qAlpha(picture.pixel(x, y)) == 255)
                    opaque << QPoint(x, y);
            }
        }
        if (opaque.isEmpty())
            return false;
        bool raised = false;
        xdotool({QStringLiteral("windowraise"), viewer.window}, &raised);
        // Looked at with the pointer away from the tools, so that no button shows it hovered and no
        // tip covers one: the bars then change only by what the viewer does.
        if (!park(viewer))
            return false;
        QImage before;
        QDeadlineTimer deadline(kDeadlineMs);
        do {
            const QImage bars = toolBars();
            // A mode's tools are laid out in steps, and the bars painted on the way may show a
            // button where it does not stay (the click would reach nothing): a button is clicked
            // only where the bars show it twice alike.
            const QPoint at = bars.isNull() || bars != before ? QPoint(-1, -1) : find(bars, picture, opaque);
            if (at.x() >= 0) {
                if (!click(viewer, at.x() + picture.width() / 2, at.y() + picture.height() / 2))
                    return false;
                return taken == Taken::Elsewhere || (park(viewer) && changed(before));
            }
            before = bars;
            QTest::qWait(200);
        } while (!deadline.hasExpired());
        return false;
    }

    // Save as, the name typed into the file dialog.
    void saveAsTyped(const DrivenViewer &viewer, const QString &name) const
    {
        QVERIFY2(clickTool(viewer, QStringLiteral("saveas.png"), Taken::Elsewhere), qPrintable(windowsOf(viewer)));
        const QString dialog = waitForWindow(viewer, QStringLiteral("^Radarogramm saving$"));
        QVERIFY2(!dialog.isEmpty(), qPrintable(windowsOf(viewer)));
        QString held;
        QVERIFY2(typeInto(dialog, name, &held), qPrintable(QStringLiteral("the file name field holds \"%1\"").arg(held)));
        QVERIFY(answer(viewer, QStringLiteral("Radarogramm saving"), QStringLiteral("Return")));
    }

    // Draws a new layer with the pen, across the picture at height y.
    void drawLayer(const DrivenViewer &viewer, int y) const
    {
        QVERIFY2(clickTool(viewer, QStringLiteral("LD.png")), qPrintable(windowsOf(viewer)));
        QVERIFY2(clickTool(viewer, QStringLiteral("LDAdd.png")), qPrintable(windowsOf(viewer)));
        QVERIFY2(clickTool(viewer, QStringLiteral("LDPen.png")), qPrintable(windowsOf(viewer)));
        QVERIFY(click(viewer, kPictureX, y));
        QVERIFY(click(viewer, kPictureX + 300, y));
    }

    // Draws an area, a triangle below (x, y), and leaves the area mode.
    void drawArea(const DrivenViewer &viewer, int x, int y) const
    {
        QVERIFY2(clickTool(viewer, QStringLiteral("AR.png")), qPrintable(windowsOf(viewer)));
        QVERIFY2(clickTool(viewer, QStringLiteral("ARDraw.png")), qPrintable(windowsOf(viewer)));
        QVERIFY(click(viewer, x, y));
        QVERIFY(click(viewer, x + 150, y));
        // The last corner, and the double-click closes the polygon.
        QVERIFY(click(viewer, x + 70, y + 100, 2));
        // The area tools hide the others until their mode is left.
        QVERIFY2(clickTool(viewer, QStringLiteral("AR.png")), qPrintable(windowsOf(viewer)));
    }

private:
    // The screen's top rows, where the tool bars lie; null when it could not be taken.
    QImage toolBars() const
    {
        QProcess grab;
        grab.start(m_import, {QStringLiteral("-silent"), QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                              QStringLiteral("100000x%1+0+0").arg(kToolBarRows), QStringLiteral("ppm:-")});
        if (!grab.waitForFinished(kDeadlineMs) || grab.exitStatus() != QProcess::NormalExit || grab.exitCode() != 0)
            return QImage();
        return QImage::fromData(grab.readAllStandardOutput(), "PPM").convertToFormat(QImage::Format_RGB32);
    }

    // Where `bars` show `picture` (its top left corner), by its opaque pixels; (-1, -1) where they
    // do not.
    static QPoint find(const QImage &bars, const QImage &picture, const QList<QPoint> &opaque)
    {
        const QPoint anchor = opaque.first();
        const QRgb anchorColour = picture.pixel(anchor) & 0xFFFFFF;
        for (int top = 0; top + picture.height() <= bars.height(); ++top) {
            const QRgb *line = reinterpret_cast<const QRgb *>(bars.constScanLine(top + anchor.y()));
            for (int left = 0; left + picture.width() <= bars.width(); ++left) {
                if ((line[left + anchor.x()] & 0xFFFFFF) != anchorColour)
                    continue;
                const bool found = std::all_of(opaque.cbegin(), opaque.cend(), [&](const QPoint &p) {
                    return (bars.pixel(left + p.x(), top + p.y()) & 0xFFFFFF) == (picture.pixel(p) & 0xFFFFFF);
                });
                if (found)
                    return QPoint(left, top);
            }
        }
        return QPoint(-1, -1);
    }

    // Whether the bars come to differ from `before`, and stay so over two looks: a tip, or a
    // button still drawn hovered, goes once the pointer is away.
    bool changed(const QImage &before) const
    {
        QImage last;
        QDeadlineTimer deadline(kDeadlineMs);
        do {
            const QImage bars = toolBars();
            if (!bars.isNull() && bars != before && bars == last)
                return true;
            last = bars;
            QTest::qWait(100);
        } while (!deadline.hasExpired());
        return false;
    }

    // The pointer onto the empty end of the viewer's menu bar, where it shows nothing.
    bool park(const DrivenViewer &viewer) const
    {
        const auto field = [](const QString &shell, const char *name) {
            const QRegularExpression line(QStringLiteral("^%1=(-?\\d+)$").arg(QLatin1String(name)), QRegularExpression::MultilineOption);
            const QRegularExpressionMatch m = line.match(shell);
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        bool ok = false;
        const QString window = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), viewer.window}, &ok);
        const int width = field(window, "WIDTH");
        if (!ok || width <= 0)
            return false;
        const QPoint spot(field(window, "X") + width - 8, field(window, "Y") + 6);
        // Moved only when it is elsewhere: a move that waits for the pointer to go would wait for
        // nothing.
        const QString pointer = xdotool({QStringLiteral("getmouselocation"), QStringLiteral("--shell")}, &ok);
        if (ok && QPoint(field(pointer, "X"), field(pointer, "Y")) == spot)
            return true;
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(spot.x()), QString::number(spot.y())}, &ok);
        return ok;
    }

    // The tool bars lie along the top of the window.
    static constexpr int kToolBarRows = 300;
    QString m_import;
};

} // namespace ViewerDrive
