// The single-file installer: the built installer made into a bundle as the publisher makes it,
// started as a user starts a download, inside a sandbox.
#include "bundlelayout.h"
#include "bundlerecord.h"
#include "bundlewriter.h"
#include "loaderretry.h"
#include "sandbox.h"
#include "ziptool.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextCodec>
#include <QtTest>

namespace {

const QString uninstallKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TesmarQLV");
const QString runKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString version = QStringLiteral("5.2.0.0");
const QByteArray carriedLibrary = "the library the bundle carries";

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QByteArray branding(const QString &exe, const QString &name, const QString &nameEN, const QString &lang)
{
    const QString text = QStringLiteral("[info]\r\nexe=%1\r\nname=%2\r\nnameEN=%3\r\nthird=\r\nmark=m\r\nlang=%4\r\n")
                             .arg(exe, name, nameEN, lang);
    return QTextCodec::codecForName("GB2312")->fromUnicode(text);
}

// The parts of a bundle as its record places them.
struct Parts
{
    BundleRecord record;
    qint64 installerByte = -1; // a byte of the installer's own that it does not need to run
};

Parts partsOf(const QByteArray &bundle)
{
    Parts parts;
    const int at = bundle.indexOf(BundleRecord::magic());
    parts.record = BundleRecord::fromBytes(bundle.mid(at, BundleRecord::size));
    // Text no code reads: the compiler's note in an ELF program (after what is loaded), the DOS
    // stub's message in a Windows one.
    for (const char *text : {"GCC: (", "This program cannot be run in DOS mode"}) {
        const int found = bundle.indexOf(text);
        if (found > 0 && found < parts.record.packageAt) {
            parts.installerByte = found + 2;
            break;
        }
    }
    return parts;
}

// A download folder's bundle, made from the built installer in folder/name: the package holds
// the client and a data file; it carries TS.ini, service.ini (servers on a closed port) and a
// runtime library.
QString makeBundle(const Sandbox &sandbox, const QString &folder, const QString &lang = QStringLiteral("en_us"))
{
    const QString package = sandbox.path(QStringLiteral("made/files.zip"));
    const QString side = sandbox.path(QStringLiteral("made"));
    if (!writeZip(package, {{"Tesmar.exe", "MZ carried client"}, {"data/carried.txt", "carried"}})
        || !writeBytes(side + QStringLiteral("/TS.ini"), branding(QStringLiteral("Tesmar.exe"), QStringLiteral("泰斯玛"),
                                                                  QStringLiteral("Tesmar Render"), lang))
        || !writeBytes(side + QStringLiteral("/service.ini"), "[server]\nops=http://127.0.0.1:9\nweb=http://127.0.0.1:9\n")
        || !writeBytes(side + QStringLiteral("/Qt5Core.dll"), carriedLibrary))
        return QString();
    BundleWriter::Input input;
    input.installer = QStringLiteral(INSTALL_EXE);
    input.package = package;
    input.version = version;
    input.english = lang == QLatin1String("en_us");
    for (const char *name : {"TS.ini", "service.ini", "Qt5Core.dll"})
        input.sideFiles.append({QLatin1String(name), side + QLatin1Char('/') + QLatin1String(name)});
    const QString bundle = folder + QStringLiteral("/TesmarRenderSetup-5.2.0.0.exe");
    QDir().mkpath(folder);
    QString error;
    if (!BundleWriter::write(input, bundle, &error)) {
        qWarning().noquote() << "no bundle:" << error;
        return QString();
    }
    return bundle;
}

struct Run
{
    bool started = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString log;
};

// The bundle run unattended, as a deployment tool runs it, with a log.
Run runUnattended(const Sandbox &sandbox, const QString &bundle, const QStringList &more = {})
{
    const QString log = QDir::toNativeSeparators(sandbox.path(QStringLiteral("run.log")));
    QFile::remove(log);
    QProcess process;
    process.setProcessEnvironment(sandbox.environment());
    LoaderRetry retry;
    Run run;
    do {
        process.start(bundle, QStringList{QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                                          QStringLiteral("/LOG=") + log} + more);
        run.started = process.waitForStarted(60000);
        if (!run.started || !process.waitForFinished(120000))
            return run;
    } while (retry.restarted(process));
    run.status = process.exitStatus();
    run.code = process.exitCode();
    run.log = QString::fromUtf8(fileBytes(log));
    return run;
}

// Nothing registered, nothing made in the program-files folder.
bool nothingInstalled(const Sandbox &sandbox)
{
    return Sandbox::registryValue(uninstallKey, QStringLiteral("installDir")).isEmpty()
        && Sandbox::registryValue(runKey, QStringLiteral("Tesmar.exe")).isEmpty()
        && !QFileInfo::exists(sandbox.path(QStringLiteral("programs/Tesmar")));
}

} // namespace

