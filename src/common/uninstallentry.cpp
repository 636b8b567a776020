#include "uninstallentry.h"

#include <QDir>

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
