#include "shortcuts.h"

#include "files.h"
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

QString Shortcuts::menuFolder(const QString &name)
{
    return startMenuPath() + QLatin1Char('/') + name;
}

QString Shortcuts::desktopShortcut(const QString &name)
{
    return desktopPath() + QLatin1Char('/') + QStringLiteral("%1.lnk").arg(name);
}

void Shortcuts::remove(const QString &name, QStringList *problems)
{
    if (name.isEmpty())
        return;
    if (!Files::veryDel(menuFolder(name)))
        problems->append(QStringLiteral("programs-menu folder not removed: ") + menuFolder(name));
    if (!Files::veryDel(desktopShortcut(name)))
        problems->append(QStringLiteral("desktop shortcut not removed: ") + desktopShortcut(name));
}

void Shortcuts::replace(const QString &name, const QString &client, const QString &uninstaller, bool inChinese, bool menu,
                        QStringList *problems)
{
    remove(name, problems);
    if (menu && !createMenuShortcuts(menuFolder(name), name, client, uninstaller, inChinese))
        problems->append(QStringLiteral("programs-menu shortcuts not made in ") + menuFolder(name));
    LastingStep::report(QStringLiteral("shortcut"), desktopShortcut(name));
    if (!QFile::link(client, desktopShortcut(name)))
        problems->append(QStringLiteral("desktop shortcut not made: ") + desktopShortcut(name));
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
