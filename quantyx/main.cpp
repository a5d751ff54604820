#include "mainwindow.h"
#include "quantyxapplication.h"

#include <QLocale>

int main(int argc, char *argv[])
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    CApplication app(argc, argv);
    int code = 0;
    {
        CMainWindow window;
        window.showMaximized();
        code = app.exec();
    }
    return code;
}
