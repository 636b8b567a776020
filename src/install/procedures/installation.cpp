#include "installation.h"

#include "bundle.h"
#include "clienticon.h"
#include "files.h"
#include "installreport.h"
#include "lastingstep.h"
#include "logging.h"
#include "platform.h"
#include "productfolder.h"
#include "registryedit.h"
#include "shortcuts.h"
#include "unfinishedfolder.h"
#include "uninstallentry.h"
#include "versionedfolders.h"
#include "webclient.h"
#include "webrequest.h"
#include "xfunc.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <future>
#include <memory>
#include <system_error>

namespace {

// Runtime libraries the client needs beside it; they come with the installer, not the package.
const QStringList runtimeLibraries = {
    QStringLiteral("Qt5Widgets.dll"), QStringLiteral("Qt5Gui.dll"),    QStringLiteral("Qt5Core.dll"),
    QStringLiteral("msvcr100.dll"),   QStringLiteral("msvcp100.dll"),  QStringLiteral("icuuc52.dll"),
    QStringLiteral("icuin52.dll"),    QStringLiteral("icudt52.dll"),
};

// The general-edition client's plug-in files, which would clash with this client's.
const QStringList generalEditionFiles = {
    QStringLiteral("3dsMax.dll"),     QStringLiteral("Newtonsoft.Json.dll"), QStringLiteral("Skyloft.dll"),
    QStringLiteral("tesmar_2.mse"),   QStringLiteral("tesmar_1.mse"),        QStringLiteral("render_fn.mse"),
    QStringLiteral("o_tesmar_2.mse"), QStringLiteral("o_tesmar_1.mse"),      QStringLiteral("o_render_fn.mse"),
};
} // namespace

Installation::Installation(const Setup &setup, QObject *parent)
    : QObject(parent)
    , m_setup(setup)
    , m_steps(lcInstall(), QStringLiteral("the installation"))
{
}

QString Installation::clientPath() const
{
    return Files::inFolder(m_setup.installDir, m_setup.branding.exe);
}

QString Installation::firstMissingFolder(const QString &folder)
{
    QFileInfo candidate(QDir::cleanPath(QDir::fromNativeSeparators(folder)));
    if (candidate.exists())
        return QString();
    QString missing = candidate.absoluteFilePath();
    for (;;) {
        const QFileInfo parent(candidate.absolutePath());
        if (parent.exists() || parent.absoluteFilePath() == candidate.absoluteFilePath())
            return QDir::toNativeSeparators(missing);
        missing = parent.absoluteFilePath();
        candidate = parent;
    }
}

QString Installation::infoRecord(const Branding &branding)
{
    return XFunc::jsonToString(branding.record());
}

