/*
 * Lays out a sandboxed installation for the uninstaller's window: its uninstaller and service
 * file, the folder it runs from, the registered install folder and the stored branding record, and
 * only then builds the window.
 */
#include "sandbox.h"
#include "widget.h"
#include "windowprobe.h"

#include <QDir>

std::unique_ptr<QWidget> makeProgramWindow(Sandbox &sandbox, bool chinese, const QString &service)
{
    // An installation of the standard build; the survey's reasons come from the stand-in.
    const QString installDir = QDir::toNativeSeparators(sandbox.path(QStringLiteral("programs/Havrel/TesmarQLV/5.1.3.0.01234")));
    // The sandbox writes files by paths under its root, so the native install path is made
    // relative to that root.
    const QString relative = QDir(sandbox.root()).relativeFilePath(installDir);
    sandbox.writeFile(relative + QStringLiteral("/uninstall.exe"), "uninstaller");
    sandbox.writeFile(relative + QStringLiteral("/service.ini"), "[server]\nbs=" + service.toLatin1() + "\n");
    BaseWidget::setProgramDirForTesting(installDir);
    // The registered installDir names the same folder the window is told it runs from.
    Sandbox::setRegistryValue(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TesmarQLV"),
                              QStringLiteral("installDir"), installDir);
    // The stored branding record, with the language the probe asked for and an empty "third".
    Sandbox::setRegistryValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Havrel\\TesmarQLV\\Settings"), QStringLiteral("info"),
                              QStringLiteral("{\"exe\":\"Tesmar.exe\",\"lang\":\"%1\",\"name\":\"泰斯玛渲染\",\"nameEN\":\"Tesmar Render\",\"third\":\"\"}")
                                  .arg(chinese ? QStringLiteral("zh_cn") : QStringLiteral("en_us")));
    // The window decides its language from the branding.
    return std::make_unique<Widget>();
}
