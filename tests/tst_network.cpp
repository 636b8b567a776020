// The programs' requests against servers and proxies on 127.0.0.1 that are busy, drop, redirect,
// send more than they may or ask for a sign-in. The waits between tries are noted by a clock of
// the test's, never waited for.
#include "faults.h"
#include "instantclock.h"
#include "recordingserver.h"
#include "systemproxy.h"
#include "testcertificates.h"
#include "webclient.h"
#include "webfailure.h"
#include "webrequest.h"

#include <QProcess>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

using Replies = QList<RecordingServer::Reply>;
Q_DECLARE_METATYPE(Replies)
Q_DECLARE_METATYPE(WebFailure::Kind)

namespace {
RecordingServer::Reply reply(int status, const QByteArray &body = "content",
                             const QList<QPair<QByteArray, QByteArray>> &headers = {},
                             RecordingServer::Reply::Delivery delivery = RecordingServer::Reply::Delivery::Whole)
{
    RecordingServer::Reply answer;
    answer.status = status;
    answer.body = body;
    answer.headers = headers;
    answer.delivery = delivery;
    return answer;
}

struct Outcome
{
    bool ended = false;
    bool ok = false;
    WebFailure failure;
    QByteArray body;
};

Outcome run(WebClient &client, const WebRequest::Spec &spec)
{
    WebRequest request(client);
    QSignalSpy finished(&request, &WebRequest::finished);
    request.start(spec);
    Outcome outcome;
    outcome.ended = finished.wait(60000);
    if (outcome.ended) {
        outcome.ok = finished.first().at(0).toBool();
        outcome.failure = finished.first().at(1).value<WebFailure>();
        outcome.body = request.body();
    }
    return outcome;
}

WebClient::Setup direct(InstantClock *clock)
{
    WebClient::Setup setup;
    setup.program = QStringLiteral("update");
    setup.productKey = QStringLiteral("TesmarQLV");
    setup.proxy = QStringLiteral("direct");
    setup.clock = clock;
    return setup;
}

// gzip of size zero bytes: what a server would send as a small answer that inflates hugely.
QByteArray gzipOfZeros(qint64 size)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY);
    QByteArray zeros(1024 * 1024, '\0');
    QByteArray out;
    QByteArray chunk(64 * 1024, '\0');
    for (qint64 left = size; left >= 0;) {
        const qint64 now = qMin<qint64>(left, zeros.size());
        left -= now;
        stream.next_in = reinterpret_cast<Bytef *>(zeros.data());
        stream.avail_in = uInt(now);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
            stream.avail_out = uInt(chunk.size());
            result = deflate(&stream, flush);
            out.append(chunk.constData(), chunk.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&stream);
    return out;
}
} // namespace

class TestNetwork : public QObject
{
    Q_OBJECT
private slots:
    void triedAgainWhenItPasses_data();
    void triedAgainWhenItPasses();
    void busyServerHalvesTheRequests();
    void redirects_data();
    void redirects();
    void neverFromHttpsToHttp();
    void answersAreBounded_data();
    void answersAreBounded();
    void gzipBombInLimitedMemory();
    void cutFileContinues();
    void proxySignIn_data();
    void proxySignIn();
    void throughRealProxy_data();
    void throughRealProxy();
    void proxyVariables_data();
    void proxyVariables();
    void systemProxyIsUsed();
    void winHttpSetting_data();
    void winHttpSetting();
    // Before the user's settings below: Qt reads those once a process.
    void windowsMachineSetting();
    void windowsInternetSettings();
};

