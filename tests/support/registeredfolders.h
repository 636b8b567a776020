#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// What the registry points at of a product folder, for the tests that end a program halfway and
// check what a user is left with.
class RegisteredFolders
{
public:
    // Every value that names a folder of the product (the uninstall entry's installDir,
    // UninstallString and DisplayIcon, the autostart value of exe, the per-user InstallDir), by
    // value name, with the versioned folder it names; an empty folder where a value names none.
    static QMap<QString, QString> of(const QString &productFolder, const QString &productKey, const QString &exe);
    // The files below folder, by path relative to it, with their content.
    static QMap<QString, QByteArray> content(const QString &folder);
    // What the product folder holds but the data folder: the names of its entries, sorted.
    static QStringList entries(const QString &productFolder);
    // The folders' names, sorted; none for an empty path.
    static QStringList names(const QStringList &folders);
};
