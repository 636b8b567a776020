// The version manifest on any bytes, and the paths it names: an entry judged to stay inside the
// installation folders does so also as the system reads the path (up to a NUL, "\" a separator).
#include "manifest.h"

#include <QDir>

#include <cstdint>

namespace {
const QString current = QStringLiteral("/programs/Tesmar/TesmarQLV/5.1.3.0.01234");
const QString next = QStringLiteral("/programs/Tesmar/TesmarQLV/5.2.0.0.56789");

bool inside(const QString &folder, QString path)
{
    path = path.section(QChar(0), 0, 0).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString clean = QDir::cleanPath(path);
    return clean.startsWith(folder + QLatin1Char('/')) && clean.size() > folder.size() + 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Manifest manifest;
    if (!manifest.parse(QByteArray(reinterpret_cast<const char *>(data), int(size))))
        return 0;
    for (const UpdateFile &file : qAsConst(manifest.files)) {
        if (!Manifest::staysInside(current, next, file))
            continue;
        if (!inside(next, Manifest::targetPath(next, file)) || !inside(current, Manifest::checkPath(current, file)))
            __builtin_trap();
    }
    return 0;
}
