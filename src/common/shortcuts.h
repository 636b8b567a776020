#pragma once

#include <QString>
#include <QStringList>

// The product's shortcuts: the programs-menu folder and the desktop.
class Shortcuts
{
public:
    static QString startMenuPath();
    static QString desktopPath();
    // The product's programs-menu folder and desktop shortcut, by its display name.
    static QString menuFolder(const QString &name);
    static QString desktopShortcut(const QString &name);

    // Removes the product's programs-menu folder and desktop shortcut; what stays is added to
    // problems. Nothing is done without a name (the menu itself would go).
    static void remove(const QString &name, QStringList *problems);
    // Points the product's shortcuts at an installation: the old ones go (they point into an
    // earlier folder), then the desktop shortcut to the client and, when menu is set, the
    // programs-menu shortcuts are made. Best effort: what failed is added to problems.
    static void replace(const QString &name, const QString &client, const QString &uninstaller, bool inChinese,
                        bool menu, QStringList *problems);
    // The two programs-menu shortcuts of the product in folder: "启动"/"start " + name to the
    // client, "卸载"/"uninstall " + name to the uninstaller, in the language given (that of the
    // installation being set up, whatever language was loaded last). The folder is made with all
    // its levels. True when both shortcuts are there.
    static bool createMenuShortcuts(const QString &folder, const QString &name, const QString &client,
                                    const QString &uninstaller, bool inChinese);
};
