// The update window and the switch-over to the new folder, in a sandbox with a server on 127.0.0.1.
#include "actrecorder.h"
#include "basewidget.h"
#include "binarypatch.h"
#include "exitcode.h"
#include "faults.h"
#include "lastingstep.h"
#include "platform.h"
#include "probeprocess.h"
#include "recordingserver.h"
#include "registeredfolders.h"
#include "resourcereader.h"
#include "sandbox.h"
#include "signinprompt.h"
#include "switchover.h"
#include "trustanchor.h"
#include "updatework.h"
#include "widget.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

const QString uninstallKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%1");
const QString runKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString settingsKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Havrel\\%1\\Settings");

QString inFolder(const QString &folder, const QString &name)
{
    return folder + QDir::separator() + name;
}

// An installed client as the installer leaves it, and the server of the next version.
struct Installed
{
    Installed(Sandbox &sandbox, const QString &third, const QString &lang, const QString &name, const QString &nameEN)
        : key(third == QLatin1String("KDRender") ? QStringLiteral("TesmarKD") : QStringLiteral("TesmarQLV"))
    {
        current = QDir::toNativeSeparators(sandbox.path(QStringLiteral("programs/Tesmar/%1/5.1.3.0.01234").arg(key)));
        QDir().mkpath(current);
        BaseWidget::setProgramDirForTesting(current);
        sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(current + QStringLiteral("/service.ini")),
                          "[server]\nweb=" + server.base().toUtf8() + "\n");
        Sandbox::setRegistryValue(uninstallKey.arg(key), QStringLiteral("installDir"), current);
        Sandbox::setRegistryValue(uninstallKey.arg(key), QStringLiteral("DisplayName"), name);
        Sandbox::setRegistryValue(settingsKey.arg(key), QStringLiteral("info"),
                                  QStringLiteral("{\"exe\":\"Tesmar.exe\",\"lang\":\"%1\",\"mark\":\"\",\"name\":\"%2\",\"nameEN\":\"%3\",\"third\":\"%4\"}")
                                      .arg(lang, name, nameEN, third));
    }

    // The next version: the client (a real PE for partner builds) and the uninstaller.
    void serveVersion(const QString &clientName, const QByteArray &client)
    {
        QByteArray files;
        for (const auto &file : {qMakePair(clientName, client), qMakePair(QStringLiteral("uninstall.exe"), QByteArray("uninstaller"))}) {
            const QString hash = QString::fromLatin1(QCryptographicHash::hash(file.second, QCryptographicHash::Sha1).toHex());
            files += QStringLiteral("<file name=\"%1\" path=\"/\" hashCode=\"%2\"/>").arg(file.first, hash).toUtf8();
            server.answer("/getVersionStream.htm?path=files///" + file.first.toUtf8() + "&version=5.2.0.0", file.second);
        }
        server.answer("/getVersionFile.htm?version=5.2.0.0", "<version><prefix>" + server.base().toUtf8()
                                                                 + "/</prefix><note>&lt;b&gt;Faster&lt;/b&gt; uploads</note><files>"
                                                                 + files + "</files></version>");
    }

    QString key;
    QString current;
    RecordingServer server;
};

QPushButton *button(const Widget &window, const char *name)
{
    return window.findChild<QPushButton *>(QString::fromLatin1(name));
}

QString errorText(const Widget &window)
{
    return window.findChild<QLabel *>(QStringLiteral("err"))->text();
}

// Waits for the attempt the window runs to end, one way or the other.
bool settled(const Widget &window)
{
    return QTest::qWaitFor([&] { return button(window, "update")->isEnabled(); }, 60000);
}

QByteArray peFixture()
{
    return fileBytes(QStringLiteral(PE_FIXTURES "/client-reloc.exe"));
}

// A release that takes every way a file comes: copied unchanged, patched, downloaded whole; and
// the installation it updates, registered as the installer registers it.
struct Release
{
    Release(Sandbox &sandbox, Installed &installed)
    {
        QByteArray v1(256 * 1024, Qt::Uninitialized);
        for (int i = 0; i < v1.size(); ++i)
            v1[i] = char((i * 7919) >> 5);
        QByteArray v2 = v1;
        v2.replace(1000, 64, QByteArray(64, 'u'));
        before = {{"Tesmar.exe", v1}, {"same.txt", "unchanged"}, {"uninstall.exe", "uninstaller 1"}};
        after = {{"Tesmar.exe", v2}, {"same.txt", "unchanged"}, {"uninstall.exe", "uninstaller 2"}, {"doc/notes.txt", QByteArray(70000, 'n')}};
        for (auto file = before.cbegin(); file != before.cend(); ++file)
            sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(installed.current + QLatin1Char('/') + file.key()), file.value());
        // The service settings, which every published version carries: the updater started from
        // the new installation reads them there.
        before.insert(QStringLiteral("service.ini"), fileBytes(installed.current + QStringLiteral("/service.ini")));
        after.insert(QStringLiteral("service.ini"), before.value(QStringLiteral("service.ini")));
        const QString current = installed.current;
        Sandbox::setRegistryValue(uninstallKey.arg(installed.key), QStringLiteral("UninstallString"), BaseWidget::uninstallString(current));
        Sandbox::setRegistryValue(uninstallKey.arg(installed.key), QStringLiteral("DisplayIcon"), inFolder(current, QStringLiteral("Tesmar.exe")));
        Sandbox::setRegistryValue(runKey, QStringLiteral("Tesmar.exe"), BaseWidget::autostartCommand(inFolder(current, QStringLiteral("Tesmar.exe"))));
        Sandbox::setRegistryValue(settingsKey.arg(installed.key), QStringLiteral("InstallDir"), current);

        QTemporaryDir work;
        QFile old(work.filePath("old")), updated(work.filePath("new"));
        old.open(QIODevice::WriteOnly);
        old.write(v1);
        old.close();
        updated.open(QIODevice::WriteOnly);
        updated.write(v2);
        updated.close();
        BinaryPatch::create(work.filePath("old"), work.filePath("new"), work.filePath("patch"));
        const QByteArray patch = fileBytes(work.filePath("patch"));
        const auto sha1 = [](const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex(); };
        QByteArray files;
        for (auto file = after.cbegin(); file != after.cend(); ++file) {
            const QString folder = QFileInfo(QLatin1Char('/') + file.key()).path();
            const QString path = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
            const QString name = QFileInfo(file.key()).fileName();
            files += "<file name=\"" + name.toUtf8() + "\" path=\"" + path.toUtf8() + "\" hashCode=\"" + sha1(file.value()) + "\">";
            if (name == QLatin1String("Tesmar.exe"))
                files += "<patch base=\"" + sha1(v1) + "\" size=\"" + QByteArray::number(patch.size()) + "\"/>";
            files += "</file>";
            installed.server.answer("/getVersionStream.htm?path=files/" + path.toUtf8() + "/" + name.toUtf8() + "&version=5.2.0.0", file.value());
        }
        installed.server.answer("/getVersionStream.htm?path=patches/" + sha1(v1) + "//Tesmar.exe&version=5.2.0.0", patch);
        installed.server.answer("/getVersionFile.htm?version=5.2.0.0", "<version><prefix>" + installed.server.base().toUtf8()
                                                                           + "/</prefix><files>" + files + "</files></version>");
    }

    // Which version the folder holds, complete: 1 or 2, 0 for anything else.
    int versionIn(const QString &folder) const
    {
        const QMap<QString, QByteArray> found = RegisteredFolders::content(folder);
        return found == before ? 1 : found == after ? 2 : 0;
    }

    QMap<QString, QByteArray> before;
    QMap<QString, QByteArray> after;
};


