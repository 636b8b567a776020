#include "sandbox.h"
#include "widget.h"
#include "windowprobe.h"
#include "ziptool.h"

std::unique_ptr<QWidget> makeProgramWindow(Sandbox &sandbox, bool chinese, const QString &service)
{
    sandbox.writeBranding({{"name", "泰斯玛"}, {"nameEN", "Tesmar"}, {"exe", "Tesmar.exe"}, {"lang", chinese ? "zh_cn" : "en_us"}});
    // A package to install, for the installation's run; the report goes to the stand-in.
    writeZip(sandbox.path(QStringLiteral("program/files.zip")),
             {{"Tesmar.exe", "client"}, {"uninstall.exe", "uninstaller"}, {"plugins/", {}}, {"plugins/max2020.dlo", "plugin"}});
    sandbox.writeFile(QStringLiteral("program/service.ini"), "[server]\nops=" + service.toLatin1() + "\n");
    // The window decides its language from the branding.
    return std::make_unique<Widget>();
}
