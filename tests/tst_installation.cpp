// The installation procedure in a sandbox: what lands in the registry store, the folders and the
// shortcuts, and what the finished window offers.
#include "actrecorder.h"
#include "basewidget.h"
#include "branding.h"
#include "faults.h"
#include "installation.h"
#include "lastingstep.h"
#include "platform.h"
#include "promptanswerer.h"
#include "recordingserver.h"
#include "registeredfolders.h"
#include "resourcereader.h"
#include "sandbox.h"
#include "servicesettings.h"
#include "switches.h"
#include "widget.h"
#include "xfunc.h"
#include "ziptool.h"

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QJsonObject>
#include <QPushButton>
#include <QSettings>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

namespace {

// Template for the uninstall entry of one product; %1 takes the product key, so each edition is
// registered under its own key and the tests read it back by that key.
const QString uninstallKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%1");
// The autostart key; the installation stores its value under the client's file name, and
// optionsUnchecked checks that an unchecked autorun box leaves an existing value alone.
const QString runKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
// Per-user product settings, again keyed by product key; Footprint reads ThirdPart, Language,
// InstallDir and info from here.
const QString settingsKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Havrel\\%1\\Settings");
// The runtime libraries Download puts beside the package; editions expects each one copied into
// the versioned folder with its bytes unchanged.
const QStringList libraries = {"Qt5Widgets.dll", "Qt5Gui.dll",  "Qt5Core.dll",  "msvcr100.dll",
                               "msvcp100.dll",   "icuuc52.dll", "icuin52.dll", "icudt52.dll"};

// The bytes of the fixture file in the PE_FIXTURES folder. Download and failures store them as the
// client inside the package, so the client is that file's content rather than a short text.
QByteArray peFixture()
{
    return fileBytes(QStringLiteral(PE_FIXTURES "/client-reloc.exe"));
}

// One 32-bit image: the bytes the branded client must carry as its icon image 7 afterwards.
QByteArray brandIcon()
{
    // Sixteen bytes, so the size field written below holds 16; editions expects exactly these
    // bytes back from the branded client.
    QByteArray image("brand-icon-image");
    // A 6-byte header plus one 16-byte entry (22 bytes), zero-filled so that every field not set
    // below stays 0.
    QByteArray file(6 + 16, '\0');
    qToLittleEndian<quint16>(1, file.data() + 2);
    qToLittleEndian<quint16>(1, file.data() + 4);
    file[6] = 16;
    file[7] = 16;
    // Little-endian writes into the entry, which starts at offset 6, so these offsets count from
    // the entry's start.
    qToLittleEndian<quint16>(32, file.data() + 6 + 6);
    qToLittleEndian<quint32>(quint32(image.size()), file.data() + 6 + 8);
    // 22 is 6 + 16, the length of the header built here, which is where the appended image begins
    // in the returned bytes.
    qToLittleEndian<quint32>(22, file.data() + 6 + 12);
    return file + image;
}

// Paths compared with registry values or with window->installDir go through this, so both sides
// use the platform's separators.
QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Joins with QDir::separator() rather than '/', so the result lines up with native paths such as
// installDir and the shortcut targets.
QString inFolder(const QString &folder, const QString &name)
{
    return folder + QDir::separator() + name;
}

// What a user downloads: the installer's folder with the branding, the package, the runtime
// libraries and the companion's installer. packageExe: the client's name inside the package,
// empty for a package without it.
struct Download
{
    // All the work happens in the constructor; the object keeps nothing, so only the files it
    // writes matter afterwards.
    Download(Sandbox &sandbox, const QMap<QString, QString> &branding, const QString &packageExe, RecordingServer &ops)
    {
        sandbox.writeBranding(branding);
        // An uninstaller, a directory entry with no data, and one file inside that directory, so
        // extraction has to handle an entry that is only a folder.
        QList<ZipEntry> entries = {{"uninstall.exe", "uninstaller"}, {"plugins/", {}}, {"plugins/max2020.dlo", "plugin"}};
        // An empty packageExe leaves the client out of the package. editions and failures use this
        // so that the rename or icon step has no file to work on.
        if (!packageExe.isEmpty())
            entries.append({packageExe, peFixture()});
        // The package the installation unpacks; failures later overwrites this same path with
        // damaged archives.
        writeZip(sandbox.path(QStringLiteral("program/files.zip")), entries);
        for (const QString &library : libraries)
            sandbox.writeFile(QStringLiteral("program/") + library, "library " + library.toLatin1());
        // reinstallation later writes "cache v2" here and expects the data folder's copy to stay
        // "cache v1".
        sandbox.writeFile(QStringLiteral("program/SPCache"), "cache v1");
        // The icon that editions expects copied as TS.ico and, for partner builds, written into
        // the client as resource "7".
        sandbox.writeFile(QStringLiteral("program/TS.ico"), brandIcon());
        // companionInstaller expects this file to be started with "/sp-" and "/silent" when the
        // box is checked and the tools are not already installed.
        sandbox.writeFile(QStringLiteral("program/Vantoosetup.exe"), "companion");
        // Points the report at the RecordingServer, so each request the installation sends is
        // captured in ops.requests.
        sandbox.writeFile(QStringLiteral("program/service.ini"),
                          "[server]\nops=" + ops.base().toLatin1() + "\n");
    }
};

// Runs an installation through the window as the user does; returns the window afterwards.
std::unique_ptr<Widget> install(bool startMenu = true, bool autoRun = true, const QString &root = QString())
{
    // The window is returned to the caller, so tests can still inspect its buttons and installDir
    // after the run.
    auto window = std::make_unique<Widget>();
    // An empty root leaves the window's default root in place; only productFolderPermissions
    // passes one.
    if (!root.isEmpty()) {
        // As "/DIR" or the browse button give it.
        Switches switches;
        switches.parse({QStringLiteral("/DIR=") + root}, Switches::Program::Install);
        window->takeSwitches(switches);
    }
    window->show();
    // The options are looked up by object name and set before the click, because the procedure
    // reads them when it starts.
    window->findChild<QCheckBox *>(QStringLiteral("startMenu"))->setChecked(startMenu);
    window->findChild<QCheckBox *>(QStringLiteral("autoRun"))->setChecked(autoRun);
    // The spy is attached before the click, so a signal emitted during the click is not lost.
    QSignalSpy finished(window.get(), &Widget::installationFinished);
    QSignalSpy destroyed(window.get(), &QObject::destroyed);
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("install")), Qt::LeftButton);
    // Finished, or ended from inside the procedure (the extraction thread then ends first).
    (void)QTest::qWaitFor([&] { return !finished.isEmpty() || !window->findChild<QThread *>()->isRunning(); }, 60000);
    (void)QTest::qWaitFor([&] { return !finished.isEmpty(); }, 2000);
    return window;
}


// Resolves a shortcut to its target through QFileInfo, giving an empty string for something that
// is not a link. The result uses native separators so it compares with inFolder paths.
QString shortcutTarget(const QString &link)
{
    return QDir::toNativeSeparators(QFileInfo(link).symLinkTarget());
}

// Records the lasting steps of a run, in order, as "step path" with the path as a key.
struct StepRecorder
{
    QStringList steps;
    StepRecorder()
    {
        // The hook is global, so only one recorder can be active at a time; destroying any
        // recorder clears the hook for all of them.
        LastingStep::setHookForTesting([this](const QString &step, const QString &path) {
            // Platform::fileKey turns the path into a key, so lookups match on the key rather than
            // on how the path happens to be spelled.
            steps.append(step + QLatin1Char(' ') + Platform::fileKey(path));
        });
    }
    // Clears the hook so that later steps never append to a destroyed recorder.
    ~StepRecorder() { LastingStep::setHookForTesting({}); }
    // With an empty path, finds the first step of that kind on any path; otherwise it needs an
    // exact key match. It returns -1 when nothing matches. Example: for steps {"unpack a",
    // "finished b", "registry c"}, first("registry") gives 2.
    int first(const QString &step, const QString &path = QString()) const
    {
        for (int index = 0; index < steps.size(); ++index) {
            if (path.isEmpty() ? steps.at(index).startsWith(step + QLatin1Char(' ')) : steps.at(index) == step + QLatin1Char(' ') + Platform::fileKey(path))
                return index;
        }
        return -1;
    }
};

// The files below folder that are not on the disk for good by the time its marker goes: for
// each, its last write (unpacked, copied, renamed to, its icon changed) is followed by a flush of
// the file itself or of the whole file system holding folder before the folder is "finished".
QStringList unflushedFiles(const StepRecorder &recorder, const QString &folder)
{
    const int finished = recorder.first(QStringLiteral("finished"), folder);
    // A flush of the whole file system holding the folder counts as a flush of every file below
    // it.
    const QString all = QStringLiteral("flushed all ") + Platform::fileKey(folder);
    QStringList unflushed;
    // Only files that are really on the disk are judged; a step for a file that is no longer there
    // is never looked at.
    for (const QString &file : filesBelow(folder)) {
        const QString key = Platform::fileKey(folder + QLatin1Char('/') + file);
        int lastWrite = -1;
        int flushed = -1;
        // Only steps before the folder's "finished" count, so a flush that comes after the marker
        // is gone does not help.
        for (int index = 0; index < recorder.steps.size() && (finished < 0 || index < finished); ++index) {
            const QString &step = recorder.steps.at(index);
            // A file's last write is the last of any of these four kinds of step for its key.
            for (const char *write : {"unpack ", "copy ", "rename ", "icon "}) {
                if (step == QLatin1String(write) + key)
                    lastWrite = index;
            }
            if (step == QStringLiteral("flushed ") + key || step == all)
                flushed = index;
        }
        // A file is unflushed when it was never written by a hooked step, or when its last flush
        // came before its last write. Example: unpack at 0, flushed at 1, icon at 2 gives
        // lastWrite 2 and flushed 1, so the file is listed.
        if (finished < 0 || lastWrite < 0 || flushed < lastWrite)
            unflushed.append(file);
    }
    return unflushed;
}

