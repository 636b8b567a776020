// The release publisher: what it writes must be what the installer and the updater read.
#include "binarypatch.h"
#include "extraction.h"
#include "filedigest.h"
#include "manifest.h"
#include "publisher.h"
#include "sandbox.h"
#include "signature.h"
#include "updaterbefore.h"
#include "updatework.h"
#include "versionnumber.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTextCodec>
#include <QtEndian>
#include <QtTest>

namespace {
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}
} // namespace

class TestPublisher : public QObject
{
    Q_OBJECT
private slots:
    void publishedVersionServesInstallerAndUpdater();
    void versions_data();
    void versions();
    void refusedSources();
    void signedRelease();
    void patchesFromEarlierVersions();
    void wingetManifestsDescribeTheInstallation_data();
    void wingetManifestsDescribeTheInstallation();
    void deltasBesideZstdPatches();
};

void TestPublisher::publishedVersionServesInstallerAndUpdater()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("client"));
    writeFile(source + QStringLiteral("/Tesmar.exe"), "client");
    writeFile(source + QStringLiteral("/data/渲染 预设.txt"), "presets");
    writeFile(source + QStringLiteral("/plugins/max/tesmarMenu.ms"), "menu");
    QDir().mkpath(source + QStringLiteral("/empty"));

    QList<Publisher::File> files;
    QString error;
    QVERIFY2(Publisher::publish(source, QStringLiteral("5.2.0.0"), dir.filePath(QStringLiteral("out")),
                                QStringLiteral("http://127.0.0.1:8082/"), {QStringLiteral("<b>new</b> & faster")}, &files,
                                &error),
             qPrintable(error));
    QCOMPARE(files.size(), 3);

    // The updater reads the manifest: the notes, the address and the joinings land on the files.
    Manifest manifest;
    QVERIFY(manifest.parse(fileBytes(dir.filePath(QStringLiteral("out/store/5.2.0.0/version.xml")))));
    QCOMPARE(manifest.notes, QStringList{QStringLiteral("<b>new</b> & faster")});
    QCOMPARE(manifest.streamUrl, QStringLiteral("http://127.0.0.1:8082/getVersionStream.htm"));
    QCOMPARE(manifest.files.size(), 3);
    const QString store = dir.filePath(QStringLiteral("out/store/5.2.0.0/"));
    for (const UpdateFile &file : qAsConst(manifest.files)) {
        // What the file request asks for is a file of the store, and the check path one of the source.
        const QString request = Manifest::downloadAddress(manifest.streamUrl, file, QStringLiteral("5.2.0.0"));
        const QString asked = QUrlQuery(QUrl(request)).queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
        QCOMPARE(Manifest::hashFile(store + asked), file.hashCode);
        QCOMPARE(Manifest::hashFile(Manifest::checkPath(source, file)), file.hashCode);
        QVERIFY(Manifest::staysInside(source, dir.filePath(QStringLiteral("new")), file));
    }

    // The installer unpacks the package to the same tree, empty folders included.
    const QString unpacked = dir.filePath(QStringLiteral("unpacked"));
    QObject progress;
    QVERIFY(!Extraction::QLVextractDir(dir.filePath(QStringLiteral("out/packages/5.2.0.0/files.zip")), unpacked, &progress).isEmpty());
    QCOMPARE(filesBelow(unpacked), filesBelow(source));
    QVERIFY(QFileInfo(unpacked + QStringLiteral("/empty")).isDir());
    QCOMPARE(fileBytes(unpacked + QStringLiteral("/data/渲染 预设.txt")), QByteArray("presets"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("out/.staging-5.2.0.0"))));

    // The hashes of the published manifest are what the next version is compared with.
    const QMap<QString, QString> hashes = Publisher::publishedHashes(dir.filePath(QStringLiteral("out/store/5.2.0.0/version.xml")));
    QCOMPARE(hashes.keys(), (QStringList{"Tesmar.exe", "data/渲染 预设.txt", "plugins/max/tesmarMenu.ms"}));
    QCOMPARE(hashes.value(QStringLiteral("Tesmar.exe")), files.first().hash);
}

