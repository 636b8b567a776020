// The built programs, started as a user would start them, inside a sandbox.
#include "faults.h"
#include "loaderretry.h"
#include "platform.h"
#include "productfolder.h"
#include "sandbox.h"
#include "ziptool.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

const int finishLimit = 30000;

struct Program
{
    const char *name;
    QString builtFile;
};

const QList<Program> programs = {{"install", QStringLiteral(INSTALL_EXE)},
                                 {"uninstall", QStringLiteral(UNINSTALL_EXE)},
                                 {"update", QStringLiteral(UPDATE_EXE)}};

QString builtFile(const QString &name)
{
    for (const Program &program : programs) {
        if (name == QLatin1String(program.name))
            return program.builtFile;
    }
    return QString();
}

// Copies the program into the sandbox's program folder, where it finds "TS.ini" if there is one.
QString placeProgram(const Sandbox &sandbox, const QString &name)
{
    const QString source = builtFile(name);
    const QString target = sandbox.programDir() + QLatin1Char('/') + QFileInfo(source).fileName();
    QFile::remove(target);
    return QFile::copy(source, target) ? target : QString();
}

const QString uninstallKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TesmarQLV");
const QString runKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString settingsKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Havrel\\TesmarQLV\\Settings");

// An installation made by the installer itself, unattended, from a small package; the folder it
// was made in, empty when it failed. The programs of the installation lie in it as the published
// version carries them, with the sandbox's "service.ini".
QString installFirst(const Sandbox &sandbox, const QStringList &programs = {});

// The updater is started with the version to install, as the client starts it.
std::unique_ptr<QProcess> start(const Sandbox &sandbox, const QString &file, QStringList arguments = {QStringLiteral("-")})
{
    if (arguments == QStringList{QStringLiteral("-")})
        arguments = QFileInfo(file).baseName() == QLatin1String("update") ? QStringList{QStringLiteral("5.2.0.0")} : QStringList();
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(sandbox.environment());
    // Own pipes, not the test's output: a tool the program had started when the test stopped it
    // (tasklist, say) would otherwise hold the test runner's output open.
    process->start(file, arguments);
    return process;
}

// True once a program of the suite owns the shared endpoint (in the sandbox's runtime folder, or
// the pipe on Windows).
bool waitForOwner(QProcess &owner)
{
    LoaderRetry retry;
    // Two connections: the first shows that the endpoint is taken, the second that the owner has
    // since handled one in its event loop, where it answers the next program at once. (Its
    // start-up goes on after it takes the endpoint; a program started meanwhile on a loaded
    // machine, under wine, could wait longer than its second for an answer.)
    int connected = 0;
    for (int attempt = 0; attempt < 300 && connected < 2; ++attempt) {
        if (owner.state() == QProcess::NotRunning) {
            if (!retry.restarted(owner))
                return false;
            connected = 0;
        }
        QLocalSocket probe;
        probe.connectToServer(Platform::instanceEndpoint(QStringLiteral("qelvora_install")));
        if (probe.waitForConnected(100))
            ++connected;
        QTest::qWait(100);
    }
    return connected == 2;
}

// Waits for the program's own end (see LoaderRetry); false when it does not end by itself.
bool waitForOwnEnd(QProcess &process)
{
    LoaderRetry retry;
    do {
        if (!process.waitForFinished(finishLimit))
            return false;
    } while (retry.restarted(process));
    return true;
}

void expectEnd(QProcess &process, int code)
{
    QVERIFY2(waitForOwnEnd(process), "the program did not end by itself");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), code);
}