// Whether the entry itself is there (Qt takes every name ending in ".lnk" for a link on Windows).
bool present(const QString &path)
{
    // Checks by listing the parent folder, so a shortcut whose target is gone still counts: a
    // plain exists() would follow the link and report it absent.
    const QFileInfo info(path);
    // System and Hidden are included so that entries with those attributes are listed as well.
    return QDir(info.absolutePath())
        .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
        .contains(info.fileName());
}

// What a user finds of an installation: its registry values, shortcuts and folders.
struct Footprint
{
    // Keys are "entry/<name>" for the uninstall entry, "settings/<name>" for the product settings
    // and "run" for autostart. A missing value is stored as whatever registryValue returns, so an
    // absent value compares too.
    QMap<QString, QString> values;
    QMap<QString, QString> shortcuts; // shortcut → target
    QStringList files;                // below the install root

    // Reads the same fixed set of values, links and files before and after a run, so that == tells
    // whether a failed run changed anything a user can see.
    static Footprint take(const QString &key, const QString &name, const QString &root)
    {
        Footprint footprint;
        // Publisher and URLInfoAbout are not in this list, so Footprint comparisons never look at
        // them.
        const QStringList entryValues = {"DisplayName",          "UninstallString", "installDir", "DisplayVersion",
                                         "DisplayIcon",          "EstimatedSize",   "InstallDate", "NoModify",
                                         "QuietUninstallString", "NoRepair"};
        for (const QString &value : entryValues)
            footprint.values.insert(QStringLiteral("entry/") + value, Sandbox::registryValue(uninstallKey.arg(key), value));
        for (const QString &value : {"ThirdPart", "Language", "InstallDir", "info"})
            footprint.values.insert(QStringLiteral("settings/") + value, Sandbox::registryValue(settingsKey.arg(key), value));
        footprint.values.insert(QStringLiteral("run"), Sandbox::registryValue(runKey, QStringLiteral("Tesmar.exe")));
        const QString desktop = Platform::desktopFolder() + QLatin1Char('/') + name + QStringLiteral(".lnk");
        // The desktop entry is always inserted, with an empty target when the link is absent, so a
        // link that appears or disappears changes the comparison.
        footprint.shortcuts.insert(desktop, present(desktop) ? shortcutTarget(desktop) : QString());
        const QString menu = Platform::programsMenuFolder() + QLatin1Char('/') + name;
        // The links are keyed by file name alone; a missing menu folder lists nothing.
        for (const QString &link : QDir(menu).entryList(QDir::Files | QDir::System))
            footprint.shortcuts.insert(link, shortcutTarget(menu + QLatin1Char('/') + link));
        footprint.files = filesBelow(root);
        return footprint;
    }
    // Equal only when all three parts match, including the order of the file lists.
    bool operator==(const Footprint &other) const
    {
        return values == other.values && shortcuts == other.shortcuts && files == other.files;
    }
};

// An installation made earlier, as the installer leaves it: its folder, registration, shortcuts.
void installEarlier(const Sandbox &sandbox, const QString &key, const QString &name)
{
    // Uses the fixed folder name 5.0.0.0.11111 under the product key, in native form because it is
    // also written into the registry.
    const QString dir = native(sandbox.path(QStringLiteral("programs/Tesmar/%1/5.0.0.0.11111").arg(key)));
    // writeFile takes a path relative to the sandbox root, hence the relativeFilePath calls.
    sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(dir + QStringLiteral("/Tesmar.exe")), "earlier client");
    sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(dir + QStringLiteral("/uninstall.exe")), "earlier uninstaller");
    const QString client = inFolder(dir, QStringLiteral("Tesmar.exe"));
    // The values written here and on the next lines are the ones the installation itself writes,
    // so a new run finds a registered installation to replace. The Run value below is written
    // without quotes, while editions expects the new installation to write the path in quotes.
    Sandbox::setRegistryValue(uninstallKey.arg(key), QStringLiteral("DisplayName"), name);
    Sandbox::setRegistryValue(uninstallKey.arg(key), QStringLiteral("UninstallString"), inFolder(dir, QStringLiteral("uninstall.exe")));
    Sandbox::setRegistryValue(uninstallKey.arg(key), QStringLiteral("installDir"), dir);
    Sandbox::setRegistryValue(uninstallKey.arg(key), QStringLiteral("DisplayVersion"), QStringLiteral("5.0.0.0"));
    Sandbox::setRegistryValue(uninstallKey.arg(key), QStringLiteral("DisplayIcon"), client);
    Sandbox::setRegistryValue(settingsKey.arg(key), QStringLiteral("InstallDir"), dir);
    Sandbox::setRegistryValue(settingsKey.arg(key), QStringLiteral("ThirdPart"), QString());
    Sandbox::setRegistryValue(settingsKey.arg(key), QStringLiteral("info"), QStringLiteral("{\"exe\":\"Tesmar.exe\"}"));
    Sandbox::setRegistryValue(runKey, QStringLiteral("Tesmar.exe"), client + QStringLiteral(" RegAutoRun"));
    // Start-menu links to the earlier client and uninstaller, in a folder named after the product.
    BaseWidget::createMenuShortcuts(Platform::programsMenuFolder() + QLatin1Char('/') + name, name, client,
                                    inFolder(dir, QStringLiteral("uninstall.exe")), true);
    // The desktop link is made with QFile::link, the same kind of link that shortcutTarget
    // resolves.
    QFile::link(client, Platform::desktopFolder() + QLatin1Char('/') + name + QStringLiteral(".lnk"));
}