void TestPublisher::versions_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("published");
    QTest::newRow("5.2.0.0") << "5.2.0.0" << true;
    QTest::newRow("one number") << "6" << true;
    QTest::newRow("64 characters") << QString(63, QLatin1Char('1')).insert(1, QLatin1Char('.')).left(64) << true;
    QTest::newRow("a suffix") << "5.2.0.0-beta" << false;
    QTest::newRow("a letter before") << "v5.2" << false;
    QTest::newRow("underscore") << "5_2" << false;
    QTest::newRow("trailing blank") << "5.2.0.0 " << false;
    QTest::newRow("trailing dot") << "5.2." << false;
    QTest::newRow("other digits") << QStringLiteral("\u0665.\u0662") << false;
    QTest::newRow("65 characters") << QString(64, QLatin1Char('1')).insert(1, QLatin1Char('.')).left(65) << false;
    QTest::newRow("climbing") << ".." << false;
    QTest::newRow("climbing inside") << "5..2" << false;
    QTest::newRow("separator") << "5.2/../../etc" << false;
    QTest::newRow("backslash") << "5.2\\x" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("query characters") << "5.2&version=1" << false;
}

// The publisher writes only a release that the updater takes: one rule for both, and a refused
// version leaves nothing written.
void TestPublisher::versions()
{
    QFETCH(QString, version);
    QFETCH(bool, published);
    QCOMPARE(VersionNumber::isPlain(version), published);
    // What the updater takes as its argument and as the release's own version.
    QCOMPARE(UpdateWork::isPlainVersion(version), published);

    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("client/Tesmar.exe")), "client");
    QList<Publisher::File> files;
    QString error;
    const QString out = dir.filePath(QStringLiteral("out"));
    QCOMPARE(Publisher::publish(dir.filePath(QStringLiteral("client")), version, out, QStringLiteral("http://x/"), {}, &files,
                                &error),
             published);
    if (published) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(QFileInfo::exists(out + QStringLiteral("/store/") + version + QStringLiteral("/version.xml")));
        // A later version that names this one as its earlier one is taken too.
        writeFile(dir.filePath(QStringLiteral("client/Tesmar.exe")), "client, later");
        QVERIFY(Publisher::publish(dir.filePath(QStringLiteral("client")), version + QStringLiteral("0"), out,
                                   QStringLiteral("http://x/"), {}, &files, &error, QByteArray(), {version})
                || version.size() >= VersionNumber::maxLength);
        return;
    }
    QVERIFY2(error.startsWith(QStringLiteral("not a version number")) && error.contains(QStringLiteral("5.2.0.0")),
             qPrintable(error));
    QVERIFY(!QFileInfo::exists(out));

    // Nor is an earlier version to make patches from taken when the updater would refuse it.
    QVERIFY(!Publisher::publish(dir.filePath(QStringLiteral("client")), QStringLiteral("5.3.0.0"), out, QStringLiteral("http://x/"),
                                {}, &files, &error, QByteArray(), {version}));
    QVERIFY2(error.startsWith(QStringLiteral("not a version number")), qPrintable(error));
    QVERIFY(!QFileInfo::exists(out));
}

void TestPublisher::refusedSources()
{
    QTemporaryDir dir;
    QList<Publisher::File> files;
    QString error;
    QVERIFY(!Publisher::collect(dir.filePath(QStringLiteral("missing")), &files, &error));
    QVERIFY(error.contains(QStringLiteral("no such folder")));

    writeFile(dir.filePath(QStringLiteral("client/Tesmar.exe")), "client");
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("client/Tesmar.exe")), dir.filePath(QStringLiteral("client/link.exe"))));
    QVERIFY(!Publisher::collect(dir.filePath(QStringLiteral("client")), &files, &error));
    QVERIFY(error.contains(QStringLiteral("link.exe")));
}

