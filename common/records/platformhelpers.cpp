/*
 * Answers the start-up and power queries through Qt and PowerStatus; each power query takes a
 * fresh reading.
 */
#include "platformhelpers.h"

#include "powerstatus.h"

#include <QCoreApplication>

QString applicationDirPath()
{
    return QCoreApplication::applicationDirPath();
}

QStringList arguments()
{
    return QCoreApplication::arguments();
}

bool versionOptionGiven(int argc, char **argv)
{
    for (int i = 0; i < argc; ++i)
        if (argv[i] && qstrcmp(argv[i], "-v") == 0)
            return true;
    return false;
}

quint8 batteryLifePercent()
{
    PowerStatus status;
    status.read();
    return status.batteryLifePercent();
}

quint8 acLineStatus()
{
    PowerStatus status;
    status.read();
    return status.acLineStatus();
}

int batteryLevel(quint8 percent)
{
    // Whole division: 50 percent gives 2, 84 gives 4 and 85 to 100 give 5.
    return percent == PowerStatus::kUnknown ? 5 : qMin(5, percent / 17);
}
