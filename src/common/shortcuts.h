#pragma once

#include <QString>

// The product's shortcuts: the programs-menu folder and the desktop.
class Shortcuts
{
public:
    static QString startMenuPath();
    static QString desktopPath();
    // The two programs-menu shortcuts of the product in folder: "启动"/"start " + name to the
    // client, "卸载"/"uninstall " + name to the uninstaller, in the language given (that of the
    // installation being set up, whatever language was loaded last). The folder is made with all
    // its levels. True when both shortcuts are there.
    static bool createMenuShortcuts(const QString &folder, const QString &name, const QString &client,
                                    const QString &uninstaller, bool inChinese);
};