class TestBundle : public QObject
{
    Q_OBJECT
private slots:
    void damagedBundleInstallsNothing_data();
    void damagedBundleInstallsNothing();
    void damageIsToldInTheBrandsLanguage_data();
    void damageIsToldInTheBrandsLanguage();
    void nothingBesideIsRead();
    void startedFromAnywhere_data();
    void startedFromAnywhere();
};

void TestBundle::damagedBundleInstallsNothing_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<bool>("cut"); // cut off there, or one byte changed
    for (const char *part : {"installer", "package", "side files", "index", "last bytes"}) {
        QTest::addRow("cut in the %s", part) << part << true;
        QTest::addRow("a byte changed in the %s", part) << part << false;
    }
    // The first entry's time stamp, which the extraction does not check: the package unpacks
    // whole, and only its hash tells.
    QTest::addRow("a byte changed in the package that unpacks all the same") << "package time stamp" << false;
}

// A bundle cut off or changed anywhere is refused: the message, exit code 4, nothing registered
// and nothing left.
void TestBundle::damagedBundleInstallsNothing()
{
    QFETCH(QString, part);
    QFETCH(bool, cut);

    Sandbox sandbox;
    const QString bundle = makeBundle(sandbox, sandbox.path(QStringLiteral("download")));
    QVERIFY(!bundle.isEmpty());
    QByteArray bytes = fileBytes(bundle);
    const Parts parts = partsOf(bytes);
    QVERIFY(parts.record.carries());
    const BundleRecord &record = parts.record;
    qint64 at = -1;
    if (part == QLatin1String("installer"))
        at = parts.installerByte;
    else if (part == QLatin1String("package"))
        at = record.packageAt + record.packageSize / 2;
    else if (part == QLatin1String("package time stamp"))
        at = record.packageAt + 10; // the local header's modification time
    else if (part == QLatin1String("side files"))
        at = record.packageAt + record.packageSize + 5;
    else if (part == QLatin1String("index"))
        at = record.indexAt + record.indexSize / 2;
    else
        at = bytes.size() - 1;
    QVERIFY2(at > 0 && at < bytes.size(), qPrintable(part));
    if (cut)
        bytes.truncate(int(at));
    else
        bytes[int(at)] = char(bytes.at(int(at)) ^ 0x20);
    QVERIFY(writeBytes(bundle, bytes));
    QVERIFY(QFile::setPermissions(bundle, QFile::permissions(bundle) | QFile::ExeOwner));

    const Run run = runUnattended(sandbox, bundle);
    // Cut inside its own loaded image, a Windows program is not started by the system at all.
    if (run.started && run.status == QProcess::NormalExit) {
        QCOMPARE(run.code, 4);
        QVERIFY2(run.log.contains(QStringLiteral("The download is incomplete, download it again.")), qPrintable(run.log));
        QVERIFY2(run.log.contains(QStringLiteral("exit code 4")), qPrintable(run.log));
    } else {
        QVERIFY2(part == QLatin1String("installer") && cut, "only a cut into the loaded program may keep it from starting");
    }
    QVERIFY(nothingInstalled(sandbox));
    // Nothing was unpacked anywhere first.
    QCOMPARE(QDir(sandbox.path(QStringLiteral("tmp"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void TestBundle::damageIsToldInTheBrandsLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("message");
    QTest::newRow("Chinese") << "zh_cn" << QStringLiteral("下载不完整，请重新下载。");
    QTest::newRow("English") << "en_us" << QStringLiteral("The download is incomplete, download it again.");
}

// The brand's language comes from the record in the program's own image: a bundle cut before
// its "TS.ini" still speaks it.
void TestBundle::damageIsToldInTheBrandsLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QString, message);

    Sandbox sandbox;
    const QString bundle = makeBundle(sandbox, sandbox.path(QStringLiteral("download")), lang);
    QVERIFY(!bundle.isEmpty());
    QByteArray bytes = fileBytes(bundle);
    bytes.truncate(int(partsOf(bytes).record.packageAt + 100));
    QVERIFY(writeBytes(bundle, bytes));
    QVERIFY(QFile::setPermissions(bundle, QFile::permissions(bundle) | QFile::ExeOwner));

    const Run run = runUnattended(sandbox, bundle);
    QVERIFY(run.started);
    QCOMPARE(run.code, 4);
    QVERIFY2(run.log.contains(QStringLiteral("prompt, answered OK without being shown: ") + message), qPrintable(run.log));
    QVERIFY(nothingInstalled(sandbox));
}

// "TS.ini", "service.ini", a runtime library and a package left beside a bundle (by a browser's
// downloads folder, say) change nothing: the installation carries the bundle's.
void TestBundle::nothingBesideIsRead()
{
    Sandbox sandbox;
    const QString folder = sandbox.path(QStringLiteral("Downloads"));
    const QString bundle = makeBundle(sandbox, folder);
    QVERIFY(!bundle.isEmpty());
    QVERIFY(writeBytes(folder + QStringLiteral("/TS.ini"),
                       branding(QStringLiteral("Planted.exe"), QStringLiteral("Planted"), QStringLiteral("Planted"), QStringLiteral("zh_cn"))));
    QVERIFY(writeBytes(folder + QStringLiteral("/service.ini"), "[server]\nops=http://127.0.0.1:7\nweb=http://127.0.0.1:7\n"));
    QVERIFY(writeBytes(folder + QStringLiteral("/Qt5Core.dll"), "planted library"));
    QVERIFY(writeBytes(folder + QStringLiteral("/Qt5Gui.dll"), "planted library"));
    QVERIFY(writeZip(folder + QStringLiteral("/files.zip"), {{"Planted.exe", "MZ planted"}}));

    const Run run = runUnattended(sandbox, bundle);
    QVERIFY(run.started);
    QCOMPARE(run.code, 0);
    const QString installDir = Sandbox::registryValue(uninstallKey, QStringLiteral("installDir"));
    QVERIFY2(!installDir.isEmpty(), qPrintable(run.log));
    QCOMPARE(Sandbox::registryValue(uninstallKey, QStringLiteral("DisplayName")), QStringLiteral("Tesmar Render"));
    QCOMPARE(Sandbox::registryValue(uninstallKey, QStringLiteral("DisplayVersion")), version);
    QVERIFY(!Sandbox::registryValue(runKey, QStringLiteral("Tesmar.exe")).isEmpty());
    QVERIFY(Sandbox::registryValue(runKey, QStringLiteral("Planted.exe")).isEmpty());
    QCOMPARE(fileBytes(installDir + QStringLiteral("/Tesmar.exe")), QByteArray("MZ carried client"));
    QCOMPARE(fileBytes(installDir + QStringLiteral("/Qt5Core.dll")), carriedLibrary);
    QVERIFY(!QFileInfo::exists(installDir + QStringLiteral("/Qt5Gui.dll")));
    QVERIFY(!QFileInfo::exists(installDir + QStringLiteral("/Planted.exe")));
    // The report went to the carried operations server, not the planted one.
    QVERIFY2(run.log.contains(QStringLiteral("127.0.0.1:9/")) && !run.log.contains(QStringLiteral("127.0.0.1:7")), qPrintable(run.log));
}

void TestBundle::startedFromAnywhere_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("a read-only folder") << "download" << true;
    QTest::newRow("blanks and Chinese characters") << "Users/张三/下载 文件 夹" << false;
    // Where a file browser copies the one file a user double-clicks inside an archive.
    QTest::newRow("a copy in the temporary folder") << "tmp/Temp1_TesmarRenderSetup.zip" << false;
}

// Wherever the bundle is started from, it installs the same.
void TestBundle::startedFromAnywhere()
{
    QFETCH(QString, place);
    QFETCH(bool, readOnly);

    Sandbox sandbox;
    const QString folder = sandbox.path(place);
    const QString bundle = makeBundle(sandbox, folder);
    QVERIFY(!bundle.isEmpty());
    const QFile::Permissions before = QFile::permissions(folder);
    if (readOnly) {
        QVERIFY(QFile::setPermissions(bundle, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup));
    }
    const Run run = runUnattended(sandbox, bundle);
    if (readOnly) {
        QFile::setPermissions(folder, before);
        QFile::setPermissions(bundle, before);
    }
    QVERIFY(run.started);
    QCOMPARE(run.code, 0);
    const QString installDir = Sandbox::registryValue(uninstallKey, QStringLiteral("installDir"));
    QVERIFY2(!installDir.isEmpty(), qPrintable(run.log));
    QCOMPARE(Sandbox::registryValue(uninstallKey, QStringLiteral("DisplayVersion")), version);
    QCOMPARE(fileBytes(installDir + QStringLiteral("/data/carried.txt")), QByteArray("carried"));
    QCOMPARE(fileBytes(installDir + QStringLiteral("/Qt5Core.dll")), carriedLibrary);
    QVERIFY2(QDir::fromNativeSeparators(installDir).contains(QStringLiteral("/TesmarQLV/5.2.0.0.")), qPrintable(installDir));
    // The bundle as it was, and nothing beside it.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QFileInfo(bundle).fileName()});
}

QTEST_MAIN(TestBundle)
#include "tst_bundle.moc"
