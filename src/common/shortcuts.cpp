#include "shortcuts.h"

#include "lastingstep.h"
#include "platform.h"

#include <QDir>
#include <QFile>

QString Shortcuts::startMenuPath()
{
    return Platform::programsMenuFolder();
}

QString Shortcuts::desktopPath()
{
    return Platform::desktopFolder();
}

bool Shortcuts::createMenuShortcuts(const QString &folder, const QString &name, const QString &client,
                                     const QString &uninstaller, bool inChinese)
{
    // All levels: removing an old folder with veryDel takes an emptied programs menu along. A
    // folder that cannot be made fails the links below, which is what the caller is told.
    QDir().mkpath(folder);
    const QString start = inChinese ? QStringLiteral("启动") : QStringLiteral("start ");
    const QString remove = inChinese ? QStringLiteral("卸载") : QStringLiteral("uninstall ");
    LastingStep::report(QStringLiteral("shortcut"), folder);
    const bool started = QFile::link(client, folder + QLatin1Char('/') + QStringLiteral("%1.lnk").arg(QStringLiteral("%1%2").arg(start, name)));
    const bool removed = QFile::link(uninstaller, folder + QLatin1Char('/') + QStringLiteral("%1.lnk").arg(QStringLiteral("%1%2").arg(remove, name)));
    return started && removed;
}