// One release served for version: its files, each named in the manifest with its SHA-1.
void serveRelease(RecordingServer &server, const QString &version, const QMap<QString, QByteArray> &files)
{
    QByteArray entries;
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        const QString folder = QFileInfo(QLatin1Char('/') + file.key()).path();
        const QString path = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
        const QString name = QFileInfo(file.key()).fileName();
        entries += "<file name=\"" + name.toUtf8() + "\" path=\"" + path.toUtf8() + "\" hashCode=\""
            + QCryptographicHash::hash(file.value(), QCryptographicHash::Sha1).toHex() + "\"/>";
        server.answer("/getVersionStream.htm?path=files/" + path.toUtf8() + "/" + name.toUtf8() + "&version=" + version.toUtf8(),
                      file.value());
    }
    server.answer("/getVersionFile.htm?version=" + version.toUtf8(),
                  "<version><prefix>" + server.base().toUtf8() + "/</prefix><files>" + entries + "</files></version>");
}

// A chain of small releases on top of an installation: release 0 is the one installed, release n
// is version 5.(n+1).0.0. Each holds a client and notes of its own, the uninstaller and the
// service settings every published version carries (the updater reads those beside it).
struct ReleaseChain
{
    ReleaseChain(Sandbox &sandbox, Installed &installed)
        : m_installed(installed)
    {
        const QMap<QString, QByteArray> installedFiles = files(0);
        for (auto file = installedFiles.cbegin(); file != installedFiles.cend(); ++file)
            sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(installed.current + QLatin1Char('/') + file.key()), file.value());
    }

    static QString version(int n) { return n == 0 ? QStringLiteral("5.1.3.0") : QStringLiteral("5.%1.0.0").arg(n + 1); }

    QMap<QString, QByteArray> files(int n) const
    {
        return {{"Tesmar.exe", "client " + version(n).toUtf8()},
                {"uninstall.exe", "uninstaller"},
                {"doc/notes.txt", "notes of " + version(n).toUtf8()},
                {"service.ini", "[server]\nweb=" + m_installed.server.base().toUtf8() + "\n"}};
    }

    // Updates to release n as the client starts the updater: from the registered installation.
    // The new folder, empty when the update was not applied.
    QString updateTo(int n)
    {
        BaseWidget::setProgramDirForTesting(registered());
        serveRelease(m_installed.server, version(n), files(n));
        BaseWidget settings;
        settings.isChinese();
        Widget window(version(n));
        QSignalSpy applied(&window, &Widget::updateApplied);
        return applied.wait(60000) ? window.newDir : QString();
    }

    QString registered() const
    {
        return Sandbox::registryValue(uninstallKey.arg(m_installed.key), QStringLiteral("installDir"));
    }

private:
    Installed &m_installed;
};

} // namespace

class TestUpdateWindow : public QObject
{
    Q_OBJECT
private slots:
    // Unsigned releases, whatever keys this build has.
    void init() { TrustAnchor::setKeysForTesting({}); }
    void cleanup() { TrustAnchor::clearKeysForTesting(); }
    void errors_data();
    void errors();
    void retryFillsTheSameFolderThenFinishLaunches();
    void apply_data();
    void apply();
    void anotherProgramsAutostartStays();
    void kdRetryAfterIconFailureSucceeds();
    void registryRefusalKeepsTheCurrentInstallation();
    void newFolderIsAlwaysNew();
    void closingWhileARequestWaits_data();
    void closingWhileARequestWaits();
    void newDirBesideTheCurrentOne();
    void productFolderPermissions_data();
    void productFolderPermissions();
    void onlyFinishedFoldersAreRegistered();
    void failedAttemptLeavesNoFolder();
    void endedAtAnyStep();
    void tenUpdatesKeepTwo();
    void previousInUseStays_data();
    void previousInUseStays();
    void onlyOlderInstallationsGo_data();
    void onlyOlderInstallationsGo();
    void languageFollowsTheSetup_data();
    void languageFollowsTheSetup();
    void proxySignIn_data();
    void proxySignIn();
};

void TestUpdateWindow::errors_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button_");
    QTest::newRow("-1 English") << "en_us" << -1 << "File list error!Please retry!" << "Update";
    QTest::newRow("-1 Chinese") << "zh_cn" << -1 << "获取更新文件列表失败！请重试！" << "更新";
    QTest::newRow("-2 English") << "en_us" << -2 << "File download error!Please retry!" << "Update";
    QTest::newRow("-2 Chinese") << "zh_cn" << -2 << "下载文件失败！请重试！" << "更新";
    QTest::newRow("-3 English") << "en_us" << -3 << "Rename file error!Please retry!" << "Update";
    QTest::newRow("-3 Chinese") << "zh_cn" << -3 << "重命名文件失败！请重试！" << "更新";
    QTest::newRow("-4 English") << "en_us" << -4 << "Change icon error!Please retry!" << "Update";
    QTest::newRow("-4 Chinese") << "zh_cn" << -4 << "换图标失败！请重试！" << "更新";
    QTest::newRow("-5 English") << "en_us" << -5 << "Registry write error!Please retry!" << "Update";
    QTest::newRow("-5 Chinese") << "zh_cn" << -5 << "写入注册表失败！请重试！" << "更新";
    QTest::newRow("other code") << "en_us" << 7 << "Please retry!" << "Update";
}

void TestUpdateWindow::errors()
{
    QFETCH(QString, lang);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QString, button_);
    Sandbox sandbox;
    Installed installed(sandbox, QString(), lang, QStringLiteral("泰斯玛"), QStringLiteral("Tesmar"));
    // The server knows no version: the first attempt fails with -1.
    BaseWidget settings;
    settings.isChinese();
    Widget window(QStringLiteral("5.2.0.0"));
    window.show();
    QVERIFY(settled(window));
    window.error(code);
    QCOMPARE(errorText(window), text);
    QCOMPARE(button(window, "update")->text(), button_);
    QVERIFY(button(window, "update")->isEnabled());
    QVERIFY(button(window, "closeBtn")->isVisible());
    QVERIFY(!button(window, "minBtn")->isVisible());
}

void TestUpdateWindow::retryFillsTheSameFolderThenFinishLaunches()
{
    Sandbox sandbox;
    Installed installed(sandbox, QString(), QStringLiteral("en_us"), QStringLiteral("泰斯玛"), QStringLiteral("Tesmar"));
    BaseWidget settings;
    settings.isChinese();
    ActRecorder acts;
    Widget window(QStringLiteral("5.2.0.0"));
    window.show();
    QVERIFY(settled(window));
    QCOMPARE(errorText(window), QStringLiteral("File list error!Please retry!"));
    const QString newDir = window.newDir;

    installed.serveVersion(QStringLiteral("Tesmar.exe"), "client v2");
    QSignalSpy applied(&window, &Widget::updateApplied);
    QTest::mouseClick(button(window, "update"), Qt::LeftButton);
    QCOMPARE(button(window, "update")->text(), QStringLiteral("Updating"));
    QVERIFY(applied.wait(60000));
    QCOMPARE(window.newDir, newDir);
    QCOMPARE(fileBytes(inFolder(newDir, QStringLiteral("Tesmar.exe"))), QByteArray("client v2"));
    QCOMPARE(button(window, "update")->text(), QStringLiteral("Finish"));
    QVERIFY(errorText(window).isEmpty());
    QCOMPARE(window.findChild<QTextEdit *>(QStringLiteral("textEdit"))->toPlainText(), QStringLiteral("Faster uploads"));

    QTest::mouseClick(button(window, "update"), Qt::LeftButton);
    const QString client = inFolder(newDir, QStringLiteral("Tesmar.exe"));
    QCOMPARE(acts.acts, (QList<QStringList>{QSysInfo::productType() == QLatin1String("windows")
                                                   ? QStringList{Platform::systemTool("explorer.exe"), client}
                                                   : QStringList{client}}));
    QVERIFY(!window.isVisible());
    QCOMPARE(applied.size(), 1);
}

