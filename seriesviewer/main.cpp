#include "application.h"
#include "keyrepeatgate.h"
#include "mainwindow.h"
#include "platformhelpers.h"

#include <cstdio>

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
        new KeyRepeatGate;  // the application owns it: a held key acts once
        {
            CMainWindow window;
            window.show();
            result = app.exec();
        }
    }
    return result;
}
