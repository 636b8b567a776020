/*
 * A frameless window base that, on construction, opens the suite's registry keys, finds the
 * program folder and loads the product recorded there, ending the program when none is known. Its
 * branding fields come from that product and are read by showProduct, nameWindow and branding().
 * The remaining methods hand process, file, registry, shortcut and icon work to their own classes,
 * and endProgram can be redirected for tests.
 */
#include "basewidget.h"

#include "bundle.h"
#include "clienticon.h"
#include "exitcode.h"
#include "files.h"
#include "iconfile.h"
#include "inifile.h"
#include "logging.h"
#include "maxinstallations.h"
#include "platform.h"
#include "processes.h"
#include "product.h"
#include "programfolder.h"
#include "registrykeys.h"
#include "runlog.h"
#include "servicesettings.h"
#include "shortcuts.h"
#include "uninstallentry.h"

#include <QBuffer>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QSettings>

#include <cstdio>
#include <cstdlib>

namespace {
// A function-local static exists before any window, so setEndProgramForTesting can set it at any
// time; empty means end the process for real.
std::function<void(int)> &endProgramHandler()
{
    static std::function<void(int)> handler;
    return handler;
}
} // namespace

BaseWidget::BaseWidget(QWidget *parent)
    : FramelessWindow(parent)
{
    // These keys are opened before the product check, so they are set even when a test handler
    // lets the constructor return early.
    runReg = RegistryKeys::open(RegistryKeys::runPath(), this);
    uninstallReg = RegistryKeys::open(RegistryKeys::uninstallPath(), this);
    companyReg = RegistryKeys::open(RegistryKeys::companyPath(), this);
    appDir = programDir();

    const Product product = Product::load(appDir);
    // The product's key depends on its record key, so it can only be opened after Product::load.
    productReg = RegistryKeys::open(RegistryKeys::productPath(product.recordKey()), this);
    bsServer = ServiceSettings::read(appDir).bs;
    if (!product.isKnown()) {
        // The product is not installed: nothing to serve, and nothing to tell the user.
        ExitCode::set(ExitCode::NotInitialised, QStringLiteral("no \"TS.ini\" beside the program and no installation recorded"));
        // Without a test handler this exits and never returns; with one it returns, and the return
        // below leaves every branding field empty.
        endProgram(ExitCode::NotInitialised);
        return;
    }
    installDir = product.installDir;
    exe = product.branding.exe;
    name = product.branding.name;
    nameEN = product.branding.nameEN;
    third = product.branding.third;
    mark = product.branding.mark;
    lang = product.branding.lang;
    chinese = product.chinese();
}

BaseWidget::~BaseWidget() = default;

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

void BaseWidget::showProduct(QLabel *title, QLabel *logo, const QString &iconFolder, QWidget *background,
                             const QString &partnerStyle)
{
    // Overwrites name for good: nameWindow and branding() called after this use the English name
    // too.
    if (!chinese)
        name = nameEN;
    title->setText(name);
    // No partner: the suite's own logo from resources, and background keeps its style.
    if (third.isEmpty()) {
        logo->setStyleSheet(QStringLiteral("background-image: url(:/logo.png)"));
        return;
    }
    // A partner's icon at 16 by 16 pixels; background may be null, and then only the logo changes.
    logo->setPixmap(partnerIcon(iconFolder).pixmap(16, 16));
    if (background)
        background->setStyleSheet(partnerStyle);
}

QIcon BaseWidget::partnerIcon(const QString &iconFolder)
{
    const std::shared_ptr<const Bundle> bundle = ProgramFolder::bundle();
    // Only the program folder's icon can come from a bundle; any other folder, or no bundle, reads
    // TS.ico from disk.
    if (!bundle || iconFolder != programDir())
        return QIcon(iconFolder + QStringLiteral("/TS.ico"));
    // The one a single-file installer carries, every image of it, as a file would give them.
    QByteArray bytes = bundle->read(QStringLiteral("TS.ico"), IconFile::maxFileSize);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "ico");
    QIcon icon;
    // Stops at the first image the reader cannot jump to; with no images the icon stays empty.
    for (int image = 0; image < reader.imageCount() && reader.jumpToImage(image); ++image)
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    return icon;
}

void BaseWidget::nameWindow(const QString &chineseKind, const QString &englishKind)
{
    // A window's accessible name is its title unless it has one of its own.
    setWindowTitle(name + QLatin1Char(' ') + (chinese ? chineseKind : englishKind));
}

bool BaseWidget::isChinese()
{
    // Recomputes chinese from lang on each call, replacing what the constructor set: any language
    // but en_us counts as Chinese.
    chinese = lang != QStringLiteral("en_us");
    return chinese;
}

QString BaseWidget::productKey() const
{
    return branding().productKey();
}

QString BaseWidget::iniThird()
{
    if (const std::shared_ptr<const Bundle> bundle = ProgramFolder::bundle()) {
        bool found = false;
        // found tells fromIni whether the bundle held the file at all.
        const QByteArray text = bundle->read(QStringLiteral("TS.ini"), IniFile::maxSize, &found);
        return Branding::fromIni(text, found, QStringLiteral("TS.ini (carried by the installer)")).third;
    }
    return Branding::fromFile(programDir() + QStringLiteral("/TS.ini")).third;
}

QSettings *BaseWidget::productSettings() const
{
    // The key the constructor opened for the product, handed out as the same object.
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
    // A test handler takes over entirely: no run log, no flush, and the caller carries on.
    if (endProgramHandler()) {
        endProgramHandler()(code);
        return;
    }
    // The run log ends with the reason recorded by ExitCode::set, and stderr is flushed before the
    // process exits.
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
    // Like every helper from here on, this forwards unchanged; BaseWidget keeps no state for
    // these.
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
    // Forwards to ClientIcon::change with the icon file first, then the executable.
    return ClientIcon::change(iconFile, exeFile);
}