void TestPublisher::signedRelease()
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("client/Tesmar.exe")), "client");
    writeFile(dir.filePath(QStringLiteral("client/data/presets.txt")), "presets");
    QByteArray key, publicKey;
    QVERIFY(Signature::generate(&key, &publicKey));
    QList<Publisher::File> files;
    QString error;
    QVERIFY2(Publisher::publish(dir.filePath(QStringLiteral("client")), QStringLiteral("5.2.0.0"), dir.filePath(QStringLiteral("out")),
                                QStringLiteral("http://127.0.0.1:8082/"), {}, &files, &error, key),
             qPrintable(error));

    // The signature covers the manifest's exact bytes; the manifest names the version and every
    // file's SHA-256, as the updater checks them.
    const QString store = dir.filePath(QStringLiteral("out/store/5.2.0.0/"));
    const QByteArray text = fileBytes(store + QStringLiteral("version.xml"));
    QVERIFY(Signature::verify(text, fileBytes(store + QStringLiteral("version.xml.sig")), {publicKey}));
    Manifest manifest;
    QVERIFY(manifest.parse(text));
    QCOMPARE(manifest.version, QStringLiteral("5.2.0.0"));
    QCOMPARE(manifest.files.size(), 2);
    for (const UpdateFile &file : qAsConst(manifest.files)) {
        const FileDigest::Result digest = FileDigest::of(Manifest::checkPath(dir.filePath(QStringLiteral("client")), file));
        QCOMPARE(file.hashCode, digest.sha1);
        QCOMPARE(file.sha256, digest.sha256);
    }

    // A key that cannot sign: nothing of the version is published.
    QVERIFY(!Publisher::publish(dir.filePath(QStringLiteral("client")), QStringLiteral("5.3.0.0"), dir.filePath(QStringLiteral("out")),
                                QStringLiteral("http://127.0.0.1:8082/"), {}, &files, &error, publicKey));
    QVERIFY2(error.contains(QStringLiteral("cannot sign")), qPrintable(error));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("out/store/5.3.0.0"))));
    // Unsigned releases stay as they were: no SHA-256, no signature.
    QVERIFY(Publisher::publish(dir.filePath(QStringLiteral("client")), QStringLiteral("5.4.0.0"), dir.filePath(QStringLiteral("out")),
                               QStringLiteral("http://127.0.0.1:8082/"), {}, &files, &error));
    QVERIFY(!fileBytes(dir.filePath(QStringLiteral("out/store/5.4.0.0/version.xml"))).contains("sha256"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("out/store/5.4.0.0/version.xml.sig"))));
}