// The installation as the window runs it, without the window: the package unpacked into a new
// versioned folder below root, then the procedure.
struct DirectInstallation
{
    // The registry stores are opened here and owned by the unique_ptrs below, and setup gets raw
    // pointers to them. The object must therefore outlive every run() call.
    DirectInstallation(const Sandbox &sandbox, const QString &root)
        : runReg(Platform::openKey(runKey, nullptr))
        , uninstallReg(Platform::openKey(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"), nullptr))
    {
        setup.appDir = sandbox.programDir();
        setup.branding = Branding::fromFile(sandbox.programDir() + QStringLiteral("/TS.ini"));
        // The language comes from the branding; a non-Chinese setup shows nameEN in place of the
        // name.
        setup.chinese = setup.branding.chinese();
        if (!setup.chinese)
            setup.branding.name = setup.branding.nameEN;
        const QString key = setup.branding.productKey();
        // The product store depends on the key from the branding, so it can only be opened once
        // the branding has been read.
        productReg.reset(Platform::openKey(settingsKey.arg(key), nullptr));
        // A fixed versioned folder, not a time-stamped one as the window makes, so tests can check
        // exactly that path afterwards.
        setup.installDir = native(root + QLatin1Char('/') + key + QStringLiteral("/5.1.3.0.54321"));
        setup.version = QStringLiteral("5.1.3.0");
        // The first folder along installDir that does not exist yet. failures expects the root to
        // be gone after a failed run with no earlier installation, meaning everything from that
        // folder down is removed.
        setup.createdFolder = Installation::firstMissingFolder(setup.installDir);
        setup.runReg = runReg.get();
        setup.uninstallReg = uninstallReg.get();
        setup.productReg = productReg.get();
    }
    // Unpacks first and then runs the procedure with the extraction's result. The message is
    // filled only when a pointer is given, and the return value is the procedure's failure.
    Installation::Failure run(QString *message = nullptr)
    {
        // Given to extract as the object that receives progress; it lives only as long as this
        // call.
        QObject progress;
        const Extraction::Result extraction =
            Extraction::extract(setup.appDir + QStringLiteral("/files.zip"), setup.installDir, &progress);
        // The server as the window reads it, from what "service.ini" says now.
        setup.opsServer = ServiceSettings::read(setup.appDir).ops;
        // Constructed at this point, so changes a test makes to setup after the constructor, such
        // as in languageFollowsTheSetup, are the ones used.
        Installation installation(setup);
        installation.run(extraction);
        if (message)
            *message = installation.message();
        return installation.failure();
    }

    // Declared before setup, which holds raw pointers into these stores, so they are never
    // destroyed before it.
    std::unique_ptr<QSettings> runReg;
    std::unique_ptr<QSettings> uninstallReg;
    std::unique_ptr<QSettings> productReg;
    Installation::Setup setup;
};

} // namespace

// QtTest runs each private slot as a test; each slot ending in _data supplies the rows for the
// slot of the same name.
class TestInstallation : public QObject
{
    Q_OBJECT
private slots:
    void editions_data();
    void editions();
    void optionsUnchecked();
    void reinstallation();
    void unfinishedFoldersGo();
    void endedAtAnyStep();
    void installationsOverInstallationsKeepTwo();
    void languageFollowsTheSetup_data();
    void languageFollowsTheSetup();
    void generalEditionFilesDeleted();
    void companionInstaller_data();
    void companionInstaller();
    void unreachableReportServer();
    void failures_data();
    void failures();
    void fullDisk();
    void failureIsShownAndEndsTheProgram();
    void productFolderPermissions_data();
    void productFolderPermissions();
};

void TestInstallation::editions_data()
{
    QTest::addColumn<QString>("third");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("packageExe");
    QTest::addColumn<QString>("key");
    // Prompt texts are compared exactly, so the expected value is the whole text of the only
    // prompt shown.
    QTest::addColumn<QString>("failure"); // the prompt of a failed installation, empty when it finishes

    QTest::newRow("standard edition") << "" << "zh_cn" << "Tesmar.exe" << "TesmarQLV" << "";
    QTest::newRow("standard edition, English") << "" << "en_us" << "Tesmar.exe" << "TesmarQLV" << "";
    // This package carries the client only under another name, and the installation must leave it
    // renamed to the standard name (checked further down).
    QTest::newRow("KDRender renames the standard client") << "KDRender" << "zh_cn" << "TesmarQLV.exe" << "TesmarKD" << "";
    // Same edition, but the package has no client at all, so the rename step has nothing to
    // rename.
    QTest::newRow("KDRender without the standard client") << "KDRender" << "en_us" << "" << "TesmarKD" << "Rename file error";
    QTest::newRow("other partner") << "Vantoo" << "zh_cn" << "Tesmar.exe" << "TesmarQLV" << "";
    // A partner edition whose package lacks the client: the icon step fails, and the prompt is in
    // Chinese because the language is zh_cn.
    QTest::newRow("other partner without the client") << "Vantoo" << "zh_cn" << "" << "TesmarQLV" << "换图标失败";
}

void TestInstallation::editions()
{
    QFETCH(QString, third);
    QFETCH(QString, lang);
    QFETCH(QString, packageExe);
    QFETCH(QString, key);
    QFETCH(QString, failure);

    Sandbox sandbox;
    RecordingServer ops;
    Download download(sandbox, {{"exe", "Tesmar.exe"}, {"name", "泰斯玛"}, {"nameEN", "Tesmar"}, {"third", third},
                                {"mark", "qd-7"}, {"lang", lang}},
                      packageExe, ops);
    BaseWidget settings;
    settings.isChinese();
    // Every language other than en_us counts as Chinese, matching how the expected names and
    // button texts are chosen below.
    const bool chinese = lang != QLatin1String("en_us");
    const QString name = chinese ? QStringLiteral("泰斯玛") : QStringLiteral("Tesmar");
    // Records what the run starts and how it ends; an endedWith of -1 means nothing ended the
    // program.
    ActRecorder acts;
    // Answers every prompt with okBtn and keeps each prompt's text in texts.
    PromptAnswerer answerer({QStringLiteral("okBtn")});

    // Created before install(), so every lasting step of the run is recorded.
    StepRecorder recorder;
    const auto window = install();
    const QString installDir = window->installDir;
    const QString client = inFolder(installDir, QStringLiteral("Tesmar.exe"));
    // The desktop link's name follows the edition's language, just as name does.
    const QString desktopLink = window->desktopPath() + QLatin1Char('/') + name + QStringLiteral(".lnk");
    const QString menu = window->startMenuPath() + QLatin1Char('/') + name;

    // A failing row ends here, after checking that nothing was registered, linked or reported and
    // that no folder was left behind.
    if (!failure.isEmpty()) {
        // Ended from inside the procedure: a prompt, exit code 4 (a fatal error during the work), nothing registered.
        QCOMPARE(answerer.texts, QStringList{failure});
        QCOMPARE(acts.endedWith, 4);
        QVERIFY(Sandbox::registryValue(uninstallKey.arg(key), QStringLiteral("installDir")).isEmpty());
        QVERIFY(Sandbox::registryValue(settingsKey.arg(key), QStringLiteral("InstallDir")).isEmpty());
        QVERIFY(!QFileInfo::exists(desktopLink));
        QVERIFY(ops.requests.isEmpty());
        // The half-made versioned folder went, with the folders made for it.
        QVERIFY(!QFileInfo::exists(installDir));
        // Also no folder named after the partner value remains under programs/.
        QVERIFY(!QFileInfo::exists(sandbox.path(QStringLiteral("programs/") + third)));
        return;
    }
    QVERIFY(answerer.texts.isEmpty());
    // -1: the program was not ended.
    QCOMPARE(acts.endedWith, -1);

    // Every file on the disk, each after its last write (the package's as their threads wrote
    // them; the runtime libraries, the icon, the renamed or rebranded client afterwards), before
    // the marker went and before the registry was written.
    QCOMPARE(unflushedFiles(recorder, installDir), QStringList());
    const int finished = recorder.first(QStringLiteral("finished"), installDir);
    QVERIFY(finished >= 0 && finished < recorder.first(QStringLiteral("registry")));

    // Folders: the package, the runtime libraries, the icon, the data folder.
    QVERIFY(installDir.startsWith(native(sandbox.path(QStringLiteral("programs/")))));
    QVERIFY(QFileInfo(installDir).fileName().startsWith(QStringLiteral("5.1.3.0.")));
    QCOMPARE(QFileInfo(installDir).dir().dirName(), key);
    QVERIFY(QFileInfo::exists(client));
    // The renamed client must not also stay under the name it had in the package.
    QVERIFY(!QFileInfo::exists(inFolder(installDir, QStringLiteral("TesmarQLV.exe"))));
    // The file from the package's subfolder shows that directory entries were unpacked as folders.
    QCOMPARE(fileBytes(inFolder(installDir, QStringLiteral("plugins/max2020.dlo"))), QByteArray("plugin"));
    for (const QString &library : libraries)
        QCOMPARE(fileBytes(inFolder(installDir, library)), "library " + library.toLatin1());
    QCOMPARE(fileBytes(installDir + QStringLiteral("/TS.ico")), brandIcon());
    // The user's AppData folder as Explorer records it, with backslashes turned into '/' to join
    // with the rest of the path.
    const QString appData = XFunc::readUserReg(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"),
                                               QStringLiteral("AppData")).toString().replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The cache lands in <AppData>/<product key>/AllUser, not in the versioned folder.
    QCOMPARE(fileBytes(appData + QLatin1Char('/') + key + QStringLiteral("/AllUser/SPCache")), QByteArray("cache v1"));

    // Partner builds carry the brand's icon.
    QString why;
    // Checked only for partner rows, and only where ResourceReader can read resources; otherwise
    // the check is skipped without a message.
    if (!third.isEmpty() && ResourceReader::available(&why))
        QCOMPARE(ResourceReader::read(client, 3, QStringLiteral("7"), 1033), QByteArray("brand-icon-image"));

    // Shortcuts.
    const QString start = chinese ? QStringLiteral("启动") : QStringLiteral("start ");
    const QString remove = chinese ? QStringLiteral("卸载") : QStringLiteral("uninstall ");
    QCOMPARE(shortcutTarget(desktopLink), client);
    QCOMPARE(shortcutTarget(menu + QLatin1Char('/') + start + name + QStringLiteral(".lnk")), client);
    QCOMPARE(shortcutTarget(menu + QLatin1Char('/') + remove + name + QStringLiteral(".lnk")),
             inFolder(installDir, QStringLiteral("uninstall.exe")));

    // Registry: autostart, uninstall entry, product settings.
    QCOMPARE(Sandbox::registryValue(runKey, QStringLiteral("Tesmar.exe")), QStringLiteral("\"%1\" RegAutoRun").arg(client));
    const QString entry = uninstallKey.arg(key);
    QCOMPARE(Sandbox::registryValue(entry, QStringLiteral("DisplayName")), name);
    QCOMPARE(Sandbox::registryValue(entry, QStringLiteral("UninstallString")),
             QStringLiteral("\"%1\"").arg(inFolder(installDir, QStringLiteral("uninstall.exe"))));
    QCOMPARE(Sandbox::registryValue(entry, QStringLiteral("installDir")), installDir);
    QCOMPARE(Sandbox::registryValue(entry, QStringLiteral("DisplayVersion")), QStringLiteral("5.1.3.0"));
    QCOMPARE(Sandbox::registryValue(entry, QStringLiteral("DisplayIcon")), client);
    // What deployment tools read: a removal without window or prompt, the size, the date.
    QCOMPARE(Sandbox::registryValue(entry, QStringLiteral("QuietUninstallString")),
             QStringLiteral("\"%1\" /VERYSILENT /SUPPRESSMSGBOXES").arg(inFolder(installDir, QStringLiteral("uninstall.exe"))));
    // The expected size is worked out from the files actually on the disk.
    qint64 bytes = 0;
    for (const QString &file : filesBelow(installDir))
        bytes += QFileInfo(installDir + QLatin1Char('/') + file).size();
    // Rounds up to whole kilobytes: 1024 bytes give 1 and 1025 bytes give 2.
    QCOMPARE(Sandbox::registryValue(entry, QStringLiteral("EstimatedSize")), QString::number((bytes + 1023) / 1024));
    const QString date = Sandbox::registryValue(entry, QStringLiteral("InstallDate"));
    // Yesterday is also accepted, because an installation that runs across midnight wrote the date
    // before the day changed.
    QVERIFY2(date == QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
                 || date == QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyyMMdd")),
             qPrintable(date));
    QCOMPARE(Sandbox::registryValue(entry, QStringLiteral("NoModify")), QStringLiteral("1"));
    QCOMPARE(Sandbox::registryValue(entry, QStringLiteral("NoRepair")), QStringLiteral("1"));
    // Only the standard edition names a publisher; partner editions leave it empty.
    QCOMPARE(Sandbox::registryValue(entry, QStringLiteral("Publisher")),
             third.isEmpty() ? QStringLiteral("Havrel科技股份有限公司") : QString());
    // Likewise, the about link is present only for the standard edition.
    QCOMPARE(Sandbox::registryValue(entry, QStringLiteral("URLInfoAbout")).isEmpty(), !third.isEmpty());
    const QString settings_ = settingsKey.arg(key);
    QCOMPARE(Sandbox::registryValue(settings_, QStringLiteral("ThirdPart")), third);
    QCOMPARE(Sandbox::registryValue(settings_, QStringLiteral("Language")), chinese ? QStringLiteral("zh_cn") : QStringLiteral("en_us"));
    QCOMPARE(Sandbox::registryValue(settings_, QStringLiteral("InstallDir")), installDir);
    // The full branding of the row as JSON, keys in alphabetical order, with this row's lang, name
    // and third filled in.
    QCOMPARE(Sandbox::registryValue(settings_, QStringLiteral("info")),
             QStringLiteral("{\"exe\":\"Tesmar.exe\",\"lang\":\"%1\",\"mark\":\"qd-7\",\"name\":\"%2\",\"nameEN\":\"Tesmar\",\"third\":\"%3\"}")
                 .arg(lang, name, third));

    // The finished window and the report.
    QCOMPARE(window->findChild<QPushButton *>(QStringLiteral("install"))->text(),
             chinese ? QStringLiteral("开启泰斯玛") : QStringLiteral("Finish"));
    QVERIFY(window->findChild<QPushButton *>(QStringLiteral("install"))->isVisible());
    QVERIFY(window->findChild<QPushButton *>(QStringLiteral("closeBtn"))->isVisible());
    // The minimize button is hidden once the window is finished.
    QVERIFY(!window->findChild<QPushButton *>(QStringLiteral("minBtn"))->isVisible());
    auto *companion = window->findChild<QCheckBox *>(QStringLiteral("installVantoo"));
    // The companion option is shown, and checked, only for the standard edition in Chinese.
    QCOMPARE(companion->isVisible(), third.isEmpty() && chinese);
    QCOMPARE(companion->isChecked(), third.isEmpty() && chinese);
    // The report can arrive after the finished signal, so this waits for it instead of reading
    // ops.requests at once.
    QVERIFY(ops.waitForRequests(1));
    QCOMPARE(ops.requests.first().method, QByteArray("POST"));
    // The report carries the branding's mark in its query.
    QVERIFY(ops.requests.first().target.startsWith("/clientChannel/clientChannelInfo?mark=qd-7&macAddr="));
    QVERIFY(ops.requests.first().target.contains("&cpu=["));
    // Nothing has been started yet: the client is only launched when the main button is clicked
    // again.
    QVERIFY(acts.acts.isEmpty());
}

void TestInstallation::optionsUnchecked()
{
    Sandbox sandbox;
    RecordingServer ops;
    Download download(sandbox, {{"exe", "Tesmar.exe"}, {"name", "泰斯玛"}}, QStringLiteral("Tesmar.exe"), ops);
    // An existing autostart value, which must survive a run with the autorun box unchecked.
    Sandbox::setRegistryValue(runKey, QStringLiteral("Tesmar.exe"), QStringLiteral("old value"));
    BaseWidget settings;
    settings.isChinese();
    // An earlier installation's start-menu folder goes even when no new one is made.
    const QString menu = settings.startMenuPath() + QStringLiteral("/泰斯玛");
    // A link from an earlier installation, in the folder the new installation would use.
    sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(menu + QStringLiteral("/old.lnk")), "old");
    ActRecorder acts;