// What passes is tried again (after the server's Retry-After, or a jittered wait that grows), up
// to the tries of a request; what says no ends at once.
void TestNetwork::triedAgainWhenItPasses_data()
{
    QTest::addColumn<Replies>("replies");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QList<qint64>>("waits"); // -1: any jittered wait
    QTest::addColumn<WebFailure::Kind>("kind");

    using H = QList<QPair<QByteArray, QByteArray>>;
    QTest::newRow("429 with Retry-After: 3, then content")
        << Replies{reply(429, "slow down", H{{"Retry-After", "3"}}), reply(200)} << true << 2 << QList<qint64>{3000} << WebFailure::Kind::None;
    QTest::newRow("503 with an HTTP date ten seconds on")
        << Replies{reply(503, "busy", H{{"Retry-After", "Wed, 21 Oct 2026 07:28:10 GMT"}}), reply(200)} << true << 2
        << QList<qint64>{10000} << WebFailure::Kind::None;
    QTest::newRow("500, 502, 504, 408, then content")
        << Replies{reply(500), reply(502), reply(504), reply(408), reply(200)} << true << 5 << QList<qint64>{-1, -1, -1, -1}
        << WebFailure::Kind::None;
    QTest::newRow("dropped in the middle, then content")
        << Replies{reply(200, QByteArray(4096, 'x'), H{}, RecordingServer::Reply::Delivery::Broken), reply(200)} << true << 2
        << QList<qint64>{-1} << WebFailure::Kind::None;
    QTest::newRow("busy on every try") << Replies{reply(503)} << false << 5 << QList<qint64>{-1, -1, -1, -1} << WebFailure::Kind::Status;
    QTest::newRow("come back in an hour") << Replies{reply(503, "later", H{{"Retry-After", "3600"}}), reply(200)} << false << 1
                                          << QList<qint64>{} << WebFailure::Kind::Busy;
    QTest::newRow("404 is not tried again") << Replies{reply(404), reply(200)} << false << 1 << QList<qint64>{} << WebFailure::Kind::Status;
    QTest::newRow("403 is not tried again") << Replies{reply(403), reply(200)} << false << 1 << QList<qint64>{} << WebFailure::Kind::Status;
}

void TestNetwork::triedAgainWhenItPasses()
{
    QFETCH(Replies, replies);
    QFETCH(bool, ok);
    QFETCH(int, requests);
    QFETCH(QList<qint64>, waits);
    QFETCH(WebFailure::Kind, kind);

    RecordingServer server;
    server.answerInTurn("/files/a.bin", replies);
    InstantClock clock;
    WebClient client(direct(&clock));
    WebRequest::Spec spec;
    spec.url = QUrl(server.base() + QStringLiteral("/files/a.bin"));
    const Outcome outcome = run(client, spec);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.ok, ok);
    QCOMPARE(outcome.failure.kind(), kind);
    QCOMPARE(server.requests.size(), requests);
    if (ok)
        QCOMPARE(outcome.body, QByteArray("content"));
    QCOMPARE(clock.waits.size(), waits.size());
    for (int i = 0; i < waits.size(); ++i) {
        if (waits.at(i) >= 0)
            QCOMPARE(clock.waits.at(i), waits.at(i));
        else
            QVERIFY2(clock.waits.at(i) > 0 && clock.waits.at(i) <= 30000, qPrintable(QString::number(clock.waits.at(i))));
    }
    // Jittered waits grow with each try (the same draw each time: half of the ceiling).
    for (int i = 1; i < clock.waits.size() && waits.at(i) < 0; ++i)
        QVERIFY(clock.waits.at(i) >= clock.waits.at(i - 1));
    if (kind == WebFailure::Kind::Busy)
        QCOMPARE(outcome.failure.retryAfterSeconds(), qint64(3600));
    QVERIFY(!outcome.failure.logText().contains(QStringLiteral("server replied: \n")));
}

void TestNetwork::busyServerHalvesTheRequests()
{
    RecordingServer server;
    server.answerInTurn("/a", Replies{reply(429), reply(200)});
    InstantClock clock;
    WebClient client(direct(&clock));
    client.setLimit(4);
    WebRequest::Spec spec;
    spec.url = QUrl(server.base() + QStringLiteral("/a"));
    QVERIFY(run(client, spec).ok);
    QCOMPARE(client.limit(), 2);
    server.answerInTurn("/a", Replies{reply(429), reply(429), reply(200)});
    QVERIFY(run(client, spec).ok);
    // Never below one.
    QCOMPARE(client.limit(), 1);
    client.setLimit(16);
    QCOMPARE(client.limit(), 2);
}

void TestNetwork::redirects_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("hops");
    QTest::addColumn<bool>("ok");

    for (int status : {301, 302, 307, 308})
        QTest::addRow("%d, one hop", status) << status << 1 << true;
    QTest::newRow("302, five hops") << 302 << 5 << true;
    QTest::newRow("302, six hops") << 302 << 6 << false;
}

