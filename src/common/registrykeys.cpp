#include "registrykeys.h"

#include "platform.h"

QString RegistryKeys::uninstallPath()
{
    return QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
}

QString RegistryKeys::runPath()
{
    return QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

QString RegistryKeys::companyPath()
{
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Havrel");
}

QString RegistryKeys::productPath(const QString &productKey)
{
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Havrel\\%1\\Settings").arg(productKey);
}

QSettings *RegistryKeys::open(const QString &path, QObject *parent)
{
    return Platform::openKey(path, parent);
}
