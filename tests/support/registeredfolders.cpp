/*
 * Reads the registry values that can point into a product folder and reduces each to the versioned
 * folder it names. It also lists a folder's files with their bytes, a product folder's entries
 * apart from UserData, and the last names of folder paths, each sorted.
 */
#include "registeredfolders.h"

#include "sandbox.h"

#include <QDir>
#include <QFileInfo>

QMap<QString, QString> RegisteredFolders::of(const QString &productFolder, const QString &productKey, const QString &exe)
{
    const QString entry = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + productKey;
    const QString settings = QStringLiteral("HKEY_CURRENT_USER\\Software\\Havrel\\%1\\Settings").arg(productKey);
    // Each missing value reads as an empty string and so maps to an empty folder.
    const QMap<QString, QString> values{
        {"installDir", Sandbox::registryValue(entry, QStringLiteral("installDir"))},
        {"UninstallString", Sandbox::registryValue(entry, QStringLiteral("UninstallString"))},
        {"DisplayIcon", Sandbox::registryValue(entry, QStringLiteral("DisplayIcon"))},
        {"Run", Sandbox::registryValue(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"), exe)},
        {"InstallDir", Sandbox::registryValue(settings, QStringLiteral("InstallDir"))},
    };
    QMap<QString, QString> folders;
    // The prefix uses native separators, so on Windows "C:/P" gives "C:\P\" and a value that only
    // contains "C:/P/" is not matched.
    const QString prefix = QDir::toNativeSeparators(productFolder) + QDir::separator();
    for (auto value = values.cbegin(); value != values.cend(); ++value) {
        const int at = value->indexOf(prefix);
        // The first name after the product folder, up to a separator or the closing quote.
        const QString name = at < 0 ? QString() : value->mid(at + prefix.size()).section(QDir::separator(), 0, 0).section(QLatin1Char('"'), 0, 0);
        // The folder is joined with '/', as "C:/P/2.1", whatever separators the value used.
        folders.insert(value.key(), name.isEmpty() ? QString() : productFolder + QLatin1Char('/') + name);
    }
    return folders;
}

QMap<QString, QByteArray> RegisteredFolders::content(const QString &folder)
{
    QMap<QString, QByteArray> found;
    // Paths are relative to folder and sorted; a file that cannot be opened maps to empty bytes.
    for (const QString &file : filesBelow(folder))
        found.insert(file, fileBytes(folder + QLatin1Char('/') + file));
    return found;
}

QStringList RegisteredFolders::entries(const QString &productFolder)
{
    // Hidden and system entries count too, so nothing left behind is missed.
    QStringList found = QDir(productFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    found.removeAll(QStringLiteral("UserData"));
    found.sort();
    return found;
}

QStringList RegisteredFolders::names(const QStringList &folders)
{
    QStringList found;
    for (const QString &folder : folders) {
        // Only the last component is kept: "C:\P\2.1" gives "2.1".
        if (!folder.isEmpty())
            found.append(QFileInfo(QDir::fromNativeSeparators(folder)).fileName());
    }
    found.sort();
    return found;
}