QString installFirst(const Sandbox &sandbox, const QStringList &programs)
{
    if (!writeZip(sandbox.path(QStringLiteral("program/files.zip")), {{"Tesmar.exe", "MZ"}, {"data/a.txt", "a"}}))
        return QString();
    const QString log = QDir::toNativeSeparators(sandbox.path(QStringLiteral("install-first.log")));
    auto installer = start(sandbox, placeProgram(sandbox, QStringLiteral("install")),
                           {"/VERYSILENT", "/SUPPRESSMSGBOXES", QStringLiteral("/LOG=") + log});
    if (!waitForOwnEnd(*installer) || installer->exitCode() != 0) {
        qWarning().noquote() << "the installation for the case failed:" << installer->exitCode() << fileBytes(log);
        return QString();
    }
    const QString installDir = Sandbox::registryValue(uninstallKey, QStringLiteral("installDir"));
    if (installDir.isEmpty() || !QFile::copy(sandbox.path(QStringLiteral("program/service.ini")), installDir + QStringLiteral("/service.ini")))
        return QString();
    for (const QString &program : programs) {
        if (!QFile::copy(builtFile(program), QDir(installDir).filePath(program + QStringLiteral(".exe"))))
            return QString();
    }
    return installDir;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// What anyone who may write beside a program could put there to have it run their code: probes
// under the names of the system DLLs that are not known to Windows, of Qt's plug-ins and of the
// system tools the programs start, a qt.conf, and an OpenSSL configuration that loads a probe.
// Returns the configuration file, empty when something could not be planted.
QString plantProbes(const QString &folder)
{
    const QString library = QStringLiteral(PROBE_LIBRARY);
    const QString suffix = QFileInfo(library).suffix();
    QStringList libraries = {QStringLiteral("platforms/probe."), QStringLiteral("probe-plugins/platforms/probe."),
                             QStringLiteral("openssl-probe.")};
    if (suffix == QLatin1String("dll")) {
        libraries += {QStringLiteral("platforms/qwindows."), QStringLiteral("VERSION."),  QStringLiteral("UxTheme."),
                      QStringLiteral("dwmapi."),             QStringLiteral("WINMM."),    QStringLiteral("IPHLPAPI."),
                      QStringLiteral("NETAPI32."),           QStringLiteral("USERENV."),  QStringLiteral("WTSAPI32."),
                      QStringLiteral("CRYPT32.")};
    } else {
        libraries += QStringLiteral("platforms/libqxcb.");
    }
    QDir dir(folder);
    for (const QString &name : libraries) {
        const QString target = dir.filePath(name + suffix);
        if (!dir.mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(library, target))
            return QString();
    }
    for (const char *tool : {"tasklist.exe", "taskkill.exe", "icacls.exe", "cmd.exe", "explorer.exe", "PING.EXE"}) {
        if (!QFile::copy(QStringLiteral(PROBE_TOOL), dir.filePath(QLatin1String(tool))))
            return QString();
    }
    const QByteArray qtConf = "[Paths]\nPrefix = .\nPlugins = probe-plugins\n[Platforms]\nWindowsArguments = fontengine=freetype\n";
    // An engine and a provider, each loaded from a file the moment the configuration is read.
    const QByteArray probe = QDir::toNativeSeparators(dir.filePath(QStringLiteral("openssl-probe.") + suffix)).toUtf8();
    const QByteArray opensslConf = "openssl_conf = probe_init\n[probe_init]\nengines = probe_engines\nproviders = probe_providers\n"
                                   "[probe_engines]\nprobe = probe_engine\n[probe_engine]\ndynamic_path = " + probe + "\ninit = 1\n"
                                   "[probe_providers]\nprobe = probe_provider\n[probe_provider]\nmodule = " + probe + "\nactivate = 1\n";
    const QString configuration = dir.filePath(QStringLiteral("openssl.cnf"));
    if (!writeBytes(dir.filePath(QStringLiteral("qt.conf")), qtConf) || !writeBytes(configuration, opensslConf))
        return QString();
    return configuration;
}

// The exit codes a deployment tool reads.
enum { success = 0, notInitialised = 1, workFailed = 4, preparationFailed = 3, commandLine = 9 };

} // namespace

class TestPrograms : public QObject
{
    Q_OBJECT
private slots:
    void notInstalledEndsQuietly_data();
    void notInstalledEndsQuietly();
    void unattendedFailures_data();
    void unattendedFailures();
    void commandLines_data();
    void commandLines();
    void oneProgramAtATime_data();
    void oneProgramAtATime();
    void killedOwnerFreesTheEndpoint();
    void updaterWithoutVersionEndsQuietly();
    void plantedCodeStaysUnused_data();
    void plantedCodeStaysUnused();
    void hostileBrandingHarmsNothing_data();
    void hostileBrandingHarmsNothing();
};