void TestPublisher::patchesFromEarlierVersions()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    QByteArray v1(300 * 1024, Qt::Uninitialized);
    for (int i = 0; i < v1.size(); ++i)
        v1[i] = char((quint32(i) * 7919u) ^ (quint32(i) >> 5));
    QByteArray v2 = v1;
    v2.insert(1000, "inserted by a rebuild");
    const QByteArray v3 = QByteArray(v2).replace(200000, 5, "edit!");
    const auto publishVersion = [&](const QString &version, const QByteArray &client, const QByteArray &small,
                                    const QStringList &previous, QString *error) {
        const QString source = dir.filePath(QStringLiteral("client-") + version);
        writeFile(source + QStringLiteral("/Tesmar.exe"), client);
        writeFile(source + QStringLiteral("/small.txt"), small);
        writeFile(source + QStringLiteral("/same.txt"), "unchanged");
        QList<Publisher::File> files;
        return Publisher::publish(source, version, out, QStringLiteral("http://127.0.0.1:8082/"), {}, &files, error,
                                  QByteArray(), previous);
    };
    QString error;
    QVERIFY2(publishVersion(QStringLiteral("5.1.0.0"), v1, "a", {}, &error), qPrintable(error));
    QVERIFY2(publishVersion(QStringLiteral("5.2.0.0"), v2, "b", {}, &error), qPrintable(error));
    // An unknown earlier version is refused before anything of the new one is written.
    QVERIFY(!publishVersion(QStringLiteral("5.3.0.0"), v3, "c", {QStringLiteral("5.0.0.0")}, &error));
    QVERIFY(error.contains(QLatin1String("5.0.0.0")));
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/store/5.3.0.0")));
    QVERIFY2(publishVersion(QStringLiteral("5.3.0.0"), v3, "c", {QStringLiteral("5.1.0.0"), QStringLiteral("5.2.0.0")}, &error),
             qPrintable(error));

    Manifest manifest;
    QVERIFY(manifest.parse(fileBytes(out + QStringLiteral("/store/5.3.0.0/version.xml"))));
    QCOMPARE(manifest.files.size(), 3);
    for (const UpdateFile &file : qAsConst(manifest.files)) {
        // A patch only where it is smaller than the file: never for the unchanged or the tiny one.
        if (file.name != QLatin1String("Tesmar.exe")) {
            QVERIFY2(file.patches.isEmpty(), qPrintable(file.name));
            continue;
        }
        // One zstd patch from each earlier version, and a delta beside it where that is smaller.
        QCOMPARE(std::count_if(file.patches.cbegin(), file.patches.cend(), [](const UpdatePatch &patch) { return !patch.delta; }), 2);
        for (const UpdatePatch &patch : file.patches) {
            const QByteArray base = patch.base == FileDigest::sha1(v1) ? v1 : v2;
            QCOMPARE(patch.base, FileDigest::sha1(base));
            // The patch is where its address points, of the size the manifest says, and gives v3.
            const QString address = Manifest::patchAddress(manifest.streamUrl, file, patch, QStringLiteral("5.3.0.0"));
            const QString stored = out + QStringLiteral("/store/5.3.0.0/") + address.section(QStringLiteral("?path="), 1).section(QLatin1Char('&'), 0, 0);
            QCOMPARE(QFileInfo(stored).size(), patch.size);
            QVERIFY(patch.size < 1024);
            writeFile(dir.filePath(QStringLiteral("base")), base);
            QVERIFY(BinaryPatch::apply(dir.filePath(QStringLiteral("base")), stored, dir.filePath(QStringLiteral("result")), &error));
            QCOMPARE(fileBytes(dir.filePath(QStringLiteral("result"))), v3);
        }
    }
}

void TestPublisher::wingetManifestsDescribeTheInstallation_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("third");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("file");
    QTest::newRow("standard edition, Chinese") << "zh_cn" << "" << "Havrel.TesmarRender" << "TesmarRenderSetup-5.2.0.0.exe";
    QTest::newRow("partner edition, English") << "en_us" << "Vantoo" << "Havrel.TesmarRender.Vantoo"
                                              << "TesmarRenderSetup-Vantoo-5.2.0.0.exe";
}

