// Queries of the machine and the installation report built from them.
#include "installreport.h"
#include "instantclock.h"
#include "recordingserver.h"
#include "sandbox.h"
#include "webclient.h"
#include "webrequest.h"
#include "xfunc.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

using Interfaces = QList<QPair<QString, QString>>;
// Lets a list of (adapter name, address) pairs serve as a QTest column.
Q_DECLARE_METATYPE(Interfaces)

class TestSysInfo : public QObject
{
    Q_OBJECT
private slots:
    void encodeUrl_data();
    void encodeUrl();
    void macAddress_data();
    void macAddress();
    void processorDescription();
    void userRegistry();
    void reportAddress();
    void reportReachesTheServer();
    void reportTriedTwiceAtMost_data();
    void reportTriedTwiceAtMost();
};

void TestSysInfo::encodeUrl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Each colon becomes %3A, with upper-case hex digits.
    QTest::newRow("MAC address") << "AA:BB:CC:DD:EE:FF" << "AA%3ABB%3ACC%3ADD%3AEE%3AFF";
    // Space and '%' are left alone: only the five characters of the next row are encoded.
    QTest::newRow("untouched") << "a b%" << "a b%";
    QTest::newRow("all five") << "x:/?&=y" << "x%3A%2F%3F%26%3Dy";
    // Non-ASCII text, brackets, '#' and '+' pass through unchanged.
    QTest::newRow("others stay") << "[4]Intel(R) #1 + 渲染" << "[4]Intel(R) #1 + 渲染";
    QTest::newRow("empty") << "" << "";
}

void TestSysInfo::encodeUrl()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(XFunc::encodeUrl(text), expected);
}

void TestSysInfo::macAddress_data()
{
    QTest::addColumn<Interfaces>("interfaces");
    QTest::addColumn<QString>("expected");

    // The address is returned in upper case.
    QTest::newRow("one adapter, upper-cased") << Interfaces{{"Ethernet", "aa:bb:cc:dd:ee:01"}} << "AA:BB:CC:DD:EE:01";
    // When several adapters qualify, the last one in the list is chosen.
    QTest::newRow("last one wins") << Interfaces{{"Ethernet", "AA:BB:CC:DD:EE:01"}, {"Wi-Fi", "AA:BB:CC:DD:EE:02"}}
                                   << "AA:BB:CC:DD:EE:02";
    // An adapter is passed over when its name contains VMware, in any case.
    QTest::newRow("VMware in any case") << Interfaces{{"Ethernet", "AA:BB:CC:DD:EE:01"},
                                                      {"vmWARE Network Adapter VMnet1", "00:50:56:C0:00:01"}}
                                        << "AA:BB:CC:DD:EE:01";
    // An eight-byte address is passed over; only the six-byte form is taken.
    QTest::newRow("eight-byte tunnel address") << Interfaces{{"Ethernet", "AA:BB:CC:DD:EE:01"},
                                                             {"Teredo", "00:00:00:00:00:00:00:E0"}}
                                               << "AA:BB:CC:DD:EE:01";
    // Names containing loopback, pseudo, isatap or tunnel words are passed over, whatever their
    // case.
    QTest::newRow("loopback, pseudo, isatap, tunnel")
        << Interfaces{{"Ethernet", "AA:BB:CC:DD:EE:01"},  {"Loopback Pseudo-Interface 1", "AA:BB:CC:DD:EE:02"},
                      {"isatap.{1234}", "AA:BB:CC:DD:EE:03"}, {"Teredo Tunneling", "AA:BB:CC:DD:EE:04"},
                      {"6TO4 tunnel", "AA:BB:CC:DD:EE:05"}}
        << "AA:BB:CC:DD:EE:01";
    QTest::newRow("empty address") << Interfaces{{"Ethernet", "AA:BB:CC:DD:EE:01"}, {"lo", ""}} << "AA:BB:CC:DD:EE:01";
    // With no adapter that qualifies, the result is an empty string.
    QTest::newRow("nothing qualifies") << Interfaces{{"VMware", "AA:BB:CC:DD:EE:01"}} << "";
}

