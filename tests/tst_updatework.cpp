// One update attempt against a server on 127.0.0.1: manifest, file check, copies and downloads.
#include "binarypatch.h"
#include "deltapatch.h"
#include "documentbounds.h"
#include "entryjudge.h"
#include "faults.h"
#include "instantclock.h"
#include "platform.h"
#include "recordingserver.h"
#include "retrypolicy.h"
#include "sandbox.h"
#include "serveraddress.h"
#include "signature.h"
#include "testcertificates.h"
#include "trustanchor.h"
#include "updatework.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QtTest>

#include <zstd.h>

namespace {

// The file requests at once, as "update/connections" says: 0 leaves the setting out (the
// default), 1 is one request after the other. The test runs with "-connections N".
int g_connections = 0;

QByteArray serviceIni(const QString &web, const QByteArray &update = QByteArray())
{
    QByteArray text = "[server]\nweb=" + web.toUtf8() + "\n[update]\n";
    if (g_connections > 0)
        text += "connections=" + QByteArray::number(g_connections) + "\n";
    return text + update;
}

QString sha1(const QByteArray &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex());
}

struct Attempt
{
    QList<int> progress;
    int error = 0;
    QStringList notes;
    QList<QPair<qint64, qint64>> bytes; // done, total
    QStringList reasons;                // Chinese, English
};

// The error of the case's last attempt, 0 when it succeeded.
int g_lastError = 0;
// The waits between tries: noted, never waited.
InstantClock g_clock;
// The version and folders of the case's attempts.
QString g_version;
QString g_current;
QString g_new;

// Runs one attempt as the window does: the worker in a thread of its own, its signals queued.
Attempt runAttempt()
{
    Attempt attempt;
    QThread thread;
    // Built as the window builds it, with what "service.ini" says when the attempt starts.
    UpdateWork::Setup setup = UpdateWork::setupFor(g_version, g_current, g_new);
    setup.clock = &g_clock;
    auto *work = new UpdateWork(setup);
    QObject receiver;
    QObject::connect(work, &UpdateWork::pro, &receiver, [&](int value) { attempt.progress.append(value); });
    QObject::connect(work, &UpdateWork::error, &receiver, [&](int err) { attempt.error = err; });
    QObject::connect(work, &UpdateWork::content, &receiver, [&](const QString &note) { attempt.notes.append(note); });
    QObject::connect(work, &UpdateWork::bytes, &receiver, [&](qint64 done, qint64 total) { attempt.bytes.append({done, total}); });
    QObject::connect(work, &UpdateWork::reason, &receiver,
                     [&](const QString &chinese, const QString &english) { attempt.reasons << chinese << english; });
    work->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, work, &QObject::deleteLater);
    thread.start();
    QMetaObject::invokeMethod(work, "start", Qt::QueuedConnection);
    (void)QTest::qWaitFor([&] { return attempt.error != 0 || attempt.progress.contains(100); }, 60000);
    thread.quit();
    thread.wait();
    g_lastError = attempt.error;
    return attempt;
}

QByteArray entry(const QString &name, const QString &path, const QByteArray &content)
{
    return QStringLiteral("<file name=\"%1\" path=\"%2\" hashCode=\"%3\"/>").arg(name, path, sha1(content)).toUtf8();
}

// An entry of a signed release: the SHA-256 beside the SHA-1.
QByteArray signedEntry(const QString &name, const QString &path, const QByteArray &content)
{
    return QStringLiteral("<file name=\"%1\" path=\"%2\" hashCode=\"%3\" sha256=\"%4\"/>")
        .arg(name, path, sha1(content), QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()))
        .toUtf8();
}

QByteArray streamTarget(const QString &path, const QString &name)
{
    return "/getVersionStream.htm?path=files/" + path.toUtf8() + "/" + name.toUtf8() + "&version=5.2.0.0";
}

QByteArray patchTarget(const QByteArray &base, const QString &path, const QString &name, bool delta = false)
{
    return QByteArray("/getVersionStream.htm?path=") + (delta ? "deltas/" : "patches/") + sha1(base).toUtf8() + path.toUtf8()
        + "/" + name.toUtf8() + "&version=5.2.0.0";
}

QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &byte : bytes)
        byte = char(generator.generate());
    return bytes;
}

// The patch that turns before into after, as the publisher makes it.
QByteArray patchOf(const QByteArray &before, const QByteArray &after)
{
    QTemporaryDir dir;
    QFile old(dir.filePath("old"));
    QFile updated(dir.filePath("new"));
    if (!old.open(QIODevice::WriteOnly) || old.write(before) != before.size() || !updated.open(QIODevice::WriteOnly)
        || updated.write(after) != after.size())
        return QByteArray();
    old.close();
    updated.close();
    if (!BinaryPatch::create(dir.filePath("old"), dir.filePath("new"), dir.filePath("patch")))
        return QByteArray();
    QFile patch(dir.filePath("patch"));
    return patch.open(QIODevice::ReadOnly) ? patch.readAll() : QByteArray();
}

// The delta that turns before into after where after is before with inserted bytes at one place
// and edits of the same length elsewhere: two copied runs (the edits as their differences) around
// the inserted bytes, in DeltaPatch's form. The publisher's maker searches; this one is told.
QByteArray deltaOf(const QByteArray &before, const QByteArray &after, int at, int inserted)
{
    const auto frame = [](const QByteArray &content) {
        QByteArray out(int(ZSTD_compressBound(size_t(content.size()))), Qt::Uninitialized);
        const size_t written = ZSTD_compress(out.data(), size_t(out.size()), content.constData(), size_t(content.size()), 3);
        return ZSTD_isError(written) ? QByteArray() : out.left(int(written));
    };
    QByteArray controls;
    const auto varint = [&controls](quint64 value) {
        while (value >= 0x80) {
            controls += char(value | 0x80);
            value >>= 7;
        }
        controls += char(value);
    };
    const int rest = before.size() - at;
    varint(2);
    varint(quint64(at)), varint(quint64(rest)); // copied
    varint(quint64(inserted)), varint(0);        // added
    varint(0), varint(0);                        // steps
    QByteArray differences(before.size(), '\0');
    for (int i = 0; i < before.size(); ++i) {
        const int from = i < at ? i : i + inserted;
        differences[i] = char(uchar(after.at(from)) - uchar(before.at(i)));
    }
    QByteArray gaps, values;
    DeltaPatch::sparse(reinterpret_cast<const uchar *>(differences.constData()), differences.size(), &gaps, &values);
    const QByteArray frames[4] = {frame(controls), frame(gaps), frame(values), frame(after.mid(at, inserted))};
    return DeltaPatch::header(quint64(before.size()), quint64(after.size()), quint64(frames[0].size()),
                              quint64(frames[1].size()), quint64(frames[2].size()), quint64(frames[3].size()))
        + frames[0] + frames[1] + frames[2] + frames[3];
}

} // namespace

class TestUpdateWork : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void manifestFailures_data();
    void manifestFailures();
    void everyFileUnchanged();
    void bytesAddUp();
    void signInPageIsSaid();
    void changedFileDownloaded();
    void hashMismatches_data();
    void hashMismatches();
    void thirdOfFiveFails_data();
    void thirdOfFiveFails();
    void withoutPrefix();
    void refusesEntriesOutsideTheFolders_data();
    void refusesEntriesOutsideTheFolders();
    void judgesEntries_data();
    void judgesEntries();
    void manifestReading();
    void versionArguments_data();
    void versionArguments();
    void leftoversAreReplaced_data();
    void leftoversAreReplaced();
    void downloadsResume_data();
    void downloadsResume();
    void plantedPartialsAreNotTaken_data();
    void plantedPartialsAreNotTaken();
    void fullDisk_data();
    void fullDisk();
    void silentServers_data();
    void silentServers();
    void oversizedManifest();
    void boundedManifests_data();
    void boundedManifests();
    void nodesCounted_data();
    void nodesCounted();
    void manifestOverTheNodeBound();
    void backslashSeparatesOnlyWhereTheSystemSaysSo();
    void signedReleases_data();
    void signedReleases();
    void https_data();
    void https();
    void unixCertificateFoldersAreNotRead();
    void authoritiesAddedToTheDefaults_data();
    void authoritiesAddedToTheDefaults();
    void authorityFile_data();
    void authorityFile();
    void patches_data();
    void patches();
    void failureStopsTheOtherRequests();
    void entriesForOneFile_data();
    void entriesForOneFile();

