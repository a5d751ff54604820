/*
 * Passes log, status table and photo picture requests to the global application object, looked up
 * anew on each call.
 */
#include "viewerservices.h"

#include "application.h"
#include "photolabelimage.h"
#include "settingsfile.h"

#include <QMessageBox>

CStatusTable *ViewerServices::viewParameters()
{
    return vxApp()->statusTable();
}

bool ViewerServices::debugLogEnabled(int) const
{
    // Without settings, debug logging counts as off; the module number plays no part.
    const SettingsFile *settings = vxApp()->settings();
    return settings && settings->debugLog();
}

void ViewerServices::writeDebugLog(const QString &text, int module)
{
    vxApp()->writeDebugLog(text, module);
}

void ViewerServices::writeErrorLog(const QString &text)
{
    vxApp()->writeErrorLog(text);
}

QImage ViewerServices::photoLabelImage(int id)
{
    bool openFailed = false;
    QImage image = readPhotoLabelImage(*vxApp(), id, *this, &openFailed);
    // Only a failed opening brings up the message box; the image is returned either way.
    if (openFailed)
        QMessageBox::critical(nullptr, QCoreApplication::translate("CApplication", "Error"),
                              QCoreApplication::translate("CApplication", "File opening error"));
    return image;
}
