// The gain profile reader, and the gain it then gives along a trace.
#include "fuzzsupport.h"
#include "gainprofile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = Fuzz::writeFile(QStringLiteral("profile.gp"), data, size);
    CGainProfile profile;
    if (profile.load(path)) {
        for (int i = 0; i < 512; i += 37)
            profile.gainAt(i, 512);
    }
    return 0;
}