private:
    std::unique_ptr<Sandbox> m_sandbox;
    std::unique_ptr<RecordingServer> m_server;
    QString m_current;
    QString m_new;
    QSslConfiguration m_tls;

    // Where the partial downloads of the version wait.
    QString partials() const { return QFileInfo(m_new).absolutePath() + QStringLiteral("/.partial/5.2.0.0"); }

    void serveManifest(const QByteArray &files, const QByteArray &extra = QByteArray())
    {
        m_server->answer("/getVersionFile.htm?version=5.2.0.0",
                         "<?xml version=\"1.0\"?><version version=\"5.2.0.0\"><prefix>" + m_server->base().toUtf8()
                             + "/</prefix>" + extra + "<files>" + files + "</files></version>");
    }
};

void TestUpdateWork::init()
{
    // Unsigned releases, whatever keys this build has; the signed cases set keys of their own.
    TrustAnchor::setKeysForTesting({});
    m_tls = QSslConfiguration::defaultConfiguration();
    m_sandbox = std::make_unique<Sandbox>();
    m_server = std::make_unique<RecordingServer>();
    m_sandbox->writeFile(QStringLiteral("program/service.ini"), serviceIni(m_server->base()));
    m_current = QDir::toNativeSeparators(m_sandbox->path(QStringLiteral("programs/Tesmar/TesmarQLV/5.1.3.0.01234")));
    m_new = QDir::toNativeSeparators(m_sandbox->path(QStringLiteral("programs/Tesmar/TesmarQLV/5.2.0.0.05678")));
    QDir().mkpath(m_current);
    g_version = QStringLiteral("5.2.0.0");
    g_current = m_current;
    g_new = m_new;
}

void TestUpdateWork::cleanup()
{
    // A failed attempt leaves no new folder behind, whatever failed.
    if (g_lastError != 0 && !QTest::currentTestFailed())
        QVERIFY2(!QFileInfo::exists(m_new), qPrintable(filesBelow(m_new).join(QLatin1Char(' '))));
    g_lastError = 0;
    TrustAnchor::clearKeysForTesting();
    // Back to the configuration the case started with: what "server/ca" added goes.
    QSslConfiguration::setDefaultConfiguration(m_tls);
    m_server.reset();
    m_sandbox.reset();
}

void TestUpdateWork::manifestFailures_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<int>>("progress");
    QTest::addColumn<int>("requests");
    // A server error may pass: asked again, as often as a request is tried.
    QTest::newRow("server error") << QByteArray("oops") << 500 << QList<int>{} << int(RetryPolicy::tries);
    QTest::newRow("unknown version") << QByteArray("no such version") << 404 << QList<int>{} << 1;
    QTest::newRow("not XML") << QByteArray("<version><files>") << 200 << QList<int>{10} << 1;
    QTest::newRow("no files element") << QByteArray("<version><note>n</note></version>") << 200 << QList<int>{10, 20} << 1;
    QTest::newRow("empty files element") << QByteArray("<version><files/></version>") << 200 << QList<int>{10, 20} << 1;
}

void TestUpdateWork::manifestFailures()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QList<int>, progress);
    QFETCH(int, requests);
    m_server->answer("/getVersionFile.htm?version=5.2.0.0", body, status);
    const Attempt attempt = runAttempt();
    QCOMPARE(attempt.error, -1);
    QCOMPARE(attempt.progress, progress);
    QCOMPARE(m_server->requests.size(), requests);
}

// The bytes of the copies and downloads, told as they go: never backwards, ending at the whole
// the manifest names, which the window shows between its file-phase values.
void TestUpdateWork::bytesAddUp()
{
    const QByteArray same(100 * 1024, 's');
    const QByteArray fresh(300 * 1024, 'f');
    m_sandbox->writeFile(QDir(m_sandbox->root()).relativeFilePath(m_current + QStringLiteral("/same.bin")), same);
    m_server->answer("/getVersionStream.htm?path=files///new.bin&version=5.2.0.0", fresh);
    serveManifest(QStringLiteral("<file name=\"same.bin\" path=\"/\" hashCode=\"%1\" size=\"%2\"/>"
                                 "<file name=\"new.bin\" path=\"/\" hashCode=\"%3\" size=\"%4\"/>")
                      .arg(sha1(same)).arg(same.size()).arg(sha1(fresh)).arg(fresh.size())
                      .toUtf8());
    const Attempt attempt = runAttempt();
    QCOMPARE(attempt.error, 0);
    QVERIFY(!attempt.bytes.isEmpty());
    for (int i = 1; i < attempt.bytes.size(); ++i)
        QVERIFY2(attempt.bytes.at(i).first >= attempt.bytes.at(i - 1).first, qPrintable(QString::number(i)));
    for (const auto &told : attempt.bytes)
        QVERIFY(told.first <= told.second);
    const qint64 whole = same.size() + fresh.size();
    QCOMPARE(attempt.bytes.last(), qMakePair(whole, whole));
    QVERIFY(attempt.reasons.isEmpty());
}

// A network that answers with its sign-in page: the attempt says so in both languages, beside the
// code it always had.
void TestUpdateWork::signInPageIsSaid()
{
    RecordingServer::Reply page;
    page.body = "<html><body>Welcome to the hotel network. Room number:</body></html>";
    page.contentType = "text/html; charset=utf-8";
    m_server->answerInTurn("/getVersionFile.htm?version=5.2.0.0", {page});
    const Attempt attempt = runAttempt();
    QCOMPARE(attempt.error, -1);
    QCOMPARE(attempt.reasons, (QStringList{QStringLiteral("网络可能要求先登录"), QStringLiteral("The network may ask you to sign in")}));
    // Said once, not tried again.
    QCOMPARE(m_server->requests.size(), 1);
}

void TestUpdateWork::everyFileUnchanged()
{
    m_sandbox->writeFile(QDir(m_sandbox->root()).relativeFilePath(m_current + QStringLiteral("/Tesmar.exe")), "client v1");
    m_sandbox->writeFile(QDir(m_sandbox->root()).relativeFilePath(m_current + QStringLiteral("/sub/data.bin")), "data");
    serveManifest(entry("Tesmar.exe", "/", "client v1") + entry("data.bin", "/sub/", "data"), "<note>&lt;b&gt;new&lt;/b&gt;</note>");

    const Attempt attempt = runAttempt();
    QCOMPARE(attempt.error, 0);
    QCOMPARE(attempt.progress, (QList<int>{10, 20, 30, 40, 70, 100}));
    QCOMPARE(attempt.notes, QStringList{"<b>new</b>"});
    QCOMPARE(m_server->requests.size(), 1); // the manifest only
    QCOMPARE(filesBelow(m_new), (QStringList{"Tesmar.exe", "sub/data.bin"}));
    QCOMPARE(fileBytes(m_new + QStringLiteral("/sub/data.bin")), QByteArray("data"));
}

void TestUpdateWork::changedFileDownloaded()
{
    m_sandbox->writeFile(QDir(m_sandbox->root()).relativeFilePath(m_current + QStringLiteral("/Tesmar.exe")), "client v1");
    const QByteArray big(300 * 1024, 'x');
    serveManifest(entry("Tesmar.exe", "/", "client v2") + entry("big.bin", "/res/", big));
    m_server->answer(streamTarget("/", "Tesmar.exe"), "client v2");
    m_server->answer(streamTarget("/res/", "big.bin"), big);

    const Attempt attempt = runAttempt();
    QCOMPARE(attempt.error, 0);
    QCOMPARE(attempt.progress.last(), 100);
    QCOMPARE(fileBytes(m_new + QStringLiteral("/Tesmar.exe")), QByteArray("client v2"));
    QCOMPARE(fileBytes(m_new + QStringLiteral("/res/big.bin")), big);
    // A root path gives doubled separators in the address, left as they are.
    QStringList targets;
    for (const RecordingServer::Request &request : qAsConst(m_server->requests))
        targets.append(QString::fromUtf8(request.target));
    QVERIFY(targets.contains(QString::fromUtf8(streamTarget("/", "Tesmar.exe"))));
    QVERIFY(targets.filter(QStringLiteral("path=files///Tesmar.exe")).size() == 1);
    // The current installation is never written.
    QCOMPARE(fileBytes(m_current + QStringLiteral("/Tesmar.exe")), QByteArray("client v1"));
}

void TestUpdateWork::hashMismatches_data()
{
    QTest::addColumn<QByteArray>("files");
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<bool>("localCopy");
    const QByteArray upper = QStringLiteral("<file name=\"a.txt\" path=\"/\" hashCode=\"%1\"/>").arg(sha1("right").toUpper()).toUtf8();
    // Even an identical local file does not count against an upper-case hash.
    QTest::newRow("upper-case hashCode") << upper << QByteArray("right") << true;
    QTest::newRow("other content served") << entry("a.txt", "/", "right") << QByteArray("wrong") << false;
}