// A store behind a CDN or an object store answers with where the file lies now.
void TestNetwork::redirects()
{
    QFETCH(int, status);
    QFETCH(int, hops);
    QFETCH(bool, ok);

    RecordingServer server;
    for (int hop = 0; hop < hops; ++hop) {
        const QByteArray next = hop + 1 == hops ? QByteArray("/store/a.bin") : "/hop/" + QByteArray::number(hop + 1);
        server.answerInTurn("/hop/" + QByteArray::number(hop),
                            Replies{reply(status, QByteArray(), {{"Location", server.base().toLatin1() + next}})});
    }
    server.answer("/store/a.bin", "content");
    InstantClock clock;
    WebClient client(direct(&clock));
    WebRequest::Spec spec;
    spec.url = QUrl(server.base() + QStringLiteral("/hop/0"));
    const Outcome outcome = run(client, spec);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.ok, ok);
    if (ok) {
        QCOMPARE(outcome.body, QByteArray("content"));
    } else {
        QCOMPARE(outcome.failure.kind(), WebFailure::Kind::Redirect);
        // Not tried again, and the sixth hop's target is never asked for.
        for (const RecordingServer::Request &request : server.requests)
            QVERIFY(request.target != "/store/a.bin");
    }
}

void TestNetwork::neverFromHttpsToHttp()
{
    const TestCertificates tls = TestCertificates::make();
    QVERIFY(!tls.authority.isEmpty());
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusted = before;
    trusted.setCaCertificates(QSslCertificate::fromData(tls.authority));
    QSslConfiguration::setDefaultConfiguration(trusted);

    RecordingServer plain;
    plain.answer("/a.bin", "content from anyone on the way");
    RecordingServer secure(tls.server, tls.serverKey);
    secure.answerInTurn("/a.bin", Replies{reply(302, QByteArray(), {{"Location", plain.base().toLatin1() + "/a.bin"}})});
    InstantClock clock;
    WebClient client(direct(&clock));
    WebRequest::Spec spec;
    spec.url = QUrl(secure.base() + QStringLiteral("/a.bin"));
    const Outcome outcome = run(client, spec);
    QSslConfiguration::setDefaultConfiguration(before);
    QVERIFY(outcome.ended);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.failure.kind(), WebFailure::Kind::Redirect);
    QVERIFY(plain.requests.isEmpty());
}

// Nothing is inflated and nothing past a bound is kept: a small answer that would inflate to
// 256 MiB arrives as the bytes it is, one larger than its bound is stopped, a web page where
// content was expected (a hotel network's sign-in) is said to be one.
void TestNetwork::answersAreBounded_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<qint64>("maxSize");
    QTest::addColumn<qint64>("exactSize");
    QTest::addColumn<WebFailure::Kind>("kind");

    const QByteArray bomb = gzipOfZeros(qint64(256) * 1024 * 1024);
    QTest::newRow("gzip that inflates to 256 MiB, kept as sent")
        << bomb << QByteArray("application/xml") << QByteArray("gzip") << qint64(32 * 1024 * 1024) << qint64(-1) << WebFailure::Kind::None;
    QTest::newRow("larger than its bound") << QByteArray(3 * 1024 * 1024, 'x') << QByteArray("application/octet-stream") << QByteArray()
                                           << qint64(1024 * 1024) << qint64(-1) << WebFailure::Kind::TooLarge;
    QTest::newRow("larger than the manifest says") << QByteArray(4096, 'x') << QByteArray("application/octet-stream") << QByteArray()
                                                   << qint64(-1) << qint64(24) << WebFailure::Kind::TooLarge;
    QTest::newRow("a sign-in page") << QByteArray("<html><form>Room number</form></html>") << QByteArray("text/html; charset=utf-8")
                                    << QByteArray() << qint64(-1) << qint64(-1) << WebFailure::Kind::WebPage;
}

