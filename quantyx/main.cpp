#include "quantyxapplication.h"

#include <QLocale>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    CApplication app(argc, argv);
    int code = 0;
    {
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("Quantyx"));
        window.showMaximized();
        if (app.startupFlag && app.loadRadargram(app.autoLoadFile()))
            app.applyGain();
        code = app.exec();
    }
    return code;
}
