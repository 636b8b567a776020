// The branding file "TS.ini" and the stored "info" record on any bytes: values or a reason,
// never both.
#include "branding.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

namespace {
void check(const Branding &branding)
{
    const bool anyValue = !(branding.exe + branding.name + branding.nameEN + branding.third + branding.mark + branding.lang).isEmpty();
    if (branding.error != Branding::Error::None && anyValue)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    check(Branding::fromRecord(QString::fromUtf8(bytes)));

    static QTemporaryDir folder;
    const QString ini = folder.filePath(QStringLiteral("TS.ini"));
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(bytes);
    file.close();
    check(Branding::fromFile(ini));
    return 0;
}
