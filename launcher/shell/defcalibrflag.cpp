/*
 * Makes the marker by opening it for writing and closing it with nothing written.
 */
#include "defcalibrflag.h"

#include "usbports.h"

#include <QFile>

bool createDefCalibrFlag(bool inAppDir)
{
    QFile marker(defCalibrFlagPath(inAppDir));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    marker.close();
    return true;
}
