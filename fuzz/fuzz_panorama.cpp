// The panorama file through the library's exports, with the image calls the viewer and the
// other callers make.
#include "camstrip.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray path = QFile::encodeName(Fuzz::writeFile(QStringLiteral("input.panoPelvar"), data, size));
    if (panorama_open_panoPelvar(const_cast<char *>(path.constData())) != 0)
        return 0;
    panorama_get_region_image_pix(3, 64, 48);
    panorama_get_region_image_pix(30, 640, 480);
    panorama_get_image_and_coord(0, 0);
    panorama_get_image_and_coord(320, 0);
    panorama_get_image_and_coord(0, 240);
    panorama_get_region_image(0, 1000, 0);
    panorama_get_region_image(0, 1000, 200);
    return 0;
}