    // Start menu and autorun both unchecked.
    const auto window = install(false, false);
    QVERIFY(!QFileInfo::exists(menu));
    // The desktop link is made whatever the two options say.
    QCOMPARE(shortcutTarget(window->desktopPath() + QStringLiteral("/泰斯玛.lnk")), inFolder(window->installDir, QStringLiteral("Tesmar.exe")));
    QCOMPARE(Sandbox::registryValue(runKey, QStringLiteral("Tesmar.exe")), QStringLiteral("old value"));
}

void TestInstallation::reinstallation()
{
    Sandbox sandbox;
    RecordingServer ops;
    Download download(sandbox, {{"exe", "Tesmar.exe"}, {"name", "泰斯玛"}}, QStringLiteral("Tesmar.exe"), ops);
    BaseWidget settings;
    settings.isChinese();
    ActRecorder acts;
    // The window is kept, so its installDir stays readable later in the test.
    const auto first = install();
    const QString firstDir = first->installDir;

    // The next installer brings a newer cache; the one in the data folder stays.
    sandbox.writeFile(QStringLiteral("program/SPCache"), "cache v2");
    QTest::qWait(20); // a later time stamp, so a new versioned folder
    const auto second = install();
    // A second run makes a new versioned folder and keeps the first one.
    QVERIFY(second->installDir != firstDir);
    QVERIFY(QFileInfo::exists(firstDir));
    const QString appData = XFunc::readUserReg(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"),
                                               QStringLiteral("AppData")).toString().replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The data-folder cache is not overwritten by the newer installer's copy.
    QCOMPARE(fileBytes(appData + QStringLiteral("/TesmarQLV/AllUser/SPCache")), QByteArray("cache v1"));
    // The shortcuts now lead into the new folder.
    const QString client = inFolder(second->installDir, QStringLiteral("Tesmar.exe"));
    QCOMPARE(shortcutTarget(second->desktopPath() + QStringLiteral("/泰斯玛.lnk")), client);
    QCOMPARE(shortcutTarget(second->startMenuPath() + QStringLiteral("/泰斯玛/启动泰斯玛.lnk")), client);
    // Exactly two links: the earlier ones were replaced, not added to.
    QCOMPARE(QDir(second->startMenuPath() + QStringLiteral("/泰斯玛")).entryList(QDir::Files | QDir::System).size(), 2);
    QCOMPARE(Sandbox::registryValue(settingsKey.arg(QStringLiteral("TesmarQLV")), QStringLiteral("InstallDir")), second->installDir);
}

