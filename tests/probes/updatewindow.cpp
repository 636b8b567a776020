#include "sandbox.h"
#include "widget.h"
#include "windowprobe.h"

#include <QDir>

std::unique_ptr<QWidget> makeProgramWindow(Sandbox &sandbox, bool chinese, const QString &service)
{
    // A folder not laid out as the installer lays it out: the attempt fails at once, without a
    // request, and the window waits with its retry button and the error line.
    const QString programDir = QDir::toNativeSeparators(sandbox.path(QStringLiteral("programs/Tesmar/TesmarQLV/5.1.3.0.01234")));
    const QString installDir = QDir::toNativeSeparators(sandbox.path(QStringLiteral("programs/elsewhere")));
    QDir().mkpath(programDir);
    QDir().mkpath(installDir);
    BaseWidget::setProgramDirForTesting(programDir);
    Sandbox::setRegistryValue(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TesmarQLV"),
                              QStringLiteral("installDir"), installDir);
    Sandbox::setRegistryValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Havrel\\TesmarQLV\\Settings"), QStringLiteral("info"),
                              QStringLiteral("{\"exe\":\"Tesmar.exe\",\"lang\":\"%1\",\"name\":\"泰斯玛\",\"nameEN\":\"Tesmar\",\"third\":\"\"}")
                                  .arg(chinese ? QStringLiteral("zh_cn") : QStringLiteral("en_us")));
    Q_UNUSED(service);
    // The window decides its language from the branding.
    return std::make_unique<Widget>(QStringLiteral("5.2.0.0"));
}