void TestUpdateWork::hashMismatches()
{
    QFETCH(QByteArray, files);
    QFETCH(QByteArray, served);
    QFETCH(bool, localCopy);
    if (localCopy)
        m_sandbox->writeFile(QDir(m_sandbox->root()).relativeFilePath(m_current + QStringLiteral("/a.txt")), "right");
    serveManifest(files);
    m_server->answer(streamTarget("/", "a.txt"), served);
    const Attempt attempt = runAttempt();
    QCOMPARE(attempt.error, -2);
    QCOMPARE(attempt.progress, (QList<int>{10, 20, 30, 40}));
    // The refused bytes never stand under the file's name, nor anywhere else in the new folder.
    QVERIFY(!QFileInfo::exists(m_new + QStringLiteral("/a.txt")));
    for (const QString &file : filesBelow(m_new))
        QVERIFY2(fileBytes(m_new + QLatin1Char('/') + file) != served, qPrintable(file));
}

void TestUpdateWork::thirdOfFiveFails_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("answers 500") << "500";
    QTest::newRow("drops the connection mid-body") << "drop";
    QTest::newRow("unknown file") << "404";
}

void TestUpdateWork::thirdOfFiveFails()
{
    QFETCH(QString, how);
    QByteArray files;
    for (int i = 1; i <= 5; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        const QByteArray content = QByteArray(20000, char('a' + i));
        files += entry(name, "/", content);
        if (i != 3)
            m_server->answer(streamTarget("/", name), content);
        else if (how == QLatin1String("500"))
            m_server->answer(streamTarget("/", name), "server error", 500);
        else if (how == QLatin1String("drop"))
            m_server->answerBroken(streamTarget("/", name), content);
    }
    serveManifest(files);
    const Attempt attempt = runAttempt();
    QCOMPARE(attempt.error, -2);
    QCOMPARE(attempt.progress, (QList<int>{10, 20, 30, 40}));
    // A server error and a dropped connection may pass: the file is asked for as often as a
    // request is tried; an unknown file is not asked for again.
    const int tries = how == QLatin1String("404") ? 1 : int(RetryPolicy::tries);
    const auto third = std::count_if(m_server->requests.cbegin(), m_server->requests.cend(),
                                     [](const RecordingServer::Request &request) { return request.target == streamTarget("/", "f3.bin"); });
    QCOMPARE(int(third), tries);
    if (g_connections == 1) {
        // One after the other: the failure stops the attempt before the fourth file.
        QCOMPARE(m_server->requests.size(), 3 + tries); // manifest, f1, f2, f3 as often as tried
        QCOMPARE(m_server->requests.last().target, streamTarget("/", "f3.bin"));
    } else {
        QVERIFY(m_server->requests.size() >= 1 + tries && m_server->requests.size() <= 5 + tries);
    }
    // What the others wrote goes with the attempt's folder; of the failed file, nothing is kept
    // to be continued (an error page is no content, and this server tags nothing).
    QVERIFY(!QFileInfo::exists(m_new));
    QVERIFY(!QFileInfo::exists(QFileInfo(partials()).absolutePath()));
}

void TestUpdateWork::withoutPrefix()
{
    m_sandbox->writeFile(QDir(m_sandbox->root()).relativeFilePath(m_current + QStringLiteral("/same.txt")), "same");
    m_server->answer("/getVersionFile.htm?version=5.2.0.0", "<v><files>" + entry("same.txt", "/", "same") + "</files></v>");
    Attempt attempt = runAttempt();
    QCOMPARE(attempt.progress.last(), 100);

    m_server->answer("/getVersionFile.htm?version=5.2.0.0", "<v><files>" + entry("new.txt", "/", "new") + "</files></v>");
    attempt = runAttempt();
    QCOMPARE(attempt.error, -2);
}

void TestUpdateWork::refusesEntriesOutsideTheFolders_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("path climbs out") << "evil.txt" << "/../../";
    QTest::newRow("name climbs out") << "../../evil.txt" << "/";
    QTest::newRow("backslashes") << "..\\..\\evil.txt" << "\\";
    QTest::newRow("drive letter") << "evil.txt" << "C:/";
    QTest::newRow("sibling folder by prefix") << "evil.txt" << "x/";
    // Judged whole, the system would read the path only up to the NUL: the new folder's parent.
    QTest::newRow("NUL in the path") << "evil.txt" << QStringLiteral("/..%1/a/").arg(QChar(0));
    QTest::newRow("a name Windows cannot carry") << "evil|.txt" << "/";
    QTest::newRow("a device name") << "evil.txt" << "/con/";
    // The updater's own names in the new folder: where files wait for their check, the marker
    // of an unfinished folder.
    QTest::newRow("where files wait for their check") << "0" << "/.unverified/";
    QTest::newRow("the staging folder itself") << ".unverified" << "/";
    QTest::newRow("the marker") << ".unfinished" << "/";
}

void TestUpdateWork::refusesEntriesOutsideTheFolders()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    // The refused entry fails the attempt before any file is placed or requested, the one before
    // it too.
    serveManifest(entry("ok.txt", "/", "ok") + entry(name, path, "evil"));
    m_server->answer(streamTarget("/", "ok.txt"), "ok");
    m_server->answer(streamTarget(path, name), "evil");

    const Attempt attempt = runAttempt();
    // A NUL is not XML at all: the manifest is refused before any entry is judged.
    const bool malformed = path.contains(QChar(0));
    QCOMPARE(attempt.error, malformed ? -1 : -2);
    QCOMPARE(attempt.progress, (malformed ? QList<int>{10} : QList<int>{10, 20, 30, 40}));
    QCOMPARE(m_server->requests.size(), 1); // the manifest
    QCOMPARE(filesBelow(m_new), QStringList());
    const QStringList everything = filesBelow(m_sandbox->root());
    for (const QString &file : everything)
        QVERIFY2(!file.endsWith(QLatin1String("evil.txt")), qPrintable(file));
}

void TestUpdateWork::judgesEntries_data()
{
    // Entries as "path|name|content"; taken: the targets placed, in order ("" when refused).
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("nothing") << QStringList() << QStringList() << QString();
    QTest::newRow("two files") << QStringList{"/|a.exe|1", "/bin/|b.dll|2"} << QStringList{"/a.exe", "/bin/b.dll"} << QString();
    QTest::newRow("the same entry twice is placed once") << QStringList{"/|a.exe|1", "/bin/|b.dll|2", "/|a.exe|1"}
                                                         << QStringList{"/a.exe", "/bin/b.dll"} << QString();
    QTest::newRow("one file under two spellings") << QStringList{"/bin/|b.dll|2", "/bin/./|b.dll|2", "//bin//|b.dll|2"}
                                                  << QStringList{"/bin/b.dll"} << QString();
    QTest::newRow("another content for one file") << QStringList{"/|a.exe|1", "/./|a.exe|2"} << QStringList()
                                                  << "refused entry (another content for /a.exe)";
    QTest::newRow("a file where a folder is needed") << QStringList{"/|bin|1", "/bin/|b.dll|2"} << QStringList()
                                                     << "refused entry (a file where";
    QTest::newRow("a folder where a file stands, the other way round") << QStringList{"/bin/sub/|c.dll|3", "/bin/|sub|4"}
                                                                       << QStringList() << "refused entry (a file where";
    QTest::newRow("outside, after good entries") << QStringList{"/|a.exe|1", "/../|a.exe|1"} << QStringList()
                                                 << "refused entry (outside its folder): /../ a.exe";
}

void TestUpdateWork::judgesEntries()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, taken);
    QFETCH(QString, refusal);
    QList<UpdateFile> files;
    for (const QString &line : entries) {
        const QStringList parts = line.split(QLatin1Char('|'));
        UpdateFile file;
        file.path = parts.at(0);
        file.name = parts.at(1);
        file.hashCode = sha1(parts.at(2).toUtf8());
        files.append(file);
    }
    const EntryJudge::Verdict verdict = EntryJudge::judge(files, m_current, m_new);
    QVERIFY2(refusal.isEmpty() ? verdict.refusal.isEmpty() : verdict.refusal.startsWith(refusal), qPrintable(verdict.refusal));
    QStringList placed;
    for (const UpdateFile &file : verdict.work)
        placed.append(file.path + file.name);
    QCOMPARE(placed, taken);
    // Judging touches nothing.
    QVERIFY(!QFileInfo::exists(m_new));
}

