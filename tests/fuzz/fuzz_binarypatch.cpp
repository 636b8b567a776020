// Patch application on any bytes, against a fixed earlier file: a result of the size the patch
// declares and no larger than any file a patch is made for, or a refusal with its reason. Both
// kinds: zstd frames, and deltas (told by their magic; a seed of each lies in the seeds).
#include "binarypatch.h"
#include "deltapatch.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <zstd.h>

#include <cstdint>

namespace {
// The earlier file of the seeds (tests/fuzz/seeds/binarypatch): byte i is (i * 31 + i / 7) mod 256.
QByteArray earlierFile()
{
    QByteArray bytes(8192, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + i / 7) & 0xFF);
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString base = [] {
        const QString path = dir.filePath(QStringLiteral("base"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(earlierFile());
        return path;
    }();
    const QString patch = dir.filePath(QStringLiteral("patch"));
    const QString result = dir.filePath(QStringLiteral("result"));
    QFile file(patch);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    QFile::remove(result);

    QString error;
    if (BinaryPatch::apply(base, patch, result, &error)) {
        const bool delta = DeltaPatch::isDeltaPatch(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
        const unsigned long long declared = delta ? qFromLittleEndian<quint64>(data + 16) : ZSTD_getFrameContentSize(data, size);
        const qint64 written = QFileInfo(result).size();
        if (!error.isEmpty() || declared > quint64(BinaryPatch::maxFileSize) || quint64(written) != declared)
            __builtin_trap();
    } else if (error.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