void TestPrograms::notInstalledEndsQuietly_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("install") << "install";
    QTest::newRow("uninstall") << "uninstall";
    QTest::newRow("update") << "update";
}

void TestPrograms::notInstalledEndsQuietly()
{
    QFETCH(QString, program);
    Sandbox sandbox;
    const QString file = placeProgram(sandbox, program);
    QVERIFY(!file.isEmpty());

    // No "TS.ini" beside it and no installation recorded: nothing to serve, nothing said.
    auto process = start(sandbox, file);
    expectEnd(*process, notInitialised);
}

void TestPrograms::unattendedFailures_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("cause");

    const QStringList quiet = {QStringLiteral("/VERYSILENT"), QStringLiteral("/suppressmsgboxes")};
    QTest::newRow("a value where none goes") << "uninstall" << (quiet + QStringList{"/SILENT=yes"}) << "branded"
                                             << int(commandLine) << "the switch /SILENT takes no value";
    QTest::newRow("the root given twice") << "install" << (quiet + QStringList{"/DIR=@", "/dir=@"}) << "branded"
                                          << int(commandLine) << "the switch /DIR is given twice";
    QTest::newRow("the root without a value") << "install" << (quiet + QStringList{"/DIR"}) << "branded" << int(commandLine)
                                              << "the switch /DIR needs a value";
    QTest::newRow("install root not a full path") << "install" << (quiet + QStringList{"/DIR=relative"}) << "branded"
                                                  << int(commandLine) << "/DIR: not a full path";
    QTest::newRow("install root in lower case, not a full path") << "install" << (quiet + QStringList{"/dir=x"}) << "branded"
                                                                 << int(commandLine) << "/DIR: not a full path";
    QTest::newRow("install root missing") << "install" << (quiet + QStringList{"/DIR=\"@missing\""}) << "branded"
                                          << int(commandLine) << "/DIR: not an existing folder";
    QTest::newRow("damaged package") << "install" << quiet << "damaged package" << int(workFailed) << "files.zip";
    QTest::newRow("version that is a path") << "update" << (QStringList{"../../x"} + quiet) << "branded" << int(commandLine)
                                            << "\"../../x\" is not a version number";
    // "TS.ini" beside the updater names no installation: no new folder at a drive root.
    QTest::newRow("update with nothing installed") << "update" << (QStringList{"5.2.0.0"} + quiet) << "branded"
                                                   << int(notInitialised) << "no installation of ours to update";
    // service.ini points the web server at a closed port.
    QTest::newRow("update without its release") << "update" << (QStringList{"5.2.0.0"} + quiet) << "installed"
                                                << int(preparationFailed) << "update failed with -1";
    QTest::newRow("nothing installed") << "uninstall" << quiet << "" << int(notInitialised) << "no installation recorded";
    QTest::newRow("second program of the suite") << "install" << quiet << "another runs" << int(notInitialised)
                                                 << "another program of the suite is running";
    // Whoever decides the version the client passes must not put an older release back.
    QTest::newRow("an older version") << "update" << (QStringList{"5.0.0.0"} + quiet) << "installed" << int(commandLine)
                                      << "\"5.0.0.0\" is older than the installed version 5.1.3.0";
    QTest::newRow("an older version, numbers compared as numbers")
        << "update" << (QStringList{"5.1.2.99"} + quiet) << "installed" << int(commandLine)
        << "\"5.1.2.99\" is older than the installed version 5.1.3.0";
    // Support may go back on purpose; then the release is fetched as any other.
    QTest::newRow("an older version asked for") << "update" << (QStringList{"5.0.0.0", "/DOWNGRADE"} + quiet) << "installed"
                                                << int(preparationFailed) << "/DOWNGRADE: going back from 5.1.3.0 to 5.0.0.0";
    // The same version again repairs the installation.
    QTest::newRow("the installed version again") << "update" << (QStringList{"5.1.3.0"} + quiet) << "installed"
                                                 << int(preparationFailed) << "update failed with -1";
}