bool Installation::run(const Extraction::Result &extraction)
{
    // The package: without every file of it there is nothing to register.
    if (!extraction.ok()) {
        m_extractionFault = extraction.fault;
        return fail(Failure::Package, extraction.entry);
    }
    m_steps.done(QStringLiteral("package unpacked, %1 files").arg(extraction.files.size()));
    // Each file of the package went to the disk from the thread that wrote it.
    for (const QString &file : extraction.files)
        m_onDisk.insert(Platform::fileKey(file));
    emit progress(40);
    if (!copyRuntimeLibraries())
        return false;
    m_steps.done(QStringLiteral("runtime libraries"));
    prepareDataFolder();
    m_steps.done(QStringLiteral("data folder"));

    const Branding &branding = m_setup.branding;
    if (branding.third == QLatin1String("KDRender")) {
        // The "KDRender" package carries the standard client; it runs under the partner's name.
        LastingStep::report(QStringLiteral("rename"), clientPath());
        rewriting(clientPath());
        if (!QFile::rename(Files::inFolder(m_setup.installDir, QStringLiteral("TesmarQLV.exe")), clientPath()))
            return fail(Failure::Rename, clientPath());
        m_steps.done(QStringLiteral("standard client renamed"));
    }
    const QString icon = m_setup.installDir + QStringLiteral("/TS.ico");
    LastingStep::report(QStringLiteral("copy"), icon);
    rewriting(icon);
    rewriting(clientPath()); // its icon replaced below
    if (carries(QStringLiteral("TS.ico")) && !copyCarried(QStringLiteral("TS.ico"), icon))
        m_steps.note(QStringLiteral("icon file not copied: ") + icon);
    if (!branding.third.isEmpty() && !ClientIcon::change(icon, clientPath()))
        return fail(Failure::Icon, clientPath());
    if (!branding.third.isEmpty())
        m_steps.done(QStringLiteral("client icon replaced"));
    emit progress(50);

    std::future<void> authorities;
    if (m_setup.readAuthorities) {
        try {
            authorities = std::async(std::launch::async, m_setup.readAuthorities);
        } catch (const std::system_error &) {
            // No thread to spare: they are read before the report.
        }
    }
    // Every file on the disk, and the folder's marker gone, before the registry points at it:
    // after a power cut the registry names a complete installation or none. A package that is
    // not the one the installer was made with leaves its folder marked, and removed.
    if (!UnfinishedFolder::flush(m_setup.installDir, m_onDisk))
        return fail(Failure::Files, m_setup.installDir);
    if (m_setup.packageIntact && !m_setup.packageIntact()) {
        m_extractionFault = Extraction::Fault::Damaged;
        return fail(Failure::Package, QString());
    }
    if (!UnfinishedFolder::unmark(m_setup.installDir))
        return fail(Failure::Files, m_setup.installDir);
    m_steps.done(QStringLiteral("files on the disk"));

    // What the registry names before it is pointed at the new folder: the installation this one
    // replaces, kept as the previous one.
    const QString entry = branding.productKey() + QStringLiteral("/installDir");
    const QStringList previous = {m_setup.uninstallReg->value(entry).toString(),
                                  m_setup.productReg->value(QStringLiteral("InstallDir")).toString()};
    // Registered before the shortcuts are replaced: when the registry refuses, the earlier
    // installation's shortcuts are still in place.
    if (!registerClient())
        return false;
    m_steps.done(QStringLiteral("registered"));
    emit progress(60);
    replaceShortcuts();
    m_steps.done(QStringLiteral("shortcuts"));
    removeOlderInstallations(previous);
    emit progress(70);

    removeGeneralEditionFiles();
    m_steps.done(QStringLiteral("general-edition plug-ins"));
    emit progress(100);
    if (authorities.valid())
        authorities.get();
    else if (m_setup.readAuthorities)
        m_setup.readAuthorities();
    m_report = InstallReport::send(webClient(), m_setup.opsServer, branding.mark);
    m_steps.done(QStringLiteral("report posted"));
    const QStringList notes = m_steps.notes();
    for (const QString &line : notes)
        qCDebug(lcInstall) << "best effort:" << line;
    emit finished(true, QString());
    return true;
}

bool Installation::copyRuntimeLibraries()
{
    for (const QString &library : runtimeLibraries) {
        const QString target = Files::inFolder(m_setup.installDir, library);
        // Nothing to copy, or the package's own copy, which stays.
        if (!carries(library) || QFileInfo::exists(target))
            continue;
        // The client does not start without them.
        LastingStep::report(QStringLiteral("copy"), target);
        rewriting(target);
        if (!copyCarried(library, target))
            return fail(Failure::Files, target);
    }
    return true;
}

void Installation::rewriting(const QString &path)
{
    m_onDisk.remove(Platform::fileKey(path));
}

bool Installation::carries(const QString &name) const
{
    if (m_setup.bundle)
        return m_setup.bundle->has(name);
    return QFileInfo(Files::inFolder(m_setup.appDir, name)).isFile();
}

bool Installation::copyCarried(const QString &name, const QString &target) const
{
    // Straight from the single-file installer into the installation, never through a folder
    // of another's.
    if (m_setup.bundle)
        return m_setup.bundle->copyTo(name, target);
    return QFile::copy(Files::inFolder(m_setup.appDir, name), target);
}

void Installation::prepareDataFolder()
{
    QString dataFolder = XFunc::readUserReg(
                             QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"),
                             QStringLiteral("AppData"))
                             .toString();
    dataFolder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    dataFolder += QLatin1Char('/') + m_setup.branding.productKey();
    const QString allUsers = dataFolder + QStringLiteral("/AllUser");
    // The client makes what it misses of its cache on its first start.
    if (!QDir().mkpath(allUsers)) {
        m_steps.note(QStringLiteral("data folder not made: ") + allUsers);
        return;
    }
    // Never overwrites: a cache the client has filled stays.
    if (carries(QStringLiteral("SPCache")) && !QFileInfo::exists(allUsers + QStringLiteral("/SPCache"))
        && !copyCarried(QStringLiteral("SPCache"), allUsers + QStringLiteral("/SPCache")))
        m_steps.note(QStringLiteral("cache not copied to ") + allUsers);
}