void TestUpdateWindow::apply_data()
{
    QTest::addColumn<QString>("third");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("runValue");
    QTest::addColumn<bool>("menuFolder");
    QTest::newRow("standard edition") << "" << "zh_cn" << "泰斯玛" << true << true;
    QTest::newRow("KDRender") << "KDRender" << "zh_cn" << "泰斯玛" << true << true;
    QTest::newRow("no run value, no start-menu folder") << "" << "zh_cn" << "泰斯玛" << false << false;
    QTest::newRow("English names") << "" << "en_us" << "泰斯玛" << true << true;
    QTest::newRow("empty name") << "" << "zh_cn" << "" << true << true;
}

// The autostart value is found by the client's name, which comes from a per-user record: a value
// of that name that starts another program is that program's, and the update leaves it.
void TestUpdateWindow::anotherProgramsAutostartStays()
{
    Sandbox sandbox;
    Installed installed(sandbox, QString(), QStringLiteral("zh_cn"), QStringLiteral("泰斯玛"), QStringLiteral("Tesmar"));
    installed.serveVersion(QStringLiteral("Tesmar.exe"), "client v2");
    const QString other = QStringLiteral("\"C:\\Program Files\\Other\\Tesmar.exe\" /background");
    Sandbox::setRegistryValue(runKey, QStringLiteral("Tesmar.exe"), other);
    BaseWidget settings;
    settings.isChinese();
    Widget window(QStringLiteral("5.2.0.0"));
    QSignalSpy applied(&window, &Widget::updateApplied);
    QVERIFY(applied.wait(60000));
    QCOMPARE(Sandbox::registryValue(uninstallKey.arg(installed.key), QStringLiteral("installDir")), window.newDir);
    QCOMPARE(Sandbox::registryValue(runKey, QStringLiteral("Tesmar.exe")), other);
}

void TestUpdateWindow::apply()
{
    QFETCH(QString, third);
    QFETCH(QString, lang);
    QFETCH(QString, name);
    QFETCH(bool, runValue);
    QFETCH(bool, menuFolder);

    Sandbox sandbox;
    Installed installed(sandbox, third, lang, name, QStringLiteral("Tesmar"));
    const bool kd = third == QLatin1String("KDRender");
    installed.serveVersion(kd ? QStringLiteral("TesmarQLV.exe") : QStringLiteral("Tesmar.exe"), kd ? peFixture() : QByteArray("client v2"));
    if (runValue)
        Sandbox::setRegistryValue(runKey, QStringLiteral("Tesmar.exe"),
                                  QStringLiteral("\"%1\" RegAutoRun").arg(inFolder(installed.current, QStringLiteral("Tesmar.exe"))));
    BaseWidget settings;
    settings.isChinese();
    const bool chinese = lang != QLatin1String("en_us");
    const QString shown = chinese ? name : QStringLiteral("Tesmar");
    const QString menu = settings.startMenuPath() + QLatin1Char('/') + shown;
    if (menuFolder && !shown.isEmpty())
        sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(menu + QStringLiteral("/old.lnk")), "old");

    const QStringList desktopBefore = QDir(settings.desktopPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    Widget window(QStringLiteral("5.2.0.0"));
    QSignalSpy applied(&window, &Widget::updateApplied);
    QVERIFY(applied.wait(60000));
    const QString newDir = window.newDir;
    const QString client = inFolder(newDir, QStringLiteral("Tesmar.exe"));
    QVERIFY(QFileInfo::exists(client));

    if (kd) {
        QVERIFY(!QFileInfo::exists(inFolder(newDir, QStringLiteral("TesmarQLV.exe"))));
        QString why;
        QFile brand(QStringLiteral(":/TS-KD.ico"));
        QVERIFY(brand.open(QIODevice::ReadOnly));
        QCOMPARE(fileBytes(inFolder(newDir, QStringLiteral("TS.ico"))), brand.readAll());
        if (ResourceReader::available(&why))
            QVERIFY(!ResourceReader::read(client, 3, QStringLiteral("7"), 1033).isEmpty());
    }
    QCOMPARE(Sandbox::registryValue(runKey, QStringLiteral("Tesmar.exe")),
             runValue ? QStringLiteral("\"%1\" RegAutoRun").arg(client) : QString());
    const QString entry = uninstallKey.arg(installed.key);
    QCOMPARE(Sandbox::registryValue(entry, QStringLiteral("UninstallString")),
             QStringLiteral("\"%1\"").arg(inFolder(newDir, QStringLiteral("uninstall.exe"))));
    QCOMPARE(Sandbox::registryValue(entry, QStringLiteral("installDir")), newDir);
    QCOMPARE(Sandbox::registryValue(entry, QStringLiteral("DisplayVersion")), QStringLiteral("5.2.0.0"));
    QCOMPARE(Sandbox::registryValue(entry, QStringLiteral("DisplayIcon")), client);
    QCOMPARE(Sandbox::registryValue(entry, QStringLiteral("DisplayName")), name); // the installer's, kept
    // The size is the new folder's; a quiet uninstall string an older installer did not write is not made up.
    qint64 bytes = 0;
    for (const QString &file : filesBelow(newDir))
        bytes += QFileInfo(newDir + QLatin1Char('/') + file).size();
    QCOMPARE(Sandbox::registryValue(entry, QStringLiteral("EstimatedSize")), QString::number((bytes + 1023) / 1024));
    QVERIFY(Sandbox::registryValue(entry, QStringLiteral("QuietUninstallString")).isEmpty());
    QCOMPARE(Sandbox::registryValue(settingsKey.arg(installed.key), QStringLiteral("InstallDir")), newDir);

    const QString desktop = settings.desktopPath() + QLatin1Char('/') + shown + QStringLiteral(".lnk");
    if (shown.isEmpty()) {
        QCOMPARE(QDir(settings.desktopPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), desktopBefore);
    } else {
        QCOMPARE(QDir::toNativeSeparators(QFileInfo(desktop).symLinkTarget()), client);
        const QString start = (chinese ? QStringLiteral("启动") : QStringLiteral("start ")) + shown + QStringLiteral(".lnk");
        QCOMPARE(QFileInfo::exists(menu + QLatin1Char('/') + start), menuFolder);
        QVERIFY(!QFileInfo::exists(menu + QStringLiteral("/old.lnk")));
    }
    QCOMPARE(button(window, "update")->text(), chinese ? QStringLiteral("完成") : QStringLiteral("Finish"));
    QVERIFY(button(window, "update")->isEnabled());
}

