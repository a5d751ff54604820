/*
 * Runs a settings dialog between two readings of the settings and the status table, and acts only
 * on what differs. The dialog writes to the same objects, so the old values must be copied before
 * it opens.
 */
#include "settingsopener.h"

#include "devicetest.h"
#include "settingsdialoghost.h"
#include "settingsfile.h"
#include "statustable.h"

#include <QDialog>

namespace settingsopener {

namespace {

// The order is that of the `cart` snapshot, and the comparing loop counts these three entries.
constexpr int kCartIds[] = {4, 5, 10};

// A failed write is only logged; the caller carries on with the values in memory.
void save(SettingsDialogHost &host)
{
    if (!host.settings()->save())
        host.writeErrorLog(QStringLiteral("Settings file writing error: %1").arg(host.settings()->filePath()));
}

} // namespace

Outcome runBasicSettings(SettingsDialogHost &host, CDeviceTest *deviceTest, QDialog &dialog)
{
    SettingsFile *settings = host.settings();
    CStatusTable *table = host.statusTable();
    const int mapMode = settings->mapMode();
    QStringList cart;
    for (int id : kCartIds)
        cart << table->value(id, false);
    const QString language = settings->language();
    const int sensorType = settings->dispSensorType();
    const QString radarIp = settings->radarIp();

    Outcome outcome;
    outcome.accepted = dialog.exec() == QDialog::Accepted;
    const bool ipChanged = settings->radarIp() != radarIp;
    if (outcome.accepted) {
        save(host);
        if (settings->mapMode() != mapMode)
            host.applyMapMode(settings->mapMode());
        // The tenth character of the flags; a shorter text gives an empty string and counts as no
        // unit.
        const bool odometerUnit = table->value(CDeviceTest::kDeviceFlagsId, true).mid(9, 1) == QLatin1String("1");
        bool cartChanged = false;
        // Read with the same second argument as the snapshot, so that like is compared with like.
        for (int i = 0; i < 3; ++i)
            cartChanged = cartChanged || table->value(kCartIds[i], false) != cart[i];
        if (odometerUnit && cartChanged && deviceTest)
            deviceTest->pendingCommand = CDeviceTest::WriteParameters;
        if (settings->language() != language) {
            host.applyLanguage(settings->language());
            outcome.languageChanged = true;
        }
        outcome.sensorTypeChanged = settings->dispSensorType() != sensorType;
    } else if (ipChanged) {
        // The antenna network set-up inside the dialog stored the new address already.
        save(host);
    }
    // Applies after Ok and Cancel alike, once the address has been saved.
    if (ipChanged && deviceTest)
        deviceTest->changeIpRepeats = 3;
    return outcome;
}

} // namespace settingsopener