void TestSysInfo::macAddress()
{
    QFETCH(Interfaces, interfaces);
    QFETCH(QString, expected);
    QCOMPARE(XFunc::pickMacAddress(interfaces), expected);
    // The machine's own answer has the same form, whatever adapters it has.
    const QString own = XFunc::getMacAddress();
    // The real machine may have no adapter that qualifies, so an empty answer is accepted.
    QVERIFY(own.isEmpty() || QRegularExpression(QStringLiteral("^([0-9A-F]{2}:){5}[0-9A-F]{2}$")).match(own).hasMatch());
}

void TestSysInfo::processorDescription()
{
    MachineInfo info;
    QVERIFY(XFunc::getCpuInfo(info));
    // The name starts with a positive count in brackets, with no leading zero, followed at once by
    // a non-space character.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[[1-9][0-9]*\\]\\S")).match(info.cpuName).hasMatch(),
             qPrintable(info.cpuName));
}

void TestSysInfo::userRegistry()
{
    Sandbox sandbox;
    // The value is written under HKEY_CURRENT_USER, and readUserReg is given the key path relative
    // to it.
    Sandbox::setRegistryValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Havrel\\DVClient\\Settings"),
                              QStringLiteral("InstallDir"), QStringLiteral("C:\\DV"));
    QCOMPARE(XFunc::readUserReg(QStringLiteral("Software\\Havrel\\DVClient\\Settings"), QStringLiteral("InstallDir")).toString(),
             QStringLiteral("C:\\DV"));
    // A missing value or a missing key gives an invalid QVariant, not an empty string.
    QVERIFY(!XFunc::readUserReg(QStringLiteral("Software\\Havrel\\DVClient\\Settings"), QStringLiteral("missing")).isValid());
    QVERIFY(!XFunc::readUserReg(QStringLiteral("Software\\Havrel\\Nothing"), QStringLiteral("InstallDir")).isValid());

    // The per-user data folder: the shell's on Windows, the sandbox's XDG data folder elsewhere.
    const QString appData = XFunc::readUserReg(
        QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"), QStringLiteral("AppData")).toString();
    QVERIFY(!appData.isEmpty());
    if (QSysInfo::productType() != QLatin1String("windows"))
        QCOMPARE(appData, sandbox.path(QStringLiteral("home/.local/share")));
}

void TestSysInfo::reportAddress()
{
    // An empty mark is still sent as "mark=". encodeUrl turns ':' into %3A and '/' into %2F, and
    // QUrl then writes spaces as %20, while brackets and parentheses stay as they are.
    const QUrl url = InstallReport::address(QStringLiteral("http://127.0.0.1:9"), QString(), QStringLiteral("AA:BB:CC:DD:EE:FF"),
                                            QStringLiteral("[8]Intel(R) Core(TM) i7: 3.6GHz/boost"));
    QCOMPARE(url.toString(QUrl::FullyEncoded),
             QStringLiteral("http://127.0.0.1:9/clientChannel/clientChannelInfo?mark=&macAddr=AA%3ABB%3ACC%3ADD%3AEE%3AFF"
                            "&cpu=[8]Intel(R)%20Core(TM)%20i7%3A%203.6GHz%2Fboost"));
}