void TestUpdateWork::manifestReading()
{
    Manifest manifest;
    QVERIFY(manifest.parse("<anything version=\"9\"><files><a name=\"1\" path=\"/\" hashCode=\"h\"/><!-- c --></files>"
                           "<plugins><p name=\"p\"/></plugins><regs><r name=\"r1\"/></regs><bats><b name=\"b1\"/></bats>"
                           "<prefix>http://one/</prefix><files><b name=\"2\"/></files><prefix>http://two/</prefix>"
                           "<note>first</note><note><![CDATA[<i>second</i>]]></note><Files><c name=\"x\"/></Files></anything>"));
    QCOMPARE(manifest.version, QStringLiteral("9"));
    QCOMPARE(manifest.files.size(), 3); // the comment is an entry too; "Files" is not "files"
    QCOMPARE(manifest.files.at(0).name, QStringLiteral("1"));
    QVERIFY(manifest.files.at(1).name.isEmpty() && manifest.files.at(1).hashCode.isEmpty());
    QCOMPARE(manifest.files.at(2).name, QStringLiteral("2"));
    QCOMPARE(manifest.plugins.size(), 1);
    QCOMPARE(manifest.regs, QStringList{"r1"});
    QCOMPARE(manifest.bats, QStringList{"b1"});
    QCOMPARE(manifest.streamUrl, QStringLiteral("http://two/getVersionStream.htm"));
    QCOMPARE(manifest.notes, (QStringList{"first", "<i>second</i>"}));

    const UpdateFile root{QStringLiteral("a.exe"), QStringLiteral("/"), QString(), QString()};
    QCOMPARE(Manifest::checkPath(QStringLiteral("C:\\P\\cur"), root), QStringLiteral("C:\\P\\cur/a.exe"));
    QCOMPARE(Manifest::targetPath(QStringLiteral("C:\\P\\new"), root), QStringLiteral("C:\\P\\new//a.exe"));
    QCOMPARE(Manifest::downloadAddress(QStringLiteral("http://s/getVersionStream.htm"), root, QStringLiteral("5.2")),
             QStringLiteral("http://s/getVersionStream.htm?path=files///a.exe&version=5.2"));
    QCOMPARE(Manifest::hashFile(QStringLiteral("/nonexistent/file")), QString());
}

void TestUpdateWork::versionArguments_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("plain");
    QTest::newRow("5.2.0.0") << "5.2.0.0" << true;
    QTest::newRow("one number") << "6" << true;
    QTest::newRow("climbing") << "../x" << false;
    QTest::newRow("climbing after a version") << "5.2/../.." << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("trailing blank") << "5.2.0.0 " << false;
    QTest::newRow("drive") << "C:\\x" << false;
    QTest::newRow("empty part") << "5..2" << false;
    QTest::newRow("trailing dot") << "5.2." << false;
    QTest::newRow("letters") << "5.2.0.0-beta" << false;
    QTest::newRow("300 characters") << QString(299, QLatin1Char('1')).replace(QRegularExpression("(.)(.)"), "\\1.") << false;
    QTest::newRow("64 characters") << QString(63, QLatin1Char('1')).insert(1, QLatin1Char('.')).left(64) << true;
}

void TestUpdateWork::versionArguments()
{
    QFETCH(QString, version);
    QFETCH(bool, plain);
    QCOMPARE(UpdateWork::isPlainVersion(version), plain);
}

void TestUpdateWork::leftoversAreReplaced_data()
{
    QTest::addColumn<QString>("leftover");
    QTest::newRow("half-written by a dropped download") << "half";
    QTest::newRow("read-only, other content") << "readonly";
    QTest::newRow("a folder of the file's name") << "folder";
}

void TestUpdateWork::leftoversAreReplaced()
{
    QFETCH(QString, leftover);
    // The file is unchanged since the installed version: it is copied, over whatever an earlier
    // attempt left in the new folder, and checked.
    const QByteArray content(100 * 1024, 'c');
    m_sandbox->writeFile(QDir(m_sandbox->root()).relativeFilePath(m_current + QStringLiteral("/data/cache.bin")), content);
    const QString target = m_new + QStringLiteral("/data/cache.bin");
    if (leftover == QLatin1String("half")) {
        // The first attempt's server had another version of it and dropped the connection.
        serveManifest(entry("cache.bin", "/data/", QByteArray(100 * 1024, 'n')));
        m_server->answerBroken(streamTarget("/data/", "cache.bin"), QByteArray(100 * 1024, 'n'));
        QCOMPARE(runAttempt().error, -2);
        // Cut off, it waits beside the installations for the next attempt to continue it, never
        // under its name.
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(filesBelow(m_new + QStringLiteral("/.unverified")).isEmpty());
        // The server tagged them with nothing, so they cannot be continued: they go.
        QVERIFY(!QFileInfo::exists(partials()));
    } else if (leftover == QLatin1String("readonly")) {
        m_sandbox->writeFile(QDir(m_sandbox->root()).relativeFilePath(target), "stale");
        QFile::setPermissions(target, QFile::ReadOwner);
    } else {
        QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
    }

    serveManifest(entry("cache.bin", "/data/", content));
    const Attempt attempt = runAttempt();
    QCOMPARE(attempt.error, 0);
    QCOMPARE(attempt.progress.last(), 100);
    QCOMPARE(fileBytes(target), content);
    QVERIFY(!QFileInfo::exists(m_new + QStringLiteral("/.unverified")));
    QVERIFY(!QFileInfo::exists(QFileInfo(partials()).absolutePath()));
}

void TestUpdateWork::downloadsResume_data()
{
    QTest::addColumn<QByteArray>("firstContent"); // what the first attempt is sent half of
    QTest::addColumn<QByteArray>("firstTag");
    QTest::addColumn<bool>("ranges"); // the server answers a range request with the range
    QTest::addColumn<bool>("resumed");
    const QByteArray content = noise(20 * 1024 * 1024, 7);
    QTest::newRow("the server continues where the cut was") << content << QByteArray("\"v1\"") << true << true;
    QTest::newRow("the server answers a range with all of it") << content << QByteArray("\"v1\"") << false << false;
    // Between the attempts the file on the server changed: its tag too, so it comes whole.
    QTest::newRow("another tag: the file changed") << noise(20 * 1024 * 1024, 8) << QByteArray("\"v0\"") << true << false;
}

// A download cut off halfway is continued by the next attempt for the version, when the server's
// file is still the one the bytes came from; the result is checked as any download is.
void TestUpdateWork::downloadsResume()
{
    QFETCH(QByteArray, firstContent);
    QFETCH(QByteArray, firstTag);
    QFETCH(bool, ranges);
    QFETCH(bool, resumed);
    const QByteArray content = noise(20 * 1024 * 1024, 7);
    const QByteArray target = streamTarget("/", "Tesmar.exe");
    serveManifest(entry("Tesmar.exe", "/", content));
    m_server->answerResumable(target, firstContent, firstTag);
    m_server->cutNext(target);
    // The first attempt gives up after a second without a byte, tried once.
    m_sandbox->writeFile(QStringLiteral("program/service.ini"), serviceIni(m_server->base(), "timeout=1\n[network]\ntries=1\n"));
    QCOMPARE(runAttempt().error, -2);
    QVERIFY(!QFileInfo::exists(m_new + QStringLiteral("/Tesmar.exe")));
    QCOMPARE(filesBelow(partials()).size(), 2); // the bytes and their tag

    m_sandbox->writeFile(QStringLiteral("program/service.ini"), serviceIni(m_server->base()));
    m_server->answerResumable(target, content, "\"v1\"", ranges);
    const qint64 before = m_server->bodyBytesSent.value(target);
    const Attempt attempt = runAttempt();
    QCOMPARE(attempt.error, 0);
    QCOMPARE(fileBytes(m_new + QStringLiteral("/Tesmar.exe")), content);
    // Asked for the rest, if the file is still the one the bytes came from.
    const RecordingServer::Request &second = m_server->requests.last();
    QCOMPARE(second.target, target);
    QCOMPARE(second.headers.value("range"), "bytes=" + QByteArray::number(content.size() / 2) + '-');
    QCOMPARE(second.headers.value("if-range"), firstTag);
    const qint64 fetched = m_server->bodyBytesSent.value(target) - before;
    qInfo("second attempt fetched %lld of %d bytes", fetched, content.size());
    if (resumed)
        QVERIFY(fetched <= content.size() * 55 / 100);
    else
        QCOMPARE(fetched, qint64(content.size()));
    // Installed: nothing is left to continue.
    QVERIFY(!QFileInfo::exists(QFileInfo(partials()).absolutePath()));
}