bool Installation::registerClient()
{
    const Branding &branding = m_setup.branding;
    const QString key = branding.productKey();
    RegistryEdit run(m_setup.runReg);
    RegistryEdit uninstall(m_setup.uninstallReg);
    RegistryEdit product(m_setup.productReg);

    if (m_setup.autoRun) {
        // A value without a name would be the key's default value, not the client's.
        if (branding.exe.isEmpty())
            m_steps.note(QStringLiteral("no client name, no autostart value"));
        else
            run.setValue(branding.exe, UninstallEntry::autostartCommand(clientPath()));
    }
    const QString entry = key + QLatin1Char('/');
    uninstall.setValue(entry + QStringLiteral("DisplayName"), branding.name);
    const QVariantMap values = UninstallEntry::folderValues(m_setup.installDir, clientPath(), m_setup.version);
    for (auto value = values.cbegin(); value != values.cend(); ++value)
        uninstall.setValue(entry + value.key(), value.value());
    if (branding.third.isEmpty()) {
        uninstall.setValue(entry + QStringLiteral("URLInfoAbout"), QStringLiteral(SUITE_WEBSITE));
        uninstall.setValue(entry + QStringLiteral("Publisher"), QStringLiteral("Havrel科技股份有限公司"));
    }
    // What "Apps & features" and deployment tools read besides.
    uninstall.setValue(entry + QStringLiteral("InstallDate"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    uninstall.setValue(entry + QStringLiteral("NoModify"), 1);
    uninstall.setValue(entry + QStringLiteral("NoRepair"), 1);

    product.setValue(QStringLiteral("ThirdPart"), branding.third);
    product.setValue(QStringLiteral("Language"), m_setup.chinese ? QStringLiteral("zh_cn") : QStringLiteral("en_us"));
    product.setValue(QStringLiteral("InstallDir"), m_setup.installDir);
    product.setValue(QStringLiteral("info"), infoRecord(branding));

    // Written through and checked before the window says the installation is done: a machine
    // switched off at "Finish" keeps its registration, and a refused write is a failure.
    switch (RegistryEdit::commitAll({&run, &uninstall, &product})) {
    case -1:
        return true;
    case 0:
        return fail(Failure::Registry, m_setup.chinese ? QStringLiteral("自启动项") : QStringLiteral("the autostart entry"));
    case 1:
        return fail(Failure::Registry, m_setup.chinese ? QStringLiteral("卸载信息") : QStringLiteral("the uninstall entry"));
    default:
        return fail(Failure::Registry, m_setup.chinese ? QStringLiteral("产品设置") : QStringLiteral("the product settings"));
    }
}

void Installation::replaceShortcuts()
{
    QStringList problems;
    Shortcuts::replace(m_setup.branding.name, clientPath(), Files::inFolder(m_setup.installDir, QStringLiteral("uninstall.exe")),
                       m_setup.chinese, m_setup.startMenu, &problems);
    for (const QString &problem : qAsConst(problems))
        m_steps.note(problem);
}

void Installation::removeOlderInstallations(const QStringList &previous)
{
    // Only after the registry points at the new folder: until then the installation it replaces
    // is the registered one, and the one before that its previous.
    const QString productFolder = QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(m_setup.installDir))).absolutePath();
    const VersionedFolders::Outcome outcome =
        VersionedFolders::removeAllBut(productFolder, QStringList{m_setup.installDir} + previous, VersionedFolders::InUse::Leave);
    for (const QString &left : outcome.left)
        m_steps.note(QStringLiteral("older installation left for the next run: ") + left);
    m_steps.done(QStringLiteral("older installations removed, %1 of them").arg(outcome.removed.size()));
}

