// The SRS import: the input is the parameter file, a line "@@DATA@@", then the data file.
#include "fuzzhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto [parameters, samples] = Fuzz::split(Fuzz::bytes(data, size), QByteArrayLiteral("\n@@DATA@@\n"));
    Fuzz::writeFile(QStringLiteral("input/survey.par"), parameters);
    return fuzzImport(&CRadargramImport::importSRS, "dat", reinterpret_cast<const uint8_t *>(samples.constData()),
                      size_t(samples.size()));
}