void TestUpdateWork::plantedPartialsAreNotTaken_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("a link as the partial download") << "link";
    QTest::newRow("a second name of a file elsewhere as the partial download") << "hard link";
    QTest::newRow("a link as the tag") << "tag link";
}

// The names of the partial downloads are public (hashes of the manifest's fields): where the
// folder was open to users, anyone could have put a link, or a second name of a file of theirs,
// under one of them. The update neither writes through it nor installs it: what it fetches is
// a file of its own, and the file elsewhere is as it was.
void TestUpdateWork::plantedPartialsAreNotTaken()
{
    QFETCH(QString, planted);
    const QByteArray content = noise(256 * 1024, 11);
    const QByteArray target = streamTarget("/", "Tesmar.exe");
    serveManifest(entry("Tesmar.exe", "/", content));
    m_server->answerResumable(target, content, "\"v1\"");
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(QStringLiteral("/\nTesmar.exe\n%1\n").arg(sha1(content)).toUtf8(), QCryptographicHash::Sha1).toHex());
    const QString partial = partials() + QLatin1Char('/') + name;
    const QString victim = m_sandbox->path(QStringLiteral("victim.bin"));
    // Half of the genuine bytes: continued, the rest would be appended to the victim.
    const QByteArray victimBytes = content.left(content.size() / 2);
    m_sandbox->writeFile(QStringLiteral("victim.bin"), victimBytes);
    QVERIFY(QDir().mkpath(partials()));
    if (planted == QLatin1String("tag link")) {
        m_sandbox->writeFile(QDir(m_sandbox->root()).relativeFilePath(partial), victimBytes);
        if (!QFile::link(victim, partial + QStringLiteral(".tag")) || !QFileInfo(partial + QStringLiteral(".tag")).isSymLink())
            QSKIP("no symbolic links here");
    } else {
        m_sandbox->writeFile(QDir(m_sandbox->root()).relativeFilePath(partial + QStringLiteral(".tag")), "\"v1\"");
        if (planted == QLatin1String("link") && (!QFile::link(victim, partial) || !QFileInfo(partial).isSymLink()))
            QSKIP("no symbolic links here");
        if (planted == QLatin1String("hard link") && !Faults::hardLink(victim, partial))
            QSKIP("no hard links here");
    }

    const Attempt attempt = runAttempt();
    QCOMPARE(attempt.error, 0);
    const QString installed = m_new + QStringLiteral("/Tesmar.exe");
    QCOMPARE(fileBytes(installed), content);
    QVERIFY(!QFileInfo(installed).isSymLink());
    QCOMPARE(fileBytes(victim), victimBytes);
    // Fetched whole: nothing of what was planted was continued.
    QCOMPARE(m_server->requests.last().headers.value("range"), QByteArray());
    // No second name shared with the file elsewhere.
    m_sandbox->writeFile(QStringLiteral("victim.bin"), "changed later");
    QCOMPARE(fileBytes(installed), content);
}

void TestUpdateWork::fullDisk_data()
{
    QTest::addColumn<bool>("copy");
    QTest::newRow("during a copy") << true;
    QTest::newRow("during a download") << false;
}

void TestUpdateWork::fullDisk()
{
    QFETCH(bool, copy);
    const QByteArray small("small file");
    const QByteArray large(512 * 1024, 'L');
    m_sandbox->writeFile(QDir(m_sandbox->root()).relativeFilePath(m_current + QStringLiteral("/small.txt")), small);
    if (copy)
        m_sandbox->writeFile(QDir(m_sandbox->root()).relativeFilePath(m_current + QStringLiteral("/large.bin")), large);
    serveManifest(entry("small.txt", "/", small) + entry("large.bin", "/", large));
    m_server->answer(streamTarget("/", "large.bin"), large);
    const QStringList installed = filesBelow(m_current);

    bool available = false;
    QString why;
    // The disk fills up in the middle of the large file.
    const int error = Faults::runOnFullDisk(64 * 1024, [] { return -runAttempt().error; }, &available, &why);
    if (!available)
        QSKIP(qPrintable(why));
    QCOMPARE(error, 2);
    // The attempt's folder went with it, the half-written file too.
    QVERIFY(!QFileInfo::exists(m_new));
    // The installation is as it was.
    QCOMPARE(filesBelow(m_current), installed);
    QCOMPARE(fileBytes(m_current + QStringLiteral("/small.txt")), small);
}

void TestUpdateWork::silentServers_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("error");
    QTest::newRow("manifest never answered") << "manifest" << -1;
    QTest::newRow("file never answered") << "never" << -2;
    QTest::newRow("file stops after the headers") << "headers" << -2;
}

void TestUpdateWork::silentServers()
{
    QFETCH(QString, how);
    QFETCH(int, error);
    // A second without a byte is the limit here.
    m_sandbox->writeFile(QStringLiteral("program/service.ini"), serviceIni(m_server->base(), "timeout=1\n"));
    if (how == QLatin1String("manifest")) {
        m_server->answerNever("/getVersionFile.htm?version=5.2.0.0");
    } else {
        serveManifest(entry("a.bin", "/", "content"));
        if (how == QLatin1String("never"))
            m_server->answerNever(streamTarget("/", "a.bin"));
        else
            m_server->answerHeadersOnly(streamTarget("/", "a.bin"), "content");
    }
    const Attempt attempt = runAttempt();
    QCOMPARE(attempt.error, error);
    QVERIFY(!attempt.progress.contains(100));
}

void TestUpdateWork::oversizedManifest()
{
    // Larger than any version's manifest: refused while it arrives, never parsed.
    const QByteArray filler = "<!--" + QByteArray(Manifest::maxSize, 'x') + "-->";
    serveManifest(entry("a.bin", "/", "content"), filler);
    const Attempt attempt = runAttempt();
    QCOMPARE(attempt.error, -1);
    QVERIFY(attempt.progress.isEmpty());
    Manifest manifest;
    QVERIFY(!manifest.parse("<v><files/>" + filler + "</v>"));
}

void TestUpdateWork::boundedManifests_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("read");
    const QByteArray files = "<files><file name=\"a.bin\" path=\"/\" hashCode=\"00\"/></files>";
    const auto nested = [&](int depth) {
        // The version element with notes nested inside it down to depth.
        return "<version>" + QByteArray("<note>").repeated(depth - 1) + QByteArray("</note>").repeated(depth - 1) + files
            + "</version>";
    };
    QTest::newRow("nested at the bound") << nested(DocumentBounds::maxDepth) << true;
    QTest::newRow("nested one past the bound") << nested(DocumentBounds::maxDepth + 1) << false;
    // About 35 KB: enough to overflow a 1 MB stack in a parser that recurses per element.
    QTest::newRow("seven thousand levels") << (QByteArray("<a>").repeated(7000) + QByteArray("</a>").repeated(7000)) << false;
    QTest::newRow("a document type with entities")
        << QByteArray("<!DOCTYPE version [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                      "<version><note>&b;</note>")
               + files + "</version>"
        << false;
    QTest::newRow("not well-formed") << QByteArray("<version><files></version>") << false;
}

// What the server answers is held to the bounds of any real manifest before a parser that
// recurses once per element sees it; a manifest beyond them is refused like a malformed one.
void TestUpdateWork::boundedManifests()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, read);
    Manifest manifest;
    QCOMPARE(manifest.parse(document), read);
    QCOMPARE(manifest.files.size(), read ? 1 : 0);
}

void TestUpdateWork::nodesCounted_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("within"); // a bound of ten nodes
    const auto elements = [](int count) { return "<v>" + QByteArray("<f/>").repeated(count - 1) + "</v>"; };
    QTest::newRow("ten elements") << elements(10) << true;
    QTest::newRow("eleven elements") << elements(11) << false;
    // What the parser keeps as objects of their own counts, whatever few bytes they take.
    QTest::newRow("ten attributes on one element") << QByteArray("<v a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" i=\"\" j=\"\"/>")
                                                   << false;
    QTest::newRow("texts between the elements") << QByteArray("<v>x<f/>x<f/>x<f/>x<f/>x<f/></v>") << false;
    QTest::newRow("comments") << QByteArray("<v><!----><!----><!----><!----><!----><!----><!----><!----><!----><!----></v>") << false;
    // The blanks of a written manifest's layout are not kept.
    QTest::newRow("ten elements laid out on lines") << "<v>\n" + QByteArray("    <f/>\n").repeated(9) + "</v>\n" << true;
}

