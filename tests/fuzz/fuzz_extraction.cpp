// The package extraction on any bytes: it unpacks inside the target folder only, and after a
// fault it leaves no file behind.
#include "extraction.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

namespace {
QStringList everything(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        found.append(it.fileInfo().isDir() ? it.filePath() + QLatin1Char('/') : it.filePath());
    }
    return found;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir base;
    const QString archive = base.filePath(QStringLiteral("files.zip"));
    const QString target = base.filePath(QStringLiteral("target"));
    QFile file(archive);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();

    QObject progress;
    const Extraction::Result result = Extraction::extract(archive, target, &progress);
    for (const QString &path : everything(base.path())) {
        if (path == archive || path == target + QLatin1Char('/'))
            continue;
        // Nothing outside the target; after a fault, no file inside it either.
        if (!path.startsWith(target + QLatin1Char('/')) || (!result.ok() && !path.endsWith(QLatin1Char('/'))))
            __builtin_trap();
    }
    for (const QString &unpacked : result.files) {
        if (!QDir::cleanPath(unpacked).startsWith(target + QLatin1Char('/')))
            __builtin_trap();
    }
    QDir(target).removeRecursively();
    return 0;
}