// The package manager's manifests of a bundle are valid by the schemas of their version, and
// what they say is what the installation does: their switches run an unattended installation
// that ends with 0 and writes the uninstall entry they name, with the values they give.
void TestPublisher::wingetManifestsDescribeTheInstallation()
{
    QFETCH(QString, lang);
    QFETCH(QString, third);
    QFETCH(QString, identifier);
    QFETCH(QString, file);

    const QString validator = QStringLiteral(VALIDATE_WINGET);
    QProcess probe;
    probe.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("import yaml, jsonschema")});
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP("python3 with the yaml and jsonschema modules (Debian: python3-yaml python3-jsonschema) is needed to check the manifests");

    Sandbox sandbox;
    const QString source = sandbox.path(QStringLiteral("client"));
    writeFile(source + QStringLiteral("/data/presets.txt"), "presets");
    const QString download = sandbox.path(QStringLiteral("download"));
    QVERIFY(QDir().mkpath(download));
    // A partner's client takes the partner's icon: a Windows program, and "TS.ico" beside the installer.
    if (third.isEmpty()) {
        writeFile(source + QStringLiteral("/Tesmar.exe"), "client");
    } else {
        QVERIFY(QFile::copy(QStringLiteral(PE_FIXTURES "/client-last.exe"), source + QStringLiteral("/Tesmar.exe")));
        QVERIFY(QFile::copy(QStringLiteral(PARTNER_ICON), download + QStringLiteral("/TS.ico")));
    }
    QVERIFY(QFile::copy(QStringLiteral(INSTALL_EXE), download + QStringLiteral("/install")));
    writeFile(download + QStringLiteral("/TS.ini"),
              QTextCodec::codecForName("GB2312")->fromUnicode(
                  QStringLiteral("[info]\r\nexe=Tesmar.exe\r\nname=泰斯玛云渲染\r\nnameEN=Tesmar Render\r\nthird=%1\r\nlang=%2\r\n")
                      .arg(third, lang)));
    writeFile(download + QStringLiteral("/service.ini"), "[server]\nops=http://127.0.0.1:9\nweb=http://127.0.0.1:9\n");

    Publisher::Bundles bundles;
    bundles.folders = QStringList{download};
    bundles.wingetIdentifier = QStringLiteral("Havrel.TesmarRender");
    QList<Publisher::File> files;
    QString error;
    const QString out = sandbox.path(QStringLiteral("out"));
    QVERIFY2(Publisher::publish(source, QStringLiteral("5.2.0.0"), out, QStringLiteral("https://downloads.example/"), {}, &files,
                                &error, QByteArray(), QStringList(), bundles),
             qPrintable(error));
    const QString bundle = out + QStringLiteral("/packages/5.2.0.0/") + file;
    QVERIFY(QFileInfo(bundle).isFile());

    const QString manifests = out + QStringLiteral("/winget/") + identifier + QStringLiteral("/5.2.0.0");
    QProcess validate;
    validate.start(QStringLiteral("python3"), {validator, manifests, QStringLiteral(WINGET_SCHEMAS)});
    QVERIFY(validate.waitForFinished(60000));
    QVERIFY2(validate.exitCode() == 0, validate.readAllStandardError().constData());
    const QJsonObject read = QJsonDocument::fromJson(validate.readAllStandardOutput()).object();
    const QJsonObject installer = read.value(QStringLiteral("installer")).toObject();
    QCOMPARE(installer.value(QStringLiteral("PackageIdentifier")).toString(), identifier);
    const QJsonObject only = installer.value(QStringLiteral("Installers")).toArray().at(0).toObject();
    QCOMPARE(only.value(QStringLiteral("InstallerSha256")).toString().toLower(), FileDigest::of(bundle).sha256);
    QCOMPARE(only.value(QStringLiteral("InstallerUrl")).toString(), QStringLiteral("https://downloads.example/packages/5.2.0.0/") + file);

    // The validator itself refuses what the schema does not allow.
    const QString broken = sandbox.path(QStringLiteral("broken"));
    QVERIFY(QDir().mkpath(broken));
    for (const QString &name : QDir(manifests).entryList(QDir::Files)) {
        QByteArray text = fileBytes(manifests + QLatin1Char('/') + name);
        text.replace("contactSupport", "itExploded");
        writeFile(broken + QLatin1Char('/') + name, text);
    }
    QProcess refuse;
    refuse.start(QStringLiteral("python3"), {validator, broken, QStringLiteral(WINGET_SCHEMAS)});
    QVERIFY(refuse.waitForFinished(60000));
    QCOMPARE(refuse.exitCode(), 1);

    // The switches, as the package manager passes them: a silent run with a log, into a root.
    const QJsonObject switches = installer.value(QStringLiteral("InstallerSwitches")).toObject();
    const QString log = sandbox.path(QStringLiteral("winget install.log"));
    const QString root = sandbox.path(QStringLiteral("Deploy Root"));
    QVERIFY(QDir().mkpath(root));
    QStringList arguments = switches.value(QStringLiteral("Silent")).toString().split(QLatin1Char(' '));
    arguments << switches.value(QStringLiteral("Log")).toString().replace(QStringLiteral("<LOGPATH>"), log)
              << switches.value(QStringLiteral("InstallLocation")).toString().replace(QStringLiteral("<INSTALLPATH>"), root);
    QProcess run;
    run.setProcessEnvironment(sandbox.environment());
    run.start(bundle, arguments);
    QVERIFY(run.waitForFinished(120000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QVERIFY2(run.exitCode() == 0, fileBytes(log).constData());
    QVERIFY2(fileBytes(log).contains("exit code 0 (success)"), fileBytes(log).constData());

    const QJsonObject entry = installer.value(QStringLiteral("AppsAndFeaturesEntries")).toArray().at(0).toObject();
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\")
        + installer.value(QStringLiteral("ProductCode")).toString();
    QCOMPARE(entry.value(QStringLiteral("ProductCode")).toString(), installer.value(QStringLiteral("ProductCode")).toString());
    QVERIFY(QDir::fromNativeSeparators(Sandbox::registryValue(key, QStringLiteral("installDir"))).startsWith(root + QLatin1Char('/')));
    QCOMPARE(Sandbox::registryValue(key, QStringLiteral("DisplayName")), entry.value(QStringLiteral("DisplayName")).toString());
    QCOMPARE(Sandbox::registryValue(key, QStringLiteral("DisplayVersion")), entry.value(QStringLiteral("DisplayVersion")).toString());
    // A partner's entry names no publisher, as the installer writes none.
    QCOMPARE(Sandbox::registryValue(key, QStringLiteral("Publisher")), entry.value(QStringLiteral("Publisher")).toString());
    QCOMPARE(entry.contains(QStringLiteral("Publisher")), third.isEmpty());
}

namespace {
// Code as a patch sees it: bytes, and every 64 bytes a 4-byte address within the file; a rebuild
// that inserts code moves every address past the insertion.
QByteArray program(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(11);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(generator.generate());
    for (int i = 0; i + 4 <= size; i += 64)
        qToLittleEndian<quint32>(generator.bounded(quint32(size)), bytes.data() + i);
    return bytes;
}
QByteArray relinked(const QByteArray &before, int at, const QByteArray &inserted)
{
    QByteArray after = before;
    for (int i = 0; i + 4 <= after.size(); i += 64) {
        const quint32 address = qFromLittleEndian<quint32>(after.constData() + i);
        if (address > quint32(at))
            qToLittleEndian<quint32>(address + quint32(inserted.size()), after.data() + i);
    }
    return after.insert(at, inserted);
}
} // namespace

// A rebuilt program gets a delta beside its zstd patch: today's updater takes the smaller, an
// updater from before deltas reads past them and takes the zstd patches it knows (its reader
// kept as it was in UpdaterBefore), and each gives the new file.
void TestPublisher::deltasBesideZstdPatches()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    const QByteArray v1 = program(512 * 1024);
    const QByteArray v2 = relinked(v1, 100 * 1024, QByteArray(2000, 'x'));
    const QByteArray v3 = relinked(v2, 300 * 1024, QByteArray(3000, 'y'));
    QString error;
    int n = 1;
    for (const QByteArray &client : {v1, v2, v3}) {
        const QString version = QStringLiteral("5.%1.0.0").arg(n++);
        const QString source = dir.filePath(QStringLiteral("client-") + version);
        writeFile(source + QStringLiteral("/bin/Tesmar.exe"), client);
        writeFile(source + QStringLiteral("/same.txt"), "unchanged");
        QList<Publisher::File> files;
        QStringList previous;
        for (int before = 1; before < n - 1; ++before)
            previous.append(QStringLiteral("5.%1.0.0").arg(before));
        QVERIFY2(Publisher::publish(source, version, out, QStringLiteral("http://127.0.0.1:8082/"), {}, &files, &error,
                                    QByteArray(), previous),
                 qPrintable(error));
    }
    const QString store = out + QStringLiteral("/store/5.3.0.0/");
    const QByteArray document = fileBytes(store + QStringLiteral("version.xml"));
    QVERIFY(document.contains("<delta "));
    const auto applies = [&](const QByteArray &base, const QString &stored) {
        writeFile(dir.filePath(QStringLiteral("base")), base);
        QFile::remove(dir.filePath(QStringLiteral("result")));
        QString why;
        return BinaryPatch::apply(dir.filePath(QStringLiteral("base")), stored, dir.filePath(QStringLiteral("result")), &why)
            && fileBytes(dir.filePath(QStringLiteral("result"))) == v3;
    };
    const auto baseOf = [&](const QString &sha1) { return sha1 == FileDigest::sha1(v1) ? v1 : v2; };

    // Today's updater: from each earlier version a delta and a zstd patch, the delta first and
    // smaller (a moved address is a small difference, and new bytes to a dictionary).
    Manifest manifest;
    QVERIFY(manifest.parse(document));
    const UpdateFile client = manifest.files.first();
    QCOMPARE(client.name, QStringLiteral("Tesmar.exe"));
    QCOMPARE(client.patches.size(), 4);
    for (const QString &base : {FileDigest::sha1(v1), FileDigest::sha1(v2)}) {
        const auto first = std::find_if(client.patches.cbegin(), client.patches.cend(),
                                        [&](const UpdatePatch &patch) { return patch.base == base; });
        QVERIFY(first != client.patches.cend() && first->delta);
        const auto zstd = std::find_if(first + 1, client.patches.cend(), [&](const UpdatePatch &patch) { return patch.base == base; });
        QVERIFY(zstd != client.patches.cend() && !zstd->delta);
        qDebug() << "from" << (base == FileDigest::sha1(v1) ? "5.1.0.0" : "5.2.0.0") << "delta" << first->size << "bytes, zstd patch"
                 << zstd->size;
        QVERIFY(first->size < zstd->size);
    }
    for (const UpdatePatch &patch : client.patches) {
        const QString address = Manifest::patchAddress(manifest.streamUrl, client, patch, QStringLiteral("5.3.0.0"));
        const QString path = QUrlQuery(QUrl(address)).queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
        QVERIFY(path.startsWith(patch.delta ? QLatin1String("deltas/") : QLatin1String("patches/")));
        QCOMPARE(QFileInfo(store + path).size(), patch.size);
        QVERIFY2(applies(baseOf(patch.base), store + path), qPrintable(path));
    }

    // The updater before deltas: the same entries, only the zstd patches, at the addresses it
    // asks for, each a zstd frame as it takes them and each giving the new file.
    const QList<UpdateFile> before = UpdaterBefore::files(document);
    QCOMPARE(before.size(), manifest.files.size());
    QCOMPARE(before.first().hashCode, client.hashCode);
    QCOMPARE(before.first().patches.size(), 2);
    for (const UpdatePatch &patch : before.first().patches) {
        const QString stored = store + UpdaterBefore::patchPath(before.first(), patch);
        QCOMPARE(QFileInfo(stored).size(), patch.size);
        QVERIFY(fileBytes(stored).startsWith(QByteArray("\x28\xB5\x2F\xFD", 4)));
        QVERIFY2(applies(baseOf(patch.base), stored), qPrintable(stored));
    }
    QVERIFY(before.last().patches.isEmpty());
}

QTEST_MAIN(TestPublisher)
#include "tst_publisher.moc"