// Every node a DOM parser would hold counts towards the bound, and nothing else.
void TestUpdateWork::nodesCounted()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, within);
    QCOMPARE(DocumentBounds::xmlWithin(document, Manifest::maxSize, 10), within);
}

// A manifest far smaller than the byte bound but with more nodes than the bound allows would take
// gigabytes once parsed: it is refused with little memory, while a large client's real manifest
// is read within the same memory.
void TestUpdateWork::manifestOverTheNodeBound()
{
    // Eleven nodes in 56 bytes, about 5 KB once parsed.
    const QByteArray element = "<file a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" i=\"\" j=\"\"/>";
    const QByteArray over = "<version version=\"5.2.0.0\"><files>" + element.repeated(int(Manifest::maxNodes / 11) + 1) + "</files></version>";
    QVERIFY(over.size() < Manifest::maxSize / 8);
    // 4,000 files, each with its SHA-256 and patches from two earlier versions, laid out as the
    // publisher writes it.
    QByteArray real = "<?xml version=\"1.0\"?>\n<version version=\"5.2.0.0\">\n    <prefix>https://update.example.com/</prefix>\n"
                      "    <note>notes</note>\n    <files>\n";
    const QByteArray hash(40, 'a');
    for (int i = 0; i < 4000; ++i) {
        real += "        <file name=\"module" + QByteArray::number(i) + ".dll\" path=\"/lib/part" + QByteArray::number(i % 40)
            + "\" hashCode=\"" + hash + "\" sha256=\"" + hash + hash.left(24) + "\">\n            <patch base=\"" + hash
            + "\" size=\"12345\"/>\n            <patch base=\"" + hash + "\" size=\"23456\"/>\n        </file>\n";
    }
    real += "    </files>\n</version>\n";

    const auto readBoth = [&] {
        Manifest refused;
        if (refused.parse(over))
            return 1;
        Manifest read;
        if (!read.parse(real) || read.files.size() != 4000 || read.files.last().patches.size() != 2)
            return 2;
        return 0;
    };
    bool available = false;
    QString why;
    // Some 250 MB the over-long one would take without the bound; the real one takes about 25.
    int result = Faults::runWithMemoryLimit(96 * 1024 * 1024, readBoth, &available, &why);
    if (!available) {
        qInfo("%s: read without a memory limit", qPrintable(why));
        result = readBoth();
    }
    QCOMPARE(result, 0);

    // What the updater makes of it: the manifest's failure, and nothing written.
    m_server->answer("/getVersionFile.htm?version=5.2.0.0", over);
    const Attempt attempt = runAttempt();
    QCOMPARE(attempt.error, -1);
    QCOMPARE(attempt.progress, QList<int>{10});
    QCOMPARE(m_server->requests.size(), 1); // the manifest
    QVERIFY(!QFileInfo::exists(m_new));
}

void TestUpdateWork::backslashSeparatesOnlyWhereTheSystemSaysSo()
{
    // "\" is a separator on Windows; elsewhere it would make a folder "5.2.0.0.05678\" beside the
    // new folder, so it is refused there.
    serveManifest(entry("evil.txt", "\\", "evil"));
    m_server->answer(streamTarget("\\", "evil.txt"), "evil");
    m_server->answer(streamTarget("%5C", "evil.txt"), "evil"); // as the request escapes it
    const Attempt attempt = runAttempt();
    const bool windows = QDir::fromNativeSeparators(QStringLiteral("\\")) == QLatin1String("/");
    QCOMPARE(attempt.error, windows ? 0 : -2);
    QCOMPARE(filesBelow(m_new), windows ? QStringList{"evil.txt"} : QStringList());
    const QStringList siblings = QDir(QFileInfo(m_new).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(siblings, windows ? (QStringList{"5.1.3.0.01234", "5.2.0.0.05678"}) : QStringList{"5.1.3.0.01234"});
}

void TestUpdateWork::signedReleases_data()
{
    QTest::addColumn<QString>("attack");
    QTest::addColumn<int>("error");
    QTest::newRow("genuine release") << "" << 0;
    QTest::newRow("signed with the second, rotated key") << "rotated" << 0;
    QTest::newRow("file replaced, its hashes rewritten in the manifest") << "rewritten" << -1;
    QTest::newRow("file replaced, the manifest left as it was") << "replaced" << -2;
    QTest::newRow("signed with a key not built in") << "stranger" << -1;
    QTest::newRow("signature missing") << "missing" << -1;
    QTest::newRow("signature truncated") << "truncated" << -1;
    QTest::newRow("another version's genuine manifest") << "replayed" << -1;
    QTest::newRow("a file without its SHA-256") << "nosha256" << -1;
    QTest::newRow("no key built in: unsigned as before") << "unsigned" << 0;
}

void TestUpdateWork::signedReleases()
{
    QFETCH(QString, attack);
    QFETCH(int, error);
    QByteArray current, currentPublic, rotated, rotatedPublic, stranger, strangerPublic;
    QVERIFY(Signature::generate(&current, &currentPublic));
    QVERIFY(Signature::generate(&rotated, &rotatedPublic));
    QVERIFY(Signature::generate(&stranger, &strangerPublic));
    if (attack != QLatin1String("unsigned"))
        TrustAnchor::setKeysForTesting({currentPublic, rotatedPublic});

    m_sandbox->writeFile(QDir(m_sandbox->root()).relativeFilePath(m_current + QStringLiteral("/same.txt")), "unchanged");
    const QStringList installed = filesBelow(m_current);
    const QByteArray client("client v2");
    const QByteArray evil("the attacker's client");
    const QString version = attack == QLatin1String("replayed") ? QStringLiteral("5.1.0.0") : QStringLiteral("5.2.0.0");
    QByteArray files = signedEntry("same.txt", "/", "unchanged")
        + (attack == QLatin1String("nosha256") ? entry("Tesmar.exe", "/", client) : signedEntry("Tesmar.exe", "/", client));
    const QByteArray manifest = "<version version=\"" + version.toUtf8() + "\"><prefix>" + m_server->base().toUtf8()
        + "/</prefix><files>" + files + "</files></version>";
    const QByteArray key = attack == QLatin1String("rotated") ? rotated : attack == QLatin1String("stranger") ? stranger : current;
    QByteArray signature = Signature::sign(manifest, key);
    QByteArray served = manifest;
    if (attack == QLatin1String("rewritten"))
        served.replace(signedEntry("Tesmar.exe", "/", client), signedEntry("Tesmar.exe", "/", evil));
    else if (attack == QLatin1String("truncated"))
        signature.chop(10);
    m_server->answer("/getVersionFile.htm?version=5.2.0.0", served);
    if (attack != QLatin1String("missing"))
        m_server->answer("/getVersionSignature.htm?version=5.2.0.0", signature);
    m_server->answer(streamTarget("/", "Tesmar.exe"),
                     attack == QLatin1String("rewritten") || attack == QLatin1String("replaced") ? evil : client);

    const Attempt attempt = runAttempt();
    QCOMPARE(attempt.error, error);
    if (error == 0)
        QCOMPARE(fileBytes(m_new + QStringLiteral("/Tesmar.exe")), client);
    // Nothing of a refused manifest is looked at; the installation is as it was.
    if (error == -1)
        QCOMPARE(m_server->requests.size(), attack == QLatin1String("unsigned") ? 1 : 2);
    QCOMPARE(filesBelow(m_current), installed);
    QCOMPARE(fileBytes(m_current + QStringLiteral("/same.txt")), QByteArray("unchanged"));
}

void TestUpdateWork::https_data()
{
    QTest::addColumn<QString>("trust");
    QTest::addColumn<int>("error");
    QTest::newRow("authority named by server/ca") << "ca" << 0;
    QTest::newRow("authority unknown") << "" << -1;
    QTest::newRow("server/ca without a certificate") << "empty" << -1;
    QTest::newRow("another authority named by server/ca") << "other" << -1;
}

void TestUpdateWork::https()
{
    QFETCH(QString, trust);
    QFETCH(int, error);
    const TestCertificates tls = TestCertificates::make();
    const TestCertificates other = TestCertificates::make();
    QVERIFY(!tls.authority.isEmpty() && !other.authority.isEmpty());
    m_server = std::make_unique<RecordingServer>(tls.server, tls.serverKey);
    QVERIFY(m_server->base().startsWith(QLatin1String("https://")));
    QByteArray service = serviceIni(m_server->base());
    if (!trust.isEmpty())
        service.replace("[update]", "ca=ca.pem\n[update]");
    m_sandbox->writeFile(QStringLiteral("program/service.ini"), service);
    m_sandbox->writeFile(QStringLiteral("program/ca.pem"),
                         trust == QLatin1String("ca") ? tls.authority : trust == QLatin1String("other") ? other.authority : "no certificate");
    // As each program does at its start.
    QCOMPARE(ServerAddress::trustConfiguredCa(), trust != QLatin1String("empty"));

    serveManifest(entry("a.bin", "/", "content"));
    m_server->answer(streamTarget("/", "a.bin"), "content");
    const Attempt attempt = runAttempt();
    QCOMPARE(attempt.error, error);
    QCOMPARE(filesBelow(m_new), error == 0 ? QStringList{"a.bin"} : QStringList());
}

// On Windows Qt's loading of roots on demand handed OpenSSL the certificate folders of Unix
// systems ("/etc/ssl/certs/" and the like), which name folders on the current drive that any user
// may create: an authority put there was trusted by the elevated programs. The programs set their
// list, so nothing there is read. (Elsewhere those folders are the system's own.)
void TestUpdateWork::unixCertificateFoldersAreNotRead()
{
    if (QDir::fromNativeSeparators(QStringLiteral("\\")) != QLatin1String("/"))
        QSKIP("the certificate folders are the system's own here");
    const TestCertificates tls = TestCertificates::make();
    QVERIFY(!tls.authority.isEmpty());
    m_server = std::make_unique<RecordingServer>(tls.server, tls.serverKey);
    m_sandbox->writeFile(QStringLiteral("program/service.ini"), serviceIni(m_server->base()));
    // The drive of the sandbox, where "/etc/ssl/certs/" then lies.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_sandbox->root()));
    const QString folder = QDir::rootPath() + QStringLiteral("etc/ssl/certs");
    const bool madeEtc = !QFileInfo::exists(QDir::rootPath() + QStringLiteral("etc"));
    QVERIFY(QDir().mkpath(folder));
    QFile planted(folder + QLatin1Char('/') + TestCertificates::folderName(tls.authority));
    QVERIFY(planted.open(QIODevice::WriteOnly) && planted.write(tls.authority) == tls.authority.size());
    planted.close();
    QVERIFY(ServerAddress::trustConfiguredCa());
    serveManifest(entry("a.bin", "/", "content"));
    m_server->answer(streamTarget("/", "a.bin"), "content");
    const Attempt attempt = runAttempt();
    planted.remove();
    if (madeEtc)
        QDir(QDir::rootPath() + QStringLiteral("etc")).removeRecursively();
    QDir::setCurrent(before);
    // The server's authority is nobody's: the release cannot be had.
    QCOMPARE(attempt.error, -1);
    QCOMPARE(filesBelow(m_new), QStringList());
}

void TestUpdateWork::authoritiesAddedToTheDefaults_data()
{
    QTest::addColumn<QString>("setting");
    QTest::newRow("no setting") << "";
    QTest::newRow("a file of authorities") << "ca.pem";
    QTest::newRow("a file outside the program's folder") << "../ca.pem";
}

// The authorities are the system's own and, with "server/ca", the file's: the list is set, so Qt
// loads nothing on demand (which on Windows read Unix certificate folders on the current drive).
void TestUpdateWork::authoritiesAddedToTheDefaults()
{
    QFETCH(QString, setting);
    const TestCertificates tls = TestCertificates::make();
    QVERIFY(!tls.authority.isEmpty());
    m_sandbox->writeFile(QStringLiteral("program/ca.pem"), tls.authority);
    m_sandbox->writeFile(QStringLiteral("ca.pem"), tls.authority);
    QByteArray service = serviceIni(m_server->base());
    if (!setting.isEmpty())
        service.replace("[update]", "ca=" + setting.toUtf8() + "\n[update]");
    m_sandbox->writeFile(QStringLiteral("program/service.ini"), service);

    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    // The system's own authorities, never what Qt would load on demand from certificate folders.
    const QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
    const bool added = setting == QLatin1String("ca.pem");
    QString error;
    QCOMPARE(ServerAddress::trustConfiguredCa(&error), setting.isEmpty() || added);
    const QSslConfiguration after = QSslConfiguration::defaultConfiguration();
    QCOMPARE(error.isEmpty(), setting.isEmpty() || added);
    const QList<QSslCertificate> authority = added ? QSslCertificate::fromData(tls.authority) : QList<QSslCertificate>();
    QCOMPARE(after.caCertificates(), authorities + authority);
    // Everything else of the defaults is as it was.
    QCOMPARE(after.protocol(), before.protocol());
    QCOMPARE(after.peerVerifyMode(), before.peerVerifyMode());
    QVERIFY(after.ciphers() == before.ciphers());
}

void TestUpdateWork::authorityFile_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("found"); // relative to the program's folder; empty: refused
    QTest::newRow("beside the program") << "ca.pem" << "ca.pem";
    QTest::newRow("in a folder of it") << "certs/ca.pem" << "certs/ca.pem";
    QTest::newRow("backslashes") << "certs\\ca.pem" << "certs/ca.pem";
    QTest::newRow("a step out and back in") << "certs/../ca.pem" << "ca.pem";
    QTest::newRow("climbing out") << "../outside.pem" << "";
    QTest::newRow("climbing out with backslashes") << "certs\\..\\..\\outside.pem" << "";
    QTest::newRow("absolute") << "@/outside.pem" << "";
    QTest::newRow("a drive") << "C:ca.pem" << "";
    QTest::newRow("missing") << "missing.pem" << "";
    QTest::newRow("a link out of the folder") << "link.pem" << "";
}

