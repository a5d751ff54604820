#include "keyrepeatgate.h"
#include "mainwindow.h"
#include "quantyxapplication.h"

#include <QLocale>

int main(int argc, char *argv[])
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    CApplication app(argc, argv);
    new KeyRepeatGate;  // the application owns it: a held key acts once
    int code = 0;
    {
        CMainWindow window;
        window.showMaximized();
        code = app.exec();
    }
    return code;
}
