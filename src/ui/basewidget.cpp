#include "basewidget.h"

#include "clienticon.h"
#include "exitcode.h"
#include "files.h"
#include "inifile.h"
#include "logging.h"
#include "maxinstallations.h"
#include "platform.h"
#include "processes.h"
#include "programfolder.h"
#include "runlog.h"
#include "shortcuts.h"
#include "uninstallentry.h"

#include <QFileInfo>
#include <QSettings>

#include <cstdio>
#include <cstdlib>

namespace {
std::function<void(int)> &endProgramHandler()
{
    static std::function<void(int)> handler;
    return handler;
}

const QString uninstallKeyPath = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString runKeyPath = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString companyKeyPath = QStringLiteral("HKEY_CURRENT_USER\\Software\\Havrel");
const QString productKeyPattern = QStringLiteral("HKEY_CURRENT_USER\\Software\\Havrel\\%1\\Settings");
} // namespace

QString BaseWidget::exe;
QString BaseWidget::third;
bool BaseWidget::chinese = true;

BaseWidget::BaseWidget(QWidget *parent)
    : FramelessWindow(parent)
{
    runReg = Platform::openKey(runKeyPath, this);
    uninstallReg = Platform::openKey(uninstallKeyPath, this);
    companyReg = Platform::openKey(companyKeyPath, this);
    appDir = programDir();

    if (QFileInfo::exists(appDir + QStringLiteral("/TS.ini")))
        loadFromIni();
    else
        loadFromRegistry();

    bsServer = IniFile::read(appDir + QStringLiteral("/service.ini")).value(QStringLiteral("server/bs")).toString();
}

BaseWidget::~BaseWidget() = default;

void BaseWidget::loadFromRegistry()
{
    // Without "TS.ini" the program lies inside an installation; its path tells the product.
    // Unlike productKey(), this rule falls back to the partner key.
    const QString key = appDir.contains(QStringLiteral("TesmarQLV")) ? QStringLiteral("TesmarQLV")
                                                                     : QStringLiteral("TesmarKD");
    productReg = Platform::openKey(productKeyPattern.arg(key), this);

    uninstallReg->beginGroup(key);
    installDir = uninstallReg->value(QStringLiteral("installDir")).toString();
    uninstallReg->endGroup();

    if (installDir.isEmpty()) {
        // The product is not installed: nothing to serve, and nothing to tell the user.
        qCDebug(lcBranding) << "no installation of" << key;
        ExitCode::set(ExitCode::NotInitialised, QStringLiteral("no \"TS.ini\" beside the program and no installation recorded"));
        endProgram(ExitCode::NotInitialised);
        return;
    }
    take(Branding::fromRecord(productReg->value(QStringLiteral("info")).toString()));
}

void BaseWidget::loadFromIni()
{
    take(Branding::fromFile(appDir + QStringLiteral("/TS.ini")));
    productReg = Platform::openKey(productKeyPattern.arg(productKey()), this);
}

void BaseWidget::take(const Branding &branding)
{
    exe = branding.exe;
    name = branding.name;
    nameEN = branding.nameEN;
    third = branding.third;
    mark = branding.mark;
    lang = branding.lang;
}

Branding BaseWidget::branding() const
{
    Branding branding;
    branding.exe = exe;
    branding.name = name;
    branding.nameEN = nameEN;
    branding.third = third;
    branding.mark = mark;
    branding.lang = lang;
    return branding;
}

bool BaseWidget::isChinese()
{
    chinese = lang != QStringLiteral("en_us");
    return chinese;
}

QString BaseWidget::productKey()
{
    return third == QStringLiteral("KDRender") ? QStringLiteral("TesmarKD") : QStringLiteral("TesmarQLV");
}

QString BaseWidget::iniThird()
{
    return Branding::fromFile(programDir() + QStringLiteral("/TS.ini")).third;
}

QSettings *BaseWidget::productSettings() const
{
    return productReg;
}

QString BaseWidget::programDir()
{
    return ProgramFolder::path();
}

void BaseWidget::setProgramDirForTesting(const QString &dir)
{
    ProgramFolder::setForTesting(dir);
}

int BaseWidget::sizeInKiB(const QString &folder)
{
    return Files::sizeInKiB(folder);
}

QString BaseWidget::uninstallString(const QString &folder)
{
    return UninstallEntry::uninstallString(folder);
}

QString BaseWidget::autostartCommand(const QString &client)
{
    return UninstallEntry::autostartCommand(client);
}

QString BaseWidget::quietUninstallString(const QString &folder)
{
    return UninstallEntry::quietUninstallString(folder);
}

void BaseWidget::endProgram(int code)
{
    if (endProgramHandler()) {
        endProgramHandler()(code);
        return;
    }
    RunLog::end(code, ExitCode::reason());
    std::fflush(stderr);
    std::exit(code);
}

void BaseWidget::setEndProgramForTesting(const std::function<void(int)> &handler)
{
    endProgramHandler() = handler;
}

// ---- window frame ----

// ---- processes, files, registry, shell folders ----

bool BaseWidget::existProcess(QString name)
{
    return Processes::existProcess(name);
}

void BaseWidget::killProcess(const QString &name)
{
    Processes::killProcess(name);
}

bool BaseWidget::veryDel(const QString &path)
{
    return Files::veryDel(path);
}

bool BaseWidget::createMenuShortcuts(const QString &folder, const QString &name, const QString &client,
                                     const QString &uninstaller, bool inChinese)
{
    return Shortcuts::createMenuShortcuts(folder, name, client, uninstaller, inChinese);
}

QString BaseWidget::readReg(const QString &subKey, const QString &valueName)
{
    return MaxInstallations::readReg(subKey, valueName);
}

QString BaseWidget::maxInstallDir(const QString &version, int flavour)
{
    return MaxInstallations::maxInstallDir(version, flavour);
}

QStringList BaseWidget::allMaxPath()
{
    return MaxInstallations::allMaxPath();
}

QString BaseWidget::startMenuPath()
{
    return Shortcuts::startMenuPath();
}

QString BaseWidget::desktopPath()
{
    return Shortcuts::desktopPath();
}

bool BaseWidget::ChangeExeIcon(const QString &iconFile, const QString &exeFile)
{
    return ClientIcon::change(iconFile, exeFile);
}