void TestUpdateWindow::kdRetryAfterIconFailureSucceeds()
{
    Sandbox sandbox;
    Installed installed(sandbox, QStringLiteral("KDRender"), QStringLiteral("en_us"), QStringLiteral("n"), QStringLiteral("N"));
    // Not an executable: the icon cannot be written into it.
    installed.serveVersion(QStringLiteral("TesmarQLV.exe"), "not a program");
    BaseWidget settings;
    settings.isChinese();
    Widget window(QStringLiteral("5.2.0.0"));
    QSignalSpy applied(&window, &Widget::updateApplied);
    QVERIFY(settled(window));
    QCOMPARE(errorText(window), QStringLiteral("Change icon error!Please retry!"));
    // Nothing was registered for the new folder.
    QCOMPARE(Sandbox::registryValue(uninstallKey.arg(installed.key), QStringLiteral("installDir")), installed.current);

    // The server has the right client now; the retry fills the same folder, where the first
    // attempt had already renamed the client it got.
    installed.serveVersion(QStringLiteral("TesmarQLV.exe"), peFixture());
    QTest::mouseClick(button(window, "update"), Qt::LeftButton);
    QVERIFY(applied.wait(60000));
    const QString client = inFolder(window.newDir, QStringLiteral("Tesmar.exe"));
    QVERIFY(!QFileInfo::exists(inFolder(window.newDir, QStringLiteral("TesmarQLV.exe"))));
    QVERIFY(fileBytes(client).startsWith("MZ"));
    QCOMPARE(Sandbox::registryValue(uninstallKey.arg(installed.key), QStringLiteral("installDir")), window.newDir);
    QString why;
    if (ResourceReader::available(&why))
        QVERIFY(!ResourceReader::read(client, 3, QStringLiteral("7"), 1033).isEmpty());
}

void TestUpdateWindow::registryRefusalKeepsTheCurrentInstallation()
{
    Sandbox sandbox;
    Installed installed(sandbox, QString(), QStringLiteral("en_us"), QStringLiteral("泰斯玛"), QStringLiteral("Tesmar"));
    const QString oldClient = inFolder(installed.current, QStringLiteral("Tesmar.exe"));
    Sandbox::setRegistryValue(runKey, QStringLiteral("Tesmar.exe"), oldClient + QStringLiteral(" RegAutoRun"));
    const QString desktop = Platform::desktopFolder() + QStringLiteral("/Tesmar.lnk");
    QVERIFY(QFile::link(oldClient, desktop));
    const QString newDir = QDir::toNativeSeparators(sandbox.path(QStringLiteral("programs/Tesmar/TesmarQLV/5.2.0.0.00001")));
    sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(newDir + QStringLiteral("/Tesmar.exe")), "client v2");
    QString why;
    if (!Faults::refuseRegistryWrites(QStringLiteral("HKEY_CURRENT_USER"), &why))
        QSKIP(qPrintable(why));

    Branding branding;
    branding.exe = QStringLiteral("Tesmar.exe");
    branding.name = QStringLiteral("Tesmar");
    const std::unique_ptr<QSettings> run(Platform::openKey(runKey, nullptr));
    const std::unique_ptr<QSettings> uninstall(
        Platform::openKey(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"), nullptr));
    const std::unique_ptr<QSettings> product(Platform::openKey(settingsKey.arg(installed.key), nullptr));
    Switchover switchover({branding, newDir, QStringLiteral("5.2.0.0"), run.get(), uninstall.get(), product.get()});
    QCOMPARE(switchover.run(), int(Switchover::RegistryFailed));

    // The current installation stays the registered one, shortcut included.
    QCOMPARE(Sandbox::registryValue(uninstallKey.arg(installed.key), QStringLiteral("installDir")), installed.current);
    QCOMPARE(Sandbox::registryValue(runKey, QStringLiteral("Tesmar.exe")), oldClient + QStringLiteral(" RegAutoRun"));
    QCOMPARE(QDir::toNativeSeparators(QFileInfo(desktop).symLinkTarget()), oldClient);
}

void TestUpdateWindow::newFolderIsAlwaysNew()
{
    QTemporaryDir dir;
    const QString current = QDir::toNativeSeparators(dir.filePath(QStringLiteral("TesmarQLV/5.2.0.0.00001")));
    QVERIFY(QDir().mkpath(current));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("TesmarQLV/5.2.0.0.00002"))));
    // The installed version again, at the installation's second and millisecond, then at one
    // that an earlier run took: both are passed over.
    QStringList stamps = {"00001", "00002", "00003"};
    const QString fresh = Widget::freshNewDir(current, QStringLiteral("5.2.0.0"), [&] { return stamps.takeFirst(); });
    QCOMPARE(fresh, QDir::toNativeSeparators(dir.filePath(QStringLiteral("TesmarQLV/5.2.0.0.00003"))));
    QCOMPARE(Widget::freshNewDir(current, QStringLiteral("5.2.0.0"), [] { return QStringLiteral("00001"); }), QString());
}

void TestUpdateWindow::closingWhileARequestWaits_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("manifest never answered") << "manifest";
    QTest::newRow("file never answered") << "never";
    QTest::newRow("file body stalls") << "headers";
    QTest::newRow("a large file being copied") << "copy";
}

// Closing ends the attempt at once, whatever the server does: the requests are given ten minutes
// of silence here, so a window that waited for them would hold the test until CTest ends it.
// Nothing of the attempt stays: the new folder was never registered.
void TestUpdateWindow::closingWhileARequestWaits()
{
    QFETCH(QString, how);
    Sandbox sandbox;
    Installed installed(sandbox, QString(), QStringLiteral("en_us"), QStringLiteral("n"), QStringLiteral("N"));
    sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(installed.current + QStringLiteral("/service.ini")),
                      "[server]\nweb=" + installed.server.base().toUtf8() + "\n[update]\ntimeout=600\n");
    const QByteArray content = "a";
    QByteArray files = QStringLiteral("<file name=\"a.bin\" path=\"/\" hashCode=\"%1\"/>")
                           .arg(QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex()))
                           .toUtf8();
    if (how == QLatin1String("copy")) {
        // Unchanged as far as the window can tell until it has been read and copied whole.
        QFile big(installed.current + QStringLiteral("/big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, 'x');
        for (int i = 0; i < 64; ++i)
            QCOMPARE(big.write(block), qint64(block.size()));
        big.close();
        files += "<file name=\"big.bin\" path=\"/\" hashCode=\"0000000000000000000000000000000000000000\"/>";
    }
    const QByteArray manifest = "<version><prefix>" + installed.server.base().toUtf8() + "/</prefix><files>" + files + "</files></version>";
    if (how == QLatin1String("manifest"))
        installed.server.answerNever("/getVersionFile.htm?version=5.2.0.0");
    else
        installed.server.answer("/getVersionFile.htm?version=5.2.0.0", manifest);
    if (how == QLatin1String("headers"))
        installed.server.answerHeadersOnly("/getVersionStream.htm?path=files///a.bin&version=5.2.0.0", content);
    else
        installed.server.answerNever("/getVersionStream.htm?path=files///a.bin&version=5.2.0.0");
    const QStringList installation = filesBelow(installed.current);
    BaseWidget settings;
    settings.isChinese();
    QString newDir;
    {
        Widget window(QStringLiteral("5.2.0.0"));
        newDir = window.newDir;
        window.show();
        QVERIFY(installed.server.waitForRequests(how == QLatin1String("manifest") ? 1 : 2));
        window.close();
        // The window goes while its worker waits inside the request.
    }
    QVERIFY2(!QFileInfo::exists(newDir), qPrintable(newDir));
    // The registry still names the installation, which is as it was.
    QCOMPARE(Sandbox::registryValue(uninstallKey.arg(installed.key), QStringLiteral("installDir")), installed.current);
    QCOMPARE(filesBelow(installed.current), installation);
}

void TestUpdateWindow::newDirBesideTheCurrentOne()
{
    QCOMPARE(Switchover::brandCode(QStringLiteral("KDRender")), QStringLiteral("KD"));
    QCOMPARE(Switchover::brandCode(QStringLiteral("RenderXRender")), QStringLiteral("X"));
    QCOMPARE(Switchover::brandCode(QStringLiteral("render")), QStringLiteral("render"));
    const QString current = QDir::toNativeSeparators(QDir::tempPath() + QStringLiteral("/Tesmar/TesmarQLV/5.1.3.0.01234"));
    QCOMPARE(Widget::newDirFor(current, QStringLiteral("5.2.0.0"), QStringLiteral("07345")),
             QDir::toNativeSeparators(QDir::tempPath() + QStringLiteral("/Tesmar/TesmarQLV/5.2.0.0.07345")));
}

void TestUpdateWindow::productFolderPermissions_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("an installation") << "installed";
    QTest::newRow("an installation earlier versions opened to everyone") << "open";
    QTest::newRow("a product folder that is a link") << "link";
}