// Each failure of an unattended run ends with its own exit code, and its log names the cause
// and the code; nothing is installed.
void TestPrograms::unattendedFailures()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, setup);
    QFETCH(int, code);
    QFETCH(QString, cause);

    Sandbox sandbox;
    if (!setup.isEmpty())
        sandbox.writeBranding({{"exe", "Tesmar.exe"}, {"name", "泰斯玛"}, {"nameEN", "Tesmar"}});
    if (setup == QLatin1String("damaged package"))
        sandbox.writeFile(QStringLiteral("program/files.zip"), QByteArray("PK\x03\x04 this is no archive"));
    QString file = placeProgram(sandbox, program);
    QString installDir;
    if (setup == QLatin1String("installed")) {
        installDir = installFirst(sandbox, {program});
        file = QDir(installDir).filePath(program + QStringLiteral(".exe"));
    }
    QVERIFY(!file.isEmpty());
    std::unique_ptr<QProcess> owner;
    if (setup == QLatin1String("another runs")) {
        owner = start(sandbox, placeProgram(sandbox, QStringLiteral("uninstall")));
        QVERIFY2(waitForOwner(*owner), "the first program did not take the endpoint");
    }
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("@"), sandbox.path(QString()));
    const QString log = QDir::toNativeSeparators(sandbox.path(QStringLiteral("run.log")));
    auto process = start(sandbox, file, arguments + QStringList{QStringLiteral("/LOG=") + log});
    expectEnd(*process, code);

    const QString written = QString::fromUtf8(fileBytes(log));
    QVERIFY2(written.contains(cause), qPrintable(written));
    QVERIFY2(written.trimmed().split(QLatin1Char('\n')).last().contains(QStringLiteral("exit code %1 (").arg(code)), qPrintable(written));
    // Nothing installed, or the installation as it was.
    QCOMPARE(Sandbox::registryValue(uninstallKey, QStringLiteral("installDir")), installDir);
    if (installDir.isEmpty())
        QVERIFY(!QFileInfo::exists(sandbox.path(QStringLiteral("programs/Tesmar"))));
    else
        QCOMPARE(QDir(QFileInfo(installDir).absolutePath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 (QStringList{QFileInfo(installDir).fileName(), ProductFolder::dataFolderName()}));
    if (owner) {
        // Still running: its start may not have been noted yet on a busy machine.
        (void)owner->waitForStarted(finishLimit);
        QCOMPARE(owner->state(), QProcess::Running);
        owner->kill();
        owner->waitForFinished(finishLimit);
    }
}

