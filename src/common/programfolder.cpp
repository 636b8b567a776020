#include "programfolder.h"

#include "bundle.h"
#include "logging.h"
#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace {
QString &overridden()
{
    static QString dir;
    return dir;
}

std::shared_ptr<const Bundle> &carried()
{
    static std::shared_ptr<const Bundle> bundle;
    return bundle;
}

std::atomic<bool> &administratorsOnly()
{
    static std::atomic<bool> only{false};
    return only;
}
} // namespace

QString ProgramFolder::path()
{
    const QString &dir = overridden();
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

void ProgramFolder::setForTesting(const QString &dir)
{
    overridden() = dir;
}

void ProgramFolder::admitAdministratorsFilesOnly()
{
    administratorsOnly() = true;
}

bool ProgramFolder::mayRead(const QString &path)
{
    if (!administratorsOnly())
        return true;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    QString fault;
    if (Platform::isOwnFile(path, &fault) && Platform::userRights(path).change)
        fault = QStringLiteral("other users may write it");
    if (fault.isEmpty())
        return true;
    qCWarning(lcBranding).noquote() << "ignored, not the administrators' file:" << QDir::toNativeSeparators(path) << "-" << fault;
    return false;
}

void ProgramFolder::setBundle(const std::shared_ptr<const Bundle> &bundle)
{
    carried() = bundle;
}

std::shared_ptr<const Bundle> ProgramFolder::bundle()
{
    return carried();
}

QByteArray ProgramFolder::read(const QString &folder, const QString &name, qint64 maxSize, bool *found)
{
    if (found)
        *found = false;
    if (const std::shared_ptr<const Bundle> bundle = carried())
        return bundle->read(name, maxSize, found);
    const QString path = folder + QLatin1Char('/') + name;
    if (!QFileInfo(path).isFile() || !mayRead(path))
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray bytes = file.read(maxSize + 1);
    if (bytes.size() > maxSize) {
        qCWarning(lcBranding).noquote() << QDir::toNativeSeparators(path) << "ignored: larger than" << maxSize << "bytes";
        return QByteArray();
    }
    if (found)
        *found = true;
    return bytes;
}