// An installation that ended early (killed, the power cut) left a marked folder: the next one
// removes it, and registers its own folder only once its files are on the disk and unmarked.
// The registered installation and unmarked folders stay until then; once the new folder is
// registered, the one it replaced stays and an older one goes.
void TestInstallation::unfinishedFoldersGo()
{
    Sandbox sandbox;
    RecordingServer ops;
    Download download(sandbox, {{"exe", "Tesmar.exe"}, {"name", "泰斯玛"}}, QStringLiteral("Tesmar.exe"), ops);
    BaseWidget settings;
    settings.isChinese();
    ActRecorder acts;
    // install() returns a window that is destroyed at the end of this statement; installDir has
    // already been copied out.
    const QString earlier = install()->installDir;
    // The product folder, the parent of each versioned folder.
    const QString product = QFileInfo(earlier).absolutePath();
    // A finished run leaves no marker behind.
    QVERIFY(!QFileInfo::exists(earlier + QStringLiteral("/.unfinished")));
    // Marked folders that are not installations of ours stay whatever they carry: the data folder
    // is the users' (any of them may put a marker there), a folder of a user's own is theirs.
    for (const char *leftover : {"5.1.3.0.33333/uninstall.exe", "5.1.3.0.33333/.unfinished", "4.0.0.0.00001/Tesmar.exe",
                                 "UserData/.unfinished", "UserData/job.txt", "mine/.unfinished", "mine/notes.txt"})
        sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(product + QLatin1Char('/') + QLatin1String(leftover)), "x");
    // The registered installation is marked too; it must still stay, as the installation the new
    // one replaces.
    sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(earlier + QStringLiteral("/.unfinished")), "");

    QStringList steps;
    QStringList seenAtRegistry;
    // A hook of its own instead of StepRecorder: it keeps native paths rather than keys, and takes
    // one snapshot of the product folder.
    LastingStep::setHookForTesting([&](const QString &step, const QString &path) {
        steps.append(step + QLatin1Char(' ') + QDir::toNativeSeparators(path));
        // The snapshot is taken only at the first registry step; every later step is only
        // appended.
        if (step != QLatin1String("registry") || !seenAtRegistry.isEmpty())
            return;
        for (const QString &folder : QDir(product).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            seenAtRegistry.append(folder + QLatin1Char(':') + filesBelow(product + QLatin1Char('/') + folder).join(QLatin1Char(',')));
    });
    QTest::qWait(20); // a later time stamp, so a new versioned folder
    const auto second = install();
    // Cleared before the locals the lambda captures by reference go out of scope.
    LastingStep::setHookForTesting({});
    const QString installDir = second->installDir;
    const QString folder = QFileInfo(installDir).fileName();

    QCOMPARE(Sandbox::registryValue(uninstallKey.arg(QStringLiteral("TesmarQLV")), QStringLiteral("installDir")), installDir);
    // When the registry was first written: the leftover gone, the new folder whole and unmarked.
    QCOMPARE(seenAtRegistry.filter(QStringLiteral("5.1.3.0.33333")), QStringList());
    // The older unmarked folder was still whole at that moment.
    QCOMPARE(seenAtRegistry.filter(QStringLiteral("4.0.0.0.00001:")), QStringList{"4.0.0.0.00001:Tesmar.exe"});
    const QStringList newFolderThen = seenAtRegistry.filter(folder + QLatin1Char(':'));
    QCOMPARE(newFolderThen.size(), 1);
    // The new folder appears exactly once in the snapshot, unmarked and holding the client.
    QVERIFY2(!newFolderThen.first().contains(QStringLiteral(".unfinished")) && newFolderThen.first().contains(QStringLiteral("Tesmar.exe")),
             qPrintable(newFolderThen.first()));
    // Steps are stored with native paths, and installDir is native as well, so indexOf can match
    // them exactly.
    const int finished = steps.indexOf(QStringLiteral("finished ") + installDir);
    // Position of the first registry step, or steps.size() when there is none.
    const int registry = int(std::find_if(steps.cbegin(), steps.cend(), [](const QString &step) { return step.startsWith(QLatin1String("registry ")); })
                             - steps.cbegin());
    // Either a flush of the folder itself or a flush of the whole file system holding it counts.
    const bool flushed = steps.indexOf(QStringLiteral("flushed ") + installDir) >= 0 || steps.indexOf(QStringLiteral("flushed all ") + installDir) >= 0;
    QVERIFY2(flushed && finished >= 0 && finished < registry, qPrintable(steps.join(QLatin1Char('\n'))));
    // The folders' names end in the time of day: sorted, the later one may come first.
    QStringList kept{QFileInfo(earlier).fileName(), folder, "UserData", "mine"};
    kept.sort(Qt::CaseInsensitive); // as the folder lists them
    // Hidden entries are listed too, so nothing hidden can be left without being noticed.
    QCOMPARE(QDir(product).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), kept);
    // The foreign folders keep their markers and their files.
    QCOMPARE(filesBelow(product + QStringLiteral("/UserData")), (QStringList{".unfinished", "job.txt"}));
    QCOMPARE(filesBelow(product + QStringLiteral("/mine")), (QStringList{".unfinished", "notes.txt"}));
}

// The installer ended at each of its lasting steps in turn (a file unpacked, copied or removed,
// a folder flushed or marked, the registry written, a shortcut made, an older installation
// removed), as a kill or a power cut would end it, over an earlier installation beside an older
// one. At that moment every registry value that names a folder of the product names a complete
// installation, the earlier or the new one; the earlier one is complete and, while the registry
// names it, the older one too; every folder but those carrying the unfinished marker is complete.
// An installation afterwards succeeds and leaves the product folder
// with the installation it registered and the one it replaced (any the registry named before it),
// nothing else.
void TestInstallation::endedAtAnyStep()
{
    // Returns 0 only when the registry ends up naming the folder this window installed into.
    // runEndedAtStep may end the run before that.
    const auto installing = [] {
        const auto window = install();
        return Sandbox::registryValue(uninstallKey.arg(QStringLiteral("TesmarQLV")), QStringLiteral("installDir")) == window->installDir ? 0 : 1;
    };
    // A fresh sandbox, report server and download for each round. Members are initialized in the
    // order they are declared, so download can use sandbox and ops, and the paths can use sandbox.
    struct Scene
    {
        Sandbox sandbox;
        RecordingServer ops;
        Download download{sandbox, {{"exe", "Tesmar.exe"}, {"name", "泰斯玛"}}, QStringLiteral("Tesmar.exe"), ops};
        QString product = native(sandbox.path(QStringLiteral("programs/Tesmar/TesmarQLV")));
        QString older = product + QStringLiteral("/4.0.0.0.00001");
        QMap<QString, QByteArray> earlier;
        Scene()
        {
            installEarlier(sandbox, QStringLiteral("TesmarQLV"), QStringLiteral("泰斯玛"));
            // The earlier installation's content, which both complete() and the checks on the
            // older folder compare against.
            earlier = RegisteredFolders::content(product + QStringLiteral("/5.0.0.0.11111"));
            // The installation before it, which the earlier one kept.
            for (auto file = earlier.cbegin(); file != earlier.cend(); ++file)
                sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(older + QLatin1Char('/') + file.key()), file.value());
        }
    };
    ActRecorder acts;
    int steps = 0;
    bool available = false;
    QString why;
    QMap<QString, QByteArray> installed;
    {
        Scene scene;
        BaseWidget settings;
        settings.isChinese();
        // Step 0 ends nothing. When ending runs is not available here, the whole test is skipped
        // with the reason given.
        const int result = Faults::runEndedAtStep(0, installing, &steps, &available, &why);
        if (!available)
            QSKIP(qPrintable(why));
        QCOMPARE(result, 0);
        const QString registered = RegisteredFolders::of(scene.product, QStringLiteral("TesmarQLV"), QStringLiteral("Tesmar.exe")).value("installDir");
        installed = RegisteredFolders::content(registered);
        QVERIFY(installed.contains(QStringLiteral("plugins/max2020.dlo")));
        // After a full run, only the earlier installation and the new one remain; the older folder
        // is gone.
        QCOMPARE(RegisteredFolders::entries(scene.product), RegisteredFolders::names({QStringLiteral("5.0.0.0.11111"), registered}));
    }
    // Fewer steps would mean the hook saw too little of the procedure for this test to be worth
    // much.
    QVERIFY(steps > 10);
    for (int step = 1; step <= steps; ++step) {
        const QByteArray at = "ended at step " + QByteArray::number(step) + " of " + QByteArray::number(steps);
        Scene scene;
        BaseWidget settings;
        settings.isChinese();
        // A folder is complete when its content equals either the earlier installation or a fresh
        // one.
        const auto complete = [&](const QString &folder) {
            const QMap<QString, QByteArray> content = RegisteredFolders::content(folder);
            return content == scene.earlier || content == installed;
        };
        int taken = 0;
        // Each step from 1 on must end the run, which reports the status expected for a run that
        // was ended.
        QCOMPARE(Faults::runEndedAtStep(step, installing, &taken, &available, &why), 128 + 9);
        // What the registry names at the moment the run was ended.
        const QMap<QString, QString> then = RegisteredFolders::of(scene.product, QStringLiteral("TesmarQLV"), QStringLiteral("Tesmar.exe"));
        for (auto folder = then.cbegin(); folder != then.cend(); ++folder)
            QVERIFY2(complete(folder.value()), (at + ": " + folder.key().toUtf8() + " names " + folder.value().toUtf8()).constData());
        // What has no marker is complete: a folder being filled or removed carries one.
        for (const QString &folder : RegisteredFolders::entries(scene.product)) {
            const QString path = scene.product + QLatin1Char('/') + folder;
            QVERIFY2(complete(path) || QFileInfo::exists(path + QStringLiteral("/.unfinished")),
                     (at + ": unmarked and incomplete: " + folder.toUtf8()).constData());
        }
        const QStringList namedThen = RegisteredFolders::names(then.values());
        QVERIFY2(RegisteredFolders::content(scene.product + QStringLiteral("/5.0.0.0.11111")) == scene.earlier,
                 (at + ": the earlier installation").constData());
        // The older folder has to be whole only while the registry still names the earlier
        // installation.
        if (namedThen.contains(QStringLiteral("5.0.0.0.11111")))
            QVERIFY2(RegisteredFolders::content(scene.older) == scene.earlier, (at + ": the one before it").constData());

        QTest::qWait(2); // another time stamp, so another versioned folder
        // The next run must then succeed from whatever state the ended run left.
        QCOMPARE(Faults::runEndedAtStep(0, installing, &taken, &available, &why), 0);
        const QMap<QString, QString> now = RegisteredFolders::of(scene.product, QStringLiteral("TesmarQLV"), QStringLiteral("Tesmar.exe"));
        // Every folder the registry now names holds the fresh content.
        for (auto folder = now.cbegin(); folder != now.cend(); ++folder)
            QVERIFY2(RegisteredFolders::content(folder.value()) == installed,
                     (at + ": " + folder.key().toUtf8() + " names " + folder.value().toUtf8()).constData());
        // Expected to remain: what was named then plus what is named now. Example: ended before
        // the registry was written, then names 5.0.0.0.11111 and now names the new folder B, so
        // both remain; ended after the registry named the interrupted folder A, the rerun makes B,
        // and A and B remain while 5.0.0.0.11111 goes.
        QStringList kept = namedThen + RegisteredFolders::names(now.values());
        kept.removeDuplicates();
        // Sorted so it compares as a list with the folder entries.
        kept.sort();
        const QStringList left = RegisteredFolders::entries(scene.product);
        QVERIFY2(left == kept, (at + ": left " + left.join(QLatin1Char(' ')).toUtf8() + ", expected " + kept.join(QLatin1Char(' ')).toUtf8()).constData());
        // Every folder that remains is complete.
        for (const QString &folder : left)
            QVERIFY2(complete(scene.product + QLatin1Char('/') + folder), (at + ": left " + folder.toUtf8()).constData());
    }
    qInfo("the installation takes %d lasting steps; ended at each of 1 to %d, then run again", steps, steps);
}