void TestPrograms::commandLines_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("ran"); // a line of the log that shows how far the run went
    QTest::addColumn<QStringList>("ignored");
    QTest::addColumn<bool>("squatted"); // someone made the endpoint's name first

    // Every row runs unattended and keeps a log; "@" stands for the sandbox's folder.
    const QStringList quiet = {QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES")};
    const QString installed = QStringLiteral("step done: registered");
    const QString removed = QStringLiteral("step done: files");
    // The updater reaches for its release, which the closed port of service.ini does not give.
    const QString updating = QStringLiteral("update failed with -1");

    QTest::newRow("install: words before and after the switches")
        << "install" << (QStringList{"RegAutoRun"} + quiet + QStringList{"later"}) << int(success) << installed
        << QStringList{"RegAutoRun", "later"} << false;
    QTest::newRow("install: a path with blanks, an unknown switch")
        << "install" << (quiet + QStringList{"@/a folder/with blanks", "/NORESTART", "/SP-"}) << int(success) << installed
        << QStringList{"@/a folder/with blanks", "/NORESTART", "/SP-"} << false;
    QTest::newRow("install: the root in lower case, with blanks")
        << "install" << (quiet + QStringList{"/dir=@/root with blanks"}) << int(success) << installed << QStringList() << false;
    QTest::newRow("install: the root without a value")
        << "install" << (quiet + QStringList{"/DIR=", "extra"}) << int(commandLine) << "the switch /DIR needs a value"
        << QStringList{"extra"} << false;
    QTest::newRow("install: a switch twice") << "install" << (quiet + QStringList{"/NOICONS", "/noicons"}) << int(commandLine)
                                             << "the switch /NOICONS is given twice" << QStringList() << false;
    QTest::newRow("uninstall: words and an unknown switch")
        << "uninstall" << (QStringList{"RegAutoRun"} + quiet + QStringList{"/NORESTART", "@/with blanks"}) << int(success)
        << removed << QStringList{"RegAutoRun", "/NORESTART", "@/with blanks"} << false;
    QTest::newRow("uninstall: the installer's switches")
        << "uninstall" << (quiet + QStringList{"/DIR=@", "/LAUNCH"}) << int(success) << removed << QStringList{"/DIR=@", "/LAUNCH"} << false;
    QTest::newRow("uninstall: a value where none goes")
        << "uninstall" << (quiet + QStringList{"/SILENT=yes", "word"}) << int(commandLine)
        << "the switch /SILENT takes no value" << QStringList{"word"} << false;
    QTest::newRow("update: a word after the version, as clients pass it")
        << "update" << (QStringList{"5.2.0.0", "RegAutoRun"} + quiet) << int(preparationFailed) << updating
        << QStringList{"RegAutoRun"} << false;
    QTest::newRow("update: words between switches, the installer's switch")
        << "update" << (QStringList{"5.2.0.0"} + quiet + QStringList{"C:\\Program Files\\Tesmar", "/NOICONS", "/X=1"})
        << int(preparationFailed) << updating << QStringList{"C:\\Program Files\\Tesmar", "/NOICONS", "/X=1"} << false;
    QTest::newRow("update: the version is the first argument")
        << "update" << (QStringList{"RegAutoRun", "5.2.0.0"} + quiet) << int(commandLine)
        << "\"RegAutoRun\" is not a version number" << QStringList{"5.2.0.0"} << false;
    QTest::newRow("update: a switch twice") << "update" << (QStringList{"5.2.0.0"} + quiet + QStringList{"/LAUNCH", "/launch"})
                                            << int(commandLine) << "the switch /LAUNCH is given twice" << QStringList() << false;
    // A pipe or socket of the name the programs meet at, made first by anyone: the lock decides,
    // and every program runs as it would without it.
    QTest::newRow("install: a squatted endpoint") << "install" << quiet << int(success) << installed << QStringList() << true;
    QTest::newRow("uninstall: a squatted endpoint") << "uninstall" << quiet << int(success) << removed << QStringList() << true;
    QTest::newRow("update: a squatted endpoint") << "update" << (QStringList{"5.2.0.0"} + quiet) << int(preparationFailed)
                                                 << updating << QStringList() << true;
}