// Before the attempt writes anything, the product folder gets back the permissions of the folder
// it is in (what earlier versions opened to everyone is closed), and its data folder is opened to
// the users: nothing else is granted. A product folder that leads elsewhere is not written into.
void TestUpdateWindow::productFolderPermissions()
{
    QFETCH(QString, how);
    Sandbox sandbox;
    Installed installed(sandbox, QString(), QStringLiteral("en_us"), QStringLiteral("n"), QStringLiteral("N"));
    const QString product = QDir::fromNativeSeparators(QFileInfo(installed.current).absolutePath());
    const QString victim = sandbox.path(QStringLiteral("victim"));
    if (how == QLatin1String("link")) {
        // The whole product folder moved aside and a link to another folder put in its place.
        const QString moved = sandbox.path(QStringLiteral("victim"));
        QVERIFY(QDir().rename(product, moved));
        if (!QFile::link(moved, product) || !Platform::isLink(product))
            QSKIP("no links here");
    }
    const QStringList victimBefore = filesBelow(victim);
    installed.serveVersion(QStringLiteral("Tesmar.exe"), "client v2");
    BaseWidget settings;
    settings.isChinese();
    if (how == QLatin1String("open")) {
        // For real: the permissions as earlier versions left them, then what the update leaves.
        if (QSysInfo::productType() == QLatin1String("windows"))
            QSKIP("wine does not keep or enforce permissions; the acts are checked in the other rows");
        sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(installed.current + QStringLiteral("/plugins/a.dll")), "a");
        const QFile::Permissions everyone = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        QStringList entries = {product};
        QDirIterator below(product, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (below.hasNext())
            entries.append(below.next());
        for (const QString &entry : qAsConst(entries))
            QVERIFY(QFile::setPermissions(entry, QFile::permissions(entry) | everyone));
        Widget window(QStringLiteral("5.2.0.0"));
        QSignalSpy applied(&window, &Widget::updateApplied);
        window.show();
        QVERIFY(settled(window));
        QCOMPARE(applied.size(), 1);
        QStringList writable;
        QDirIterator after(product, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (after.hasNext()) {
            const QString entry = after.next();
            if (!entry.startsWith(product + QStringLiteral("/UserData")) && (QFile::permissions(entry) & (QFile::WriteGroup | QFile::WriteOther)))
                writable.append(entry);
        }
        QCOMPARE(writable, QStringList());
        QVERIFY(!(QFile::permissions(product) & (QFile::WriteGroup | QFile::WriteOther)));
        QVERIFY(QFile::permissions(product + QStringLiteral("/UserData")) & QFile::WriteOther);
        return;
    }
    ActRecorder acts;
    Widget window(QStringLiteral("5.2.0.0"));
    QSignalSpy applied(&window, &Widget::updateApplied);
    window.show();
    QVERIFY(settled(window));

    QStringList asked;
    for (const QStringList &act : qAsConst(acts.permissions))
        asked.append(act.value(0) + QLatin1Char(':') + QDir::fromNativeSeparators(act.value(1)));
    const QString registered = Sandbox::registryValue(uninstallKey.arg(installed.key), QStringLiteral("installDir"));
    if (how == QLatin1String("link")) {
        QCOMPARE(asked, QStringList());
        QCOMPARE(errorText(window), QStringLiteral("File download error!Please retry!"));
        QCOMPARE(registered, installed.current);
        QCOMPARE(filesBelow(victim), victimBefore);
        QVERIFY(installed.server.requests.isEmpty());
        return;
    }
    QCOMPARE(asked, (QStringList{QStringLiteral("inherited:") + product, QStringLiteral("users-modify:") + product + QStringLiteral("/UserData")}));
    QCOMPARE(applied.size(), 1);
    QCOMPARE(registered, window.newDir);
    QCOMPARE(QDir::fromNativeSeparators(Sandbox::registryValue(uninstallKey.arg(installed.key), QStringLiteral("DataDir"))),
             product + QStringLiteral("/UserData"));
}

// What earlier runs left unfinished goes before the update starts, and nothing else does; the new
// folder is on the disk and unmarked, its files in their places, before the registry is written.
// Once it is, the installation updated from, the data folder and a folder of a user's own stay;
// an older version an earlier update kept goes.
void TestUpdateWindow::onlyFinishedFoldersAreRegistered()
{
    Sandbox sandbox;
    Installed installed(sandbox, QString(), QStringLiteral("en_us"), QStringLiteral("n"), QStringLiteral("N"));
    installed.serveVersion(QStringLiteral("Tesmar.exe"), "client v2");
    const QString product = QFileInfo(installed.current).absolutePath();
    for (const char *leftover : {"5.2.0.0.11111/Tesmar.exe", "5.2.0.0.11111/.unfinished", "5.1.9.0.22222/.unfinished",
                                 "5.0.0.0.00001/Tesmar.exe", "UserData/job.txt", "UserData/.unfinished", "mine/.unfinished"})
        sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(product + QLatin1Char('/') + QLatin1String(leftover)), "x");
    // The installation in use is never removed, whatever it carries.
    sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(installed.current + QStringLiteral("/.unfinished")), "");

    QStringList steps;
    QString seenAtRegistry;
    QStringList foldersAtRegistry;
    QString newDir;
    LastingStep::setHookForTesting([&](const QString &step, const QString &path) {
        steps.append(step + QLatin1Char(' ') + QDir::toNativeSeparators(path));
        if (step == QLatin1String("registry") && seenAtRegistry.isEmpty() && !newDir.isEmpty()) {
            seenAtRegistry = filesBelow(newDir).join(QLatin1Char(',')) + QStringLiteral(" / ") + fileBytes(inFolder(newDir, QStringLiteral("Tesmar.exe")));
            foldersAtRegistry = QDir(product).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        }
    });
    BaseWidget settings;
    settings.isChinese();
    {
        Widget window(QStringLiteral("5.2.0.0"));
        newDir = window.newDir;
        QSignalSpy applied(&window, &Widget::updateApplied);
        QVERIFY(applied.wait(60000));
    }
    LastingStep::setHookForTesting({});

    QCOMPARE(seenAtRegistry, QStringLiteral("Tesmar.exe,uninstall.exe / client v2"));
    // Flushed file by file, or with the whole file system that holds it.
    const int flushed = std::max(steps.indexOf(QStringLiteral("flushed ") + newDir), steps.indexOf(QStringLiteral("flushed all ") + newDir));
    const int finished = steps.indexOf(QStringLiteral("finished ") + newDir);
    const auto registry = std::find_if(steps.cbegin(), steps.cend(), [](const QString &step) { return step.startsWith(QLatin1String("registry ")); });
    QVERIFY2(flushed >= 0 && flushed < finished && finished < int(registry - steps.cbegin()), qPrintable(steps.join(QLatin1Char('\n'))));
    QCOMPARE(Sandbox::registryValue(uninstallKey.arg(installed.key), QStringLiteral("installDir")), newDir);

    QCOMPARE(foldersAtRegistry, (QStringList{"5.0.0.0.00001", "5.1.3.0.01234", QFileInfo(newDir).fileName(), "mine", "UserData"}));
    QStringList folders = QDir(product).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    QCOMPARE(folders, (QStringList{"5.1.3.0.01234", QFileInfo(newDir).fileName(), "mine", "UserData"}));
    QCOMPARE(filesBelow(newDir), (QStringList{"Tesmar.exe", "uninstall.exe"}));
    // The data folder and a folder of a user's own stay whatever they carry.
    QCOMPARE(filesBelow(product + QStringLiteral("/UserData")), (QStringList{".unfinished", "job.txt"}));
    QCOMPARE(filesBelow(product + QStringLiteral("/mine")), QStringList{".unfinished"});
}