void TestNetwork::answersAreBounded()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, encoding);
    QFETCH(qint64, maxSize);
    QFETCH(qint64, exactSize);
    QFETCH(WebFailure::Kind, kind);

    RecordingServer server;
    RecordingServer::Reply answer = reply(200, body);
    answer.contentType = contentType;
    if (!encoding.isEmpty())
        answer.headers.append({"Content-Encoding", encoding});
    server.answerInTurn("/a", Replies{answer});
    InstantClock clock;
    WebClient client(direct(&clock));
    QTemporaryDir folder;
    WebRequest::Spec spec;
    spec.url = QUrl(server.base() + QStringLiteral("/a"));
    spec.maxSize = maxSize;
    spec.exactSize = exactSize;
    if (exactSize >= 0)
        spec.target = folder.filePath(QStringLiteral("a.bin"));
    const Outcome outcome = run(client, spec);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.failure.kind(), kind);
    QCOMPARE(outcome.ok, kind == WebFailure::Kind::None);
    // Asked for as it is: nothing to inflate.
    QCOMPARE(server.requests.first().headers.value("accept-encoding"), QByteArray("identity"));
    if (outcome.ok)
        QCOMPARE(outcome.body, body);
    // Said no to once: not asked again.
    QCOMPARE(server.requests.size(), 1);
    if (exactSize >= 0)
        QVERIFY(QFileInfo(spec.target).size() <= exactSize);
}

// A manifest answer of 1 MB that inflates to 1 GiB, fetched with 64 MB of memory to spare: never
// inflated, it arrives as the bytes it is and stays within the bound; a file of 24 bytes sent as
// that answer is stopped at its size, nothing past it on the disk.
void TestNetwork::gzipBombInLimitedMemory()
{
    const QByteArray bomb = gzipOfZeros(qint64(1024) * 1024 * 1024);
    QVERIFY(bomb.size() < 2 * 1024 * 1024);
    RecordingServer server;
    RecordingServer::Reply answer = reply(200, bomb, {{"Content-Encoding", "gzip"}});
    answer.contentType = "application/xml";
    server.answerInTurn("/getVersionFile.htm", Replies{answer});
    server.answerInTurn("/files/small.bin", Replies{answer});
    QTemporaryDir folder;
    bool available = false;
    QString why;
    const int result = Faults::runWithMemoryLimit(
        64 * 1024 * 1024,
        [&] {
            InstantClock clock;
            WebClient client(direct(&clock));
            WebRequest::Spec manifest;
            manifest.url = QUrl(server.base() + QStringLiteral("/getVersionFile.htm"));
            manifest.maxSize = 32 * 1024 * 1024;
            const Outcome whole = run(client, manifest);
            if (!whole.ok || whole.body != bomb)
                return 1;
            WebRequest::Spec file;
            file.url = QUrl(server.base() + QStringLiteral("/files/small.bin"));
            file.target = folder.filePath(QStringLiteral("small.bin"));
            file.exactSize = 24;
            const Outcome small = run(client, file);
            if (small.ok || small.failure.kind() != WebFailure::Kind::TooLarge || QFileInfo(file.target).size() > 24)
                return 2;
            return 0;
        },
        &available, &why);
    if (!available)
        QSKIP(qPrintable(why));
    QCOMPARE(result, 0);
}

// A download cut in the middle continues from where it stopped in the same run, and the part
// that comes is the one asked for.
void TestNetwork::cutFileContinues()
{
    const QByteArray file = QByteArray(200 * 1024, 'a') + QByteArray(200 * 1024, 'b');
    RecordingServer server;
    server.cutNext("/files/c.bin");
    server.answerResumable("/files/c.bin", file, "\"v1\"");
    InstantClock clock;
    WebClient::Setup setup = direct(&clock);
    // The cut answer holds the connection open: the silence bound ends it.
    setup.silenceMs = 200;
    WebClient client(setup);
    QTemporaryDir folder;
    WebRequest::Spec spec;
    spec.url = QUrl(server.base() + QStringLiteral("/files/c.bin"));
    spec.target = folder.filePath(QStringLiteral("c.bin"));
    spec.tagFile = folder.filePath(QStringLiteral("c.bin.tag"));
    spec.exactSize = file.size();
    const Outcome outcome = run(client, spec);
    QVERIFY(outcome.ended);
    QVERIFY2(outcome.ok, qPrintable(outcome.failure.logText()));
    QCOMPARE(server.requests.size(), 2);
    QVERIFY(server.requests.at(1).headers.value("range").startsWith("bytes="));
    QVERIFY(server.requests.at(1).headers.value("range") != "bytes=0-");
    QCOMPARE(server.requests.at(1).headers.value("if-range"), QByteArray("\"v1\""));
    QFile written(spec.target);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), file);
}