void TestUpdateWork::authorityFile()
{
    QFETCH(QString, value);
    QFETCH(QString, found);
    const QString program = m_sandbox->programDir();
    m_sandbox->writeFile(QStringLiteral("program/ca.pem"), "pem");
    m_sandbox->writeFile(QStringLiteral("program/certs/ca.pem"), "pem");
    m_sandbox->writeFile(QStringLiteral("outside.pem"), "pem");
    // (A shortcut file, which is what Windows makes of a link here, is no link to the system.)
    if (value == QLatin1String("link.pem")
        && (!QFile::link(m_sandbox->path(QStringLiteral("outside.pem")), program + QStringLiteral("/link.pem"))
            || !Platform::isLink(program + QStringLiteral("/link.pem"))))
        QSKIP("no links here");
    value.replace(QStringLiteral("@"), m_sandbox->root());
    QString why;
    const QString path = ServerAddress::caFile(program, value, &why);
    if (found.isEmpty()) {
        QVERIFY2(path.isEmpty(), qPrintable(path));
        QVERIFY(!why.isEmpty());
        return;
    }
    QCOMPARE(path, QFileInfo(program + QLatin1Char('/') + found).canonicalFilePath());
}

void TestUpdateWork::patches_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("patch");
    QTest::addColumn<QString>("whole");
    QTest::addColumn<bool>("signedRelease");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("patchRequested");
    QTest::addColumn<bool>("wholeRequested");
    // kind: "patch" (a zstd frame, <patch>) or "delta" (<delta>); installed: the installation's
    // file (v1, or "other"); patch: what the server hands for the patch ("good", "flipped",
    // "longer" than the manifest says, "missing", "evil": a patch to another file, "none" in the
    // manifest); whole: the file served whole ("v2" or "evil").
    for (const char *kind : {"patch", "delta"}) {
        const auto row = [kind](const char *name) -> QTestData & { return QTest::addRow("%s: %s", kind, name) << QString::fromLatin1(kind); };
        row("applied") << "v1" << "good" << "v2" << false << 0 << true << false;
        row("applied, signed") << "v1" << "good" << "v2" << true << 0 << true << false;
        row("installed file of another version: whole") << "other" << "good" << "v2" << true << 0 << false << true;
        row("damaged: whole") << "v1" << "flipped" << "v2" << true << 0 << true << true;
        row("larger than the manifest says: whole") << "v1" << "longer" << "v2" << true << 0 << true << true;
        row("missing on the server: whole") << "v1" << "missing" << "v2" << false << 0 << true << true;
        row("result not the signed file: whole") << "v1" << "evil" << "v2" << true << 0 << true << true;
        row("result wrong, unsigned: whole") << "v1" << "evil" << "v2" << false << 0 << true << true;
        row("result and whole file both wrong") << "v1" << "evil" << "evil" << true << -2 << true << true;
    }
    QTest::newRow("no patch in the manifest") << "patch" << "v1" << "none" << "v2" << true << 0 << false << true;
}