void Installation::removeGeneralEditionFiles()
{
    const std::unique_ptr<QSettings> general(
        Platform::openKey(QStringLiteral("HKEY_CURRENT_USER\\Software\\Havrel\\DVClient\\Settings"), nullptr));
    const QString folder = general->value(QStringLiteral("InstallDir")).toString();
    if (folder.isEmpty())
        return;
    for (const QString &file : generalEditionFiles) {
        const QString path = Files::inFolder(folder, file);
        if (QFileInfo::exists(path) && !QFile::remove(path))
            m_steps.note(QStringLiteral("general-edition file not removed: ") + path);
    }
}

void Installation::removeCreatedFolders()
{
    if (m_setup.createdFolder.isEmpty())
        return;
    // Only what this installation made: the folder it created first, with everything in it.
    if (!Platform::removeTree(m_setup.createdFolder))
        qCDebug(lcInstall) << "could not remove the half-made folder" << m_setup.createdFolder;
}

bool Installation::fail(Failure failure, const QString &detail)
{
    m_failure = failure;
    m_detail = detail;
    qCWarning(lcInstall).noquote() << "step failed, installation stopped:" << message();
    removeCreatedFolders();
    emit finished(false, message());
    return false;
}

Installation::Failure Installation::failure() const
{
    return m_failure;
}

Extraction::Fault Installation::extractionFault() const
{
    return m_extractionFault;
}

WebRequest *Installation::report() const
{
    return m_report;
}

WebClient &Installation::webClient()
{
    if (!m_web) {
        WebClient::Setup web;
        web.program = QStringLiteral("install");
        // The product folder's name: the versioned folder lies in it.
        web.productKey = QFileInfo(QFileInfo(m_setup.installDir).absolutePath()).fileName();
        web.proxy = m_setup.proxy;
        // An unattended installation waits for the report before it ends: a server that sends
        // nothing must not hold it long.
        web.silenceMs = 15 * 1000;
        m_web = new WebClient(web, this);
    }
    return *m_web;
}

QStringList Installation::notes() const
{
    return m_steps.notes();
}

QString Installation::message() const
{
    const bool zh = m_setup.chinese;
    // A damaged entry name may hold characters that no text shows; they appear as "?".
    QString detail = m_detail;
    for (QChar &c : detail) {
        if (c.unicode() < 0x20)
            c = QLatin1Char('?');
    }
    auto text = [zh](const char *chinese, const char *english) {
        return zh ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
    };
    QString cause;
    bool downloadAgain = false;
    switch (m_failure) {
    case Failure::None:
        return QString();
    case Failure::Rename:
        return text("重命名失败", "Rename file error");
    case Failure::Icon:
        return text("换图标失败", "Change icon error");
    case Failure::Files:
        cause = text("无法写入 %1（磁盘已满或没有写入权限）", "could not write %1 (the disk is full or the folder is not writable)")
                    .arg(QDir::toNativeSeparators(detail));
        break;
    case Failure::Registry:
        cause = text("无法写入注册表：%1", "the registry did not take %1").arg(detail);
        break;
    case Failure::Package:
        downloadAgain = true;
        switch (m_extractionFault) {
        case Extraction::Fault::None:
        case Extraction::Fault::Missing:
            cause = text("找不到安装包 files.zip", "the package files.zip was not found");
            break;
        case Extraction::Fault::NotAZip:
            cause = text("安装包 files.zip 已损坏（不是 zip 文件）", "the package files.zip is damaged (not a zip archive)");
            break;
        case Extraction::Fault::Damaged:
            cause = detail.isEmpty()
                ? text("安装包 files.zip 已损坏（文件目录）", "the package files.zip is damaged (its directory)")
                : text("安装包 files.zip 已损坏（%1）", "the package files.zip is damaged (%1)").arg(detail);
            break;
        case Extraction::Fault::Refused:
            cause = text("安装包 files.zip 含有不允许的条目（%1）", "the package files.zip holds an entry that is not allowed (%1)")
                        .arg(detail);
            break;
        case Extraction::Fault::Unwritable:
            downloadAgain = false;
            cause = text("无法写入安装目录 %1（磁盘已满或没有写入权限）",
                         "could not write to the installation folder %1 (the disk is full or the folder is not writable)")
                        .arg(QDir::toNativeSeparators(m_setup.installDir));
            break;
        }
        break;
    }
    QString result = text("安装失败：%1。未安装任何内容。", "Installation failed: %1. Nothing was installed.").arg(cause);
    if (downloadAgain)
        result += text("请重新下载安装程序。", " Please download the installer again.");
    return result;
}