// What a caller passes beyond what a program reads is ignored and logged, never a reason to
// refuse the run; a switch the program knows, given wrongly, still ends it with exit code 9.
void TestPrograms::commandLines()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, ran);
    QFETCH(QStringList, ignored);
    QFETCH(bool, squatted);

    Sandbox sandbox;
    sandbox.writeBranding({{"exe", "Tesmar.exe"}, {"name", "泰斯玛"}, {"nameEN", "Tesmar"}});
    QVERIFY(QDir().mkpath(sandbox.path(QStringLiteral("root with blanks"))));
    // The name itself: a pipe on Windows, a socket in the temporary folder elsewhere.
    QLocalServer squatter;
    if (squatted)
        QVERIFY(squatter.listen(QStringLiteral("qelvora_install")));
    const QString sandboxPath = QDir::toNativeSeparators(sandbox.path(QString()));
    for (QStringList *list : {&arguments, &ignored}) {
        for (QString &argument : *list)
            argument.replace(QStringLiteral("@"), sandboxPath);
    }
    // The uninstaller and the updater run from an installation, as "Apps & features" and the
    // client start them.
    QString installDir;
    QString file;
    if (program == QLatin1String("install")) {
        QVERIFY(writeZip(sandbox.path(QStringLiteral("program/files.zip")), {{"Tesmar.exe", "MZ"}, {"data/a.txt", "a"}}));
        file = placeProgram(sandbox, program);
    } else {
        installDir = installFirst(sandbox, {program});
        QVERIFY(!installDir.isEmpty());
        file = QDir(installDir).filePath(program + QStringLiteral(".exe"));
    }
    QVERIFY(!file.isEmpty());
    const QString log = QDir::toNativeSeparators(sandbox.path(QStringLiteral("run.log")));
    auto process = start(sandbox, file, arguments + QStringList{QStringLiteral("/LOG=") + log});
    expectEnd(*process, code);

    const QString written = QString::fromUtf8(fileBytes(log));
    QVERIFY2(written.contains(ran), qPrintable(written));
    for (const QString &argument : ignored)
        QVERIFY2(written.contains(QStringLiteral("ignored, not a switch of this program: ") + argument), qPrintable(written));
    QCOMPARE(written.count(QStringLiteral("ignored, not a switch")), ignored.size());
    const QString registered = Sandbox::registryValue(uninstallKey, QStringLiteral("installDir"));
    if (program == QLatin1String("install") && code == success) {
        QVERIFY(!registered.isEmpty());
        QVERIFY(QFileInfo::exists(registered + QStringLiteral("/data/a.txt")));
        if (arguments.contains(QStringLiteral("/dir=") + sandboxPath + QStringLiteral("/root with blanks")))
            QVERIFY2(QDir::fromNativeSeparators(registered).startsWith(sandbox.path(QStringLiteral("root with blanks"))),
                     qPrintable(registered));
    } else if (program == QLatin1String("uninstall")) {
        QCOMPARE(registered.isEmpty(), code == success);
    } else {
        // Refused at the command line, or an update that could not have its release: what was
        // there is as it was.
        QCOMPARE(registered, installDir);
    }
}

void TestPrograms::oneProgramAtATime_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("second");
    QTest::newRow("install, then uninstall") << "install" << "uninstall";
    QTest::newRow("install, then update") << "install" << "update";
    QTest::newRow("install twice") << "install" << "install";
    QTest::newRow("update, then install") << "update" << "install";
}

void TestPrograms::oneProgramAtATime()
{
    QFETCH(QString, owner);
    QFETCH(QString, second);

    Sandbox sandbox;
    sandbox.writeBranding({{"exe", "Tesmar.exe"}, {"name", "泰斯玛"}, {"nameEN", "Tesmar"}});
    // The updater runs from an installation; its release is not to be had there, so its window
    // stays with the failure and a retry.
    const QString ownerFile = owner == QLatin1String("update")
        ? QDir(installFirst(sandbox, {owner})).filePath(QStringLiteral("update.exe"))
        : placeProgram(sandbox, owner);
    const QString secondFile = owner == second ? ownerFile : placeProgram(sandbox, second);
    QVERIFY(!ownerFile.isEmpty() && !secondFile.isEmpty());

    auto first = start(sandbox, ownerFile);
    QVERIFY2(waitForOwner(*first), "the first program did not take the endpoint");

    auto refused = start(sandbox, secondFile);
    expectEnd(*refused, notInitialised);
    // Still running: its start may not have been noted yet on a busy machine.
    (void)first->waitForStarted(finishLimit);
    QCOMPARE(first->state(), QProcess::Running);

    first->kill();
    first->waitForFinished(finishLimit);
}

void TestPrograms::killedOwnerFreesTheEndpoint()
{
    Sandbox sandbox;
    sandbox.writeBranding({{"exe", "Tesmar.exe"}, {"name", "泰斯玛"}});
    const QString updateFile = QDir(installFirst(sandbox, {QStringLiteral("update")})).filePath(QStringLiteral("update.exe"));
    const QString installFile = placeProgram(sandbox, QStringLiteral("install"));

    auto first = start(sandbox, installFile);
    QVERIFY(waitForOwner(*first));
    first->kill();
    QVERIFY(first->waitForFinished(finishLimit));

    // The killed owner may leave its endpoint behind; the next start clears it and runs.
    auto next = start(sandbox, updateFile);
    QVERIFY2(waitForOwner(*next), "the next program did not take the endpoint");
    // Still running: its start may not have been noted yet on a busy machine.
    (void)next->waitForStarted(finishLimit);
    QCOMPARE(next->state(), QProcess::Running);

    auto refused = start(sandbox, installFile);
    expectEnd(*refused, notInitialised);

    next->kill();
    next->waitForFinished(finishLimit);
}

