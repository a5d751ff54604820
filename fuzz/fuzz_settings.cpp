// The settings file reader, plain and with profiles.
#include "fuzzsupport.h"
#include "settingsfile.h"

// Stores the input once as VX.cfg, then reads that one path three ways: default encoding, Cp1251,
// and through a profile.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = Fuzz::writeFile(QStringLiteral("VX.cfg"), data, size);
    SettingsFile plain(path);
    plain.load();
    plain.dump();
    SettingsFile cp1251(path, SettingsFile::Encoding::Cp1251);
    cp1251.load();
    const std::unique_ptr<SettingsFile> profiled = SettingsFile::openWithProfile(path);
    // A null result is accepted, and the lookup is skipped.
    if (profiled)
        profiled->value(QStringLiteral("Language"));
    return 0;
}
