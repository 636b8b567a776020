// The icon-file reader on any bytes: no image, or the seven icon images with ids 7 to 1, each
// one a part of the file.
#include "iconfile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char *>(data), int(size));
    const QList<QPair<int, QByteArray>> images = IconFile::iconImages(file);
    if (images.isEmpty())
        return 0;
    if (images.size() != 7)
        __builtin_trap();
    for (int i = 0; i < 7; ++i) {
        if (images.at(i).first != 7 - i || images.at(i).second.size() > file.size())
            __builtin_trap();
    }
    return 0;
}