void TestUpdateWork::patches()
{
    QFETCH(QString, kind);
    QFETCH(QString, installed);
    QFETCH(QString, patch);
    QFETCH(QString, whole);
    QFETCH(bool, signedRelease);
    QFETCH(int, error);
    QFETCH(bool, patchRequested);
    QFETCH(bool, wholeRequested);
    const QByteArray v1 = noise(200 * 1024, 1);
    QByteArray v2 = v1;
    v2.insert(50 * 1024, "a few bytes a rebuild inserted").replace(120 * 1024, 16, "and some it edit");
    const QByteArray evil = QByteArray(v2).replace(0, 8, "attacker");
    m_sandbox->writeFile(QDir(m_sandbox->root()).relativeFilePath(m_current + QStringLiteral("/Tesmar.exe")),
                         installed == QLatin1String("v1") ? v1 : noise(200 * 1024, 2));
    m_sandbox->writeFile(QDir(m_sandbox->root()).relativeFilePath(m_current + QStringLiteral("/same.txt")), "unchanged");
    const QStringList installation = filesBelow(m_current);

    const bool delta = kind == QLatin1String("delta");
    QByteArray served = delta ? deltaOf(v1, patch == QLatin1String("evil") ? evil : v2, 50 * 1024, 30)
                              : patchOf(v1, patch == QLatin1String("evil") ? evil : v2);
    QVERIFY(!served.isEmpty() && served.size() < 4096);
    qint64 announced = served.size();
    if (patch == QLatin1String("flipped"))
        served[served.size() / 2] = char(served.at(served.size() / 2) ^ 0x20);
    else if (patch == QLatin1String("longer"))
        announced -= 10;
    const QByteArray patchElement = patch == QLatin1String("none")
        ? QByteArray()
        : "<" + kind.toLatin1() + " base=\"" + sha1(v1).toUtf8() + "\" size=\"" + QByteArray::number(announced) + "\"/>";
    QByteArray client = signedRelease ? signedEntry("Tesmar.exe", "/", v2) : entry("Tesmar.exe", "/", v2);
    client.replace("/>", ">" + patchElement + "</file>");
    const QByteArray files = (signedRelease ? signedEntry("same.txt", "/", "unchanged") : entry("same.txt", "/", "unchanged")) + client;
    const QByteArray manifest = "<version version=\"5.2.0.0\"><prefix>" + m_server->base().toUtf8() + "/</prefix><files>" + files
        + "</files></version>";
    m_server->answer("/getVersionFile.htm?version=5.2.0.0", manifest);
    if (signedRelease) {
        QByteArray privateKey, publicKey;
        QVERIFY(Signature::generate(&privateKey, &publicKey));
        TrustAnchor::setKeysForTesting({publicKey});
        m_server->answer("/getVersionSignature.htm?version=5.2.0.0", Signature::sign(manifest, privateKey));
    }
    if (patch != QLatin1String("missing"))
        m_server->answer(patchTarget(v1, "/", "Tesmar.exe", delta), served);
    m_server->answer(streamTarget("/", "Tesmar.exe"), whole == QLatin1String("v2") ? v2 : evil);

    const Attempt attempt = runAttempt();
    QCOMPARE(attempt.error, error);
    QCOMPARE(attempt.progress, error == 0 ? (QList<int>{10, 20, 30, 40, 70, 100}) : (QList<int>{10, 20, 30, 40}));
    QStringList targets;
    for (const RecordingServer::Request &request : qAsConst(m_server->requests))
        targets.append(QString::fromUtf8(request.target));
    QCOMPARE(targets.contains(QString::fromUtf8(patchTarget(v1, "/", "Tesmar.exe", delta))), patchRequested);
    QCOMPARE(targets.contains(QString::fromUtf8(streamTarget("/", "Tesmar.exe"))), wholeRequested);
    if (error == 0) {
        QCOMPARE(fileBytes(m_new + QStringLiteral("/Tesmar.exe")), v2);
        QCOMPARE(filesBelow(m_new), (QStringList{"Tesmar.exe", "same.txt"}));
    }
    // The installation is as it was, and no patch is left beside the new files.
    QCOMPARE(filesBelow(m_current), installation);
    QCOMPARE(fileBytes(m_current + QStringLiteral("/Tesmar.exe")).size(), 200 * 1024);
    for (const QString &file : filesBelow(m_new))
        QVERIFY2(file == QLatin1String("Tesmar.exe") || file == QLatin1String("same.txt"), qPrintable(file));
}

void TestUpdateWork::failureStopsTheOtherRequests()
{
    // The first file is unknown to the server, the next three are taken and never answered, and
    // eight more wait their turn: the failure ends the running requests and starts no other.
    m_sandbox->writeFile(QStringLiteral("program/service.ini"), serviceIni(m_server->base(), "timeout=3600\n"));
    QByteArray files;
    for (int i = 0; i < 12; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        files += entry(name, "/", name.toUtf8());
        if (i >= 1 && i <= 3)
            m_server->answerNever(streamTarget("/", name));
        else if (i > 3)
            m_server->answer(streamTarget("/", name), name.toUtf8());
    }
    serveManifest(files);
    const Attempt attempt = runAttempt();
    QCOMPARE(attempt.error, -2);
    QCOMPARE(attempt.progress, (QList<int>{10, 20, 30, 40}));
    const int connections = g_connections > 0 ? g_connections : 4;
    QVERIFY2(m_server->requests.size() >= 2 && m_server->requests.size() <= 1 + connections,
             qPrintable(QString::number(m_server->requests.size())));
    QVERIFY(m_server->requests.at(1).target.contains("f0.bin") || connections > 1);
    for (int i = 4; i < 12; ++i)
        QVERIFY(!filesBelow(m_new).contains(QStringLiteral("f%1.bin").arg(i)));
}

void TestUpdateWork::entriesForOneFile_data()
{
    QTest::addColumn<QByteArray>("files");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QStringList>("placed");
    const bool windows = QDir::fromNativeSeparators(QStringLiteral("\\")) == QLatin1String("/");
    QTest::newRow("one file twice, other contents") << entry("a.txt", "/", "one") + entry("a.txt", "/", "two") << false
                                                   << QStringList();
    QTest::newRow("one file twice, through another path") << entry("a.txt", "/sub/", "one") + entry("a.txt", "/sub/../sub/", "two")
                                                          << false << QStringList();
    QTest::newRow("a file where another entry needs a folder") << entry("data", "/", "one") + entry("x.txt", "/data/", "two")
                                                               << false << QStringList();
    QTest::newRow("one entry twice") << entry("a.txt", "/", "one") + entry("a.txt", "/", "one") << true << QStringList{"a.txt"};
    // One file on Windows, two elsewhere.
    QTest::newRow("names that differ in case") << entry("a.txt", "/", "one") + entry("A.TXT", "/", "two") << !windows
                                               << (windows ? QStringList() : QStringList{"A.TXT", "a.txt"});
}

void TestUpdateWork::entriesForOneFile()
{
    QFETCH(QByteArray, files);
    QFETCH(bool, taken);
    QFETCH(QStringList, placed);
    // The entries are placed at once; two of them for one file would write it together, and one
    // of them would be reported as checked while the other's bytes stand there.
    serveManifest(files);
    for (const QByteArray &content : {QByteArray("one"), QByteArray("two")}) {
        for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("A.TXT"), QStringLiteral("data"), QStringLiteral("x.txt")}) {
            for (const QString &path : {QStringLiteral("/"), QStringLiteral("/sub/"), QStringLiteral("/sub/../sub/"), QStringLiteral("/data/")})
                if (files.contains(entry(name, path, content)))
                    m_server->answer(streamTarget(path, name), content);
        }
    }
    const Attempt attempt = runAttempt();
    QCOMPARE(attempt.error, taken ? 0 : -2);
    QCOMPARE(filesBelow(m_new), placed);
    if (!taken)
        QCOMPARE(m_server->requests.size(), 1); // the manifest: nothing of the release was touched
    else
        QCOMPARE(m_server->requests.size(), 1 + placed.size());
}

int main(int argc, char *argv[])
{
    // "-connections N" is this test's own; Qt Test takes the rest.
    std::vector<char *> args(argv, argv + argc);
    for (size_t i = 1; i + 1 < args.size(); ++i) {
        if (qstrcmp(args[i], "-connections") == 0) {
            g_connections = QByteArray(args[i + 1]).toInt();
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
            break;
        }
    }
    int count = int(args.size());
    QApplication app(count, args.data());
    TestUpdateWork test;
    return QTest::qExec(&test, count, args.data());
}
#include "tst_updatework.moc"