void TestSysInfo::reportReachesTheServer()
{
    RecordingServer server;
    QVERIFY(server.isListening());
    server.answer("/clientChannel/clientChannelInfo", "{}");
    // The client waits through this clock, and the retry test counts the waits it records.
    InstantClock clock;
    WebClient::Setup setup;
    setup.program = QStringLiteral("install");
    setup.productKey = QStringLiteral("TesmarQLV");
    setup.proxy = QStringLiteral("direct");
    setup.clock = &clock;
    WebClient client(setup);
    WebRequest *report = InstallReport::post(client, InstallReport::address(server.base(), QStringLiteral("qd-7"), QStringLiteral("AA:BB:CC:DD:EE:FF"),
                                                                        QStringLiteral("[4]AMD: x/y")));
    QSignalSpy finished(report, &WebRequest::finished);
    QVERIFY(finished.wait(30000));
    // The first argument of finished() is whether the report was delivered.
    QVERIFY(finished.first().at(0).toBool());
    const RecordingServer::Request request = server.requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/clientChannel/clientChannelInfo?mark=qd-7&macAddr=AA%3ABB%3ACC%3ADD%3AEE%3AFF"
                                        "&cpu=[4]AMD%3A%20x%2Fy"));
    // Everything is sent in the query of a POST, and the body stays empty.
    QVERIFY(request.body.isEmpty());
    // The user agent begins with the product key, a dash, the program name and a slash.
    QVERIFY(request.headers.value("user-agent").startsWith("TesmarQLV-install/"));
    // Decoded, the server reads the values as they were.
    const QUrlQuery query(QUrl(QString::fromLatin1(request.target)).query());
    QCOMPARE(query.queryItemValue(QStringLiteral("cpu"), QUrl::FullyDecoded), QStringLiteral("[4]AMD: x/y"));
    QCOMPARE(query.queryItemValue(QStringLiteral("mark"), QUrl::FullyDecoded), QStringLiteral("qd-7"));
    // The request goes once it has finished: nothing is left to the window.
    QTRY_VERIFY(client.findChildren<WebRequest *>().isEmpty());
}

// The report is best effort: a busy server gets one more try, never the five of a download, so
// an unattended installation that waits for it ends soon; a web page answering it is an answer.
void TestSysInfo::reportTriedTwiceAtMost_data()
{
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("delivered");

    // A 503 gets one retry, and the 200 that follows makes two requests in all.
    QTest::newRow("busy, then answered") << QList<int>{503, 200} << QByteArray("application/json") << 2 << true;
    // The third reply is never asked for: the report stops after two requests.
    QTest::newRow("busy throughout") << QList<int>{503, 503, 503} << QByteArray("application/json") << 2 << false;
    // A 403 is not retried, even though a 200 would have come next.
    QTest::newRow("refused for good") << QList<int>{403, 200} << QByteArray("application/json") << 1 << false;
    QTest::newRow("a web page") << QList<int>{200} << QByteArray("text/html") << 1 << true;
}

void TestSysInfo::reportTriedTwiceAtMost()
{
    QFETCH(QList<int>, statuses);
    QFETCH(QByteArray, contentType);
    QFETCH(int, requests);
    QFETCH(bool, delivered);

    RecordingServer server;
    QList<RecordingServer::Reply> replies;
    for (int status : statuses) {
        RecordingServer::Reply reply;
        reply.status = status;
        // Every reply has the same HTML body, so rows differ only in their status and content
        // type.
        reply.body = "<html>ok</html>";
        reply.contentType = contentType;
        replies.append(reply);
    }
    server.answerInTurn("/clientChannel/clientChannelInfo", replies);
    InstantClock clock;
    WebClient::Setup setup;
    setup.proxy = QStringLiteral("direct");
    setup.clock = &clock;
    WebClient client(setup);
    WebRequest *report = InstallReport::post(client, QUrl(server.base() + QStringLiteral("/clientChannel/clientChannelInfo")));
    QSignalSpy finished(report, &WebRequest::finished);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().at(0).toBool(), delivered);
    QCOMPARE(server.requests.size(), requests);
    // The client waits once before each retry, so two requests mean one wait and one request means
    // none.
    QCOMPARE(clock.waits.size(), requests - 1);
}

QTEST_MAIN(TestSysInfo)
#include "tst_sysinfo.moc"
