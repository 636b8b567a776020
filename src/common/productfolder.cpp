#include "productfolder.h"

#include "logging.h"
#include "platform.h"

#include <QDir>
#include <QFileInfo>

namespace {
bool refuse(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
    qCWarning(lcFiles).noquote() << "product folder refused:" << reason;
    return false;
}
} // namespace

QString ProductFolder::dataFolderName()
{
    return QStringLiteral("UserData");
}

QString ProductFolder::dataFolder(const QString &productFolder)
{
    // As the system writes paths: the uninstall entry names it for the client's makers.
    return QDir::toNativeSeparators(productFolder + QLatin1Char('/') + dataFolderName());
}

QString ProductFolder::of(const QString &installDir, const QString &productKey)
{
    const QString dir = QDir::cleanPath(QDir::fromNativeSeparators(installDir));
    if (dir.isEmpty() || productKey.isEmpty() || QDir::isRelativePath(dir) || QDir(dir).isRoot())
        return QString();
    const QFileInfo parent(QFileInfo(dir).absolutePath());
    // Letter case aside: Windows keeps the case it was given but does not tell names apart by it.
    if (parent.isRoot() || parent.fileName().compare(productKey, Qt::CaseInsensitive) != 0 || !parent.isDir())
        return QString();
    return parent.absoluteFilePath();
}

bool ProductFolder::trusted(const QString &productFolder, QString *why)
{
    if (Platform::isLink(productFolder))
        return refuse(why, QStringLiteral("%1 is a link or junction").arg(QDir::toNativeSeparators(productFolder)));
    const QFileInfo info(productFolder);
    if (!info.exists())
        return true;
    if (!info.isDir())
        return refuse(why, QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(productFolder)));
    if (!Platform::ownedByAdministrators(productFolder))
        return refuse(why, QStringLiteral("%1 is owned by another user").arg(QDir::toNativeSeparators(productFolder)));
    return true;
}

bool ProductFolder::rootHolds(const QString &productFolder, QString *why)
{
    QString folder = QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(productFolder))).absolutePath();
    for (;;) {
        const QString shown = QDir::toNativeSeparators(folder);
        const Platform::UserRights rights = Platform::userRights(folder);
        if (!rights.known)
            return refuse(why, QStringLiteral("%1 cannot be looked at").arg(shown));
        if (rights.link)
            return refuse(why, QStringLiteral("%1 is a link or junction").arg(shown));
        if (rights.foreignOwner)
            return refuse(why, QStringLiteral("%1 is owned by another user").arg(shown));
        if (rights.remove)
            return refuse(why, QStringLiteral("other users may remove or rename %1").arg(shown));
        if (rights.removeChildren)
            return refuse(why, QStringLiteral("other users may remove or rename what lies in %1").arg(shown));
        if (QDir(folder).isRoot())
            return true;
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            return true;
        folder = parent;
    }
}

bool ProductFolder::prepare(const QString &productFolder, const QString &productKey, const QString &programFiles,
                            QString *why)
{
    // Everything below is changed for administrators: only a folder of ours, never a root or
    // whatever a damaged registry value names.
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(productFolder));
    if (productKey.isEmpty() || QDir::isRelativePath(clean) || QDir(clean).isRoot()
        || QFileInfo(clean).fileName().compare(productKey, Qt::CaseInsensitive) != 0 || QFileInfo(QFileInfo(clean).absolutePath()).isRoot())
        return refuse(why, QStringLiteral("\"%1\" is not a product folder of %2").arg(QDir::toNativeSeparators(productFolder), productKey));
    if (!trusted(productFolder, why))
        return false;
    const bool existed = QFileInfo::exists(productFolder);
    QStringList made; // the folders above the product folder that this run makes, outermost first
    for (QString above = QFileInfo(clean).absolutePath(); !QFileInfo::exists(above) && !QDir(above).isRoot();
         above = QFileInfo(above).absolutePath())
        made.prepend(above);
    if (!existed && !QDir().mkpath(productFolder))
        return refuse(why, QStringLiteral("%1 cannot be made").arg(QDir::toNativeSeparators(productFolder)));
    // A root made here is the programs' own: closed to users like the product folder, rather
    // than left with what the folder above gives everyone (a data drive's Modify for all).
    for (const QString &folder : qAsConst(made)) {
        if (!Platform::setAccess(folder, Platform::Access::AdministratorsOnly))
            return refuse(why, QStringLiteral("%1 cannot be closed to users").arg(QDir::toNativeSeparators(folder)));
    }
    if (!rootHolds(productFolder, why))
        return false;
    // What an earlier version opened to everyone, before anything new is written into it.
    // The data folder is the users': its content is never walked, and it is opened again below.
    if (existed && !Platform::setAccess(productFolder, Platform::Access::Inherited, dataFolderName()))
        return refuse(why, QStringLiteral("the permissions of %1 cannot be repaired").arg(QDir::toNativeSeparators(productFolder)));
    if (!isInside(productFolder, programFiles) && !Platform::setAccess(productFolder, Platform::Access::AdministratorsOnly))
        return refuse(why, QStringLiteral("%1 cannot be closed to users").arg(QDir::toNativeSeparators(productFolder)));
    const QString data = dataFolder(productFolder);
    if (Platform::isLink(data))
        return refuse(why, QStringLiteral("%1 is a link or junction").arg(QDir::toNativeSeparators(data)));
    if (!QDir().mkpath(data) || !Platform::setAccess(data, Platform::Access::UsersModify))
        return refuse(why, QStringLiteral("the data folder %1 cannot be made").arg(QDir::toNativeSeparators(data)));
    return true;
}

bool ProductFolder::isInside(const QString &folder, const QString &programFiles)
{
    if (programFiles.isEmpty())
        return false;
    const Qt::CaseSensitivity sensitivity = QDir::separator() == QLatin1Char('\\') ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QString base = QDir::cleanPath(QDir::fromNativeSeparators(programFiles));
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    return path.compare(base, sensitivity) == 0 || path.startsWith(base + QLatin1Char('/'), sensitivity);
}
