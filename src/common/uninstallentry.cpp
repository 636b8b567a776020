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
