#include "application.h"
#include "platformhelpers.h"

#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

// The window the program shows; the one place that decides which it is.
std::unique_ptr<QWidget> createMainWindow(CApplication &app)
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("VX_TrackEditor %1").arg(QLatin1String(CApplication::kVersion)));
    Q_UNUSED(app);
    return window;
}

} // namespace

int main(int argc, char **argv)
{
    // Before anything exists, so that the version question touches no file.
    if (versionOptionGiven(argc, argv)) {
        std::fputs(CApplication::versionLine().toLatin1().constData(), stdout);
        return 0;
    }
    int result = 0;
    {
        CApplication app(argc, argv);
        std::unique_ptr<QWidget> window = createMainWindow(app);
        window->show();
        result = app.exec();
    }
    return result;
}