// A proxy that asks for a sign-in: the user is asked once a run; a refusal ends the request
// saying it was the proxy, never the release server.
void TestNetwork::proxySignIn_data()
{
    QTest::addColumn<bool>("given");
    QTest::addColumn<bool>("ok");

    QTest::newRow("signed in") << true << true;
    QTest::newRow("declined") << false << false;
}

void TestNetwork::proxySignIn()
{
    QFETCH(bool, given);
    QFETCH(bool, ok);

    RecordingServer proxy;
    const QByteArray target = "http://release.invalid/files/a.bin";
    RecordingServer::Reply signIn = reply(407, "sign in", {{"Proxy-Authenticate", "Basic realm=\"hotel\""}});
    // Asked again without a sign-in on the next try, then with the one given.
    proxy.answerInTurn("/files/a.bin", Replies{signIn, signIn, reply(200)});
    InstantClock clock;
    WebClient::Setup setup = direct(&clock);
    setup.proxy = proxy.base();
    WebClient client(setup);
    int asked = 0;
    client.setSignInAsker([&](const QString &, QString *user, QString *password) {
        ++asked;
        *user = QStringLiteral("guest");
        *password = QStringLiteral("room 12");
        return given;
    });
    WebRequest::Spec spec;
    spec.url = QUrl(QString::fromLatin1(target));
    const Outcome outcome = run(client, spec);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.ok, ok);
    QCOMPARE(asked, 1);
    QVERIFY(!proxy.requests.isEmpty());
    QCOMPARE(proxy.requests.first().host, QByteArray("release.invalid"));
    if (ok) {
        QCOMPARE(outcome.body, QByteArray("content"));
        QCOMPARE(proxy.requests.last().headers.value("proxy-authorization"), "Basic " + QByteArray("guest:room 12").toBase64());
    } else {
        QCOMPARE(outcome.failure.kind(), WebFailure::Kind::ProxySignIn);
        QVERIFY(!outcome.failure.logText().contains(QStringLiteral("release.invalid")));
    }
}

// Debian's tinyproxy between the client and the release server, with and without a sign-in. It
// hands every request to the test's server as to a further proxy, so the release server's name
// is never resolved by anyone: the name arriving there proves the request went through it.
void TestNetwork::throughRealProxy_data()
{
    QTest::addColumn<bool>("signIn");   // the proxy asks for one
    QTest::addColumn<QString>("password"); // what the user gives; empty: declines
    QTest::addColumn<bool>("ok");

    QTest::newRow("plain") << false << QString() << true;
    QTest::newRow("sign-in, right") << true << QStringLiteral("s3cret") << true;
    QTest::newRow("sign-in, wrong") << true << QStringLiteral("guess") << false;
    QTest::newRow("sign-in, declined") << true << QString() << false;
}