// A failed attempt's folder goes with it: the product folder holds what it held.
void TestUpdateWindow::failedAttemptLeavesNoFolder()
{
    Sandbox sandbox;
    Installed installed(sandbox, QString(), QStringLiteral("en_us"), QStringLiteral("n"), QStringLiteral("N"));
    installed.serveVersion(QStringLiteral("Tesmar.exe"), "client v2");
    // The server hands out other bytes than the manifest names.
    installed.server.answer("/getVersionStream.htm?path=files///Tesmar.exe&version=5.2.0.0", "tampered");
    const QString product = QFileInfo(installed.current).absolutePath();
    BaseWidget settings;
    settings.isChinese();
    {
        Widget window(QStringLiteral("5.2.0.0"));
        window.show();
        QVERIFY(settled(window));
        QCOMPARE(errorText(window), QStringLiteral("File download error!Please retry!"));
        // Gone with the attempt, while the window still offers the retry.
        QCOMPARE(QDir(product).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), (QStringList{"5.1.3.0.01234", "UserData"}));
    }
    QCOMPARE(QDir(product).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"5.1.3.0.01234", "UserData"}));
    QCOMPARE(Sandbox::registryValue(uninstallKey.arg(installed.key), QStringLiteral("installDir")), installed.current);
}

// The updater ended at each of its lasting steps in turn (a file placed or removed, a folder
// flushed, the registry written, a shortcut made, an older installation marked and removed), as a
// kill or a power cut would end it, beside a version an earlier update kept. At that moment every
// registry value that names a folder of the product names a complete installation, and so are
// the installation updated from and, while the registry names that one, the version kept before
// it; every folder but those carrying the unfinished marker is complete. A run afterwards
// updates, and leaves the product folder with the installation it registered and the one it
// replaced (any the registry named before it), nothing else.
void TestUpdateWindow::endedAtAnyStep()
{
    const auto update = [] {
        // As the client starts it: from the registered installation.
        BaseWidget::setProgramDirForTesting(Sandbox::registryValue(uninstallKey.arg(QStringLiteral("TesmarQLV")), QStringLiteral("installDir")));
        BaseWidget settings;
        settings.isChinese();
        Widget window(QStringLiteral("5.2.0.0"));
        QSignalSpy applied(&window, &Widget::updateApplied);
        (void)QTest::qWaitFor([&] { return !applied.isEmpty() || button(window, "update")->isEnabled(); }, 60000);
        return applied.isEmpty() ? 1 : 0;
    };
    struct Scene
    {
        Sandbox sandbox;
        Installed installed{sandbox, QString(), QStringLiteral("en_us"), QStringLiteral("n"), QStringLiteral("N")};
        Release release{sandbox, installed};
        QString product = QFileInfo(installed.current).absolutePath();
        QString older = product + QStringLiteral("/5.0.0.0.00001");
        Scene()
        {
            for (auto file = release.before.cbegin(); file != release.before.cend(); ++file)
                sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(older + QLatin1Char('/') + file.key()), file.value());
        }
    };
    int steps = 0;
    bool available = false;
    QString why;
    {
        Scene scene;
        const int result = Faults::runEndedAtStep(0, update, &steps, &available, &why);
        if (!available)
            QSKIP(qPrintable(why));
        QCOMPARE(result, 0);
        const QString registered = RegisteredFolders::of(scene.product, scene.installed.key, QStringLiteral("Tesmar.exe")).value("installDir");
        QCOMPARE(scene.release.versionIn(registered), 2);
        QCOMPARE(RegisteredFolders::entries(scene.product), RegisteredFolders::names({scene.installed.current, registered}));
    }
    QVERIFY(steps > 10);
    for (int step = 1; step <= steps; ++step) {
        const QByteArray at = "ended at step " + QByteArray::number(step) + " of " + QByteArray::number(steps);
        Scene scene;
        const Release &release = scene.release;
        int taken = 0;
        QCOMPARE(Faults::runEndedAtStep(step, update, &taken, &available, &why), 128 + 9);
        const QMap<QString, QString> then = RegisteredFolders::of(scene.product, scene.installed.key, QStringLiteral("Tesmar.exe"));
        for (auto folder = then.cbegin(); folder != then.cend(); ++folder)
            QVERIFY2(release.versionIn(folder.value()) != 0 && !QFileInfo::exists(folder.value() + QStringLiteral("/.unfinished")),
                     (at + ": " + folder.key().toUtf8() + " names " + folder.value().toUtf8()).constData());
        // What has no marker is complete: a folder being filled or removed carries one.
        for (const QString &folder : RegisteredFolders::entries(scene.product)) {
            const QString path = scene.product + QLatin1Char('/') + folder;
            QVERIFY2(folder.startsWith(QLatin1Char('.')) || release.versionIn(path) != 0 || QFileInfo::exists(path + QStringLiteral("/.unfinished")),
                     (at + ": unmarked and incomplete: " + folder.toUtf8()).constData());
        }
        const QStringList namedThen = RegisteredFolders::names(then.values());
        QVERIFY2(release.versionIn(scene.installed.current) == 1, (at + ": the installation updated from").constData());
        if (namedThen.contains(QFileInfo(scene.installed.current).fileName()))
            QVERIFY2(release.versionIn(scene.older) == 1, (at + ": the version kept before it").constData());

        QCOMPARE(Faults::runEndedAtStep(0, update, &taken, &available, &why), 0);
        const QMap<QString, QString> now = RegisteredFolders::of(scene.product, scene.installed.key, QStringLiteral("Tesmar.exe"));
        for (auto folder = now.cbegin(); folder != now.cend(); ++folder)
            QVERIFY2(release.versionIn(folder.value()) == 2, (at + ": " + folder.key().toUtf8() + " names " + folder.value().toUtf8()).constData());
        QStringList kept = namedThen + RegisteredFolders::names(now.values());
        kept.removeDuplicates();
        kept.sort();
        QVERIFY2(RegisteredFolders::entries(scene.product) == kept,
                 (at + ": left " + RegisteredFolders::entries(scene.product).join(QLatin1Char(' ')).toUtf8() + ", expected " + kept.join(QLatin1Char(' ')).toUtf8())
                     .constData());
        for (const QString &folder : kept)
            QVERIFY2(release.versionIn(scene.product + QLatin1Char('/') + folder) != 0, (at + ": left " + folder.toUtf8()).constData());
    }
    qInfo("the update takes %d lasting steps; ended at each of 1 to %d, then run again", steps, steps);
}

