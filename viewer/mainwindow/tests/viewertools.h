#pragma once
// The viewer driven by its tool buttons: found on the screen by their pictures (a screenshot
// taken with ImageMagick's import), as a user finds them, for the tests that draw layers and areas
// or open the file dialogs from the tool bar.
#include "viewerdriver.h"

#include <QImage>
#include <QResource>

#include <algorithm>

namespace ViewerDrive {

class ViewerToolDriver : public ViewerDriver
{
protected:
    // From initTestCase, for the tools below: the screenshot taker and the viewer's pictures, with
    // the professional mode that shows the layer tools.
    void setUpTools()
    {
        m_import = findTool(QStringLiteral("import"));
        QVERIFY2(!m_import.isEmpty(), "import is needed");
        settings += "FullGuiMode=Yes\r\n";
        picturesNeeded = true;
        // The viewer's own pictures, as its tool buttons show them.
        QVERIFY(QResource::registerResource(QStringLiteral(VX_MODULES_DIR "/VX_Viewer.rcc")));
    }

    // Clicks the tool button that shows the viewer's picture `name`, once it shows on the screen
    // (enabled: a disabled button shows it greyed).
    bool clickTool(const DrivenViewer &viewer, const QString &name) const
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
        const QPoint anchor = opaque.first();
        const QRgb anchorColour = picture.pixel(anchor) & 0xFFFFFF;
        bool raised = false;
        xdotool({QStringLiteral("windowraise"), viewer.window}, &raised);
        QDeadlineTimer deadline(kDeadlineMs);
        do {
            QProcess grab;
            grab.start(m_import, {QStringLiteral("-silent"), QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
            const bool grabbed = grab.waitForFinished(kDeadlineMs) && grab.exitCode() == 0;
            const QImage screen = grabbed ? QImage::fromData(grab.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32)
                                          : QImage();
            // The tool bars lie along the top of the window.
            const int rows = qMin(screen.height(), 300) - picture.height();
            for (int top = 0; top < rows; ++top) {
                const QRgb *line = reinterpret_cast<const QRgb *>(screen.constScanLine(top + anchor.y()));
                for (int left = 0; left + picture.width() <= screen.width(); ++left) {
                    if ((line[left + anchor.x()] & 0xFFFFFF) != anchorColour)
                        continue;
                    const bool found = std::all_of(opaque.cbegin(), opaque.cend(), [&](const QPoint &p) {
                        return (screen.pixel(left + p.x(), top + p.y()) & 0xFFFFFF) == (picture.pixel(p) & 0xFFFFFF);
                    });
                    if (found)
                        return click(viewer, left + picture.width() / 2, top + picture.height() / 2);
                }
            }
            QTest::qWait(200);
        } while (!deadline.hasExpired());
        return false;
    }

    // Save as, the name typed into the file dialog.
    void saveAsTyped(const DrivenViewer &viewer, const QString &name) const
    {
        QVERIFY2(clickTool(viewer, QStringLiteral("saveas.png")), qPrintable(windowsOf(viewer)));
        const QString dialog = waitForWindow(viewer, QStringLiteral("^Radarogramm saving$"));
        QVERIFY2(!dialog.isEmpty(), qPrintable(windowsOf(viewer)));
        bool ok = false;
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog}, &ok);
        QVERIFY(ok);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}, &ok);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), name}, &ok);
        QVERIFY(ok);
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
    QString m_import;
};

} // namespace ViewerDrive