void TestNetwork::throughRealProxy()
{
    QFETCH(bool, signIn);
    QFETCH(QString, password);
    QFETCH(bool, ok);

    const QString tinyproxy = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
    if (tinyproxy.isEmpty()) {
        if (QSysInfo::productType() == QLatin1String("windows"))
            QSKIP("Debian's tinyproxy is a Linux program; the proxy selection is shown by the sign-in test");
        QFAIL("tinyproxy is not installed (tools/packages.sh installs it)");
    }
    RecordingServer release;
    release.answer("/files/a.bin", "content");
    // A free port for the proxy: tinyproxy takes no port 0.
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    QTemporaryDir folder;
    QFile config(folder.filePath(QStringLiteral("tinyproxy.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("Port " + QByteArray::number(port) + "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\nAllow 127.0.0.1\nLogLevel Info\n"
                 "Upstream http " + QUrl(release.base()).host().toLatin1() + ':' + QByteArray::number(QUrl(release.base()).port()) + '\n');
    if (signIn)
        config.write("BasicAuth guest s3cret\n");
    config.close();
    QProcess proxy;
    proxy.setProcessChannelMode(QProcess::MergedChannels);
    proxy.start(tinyproxy, {QStringLiteral("-d"), QStringLiteral("-c"), config.fileName()});
    QVERIFY(proxy.waitForStarted());
    const bool listening = QTest::qWaitFor(
        [&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(200);
        },
        20000);
    QVERIFY2(listening, proxy.readAll().constData());

    InstantClock clock;
    WebClient::Setup setup = direct(&clock);
    setup.proxy = QStringLiteral("http://127.0.0.1:%1").arg(port);
    WebClient client(setup);
    int asked = 0;
    client.setSignInAsker([&](const QString &, QString *user, QString *given) {
        ++asked;
        *user = QStringLiteral("guest");
        *given = password;
        return !password.isEmpty();
    });
    WebRequest::Spec spec;
    spec.url = QUrl(QStringLiteral("http://release.invalid/files/a.bin"));
    const Outcome outcome = run(client, spec);
    proxy.terminate();
    proxy.waitForFinished();
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.ok, ok);
    QCOMPARE(asked, signIn ? 1 : 0);
    for (const RecordingServer::Request &request : release.requests)
        QVERIFY2(request.host.startsWith("release.invalid"), request.host.constData());
    QCOMPARE(release.requests.size(), ok ? 1 : 0);
    if (ok) {
        QCOMPARE(outcome.body, QByteArray("content"));
    } else {
        QCOMPARE(outcome.failure.kind(), WebFailure::Kind::ProxySignIn);
        // The proxy refused, and the log says so.
        QVERIFY2(outcome.failure.logText().contains(QStringLiteral("proxy")), qPrintable(outcome.failure.logText()));
    }
}

// The proxy the variables name, as curl reads them (the rules hold on every system; Linux uses
// them for the system's proxy).
void TestNetwork::proxyVariables_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("variables"); // NAME=value
    QTest::addColumn<QString>("expected");      // "direct", "http host:port", "socks5 host:port"

    const QString http = QStringLiteral("http://release.example.com/a");
    const QString https = QStringLiteral("https://release.example.com/a");
    QTest::newRow("none") << http << QStringList{} << "direct";
    QTest::newRow("http_proxy") << http << QStringList{"http_proxy=http://proxy:3128"} << "http proxy:3128";
    // Windows' environment knows no case: there the variables are not asked at all.
    if (QSysInfo::productType() != QLatin1String("windows"))
        QTest::newRow("HTTP_PROXY is not read (CGI)") << http << QStringList{"HTTP_PROXY=http://evil:1"} << "direct";
    QTest::newRow("https_proxy for https") << https << QStringList{"http_proxy=http://a:1", "https_proxy=b:2"} << "http b:2";
    QTest::newRow("HTTPS_PROXY") << https << QStringList{"HTTPS_PROXY=http://c:3"} << "http c:3";
    QTest::newRow("all_proxy after the scheme's") << https << QStringList{"all_proxy=socks5://d:4"} << "socks5 d:4";
    QTest::newRow("ALL_PROXY") << http << QStringList{"ALL_PROXY=e"} << "http e:1080";
    QTest::newRow("no_proxy domain") << http << QStringList{"http_proxy=p:1", "no_proxy=localhost,.example.com"} << "direct";
    QTest::newRow("no_proxy other domain") << http << QStringList{"http_proxy=p:1", "NO_PROXY=example.org"} << "http p:1";
    QTest::newRow("no_proxy *") << http << QStringList{"http_proxy=p:1", "no_proxy=*"} << "direct";
    QTest::newRow("no_proxy with a port") << http << QStringList{"http_proxy=p:1", "no_proxy=release.example.com:80"} << "direct";
    QTest::newRow("a kind not spoken: direct") << http << QStringList{"http_proxy=ftp://p:1"} << "direct";
}