// Ten updates in a row: after each, the product folder holds the registered installation and the
// one it replaced, each with every file its release names and nothing else; nothing older.
void TestUpdateWindow::tenUpdatesKeepTwo()
{
    Sandbox sandbox;
    Installed installed(sandbox, QString(), QStringLiteral("en_us"), QStringLiteral("n"), QStringLiteral("N"));
    ReleaseChain chain(sandbox, installed);
    const QString product = QFileInfo(installed.current).absolutePath();
    QString previous = installed.current;
    for (int n = 1; n <= 10; ++n) {
        const QByteArray at = "update " + QByteArray::number(n) + " to " + ReleaseChain::version(n).toUtf8();
        const QString newDir = chain.updateTo(n);
        QVERIFY2(!newDir.isEmpty(), at.constData());
        QVERIFY2(chain.registered() == newDir, at.constData());
        QVERIFY2(RegisteredFolders::content(newDir) == chain.files(n), at.constData());
        QVERIFY2(RegisteredFolders::content(previous) == chain.files(n - 1), at.constData());
        QCOMPARE(RegisteredFolders::entries(product), RegisteredFolders::names({previous, newDir}));
        previous = newDir;
    }
}

void TestUpdateWindow::previousInUseStays_data()
{
    QTest::addColumn<QString>("use");
    QTest::newRow("a file of it held open") << "file";
    QTest::newRow("a program started from it") << "program";
}

// The next update would remove the previous installation while something still runs from it:
// the update succeeds, the folder stays as it is, the log says why; the update after that
// removes it.
void TestUpdateWindow::previousInUseStays()
{
    QFETCH(QString, use);
    Sandbox sandbox;
    Installed installed(sandbox, QString(), QStringLiteral("en_us"), QStringLiteral("n"), QStringLiteral("N"));
    ReleaseChain chain(sandbox, installed);
    const QString product = QFileInfo(installed.current).absolutePath();
    const QString first = chain.updateTo(1);
    QVERIFY(!first.isEmpty());

    const QString inUse = installed.current;
    std::unique_ptr<QFile> held;
    std::unique_ptr<ProbeProcess> program;
    if (use == QLatin1String("file")) {
        held = std::make_unique<QFile>(inUse + QStringLiteral("/doc/notes.txt"));
        QVERIFY(held->open(QIODevice::ReadOnly));
    } else {
        program = std::make_unique<ProbeProcess>(sandbox, QString(), inUse);
        QVERIFY(program->isStarted());
    }
    const QMap<QString, QByteArray> content = RegisteredFolders::content(inUse);
    ExitCode::resetForTesting();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^older installation left for the next run: .*%1 - in use")
                                                              .arg(QRegularExpression::escape(QFileInfo(inUse).fileName()))));
    const QString second = chain.updateTo(2);
    QVERIFY(!second.isEmpty());
    QCOMPARE(ExitCode::current(), int(ExitCode::Success));
    QCOMPARE(RegisteredFolders::content(inUse), content);
    QCOMPARE(RegisteredFolders::content(first), chain.files(1));
    QCOMPARE(RegisteredFolders::entries(product), RegisteredFolders::names({inUse, first, second}));

    held.reset();
    program.reset();
    const QString third = chain.updateTo(3);
    QVERIFY(!third.isEmpty());
    QCOMPARE(RegisteredFolders::entries(product), RegisteredFolders::names({second, third}));
}

void TestUpdateWindow::onlyOlderInstallationsGo_data()
{
    QTest::addColumn<QString>("planted"); // what lies in the product folder besides the installation
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("stays");
    QTest::newRow("an older installation") << "folder" << "4.0.0.0.00001" << false;
    QTest::newRow("an older installation with read-only files") << "read-only" << "4.0.0.0.00001" << false;
    QTest::newRow("a folder of the user's own") << "folder" << "mine" << true;
    QTest::newRow("a file named like an installation") << "file" << "4.0.0.0.00001" << true;
    QTest::newRow("a link named like an installation, to a folder elsewhere") << "link" << "4.0.0.0.00001" << false;
    QTest::newRow("a folder named like an installation, made by another user") << "foreign" << "4.0.0.0.00001" << true;
}

// After the update the product folder keeps the new installation, the previous one and the data
// folder; of the rest only what the programs make goes: a plain folder of the administrators',
// named as an installation, and a link of that name, as the link it is (what it leads to stays).
void TestUpdateWindow::onlyOlderInstallationsGo()
{
    QFETCH(QString, planted);
    QFETCH(QString, name);
    QFETCH(bool, stays);
    Sandbox sandbox;
    Installed installed(sandbox, QString(), QStringLiteral("en_us"), QStringLiteral("n"), QStringLiteral("N"));
    ReleaseChain chain(sandbox, installed);
    const QString product = QFileInfo(installed.current).absolutePath();
    const QString path = product + QLatin1Char('/') + name;
    const QString elsewhere = sandbox.path(QStringLiteral("elsewhere"));
    sandbox.writeFile(QStringLiteral("elsewhere/Tesmar.exe"), "not the installation's");
    if (planted == QLatin1String("file")) {
        sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(path), "a file of the user's");
    } else if (planted == QLatin1String("link")) {
        if (!makeJunction(path, elsewhere))
            QSKIP("no junctions can be made here");
    } else {
        sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(path + QStringLiteral("/Tesmar.exe")), "client");
        sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(path + QStringLiteral("/plugins/max2020.dlo")), "plug-in");
        if (planted == QLatin1String("read-only")) {
            for (const QString &file : {QStringLiteral("/Tesmar.exe"), QStringLiteral("/plugins/max2020.dlo")})
                QVERIFY(QFile::setPermissions(path + file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        if (planted == QLatin1String("foreign") && !Faults::giveAway(path))
            QSKIP("no other user to give the folder to here");
    }
    const QStringList before = filesBelow(path);
    // The permission repair is recorded, not made: made, it gives everything in the product
    // folder to the administrators (as on a machine, where only an earlier version's open
    // permissions let another user make a folder there), and the other user's folder with it.
    std::unique_ptr<ActRecorder> acts;
    if (planted == QLatin1String("foreign"))
        acts = std::make_unique<ActRecorder>();

    const QString newDir = chain.updateTo(1);
    QVERIFY(!newDir.isEmpty());
    QCOMPARE(RegisteredFolders::content(installed.current), chain.files(0));
    QCOMPARE(RegisteredFolders::content(newDir), chain.files(1));
    QVERIFY(QFileInfo(product + QStringLiteral("/UserData")).isDir());
    QStringList expected = {installed.current, newDir};
    if (stays)
        expected.append(path);
    QCOMPARE(RegisteredFolders::entries(product), RegisteredFolders::names(expected));
    if (stays)
        QCOMPARE(filesBelow(path), before);
    QCOMPARE(fileBytes(elsewhere + QStringLiteral("/Tesmar.exe")), QByteArray("not the installation's"));
}

void TestUpdateWindow::languageFollowsTheSetup_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::newRow("Chinese") << true;
    QTest::newRow("English") << false;
}

