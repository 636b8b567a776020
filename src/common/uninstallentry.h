#pragma once

#include <QString>
#include <QVariantMap>

// Values of the uninstall entry and the autostart value that name programs of an installation.
class UninstallEntry
{
public:
    // "UninstallString" and the autostart value: the program's path in quotes, so that Windows
    // never tries a shorter path cut at a blank ("C:\Program.exe" for "C:\Program Files\…"); the
    // autostart keeps the client's argument.
    static QString uninstallString(const QString &folder);
    static QString autostartCommand(const QString &client);
    // "QuietUninstallString": the uninstaller, quoted (the folder has blanks), with the switches
    // of a removal without window or prompt.
    static QString quietUninstallString(const QString &folder);

    // The values of the entry that describe the installation in folder, whose client is client,
    // of version: "UninstallString", "QuietUninstallString", "installDir", "DataDir" (the one
    // folder of the product that users may write), "DisplayVersion", "DisplayIcon" and
    // "EstimatedSize". The installer writes them, and the updater when it moves the entry along.
    static QVariantMap folderValues(const QString &folder, const QString &client, const QString &version);

    // Whether an autostart command starts a program of ours: one in a folder named productKey,
    // or beside installDir's versions. A value of another program's is never changed or removed
    // under the client's name (the name comes from a record another user may have written).
    static bool startsInside(const QString &command, const QString &installDir, const QString &productKey);
};