void TestNetwork::proxyVariables()
{
    QFETCH(QString, url);
    QFETCH(QStringList, variables);
    QFETCH(QString, expected);

    QProcessEnvironment environment;
    for (const QString &variable : variables)
        environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    const QList<QNetworkProxy> proxies = SystemProxy::fromVariables(QUrl(url), environment);
    QVERIFY(!proxies.isEmpty());
    const QNetworkProxy proxy = proxies.first();
    QString found = QStringLiteral("direct");
    if (proxy.type() == QNetworkProxy::HttpProxy)
        found = QStringLiteral("http %1:%2").arg(proxy.hostName()).arg(proxy.port());
    else if (proxy.type() == QNetworkProxy::Socks5Proxy)
        found = QStringLiteral("socks5 %1:%2").arg(proxy.hostName()).arg(proxy.port());
    QCOMPARE(found, expected);
}

// Without a proxy in "service.ini" the system's is used: here the variables curl reads.
void TestNetwork::systemProxyIsUsed()
{
    if (QSysInfo::productType() == QLatin1String("windows"))
        QSKIP("Windows' proxy comes from the user's Internet settings through WinHTTP, not from variables");
    RecordingServer proxy;
    proxy.answer("/files/a.bin", "content");
    const QByteArray before = qgetenv("http_proxy");
    qputenv("http_proxy", proxy.base().toLatin1());
    InstantClock clock;
    WebClient::Setup setup = direct(&clock);
    setup.proxy.clear();
    WebClient client(setup);
    WebRequest::Spec spec;
    spec.url = QUrl(QStringLiteral("http://release.invalid/files/a.bin"));
    const Outcome outcome = run(client, spec);
    if (before.isNull())
        qunsetenv("http_proxy");
    else
        qputenv("http_proxy", before);
    QVERIFY(outcome.ended);
    QVERIFY2(outcome.ok, qPrintable(outcome.failure.logText()));
    QCOMPARE(proxy.requests.size(), 1);
    QCOMPARE(proxy.requests.first().host, QByteArray("release.invalid"));
}

// The machine's WinHTTP setting, as "netsh winhttp set proxy" writes it (the rules hold on every
// system; Windows uses them for runs without a user's settings).
void TestNetwork::winHttpSetting_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("proxies");
    QTest::addColumn<QString>("bypass");
    QTest::addColumn<QString>("expected");

    const QString http = QStringLiteral("http://release.example.com/a");
    const QString https = QStringLiteral("https://release.example.com/a");
    QTest::newRow("one for all") << https << "proxy.corp:3128" << "" << "proxy.corp:3128";
    QTest::newRow("without a port: 80") << http << "proxy.corp" << "" << "proxy.corp:80";
    QTest::newRow("by scheme") << https << "http=a:1;https=b:2" << "" << "b:2";
    QTest::newRow("by scheme, another") << http << "https=b:2" << "" << "direct";
    QTest::newRow("the scheme's before the general") << http << "c:3 http=d:4" << "" << "d:4";
    QTest::newRow("bypassed by a wildcard") << http << "p:1" << "*.example.com;<local>" << "direct";
    QTest::newRow("<local> is a name without a dot") << "http://intranet/a" << "p:1" << "<local>" << "direct";
    QTest::newRow("<local> leaves the rest") << http << "p:1" << "<local>" << "p:1";
    QTest::newRow("none") << http << "" << "" << "direct";
}

void TestNetwork::winHttpSetting()
{
    QFETCH(QString, url);
    QFETCH(QString, proxies);
    QFETCH(QString, bypass);
    QFETCH(QString, expected);

    const QList<QNetworkProxy> chosen = SystemProxy::fromWinHttp(QUrl(url), proxies, bypass);
    QVERIFY(!chosen.isEmpty());
    const QString found = chosen.first().type() == QNetworkProxy::HttpProxy
        ? QStringLiteral("%1:%2").arg(chosen.first().hostName()).arg(chosen.first().port())
        : QStringLiteral("direct");
    QCOMPARE(found, expected);
}

namespace {
// A record of the Internet settings' binary form: its version, a word that stays zero, the flags
// (direct and a named proxy), then each text with its length (the proxy, no exceptions, no configuration
// script) and the rest empty.
QByteArray settingsRecord(quint32 version, const QByteArray &address)
{
    QByteArray record;
    const auto number = [&record](quint32 value) {
        for (int i = 0; i < 4; ++i)
            record.append(char((value >> (8 * i)) & 0xff));
    };
    number(version);
    number(0);
    number(3);
    number(quint32(address.size()));
    record.append(address);
    number(0);
    number(0);
    record.append(QByteArray(32, '\0'));
    return record;
}

bool reg(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("reg.exe"), arguments);
    return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

const QString connectionsKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections");
} // namespace