void TestPrograms::updaterWithoutVersionEndsQuietly()
{
    Sandbox sandbox;
    sandbox.writeBranding({{"exe", "Tesmar.exe"}, {"name", "n"}});
    const QString file = placeProgram(sandbox, QStringLiteral("update"));
    auto process = start(sandbox, file, QStringList());
    expectEnd(*process, success);
}

void TestPrograms::plantedCodeStaysUnused_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("ran"); // a line of the log that shows how far the run went

    QTest::newRow("install") << "install" << int(success) << "step done: registered";
    QTest::newRow("uninstall") << "uninstall" << int(success) << "step done: files";
    // The updater reaches for its release, which the closed port does not give.
    QTest::newRow("update") << "update" << int(preparationFailed) << "update failed with -1";
}

// Each program runs to its end as usual with the probes beside it and the OpenSSL configuration
// named in its environment, and none of the probes was loaded or started.
void TestPrograms::plantedCodeStaysUnused()
{
    QFETCH(QString, program);
    QFETCH(int, code);
    QFETCH(QString, ran);

    Sandbox sandbox;
    sandbox.writeBranding({{"exe", "Tesmar.exe"}, {"name", "泰斯玛"}, {"nameEN", "Tesmar"}});
    QString file;
    if (program == QLatin1String("install")) {
        QVERIFY(writeZip(sandbox.path(QStringLiteral("program/files.zip")), {{"Tesmar.exe", "MZ"}, {"data/a.txt", "a"}}));
        file = placeProgram(sandbox, program);
    } else {
        const QString installDir = installFirst(sandbox, {program});
        QVERIFY(!installDir.isEmpty());
        file = QDir(installDir).filePath(program + QStringLiteral(".exe"));
    }
    QVERIFY(!file.isEmpty());
    // Addresses with TLS: reaching for them sets OpenSSL up, configuration and all, where a
    // program has not done so first.
    QVERIFY(writeBytes(QFileInfo(file).absolutePath() + QStringLiteral("/service.ini"),
                       "[server]\nops=https://127.0.0.1:9\nweb=https://127.0.0.1:9\n"));
    const QString configuration = plantProbes(QFileInfo(file).absolutePath());
    QVERIFY(!configuration.isEmpty());
    const QString markers = sandbox.path(QStringLiteral("markers"));
    QVERIFY(QDir().mkpath(markers));

    QProcessEnvironment environment = sandbox.environment();
    environment.insert(QStringLiteral("PROBE_MARKERS"), QDir::toNativeSeparators(markers));
    environment.insert(QStringLiteral("OPENSSL_CONF"), QDir::toNativeSeparators(configuration));
    // Under wine, a DLL beside the program is taken before wine's own only when it is asked for;
    // Windows takes it unasked. (Elsewhere the variable means nothing.)
    const QString overrides = environment.value(QStringLiteral("WINEDLLOVERRIDES"));
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"),
                       (overrides.isEmpty() ? QString() : overrides + QLatin1Char(';'))
                           + QStringLiteral("version,uxtheme,dwmapi,winmm,iphlpapi,netapi32,userenv,wtsapi32,crypt32=n,b"));
    const QString log = QDir::toNativeSeparators(sandbox.path(QStringLiteral("run.log")));
    QStringList arguments = {QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/LOG=") + log};
    if (program == QLatin1String("update"))
        arguments.prepend(QStringLiteral("5.2.0.0"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(file, arguments);
    expectEnd(process, code);

    const QString written = QString::fromUtf8(fileBytes(log));
    QVERIFY2(written.contains(ran), qPrintable(written));
    const QStringList used = QDir(markers).entryList(QDir::Files);
    QVERIFY2(used.isEmpty(), qPrintable(QStringLiteral("used: ") + used.join(QStringLiteral(", "))));
}

void TestPrograms::hostileBrandingHarmsNothing_data()
{
    QTest::addColumn<QString>("source"); // "TS.ini" beside the uninstaller, or the per-user "info" record
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    for (const char *source : {"TS.ini", "record"}) {
        QTest::addRow("%s: a name climbing to another folder", source) << source << "name" << "../../../../victim";
        QTest::addRow("%s: an English name climbing with backslashes", source) << source << "nameEN" << "..\\..\\..\\..\\victim";
        QTest::addRow("%s: another program's autostart name", source) << source << "exe" << "Other.exe";
        QTest::addRow("%s: a program outside", source) << source << "exe" << "..\\Other.exe";
    }
    // The administrators' own "TS.ini" beside an installed uninstaller names no installation: with
    // nothing of its own to remove, the uninstaller unregisters nothing either.
    QTest::newRow("the administrators' TS.ini") << "own TS.ini" << "name" << "泰斯玛";
}

// The uninstaller runs to its end from an installation whose branding another user rewrote; what
// the values pointed at (a folder of someone else's, another program's autostart value) is as it
// was, and the installation is gone as usual (a "TS.ini" another user put there is not read).
void TestPrograms::hostileBrandingHarmsNothing()
{
    QFETCH(QString, source);
    QFETCH(QString, key);
    QFETCH(QString, value);

    Sandbox sandbox;
    // The language that has the uninstaller use the name in question.
    QMap<QString, QString> info = {{"exe", "Tesmar.exe"}, {"name", "泰斯玛"}, {"nameEN", "Tesmar"},
                                   {"lang", key == QLatin1String("nameEN") ? "en_us" : "zh_cn"}};
    sandbox.writeBranding(info);
    const QString installDir = installFirst(sandbox, {QStringLiteral("uninstall")});
    QVERIFY(!installDir.isEmpty());
    info.insert(key, value);
    if (source.endsWith(QLatin1String("TS.ini"))) {
        sandbox.writeBranding(info);
        const QString planted = installDir + QStringLiteral("/TS.ini");
        QVERIFY(QFile::copy(sandbox.path(QStringLiteral("program/TS.ini")), planted));
        if (source == QLatin1String("TS.ini") && !Faults::giveAway(planted))
            QSKIP("a file cannot be given to another user here");
    } else {
        QJsonObject record;
        for (auto it = info.cbegin(); it != info.cend(); ++it)
            record.insert(it.key(), it.value());
        Sandbox::setRegistryValue(settingsKey, QStringLiteral("info"), QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    }
    sandbox.writeFile(QStringLiteral("victim/keep.txt"), "keep");
    const QString otherCommand = QStringLiteral("\"C:\\Program Files\\Other\\Other.exe\" /background");
    Sandbox::setRegistryValue(runKey, QStringLiteral("Other.exe"), otherCommand);

    const QString log = QDir::toNativeSeparators(sandbox.path(QStringLiteral("run.log")));
    auto process = start(sandbox, QDir(installDir).filePath(QStringLiteral("uninstall.exe")),
                         {QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/LOG=") + log});
    const bool kept = source == QLatin1String("own TS.ini");
    expectEnd(*process, kept ? workFailed : success);

    const QString written = QString::fromUtf8(fileBytes(log));
    QCOMPARE(fileBytes(sandbox.path(QStringLiteral("victim/keep.txt"))), QByteArray("keep"));
    QCOMPARE(Sandbox::registryValue(runKey, QStringLiteral("Other.exe")), otherCommand);
    if (kept) {
        QVERIFY2(written.contains(QStringLiteral("Nothing was removed")) || written.contains(QStringLiteral("未删除任何内容")),
                 qPrintable(written));
        QCOMPARE(Sandbox::registryValue(uninstallKey, QStringLiteral("installDir")), installDir);
        QVERIFY(QFileInfo::exists(installDir + QStringLiteral("/Tesmar.exe")));
        return;
    }
    QVERIFY2(written.contains(QStringLiteral("step done: files")), qPrintable(written));
    QVERIFY(Sandbox::registryValue(uninstallKey, QStringLiteral("installDir")).isEmpty());
}

QTEST_MAIN(TestPrograms)
#include "tst_programs.moc"