// The programs-menu shortcuts the switch-over makes anew are named in the language of its setup,
// whatever language the program loaded last.
void TestUpdateWindow::languageFollowsTheSetup()
{
    QFETCH(bool, chinese);
    Sandbox sandbox;
    Installed installed(sandbox, QString(), QStringLiteral("en_us"), QStringLiteral("泰斯玛"), QStringLiteral("Tesmar"));
    Branding branding;
    branding.exe = QStringLiteral("Tesmar.exe");
    branding.name = chinese ? QStringLiteral("泰斯玛") : QStringLiteral("Tesmar");
    // The menu folder the user kept, with the earlier installation's shortcut.
    const QString menu = Platform::programsMenuFolder() + QLatin1Char('/') + branding.name;
    sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(menu + QStringLiteral("/old.lnk")), "old");
    const QString newDir = QDir::toNativeSeparators(sandbox.path(QStringLiteral("programs/Tesmar/TesmarQLV/5.2.0.0.00001")));
    sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(newDir + QStringLiteral("/Tesmar.exe")), "client v2");
    const std::unique_ptr<QSettings> run(Platform::openKey(runKey, nullptr));
    const std::unique_ptr<QSettings> uninstall(
        Platform::openKey(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"), nullptr));
    const std::unique_ptr<QSettings> product(Platform::openKey(settingsKey.arg(installed.key), nullptr));
    Switchover::Setup setup{branding, newDir, QStringLiteral("5.2.0.0"), run.get(), uninstall.get(), product.get()};
    setup.chinese = chinese;
    Switchover switchover(setup);
    QCOMPARE(switchover.run(), int(Switchover::Done));
    const QStringList expected = chinese ? QStringList{"卸载泰斯玛.lnk", "启动泰斯玛.lnk"} : QStringList{"start Tesmar.lnk", "uninstall Tesmar.lnk"};
    QCOMPARE(QDir(menu).entryList(QDir::Files | QDir::System, QDir::Name), expected);
}

void TestUpdateWindow::proxySignIn_data()
{
    QTest::addColumn<int>("challenges"); // 407 answers before the manifest
    QTest::addColumn<QString>("answer");  // the prompt's button
    QTest::addColumn<bool>("applied");

    QTest::newRow("right sign-in") << 2 << QStringLiteral("okBtn") << true;
    QTest::newRow("refused sign-in") << 100 << QStringLiteral("okBtn") << false;
    QTest::newRow("declined") << 100 << QStringLiteral("noBtn") << false;
}

// A proxy that asks for a sign-in the logged-on user's cannot give: the window asks once, in its
// language; what is typed goes to the proxy and nowhere else, and a refusal is said to be the
// proxy's, with nothing registered.
void TestUpdateWindow::proxySignIn()
{
    QFETCH(int, challenges);
    QFETCH(QString, answer);
    QFETCH(bool, applied);

    Sandbox sandbox;
    Installed installed(sandbox, QString(), QStringLiteral("en_us"), QStringLiteral("泰斯玛"), QStringLiteral("Tesmar"));
    installed.serveVersion(QStringLiteral("Tesmar.exe"), "client v2");
    // The test's server is the proxy too: it is asked for its own address in full.
    sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(installed.current + QStringLiteral("/service.ini")),
                      "[server]\nweb=" + installed.server.base().toUtf8() + "\n[proxy]\nurl=" + installed.server.base().toUtf8() + "\n");
    RecordingServer::Reply signIn;
    signIn.status = 407;
    signIn.headers = {{"Proxy-Authenticate", "Basic realm=\"office\""}};
    QList<RecordingServer::Reply> replies;
    for (int i = 0; i < challenges; ++i)
        replies.append(signIn);
    if (applied) {
        RecordingServer::Reply manifest;
        manifest.body = "<version><prefix>" + installed.server.base().toUtf8() + "/</prefix><files>";
        for (const auto &file : {qMakePair(QStringLiteral("Tesmar.exe"), QByteArray("client v2")), qMakePair(QStringLiteral("uninstall.exe"), QByteArray("uninstaller"))})
            manifest.body += QStringLiteral("<file name=\"%1\" path=\"/\" hashCode=\"%2\"/>")
                                 .arg(file.first, QString::fromLatin1(QCryptographicHash::hash(file.second, QCryptographicHash::Sha1).toHex()))
                                 .toUtf8();
        manifest.body += "</files></version>";
        replies.append(manifest);
    }
    installed.server.answerInTurn("/getVersionFile.htm?version=5.2.0.0", replies);

    BaseWidget settings;
    settings.isChinese();
    int prompts = 0;
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *prompt = qobject_cast<SignInPrompt *>(top);
            if (!prompt || !prompt->isVisible() || prompt->property("answered").toBool())
                continue;
            prompt->setProperty("answered", true);
            ++prompts;
            auto *password = prompt->findChild<QLineEdit *>(QStringLiteral("password"));
            QCOMPARE(password->echoMode(), QLineEdit::Password);
            prompt->findChild<QLineEdit *>(QStringLiteral("user"))->setText(QStringLiteral("guest"));
            password->setText(QStringLiteral("room-12-secret"));
            prompt->findChild<QPushButton *>(answer)->click();
        }
    });
    answerer.start(20);
    QString newDir;
    {
        Widget window(QStringLiteral("5.2.0.0"));
        window.show();
        QSignalSpy updated(&window, &Widget::updateApplied);
        if (applied)
            QVERIFY(updated.wait(60000));
        else
            QVERIFY(settled(window));
        answerer.stop();
        QCOMPARE(prompts, 1);
        QCOMPARE(updated.size(), applied ? 1 : 0);
        newDir = window.newDir;
        if (!applied) {
            // The reason, in the window's language, names the proxy.
            const QString reason = window.findChild<QLabel *>(QStringLiteral("err"))->toolTip();
            QVERIFY2(reason.contains(QStringLiteral("proxy")), qPrintable(reason));
        }
    }
    const QString registered = Sandbox::registryValue(uninstallKey.arg(installed.key), QStringLiteral("installDir"));
    if (applied) {
        QCOMPARE(registered, newDir);
        // The manifest that came was asked for with the sign-in given.
        QByteArray signedIn;
        for (const RecordingServer::Request &request : installed.server.requests) {
            if (request.target == "/getVersionFile.htm?version=5.2.0.0")
                signedIn = request.headers.value("proxy-authorization");
        }
        QCOMPARE(signedIn, "Basic " + QByteArray("guest:room-12-secret").toBase64());
    } else {
        // Nothing registered, and the attempt's folder gone with the window.
        QCOMPARE(registered, installed.current);
        QVERIFY(!QFileInfo::exists(newDir));
    }
    // The sign-in is written nowhere: no file of the sandbox holds it.
    QDirIterator files(sandbox.root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QVERIFY2(!fileBytes(path).contains("room-12-secret"), qPrintable(path));
    }
}

QTEST_MAIN(TestUpdateWindow)
#include "tst_updatewindow.moc"
