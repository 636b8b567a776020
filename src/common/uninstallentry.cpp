/*
 * Builds the registry values of an installation's uninstall entry and its autostart command, and
 * decides whether an autostart command already in the registry starts one of the product's
 * programs. folderValues reuses the two uninstall strings and asks ProductFolder for the data
 * folder of the folder that holds the versioned installation folder.
 */
#include "uninstallentry.h"

#include "files.h"
#include "productfolder.h"

#include <QDir>
#include <QFileInfo>

QString UninstallEntry::uninstallString(const QString &folder)
{
    return QStringLiteral("\"%1%2uninstall.exe\"").arg(folder, QDir::separator());
}

QString UninstallEntry::quietUninstallString(const QString &folder)
{
    return QStringLiteral("\"%1%2uninstall.exe\" /VERYSILENT /SUPPRESSMSGBOXES").arg(folder, QDir::separator());
}

QString UninstallEntry::autostartCommand(const QString &client)
{
    return QStringLiteral("\"%1\" RegAutoRun").arg(client);
}

// "DataDir" is looked up for folder's parent: for ".../Product/5.1.3.0.01234" it is the data
// folder of ".../Product", which every version of the product shares.
QVariantMap UninstallEntry::folderValues(const QString &folder, const QString &client, const QString &version)
{
    return {
        {QStringLiteral("UninstallString"), uninstallString(folder)},
        {QStringLiteral("QuietUninstallString"), quietUninstallString(folder)},
        {QStringLiteral("installDir"), folder},
        {QStringLiteral("DataDir"), ProductFolder::dataFolder(QFileInfo(folder).absolutePath())},
        {QStringLiteral("DisplayVersion"), version},
        {QStringLiteral("DisplayIcon"), client},
        {QStringLiteral("EstimatedSize"), Files::sizeInKiB(folder)},
    };
}

bool UninstallEntry::startsInside(const QString &command, const QString &installDir, const QString &productKey)
{
    // On Windows paths compare without case, so "c:/program files/..." matches "C:/Program
    // Files/...".
    const Qt::CaseSensitivity sensitivity = QDir::separator() == QLatin1Char('\\') ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString program = QDir::fromNativeSeparators(command.trimmed());
    if (program.startsWith(QLatin1Char('"')))
        program = program.mid(1);
    // In a product folder of ours, wherever the registry now says the installation is ...
    const QStringList parts = program.split(QLatin1Char('/'));
    // i + 1 < size skips the last part, the program's own file name, so only a folder named
    // productKey counts; an empty productKey matches nothing.
    for (int i = 0; i + 1 < parts.size(); ++i) {
        if (!productKey.isEmpty() && parts.at(i).compare(productKey, Qt::CaseInsensitive) == 0)
            return true;
    }
    // ... or beside the registered installation's versions.
    const QString dir = QDir::cleanPath(QDir::fromNativeSeparators(installDir));
    // An empty, relative or root installDir gives no holder to test against. A holder that is
    // itself a root would match every program on the drive, so it matches none. Example:
    // installDir "C:\P\Prod\5.1" gives holder "C:/P/Prod", and "\"C:\P\Prod\5.0\client.exe\"
    // RegAutoRun" matches.
    if (dir.isEmpty() || QDir::isRelativePath(dir) || QDir(dir).isRoot())
        return false;
    const QString holder = QFileInfo(dir).absolutePath();
    return !QDir(holder).isRoot() && program.startsWith(holder + QLatin1Char('/'), sensitivity);
}