// Installed over an earlier installation, then over that one: each time the product folder keeps
// the installation registered and the one it replaced, each complete, and nothing older.
void TestInstallation::installationsOverInstallationsKeepTwo()
{
    Sandbox sandbox;
    RecordingServer ops;
    Download download(sandbox, {{"exe", "Tesmar.exe"}, {"name", "泰斯玛"}}, QStringLiteral("Tesmar.exe"), ops);
    // A registered earlier installation at 5.0.0.0.11111.
    installEarlier(sandbox, QStringLiteral("TesmarQLV"), QStringLiteral("泰斯玛"));
    const QString product = sandbox.path(QStringLiteral("programs/Tesmar/TesmarQLV"));
    const QString earlier = product + QStringLiteral("/5.0.0.0.11111");
    const QMap<QString, QByteArray> earlierContent = RegisteredFolders::content(earlier);
    // One an update kept before the earlier installation: older than what the next one keeps.
    sandbox.writeFile(QStringLiteral("programs/Tesmar/TesmarQLV/4.0.0.0.00001/Tesmar.exe"), "older client");
    BaseWidget settings;
    settings.isChinese();
    ActRecorder acts;

    const QString first = install()->installDir;
    const QMap<QString, QByteArray> package = RegisteredFolders::content(first);
    QVERIFY(package.contains(QStringLiteral("Tesmar.exe")) && package.contains(QStringLiteral("plugins/max2020.dlo")));
    // After the first run: the earlier installation and the new one, nothing else.
    QCOMPARE(RegisteredFolders::entries(product), RegisteredFolders::names({earlier, first}));
    QCOMPARE(RegisteredFolders::content(earlier), earlierContent);

    QTest::qWait(20); // a later time stamp, so a new versioned folder
    const QString second = install()->installDir;
    QCOMPARE(Sandbox::registryValue(uninstallKey.arg(QStringLiteral("TesmarQLV")), QStringLiteral("installDir")), second);
    // After the second run, the earlier installation goes in turn and the first new one stays as
    // the replaced installation.
    QCOMPARE(RegisteredFolders::entries(product), RegisteredFolders::names({first, second}));
    QCOMPARE(RegisteredFolders::content(first), package);
    // Both folders hold the same unpacked package.
    QCOMPARE(RegisteredFolders::content(second), package);
}

void TestInstallation::languageFollowsTheSetup_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::newRow("Chinese") << true;
    QTest::newRow("English") << false;
}

// The shortcuts are named in the language of the installation being set up, whatever language
// the program loaded last.
void TestInstallation::languageFollowsTheSetup()
{
    QFETCH(bool, chinese);
    Sandbox sandbox;
    RecordingServer ops;
    Download download(sandbox, {{"exe", "Tesmar.exe"}, {"name", "泰斯玛"}, {"nameEN", "Tesmar"}}, QStringLiteral("Tesmar.exe"), ops);
    // Runs the procedure without the window, under the given root.
    DirectInstallation installation(sandbox, sandbox.path(QStringLiteral("programs/Tesmar")));
    // Overridden after construction, because setup is only read when run() builds the
    // Installation.
    installation.setup.chinese = chinese;
    installation.setup.branding.name = chinese ? QStringLiteral("泰斯玛") : QStringLiteral("Tesmar");
    ActRecorder acts;
    QCOMPARE(installation.run(), Installation::Failure::None);
    const QString name = installation.setup.branding.name;
    const QStringList expected = chinese ? QStringList{"卸载泰斯玛.lnk", "启动泰斯玛.lnk"} : QStringList{"start Tesmar.lnk", "uninstall Tesmar.lnk"};
    // Sorted by name, so the expected order comes from sorting, not from the order the links were
    // made.
    QCOMPARE(QDir(Platform::programsMenuFolder() + QLatin1Char('/') + name).entryList(QDir::Files | QDir::System, QDir::Name), expected);
}

void TestInstallation::generalEditionFilesDeleted()
{
    Sandbox sandbox;
    RecordingServer ops;
    Download download(sandbox, {{"exe", "Tesmar.exe"}, {"name", "n"}}, QStringLiteral("Tesmar.exe"), ops);
    // Files that must be removed from the folder registered for the general client; the client
    // itself must stay.
    const QStringList plugins = {"3dsMax.dll",   "Newtonsoft.Json.dll", "Skyloft.dll",    "tesmar_2.mse",   "tesmar_1.mse",
                                 "render_fn.mse", "o_tesmar_2.mse",     "o_tesmar_1.mse", "o_render_fn.mse"};
    for (const QString &plugin : plugins)
        sandbox.writeFile(QStringLiteral("general/") + plugin, "old");
    sandbox.writeFile(QStringLiteral("general/DVClient.exe"), "the general client itself");
    // The registered folder is how the installation finds these files.
    Sandbox::setRegistryValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Havrel\\DVClient\\Settings"), QStringLiteral("InstallDir"),
                              native(sandbox.path(QStringLiteral("general"))));
    BaseWidget settings;
    ActRecorder acts;
    // The window is dropped at once; only the files matter here.
    install();
    // Only the general client remains among the files.
    QCOMPARE(QDir(sandbox.path(QStringLiteral("general"))).entryList(QDir::Files), QStringList{"DVClient.exe"});
}

void TestInstallation::companionInstaller_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("toolsInstalled");
    QTest::addColumn<bool>("started");
    // The companion is started only when the box is checked and the tools are not already
    // registered.
    QTest::newRow("checked, tools absent") << true << false << true;
    QTest::newRow("unchecked") << false << false << false;
    QTest::newRow("checked, tools installed") << true << true << false;
}

void TestInstallation::companionInstaller()
{
    QFETCH(bool, checked);
    QFETCH(bool, toolsInstalled);
    QFETCH(bool, started);

    Sandbox sandbox;
    RecordingServer ops;
    Download download(sandbox, {{"exe", "Tesmar.exe"}, {"name", "n"}}, QStringLiteral("Tesmar.exe"), ops);
    // The tools count as installed when this InstallDir value exists.
    if (toolsInstalled)
        Sandbox::setRegistryValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Havrel\\tesmartools\\Settings"),
                                  QStringLiteral("InstallDir"), QStringLiteral("C:\\tools"));
    BaseWidget settings;
    settings.isChinese();
    ActRecorder acts;
    const auto window = install();
    // Set after the run and before the main button is clicked, because the click is what reads it.
    window->findChild<QCheckBox *>(QStringLiteral("installVantoo"))->setChecked(checked);
    QSignalSpy destroyed(window.get(), &QObject::destroyed);

    // The finished window's main button starts the client and closes the window.
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("install")), Qt::LeftButton);
    const QString client = inFolder(window->installDir, QStringLiteral("Tesmar.exe"));
    // On Windows the client is launched through the system's explorer.exe; elsewhere it is
    // launched directly. Either way this comes first.
    QList<QStringList> expected = {QSysInfo::productType() == QLatin1String("windows") ? QStringList{Platform::systemTool("explorer.exe"), client}
                                                                                       : QStringList{client}};
    if (started)
        expected.append({inFolder(sandbox.programDir(), QStringLiteral("Vantoosetup.exe")), "/sp-", "/silent"});
    QCOMPARE(acts.acts, expected);
    // Clicking the main button also hides the window.
    QVERIFY(!window->isVisible());
}

void TestInstallation::unreachableReportServer()
{
    Sandbox sandbox;
    RecordingServer closed;
    Download download(sandbox, {{"exe", "Tesmar.exe"}, {"name", "n"}}, QStringLiteral("Tesmar.exe"), closed);
    // Nothing listens on the reserved port 9 ("discard"): the report goes nowhere.
    sandbox.writeFile(QStringLiteral("program/service.ini"), "[server]\nops=http://127.0.0.1:9\n");
    BaseWidget settings;
    settings.isChinese();
    ActRecorder acts;
    const auto window = install();
    // The run still finishes, and the button offers to open the product by its Chinese name.
    QCOMPARE(window->findChild<QPushButton *>(QStringLiteral("install"))->text(), QStringLiteral("开启n"));
    QCOMPARE(Sandbox::registryValue(settingsKey.arg(QStringLiteral("TesmarQLV")), QStringLiteral("InstallDir")), window->installDir);
    // Gives a failed report time to show up as an exit before endedWith is checked.
    QTest::qWait(200);
    QCOMPARE(acts.endedWith, -1);
}

