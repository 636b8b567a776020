#include "iconfile.h"

#include "logging.h"

namespace {
// A little-endian field of the file; bytes past its end read as zeros, as a zero-filled buffer
// would after a short read.
quint32 field(const QByteArray &file, qint64 at, int width)
{
    quint32 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | (at + i < file.size() ? quint8(file.at(int(at + i))) : 0u);
    return value;
}
} // namespace

QList<QPair<int, QByteArray>> IconFile::iconImages(const QByteArray &file, QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return QList<QPair<int, QByteArray>>();
    };
    const quint32 count = field(file, 4, 2);
    // Directory entries, by their offsets in the file.
    QList<qint64> selection;
    for (quint32 i = 0; i < count; ++i) {
        const qint64 entry = 6 + 16 * qint64(i);
        const quint32 bitsPerPixel = field(file, entry + 6, 2);
        qCDebug(lcFiles) << bitsPerPixel << field(file, entry, 1);
        if (bitsPerPixel == 32)
            selection.prepend(entry);
    }
    // The first seven 32-bit images of the file, the last of them first.
    while (selection.size() > 7)
        selection.removeFirst();
    if (selection.isEmpty())
        return fail(QStringLiteral("no 32-bit image"));

    QList<QPair<int, QByteArray>> images;
    for (int j = 0; j < 7; ++j) {
        const qint64 entry = j < selection.size() ? selection.at(j) : selection.last();
        const quint32 length = field(file, entry + 8, 4);
        const quint32 offset = field(file, entry + 12, 4);
        // An image that runs past the end is a damaged file, not a picture.
        if (quint64(offset) + length > quint64(file.size()))
            return fail(QStringLiteral("an image lies outside the icon file"));
        images.append({7 - j, file.mid(int(offset), int(length))});
    }
    return images;
}
