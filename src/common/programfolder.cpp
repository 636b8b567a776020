#include "programfolder.h"

#include "logging.h"
#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <atomic>

namespace {
QString &overridden()
{
    static QString dir;
    return dir;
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