void TestInstallation::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("third");
    QTest::addColumn<bool>("earlier"); // an earlier installation is there
    QTest::addColumn<int>("failure");  // Installation::Failure
    QTest::addColumn<QString>("says"); // part of the message

    // Every damaged-package row expects the package failure; only the message differs.
    const int package = int(Installation::Failure::Package);
    QTest::newRow("no package") << "missing" << "" << false << package << "the package files.zip was not found";
    QTest::newRow("not a zip, over an earlier installation") << "garbage" << "" << true << package << "(not a zip archive)";
    QTest::newRow("truncated package") << "truncated" << "" << false << package << "(not a zip archive)";
    QTest::newRow("empty package") << "empty" << "" << true << package << "(not a zip archive)";
    QTest::newRow("central directory broken after the first entry") << "central" << "" << true << package
                                                                    << "damaged (its directory)";
    QTest::newRow("end record cut off") << "cut end" << "" << true << package << "(not a zip archive)";
    QTest::newRow("end record counting an entry fewer") << "undercount" << "" << false << package << "damaged (its directory)";
    QTest::newRow("records over one entry, over an earlier installation") << "overlap" << "" << true << package
                                                                          << "damaged (its directory)";
    QTest::newRow("entry data shorter than declared") << "short" << "" << false << package << "damaged (plugins/max2020.dlo)";
    QTest::newRow("entry checksum that does not match") << "checksum" << "" << true << package
                                                        << "damaged (plugins/max2020.dlo)";
    // The damaged name carries a NUL byte, which the message shows as '?'.
    QTest::newRow("NUL in an entry name") << "nul" << "" << true << package << "damaged (plugins/max?020.dlo)";
    QTest::newRow("unwritable installation folder") << "blocked" << "" << false << package
                                                    << "could not write to the installation folder";
    // Fails at the rename step because the package has no client under the expected name.
    QTest::newRow("KDRender without the standard client") << "" << "KDRender" << true << int(Installation::Failure::Rename)
                                                          << "Rename file error";
    QTest::newRow("partner build without the client") << "" << "Vantoo" << false << int(Installation::Failure::Icon)
                                                      << "Change icon error";
    // Fails while writing the product settings, over an earlier installation that must stay as it
    // was.
    QTest::newRow("registry refuses the product settings") << "registry" << "" << true << int(Installation::Failure::Registry)
                                                           << "the registry did not take the product settings";
}

void TestInstallation::failures()
{
    QFETCH(QString, fault);
    QFETCH(QString, third);
    QFETCH(bool, earlier);
    QFETCH(int, failure);
    QFETCH(QString, says);

    Sandbox sandbox;
    RecordingServer ops;
    // The edition that renames its client uses its own product key; every other row uses the
    // standard one.
    const QString key = third == QLatin1String("KDRender") ? QStringLiteral("TesmarKD") : QStringLiteral("TesmarQLV");
    // Partner builds here carry no client under the name they expect.
    Download download(sandbox, {{"exe", "Tesmar.exe"}, {"name", "泰斯玛"}, {"nameEN", "Tesmar"}, {"third", third}, {"lang", "en_us"}},
                      third.isEmpty() ? QStringLiteral("Tesmar.exe") : QStringLiteral("Other.exe"), ops);
    const QString package = sandbox.path(QStringLiteral("program/files.zip"));
    const QByteArray plugin("plugin data of the client");
    // The third member is set only to differ from the stored bytes: for "short" it is the longer
    // plugin data, for "checksum" the plugin with each 'p' turned into 'q'. The row names describe
    // these as an entry shorter than declared and an entry with a mismatched checksum.
    const QList<ZipEntry> entries = {{"Tesmar.exe", peFixture(), {}},
                                     {"uninstall.exe", "uninstaller", {}},
                                     {fault == QLatin1String("nul") ? "plugins/max@020.dlo" : "plugins/max2020.dlo",
                                      fault == QLatin1String("short") ? QByteArray("plug") : plugin,
                                      fault == QLatin1String("short")      ? plugin
                                          : fault == QLatin1String("checksum") ? QByteArray(plugin).replace('p', 'q')
                                                                               : QByteArray()}};
    // Rows with no damage keep Download's package; "empty" writes an archive with no entries.
    if (!fault.isEmpty())
        QVERIFY(writeZip(package, fault == QLatin1String("empty") ? QList<ZipEntry>() : entries));
    // The archive's bytes, which the damage below works on.
    QByteArray bytes = fileBytes(package);
    if (fault == QLatin1String("missing"))
        QFile::remove(package);
    else if (fault == QLatin1String("garbage"))
        sandbox.writeFile(QStringLiteral("program/files.zip"), QByteArray(4096, 'z'));
    else if (fault == QLatin1String("truncated"))
        sandbox.writeFile(QStringLiteral("program/files.zip"), bytes.left(bytes.size() - 30));
    else if (fault == QLatin1String("central"))
        sandbox.writeFile(QStringLiteral("program/files.zip"), ZipDamage::breakCentralRecord(bytes, 1));
    else if (fault == QLatin1String("cut end"))
        sandbox.writeFile(QStringLiteral("program/files.zip"), bytes.left(bytes.size() - 5));
    else if (fault == QLatin1String("undercount"))
        sandbox.writeFile(QStringLiteral("program/files.zip"), ZipDamage::recount(bytes, -1));
    else if (fault == QLatin1String("nul"))
        sandbox.writeFile(QStringLiteral("program/files.zip"), ZipDamage::replaceInNames(bytes, "@", QByteArray(1, '\0')));
    else if (fault == QLatin1String("overlap"))
        sandbox.writeFile(QStringLiteral("program/files.zip"), ZipDamage::copyCentralRecord(bytes, 0, {QByteArray(), "Other.exe"}));
    else if (fault == QLatin1String("blocked"))
        sandbox.writeFile(QStringLiteral("programs/Tesmar"), "a file where the install root should be");

    // The earlier installation is set up after the damage and before the footprint, so before
    // holds it.
    if (earlier)
        installEarlier(sandbox, key, QStringLiteral("Tesmar"));
    const QString root = sandbox.path(QStringLiteral("programs/Tesmar"));
    const Footprint before = Footprint::take(key, QStringLiteral("Tesmar"), root);
    // For the registry row the store is made to refuse writes; where that cannot be done here, the
    // row is skipped.
    if (fault == QLatin1String("registry")) {
        QString why;
        if (!Faults::refuseRegistryWrites(QStringLiteral("HKEY_CURRENT_USER"), &why))
            QSKIP(qPrintable(why));
    }

    DirectInstallation installation(sandbox, root);
    QString message;
    QCOMPARE(int(installation.run(&message)), failure);
    QVERIFY2(message.contains(says), qPrintable(message));
    // The rename and icon messages are not checked for the general prefix and the "Nothing was
    // installed" sentence.
    if (failure != int(Installation::Failure::Rename) && failure != int(Installation::Failure::Icon))
        QVERIFY2(message.startsWith(QStringLiteral("Installation failed: ")) && message.contains(QStringLiteral("Nothing was installed")),
                 qPrintable(message));

    // What a user finds: the earlier installation as it was, or nothing; no half-made folder.
    Footprint after = Footprint::take(key, QStringLiteral("Tesmar"), root);
    // The blocked store reads as empty afterwards, so the settings values are taken from before
    // and only the rest is compared.
    if (fault == QLatin1String("registry")) {
        // The product settings' store is blocked and reads as empty; all the rest is compared.
        for (const QString &name : before.values.keys()) {
            if (name.startsWith(QLatin1String("settings/")))
                after.values[name] = before.values.value(name);
        }
    }
    QVERIFY(after == before);
    // The versioned folder this run made is gone in every row.
    QVERIFY(!QFileInfo::exists(installation.setup.installDir));
    // The file in the way is left as it was.
    if (fault == QLatin1String("blocked"))
        QCOMPARE(fileBytes(root), QByteArray("a file where the install root should be"));
    else if (!earlier)
        QVERIFY(!QFileInfo::exists(root));
    // A failed installation sends no report.
    QVERIFY(ops.requests.isEmpty());
}

void TestInstallation::fullDisk()
{
    Sandbox sandbox;
    RecordingServer ops;
    // An empty packageExe here, since the package is rewritten just below.
    Download download(sandbox, {{"exe", "Tesmar.exe"}, {"name", "泰斯玛"}, {"lang", "en_us"}}, QString(), ops);
    // A client larger than what the disk has left.
    QVERIFY(writeZip(sandbox.path(QStringLiteral("program/files.zip")),
                     {{"uninstall.exe", "uninstaller", {}}, {"Tesmar.exe", QByteArray(512 * 1024, 'x'), {}}}));
    // An earlier installation with an empty name; the footprint is taken with the same empty name,
    // so the same links are looked up.
    installEarlier(sandbox, QStringLiteral("TesmarQLV"), QString());
    const QString root = sandbox.path(QStringLiteral("programs/Tesmar"));
    const Footprint before = Footprint::take(QStringLiteral("TesmarQLV"), QString(), root);

    DirectInstallation installation(sandbox, root);
    bool available = false;
    QString why;
    // 64 * 1024 = 65536 bytes, one eighth of the 524288-byte client, so extraction cannot finish.
    // When this cannot be set up here, the test is skipped.
    const int failure = Faults::runOnFullDisk(64 * 1024, [&] { return int(installation.run()); }, &available, &why);
    if (!available)
        QSKIP(qPrintable(why));
    // Running out of room during extraction counts as a package failure, and the earlier
    // installation stays as it was.
    QCOMPARE(failure, int(Installation::Failure::Package));
    QVERIFY(Footprint::take(QStringLiteral("TesmarQLV"), QString(), root) == before);
    QVERIFY(!QFileInfo::exists(installation.setup.installDir));
}