// Windows: a run without a user's proxy (as SYSTEM) takes the machine's WinHTTP setting.
void TestNetwork::windowsMachineSetting()
{
    if (QSysInfo::productType() != QLatin1String("windows"))
        QSKIP("the WinHTTP setting is Windows'");
    RecordingServer proxy;
    proxy.answer("/files/a.bin", "content");
    const QByteArray address = "127.0.0.1:" + QByteArray::number(QUrl(proxy.base()).port());
    const QString key = QStringLiteral("HKLM\\") + connectionsKey;
    QVERIFY(reg({QStringLiteral("add"), key, QStringLiteral("/v"), QStringLiteral("WinHttpSettings"), QStringLiteral("/t"),
                 QStringLiteral("REG_BINARY"), QStringLiteral("/d"), QString::fromLatin1(settingsRecord(0x18, address).toHex()),
                 QStringLiteral("/f")}));
    const QList<QNetworkProxy> chosen = SystemProxy().queryProxy(QNetworkProxyQuery(QUrl(QStringLiteral("http://release.invalid/files/a.bin"))));
    reg({QStringLiteral("delete"), key, QStringLiteral("/v"), QStringLiteral("WinHttpSettings"), QStringLiteral("/f")});
    QVERIFY(!chosen.isEmpty());
    QVERIFY2(chosen.first().type() == QNetworkProxy::HttpProxy,
             qPrintable(QStringLiteral("%1 %2:%3 (of %4)").arg(chosen.first().type()).arg(chosen.first().hostName()).arg(chosen.first().port()).arg(chosen.size())));
    QCOMPARE(QStringLiteral("%1:%2").arg(chosen.first().hostName()).arg(chosen.first().port()), QString::fromLatin1(address));
}

// Windows: the proxy of the user's Internet settings (the binary record the settings dialog
// writes), read through WinHTTP, carries the requests. Qt reads the settings once a process: no
// other test here asks for the system's proxy on Windows.
void TestNetwork::windowsInternetSettings()
{
    if (QSysInfo::productType() != QLatin1String("windows"))
        QSKIP("the Internet settings are Windows'");
    RecordingServer proxy;
    proxy.answer("/files/a.bin", "content");
    const QByteArray address = "127.0.0.1:" + QByteArray::number(QUrl(proxy.base()).port());
    const QString key = QStringLiteral("HKCU\\") + connectionsKey;
    QVERIFY(reg({QStringLiteral("add"), key, QStringLiteral("/v"), QStringLiteral("DefaultConnectionSettings"), QStringLiteral("/t"),
                 QStringLiteral("REG_BINARY"), QStringLiteral("/d"), QString::fromLatin1(settingsRecord(0x46, address).toHex()),
                 QStringLiteral("/f")}));
    const QList<QNetworkProxy> chosen = SystemProxy().queryProxy(QNetworkProxyQuery(QUrl(QStringLiteral("http://release.invalid/files/a.bin"))));
    InstantClock clock;
    WebClient::Setup setup = direct(&clock);
    setup.proxy.clear();
    WebClient client(setup);
    WebRequest::Spec spec;
    spec.url = QUrl(QStringLiteral("http://release.invalid/files/a.bin"));
    const Outcome outcome = run(client, spec);
    reg({QStringLiteral("delete"), key, QStringLiteral("/v"), QStringLiteral("DefaultConnectionSettings"), QStringLiteral("/f")});
    QVERIFY(!chosen.isEmpty());
    QCOMPARE(chosen.first().type(), QNetworkProxy::HttpProxy);
    QCOMPARE(QStringLiteral("%1:%2").arg(chosen.first().hostName()).arg(chosen.first().port()), QString::fromLatin1(address));
    QVERIFY(outcome.ended);
    QVERIFY2(outcome.ok, qPrintable(outcome.failure.logText()));
    QCOMPARE(proxy.requests.size(), 1);
    QCOMPARE(proxy.requests.first().host, QByteArray("release.invalid"));
}

QTEST_MAIN(TestNetwork)
#include "tst_network.moc"
