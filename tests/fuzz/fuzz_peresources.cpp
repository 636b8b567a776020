// The PE resource writer on any bytes: it refuses or writes an executable that it takes again.
#include "peresources.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <cstdint>

namespace {
QList<QPair<int, QByteArray>> icons()
{
    QList<QPair<int, QByteArray>> images;
    for (int id = 7; id >= 1; --id)
        images.append({id, QByteArray(16 * id, char('a' + id))});
    return images;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QList<QPair<int, QByteArray>> images = icons();
    const QByteArray image(reinterpret_cast<const char *>(data), int(size));
    QByteArray out;
    if (!PeResources::updateImage(image, 3, 1033, images, &out))
        return 0;
    // A result reported as written has been read back and compared; branding it again, as the
    // updater does with a branded client, must work on it too.
    QByteArray again;
    if (!PeResources::updateImage(out, 3, 1033, images, &again))
        __builtin_trap();
    return 0;
}