void TestInstallation::failureIsShownAndEndsTheProgram()
{
    Sandbox sandbox;
    RecordingServer ops;
    Download download(sandbox, {{"exe", "Tesmar.exe"}, {"name", "泰斯玛"}}, QStringLiteral("Tesmar.exe"), ops);
    const QString package = sandbox.path(QStringLiteral("program/files.zip"));
    // The package's directory is damaged after its first entry, so the window's run fails while
    // extracting.
    sandbox.writeFile(QStringLiteral("program/files.zip"), ZipDamage::breakCentralRecord(fileBytes(package), 1));
    BaseWidget settings;
    settings.isChinese();
    ActRecorder acts;
    PromptAnswerer answerer({QStringLiteral("okBtn")});

    const auto window = install();
    // The full Chinese prompt: installation failed, the package's directory is damaged, nothing
    // was installed, download the installer again.
    QCOMPARE(answerer.texts, QStringList{QStringLiteral("安装失败：安装包 files.zip 已损坏（文件目录）。未安装任何内容。请重新下载安装程序。")});
    QCOMPARE(acts.endedWith, 4);
    // Nothing is started after a failure.
    QVERIFY(acts.acts.isEmpty());
    QVERIFY(!QFileInfo::exists(sandbox.path(QStringLiteral("programs/Tesmar"))));
    QVERIFY(Sandbox::registryValue(uninstallKey.arg(QStringLiteral("TesmarQLV")), QStringLiteral("installDir")).isEmpty());
    QVERIFY(Sandbox::registryValue(runKey, QStringLiteral("Tesmar.exe")).isEmpty());
    // present rather than exists, so a leftover link whose target is gone would still be caught.
    QVERIFY(!present(window->desktopPath() + QStringLiteral("/泰斯玛.lnk")));
    QVERIFY(ops.requests.isEmpty());
}

void TestInstallation::productFolderPermissions_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("permissions"); // access:folder, "@" the product folder
    QTest::addColumn<bool>("installed");

    // The only permission a successful installation grants: users may modify the data folder.
    const QString data = QStringLiteral("users-modify:@/UserData");
    QTest::newRow("a first installation") << "fresh" << QStringList{data} << true;
    QTest::newRow("over an installation earlier versions opened to everyone")
        << "existing" << QStringList{QStringLiteral("inherited:@"), data} << true;
    QTest::newRow("a root outside the program-files folder")
        << "elsewhere" << QStringList{QStringLiteral("administrators-only:@"), data} << true;
    // Refused: the product folder leads somewhere else.
    QTest::newRow("a product folder that is a link") << "link" << QStringList() << false;
    QTest::newRow("a product folder another user owns") << "foreign" << QStringList() << false;
    // Whoever may rename the root, or what lies in the folder above it, can put a tree of their
    // own where the installation is, which the registry then starts elevated.
    QTest::newRow("a root another user owns") << "root foreign" << QStringList() << false;
    QTest::newRow("a root that is a link") << "root link" << QStringList() << false;
    QTest::newRow("a root in a folder others may write") << "root in open folder" << QStringList() << false;
    // A sticky bit on the open parent is accepted, and the product folder is closed as in
    // "elsewhere".
    QTest::newRow("a root in a folder others may write, with the sticky bit")
        << "root in sticky folder" << QStringList{QStringLiteral("administrators-only:@"), data} << true;
}

// The programs run with administrator rights: the only permission an installation grants is the
// users' Modify on the data folder; an earlier installation's folder is given back its inherited
// permissions, and one outside the program-files folder is closed to users explicitly. A product
// folder that leads elsewhere, or that another user could have made, is refused before anything
// is unpacked, and nothing is registered.
void TestInstallation::productFolderPermissions()
{
    QFETCH(QString, how);
    QFETCH(QStringList, permissions);
    QFETCH(bool, installed);

    Sandbox sandbox;
    RecordingServer ops;
    Download download(sandbox, {{"exe", "Tesmar.exe"}, {"name", "n"}}, QStringLiteral("Tesmar.exe"), ops);
    BaseWidget settings;
    settings.isChinese();
    // Every row whose name starts with "root" installs under shared/root.
    const bool rootRow = how.startsWith(QLatin1String("root"));
    // Only "elsewhere" and the root rows choose a root; the others use the default under
    // programs/.
    const QString root = how == QLatin1String("elsewhere") ? sandbox.path(QStringLiteral("elsewhere"))
        : rootRow                                          ? sandbox.path(QStringLiteral("shared/root"))
                                                           : sandbox.path(QStringLiteral("programs/Tesmar"));
    const QString product = root + QStringLiteral("/TesmarQLV");
    // The folder the "link" row points the product folder at; it must come through untouched.
    const QString victim = sandbox.path(QStringLiteral("victim"));
    if (how == QLatin1String("root link")) {
        // The real folder that the linked root points to.
        QVERIFY(QDir().mkpath(sandbox.path(QStringLiteral("shared/real"))));
        // The link must exist and be seen as a link; where the system cannot make one, the row is
        // skipped.
        if (!QFile::link(sandbox.path(QStringLiteral("shared/real")), root) || !Platform::isLink(root))
            QSKIP("no links here");
    }
    // For the link row this creates the root through the link, in the real folder.
    QVERIFY(QDir().mkpath(root));
    // Hands the root to another user; the row is skipped where that cannot be done.
    if (how == QLatin1String("root foreign") && !Faults::giveAway(root))
        QSKIP("a folder cannot be given to another user here");
    // Opens shared to everyone and checks that the current user can now remove entries in it;
    // otherwise the row is skipped.
    if (how == QLatin1String("root in open folder") || how == QLatin1String("root in sticky folder")) {
        const QString shared = sandbox.path(QStringLiteral("shared"));
        const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        if (!QFile::setPermissions(shared, all) || !Platform::userRights(shared).removeChildren)
            QSKIP("a folder cannot be opened to other users here");
        // 01777 adds the sticky bit to full access. If the user could still remove others' entries
        // afterwards, the sticky bit has no effect here and the row is skipped.
        if (how == QLatin1String("root in sticky folder")
            && (::chmod(QFile::encodeName(shared).constData(), 01777) != 0 || Platform::userRights(shared).removeChildren))
            QSKIP("no sticky bit here");
    }
    if (how == QLatin1String("existing")) {
        // An earlier versioned folder, so the product folder already exists when the installation
        // starts.
        sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(product + QStringLiteral("/5.1.2.0.00001/Tesmar.exe")), "old");
    } else if (how == QLatin1String("link")) {
        sandbox.writeFile(QStringLiteral("victim/keep.txt"), "keep");
        // The product folder becomes a link to victim, which holds keep.txt.
        if (!QFile::link(victim, product) || !Platform::isLink(product))
            QSKIP("no links here");
    } else if (how == QLatin1String("foreign")) {
        QVERIFY(QDir().mkpath(product));
        if (!Faults::giveAway(product))
            QSKIP("a folder cannot be given to another user here");
    }
    ActRecorder acts;
    PromptAnswerer answerer({QStringLiteral("okBtn")});
    // A root is passed, as "/DIR" would give it, only when the row chose one.
    const auto window = install(true, true, how == QLatin1String("elsewhere") || rootRow ? root : QString());

    // "@" in the expected list stands for the product folder, replaced here by its actual path.
    for (QString &permission : permissions)
        permission.replace(QStringLiteral("@"), product);
    QStringList asked;
    // Each recorded permission is [access, folder], joined as "access:folder" with '/' separators
    // to match the expected strings.
    for (const QStringList &act : qAsConst(acts.permissions))
        asked.append(act.value(0) + QLatin1Char(':') + QDir::fromNativeSeparators(act.value(1)));
    // Compared in order: the permissions must be granted exactly in this sequence and no others.
    QCOMPARE(asked, permissions);
    const QString registered = Sandbox::registryValue(uninstallKey.arg(QStringLiteral("TesmarQLV")), QStringLiteral("installDir"));
    if (!installed) {
        // A refused product folder ends the program with 7 after a single prompt, registers
        // nothing and sends no report.
        QCOMPARE(acts.endedWith, 7);
        QCOMPARE(answerer.texts.size(), 1);
        QVERIFY(registered.isEmpty());
        QVERIFY(ops.requests.isEmpty());
        // The link row's target still holds only keep.txt.
        QCOMPARE(filesBelow(victim), how == QLatin1String("link") ? QStringList{"keep.txt"} : QStringList());
        return;
    }
    QCOMPARE(acts.endedWith, -1);
    // The registered versioned folder sits directly in the product folder.
    QCOMPARE(QDir::fromNativeSeparators(QFileInfo(registered).absolutePath()), product);
    // The uninstall entry also names the data folder.
    QCOMPARE(QDir::fromNativeSeparators(Sandbox::registryValue(uninstallKey.arg(QStringLiteral("TesmarQLV")), QStringLiteral("DataDir"))),
             product + QStringLiteral("/UserData"));
    QVERIFY(QFileInfo(product + QStringLiteral("/UserData")).isDir());
}

// Creates the application object that widget tests need and runs every test slot.
QTEST_MAIN(TestInstallation)
#include "tst_installation.moc"
