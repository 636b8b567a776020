// The uninstaller's window, its start-up check and the reason survey against a server on
// 127.0.0.1.
#include "actrecorder.h"
#include "basewidget.h"
#include "documentbounds.h"
#include "platform.h"
#include "probeprocess.h"
#include "promptanswerer.h"
#include "recordingserver.h"
#include "sandbox.h"
#include "session.h"
#include "survey.h"
#include "uninstallerentry.h"
#include "webclient.h"
#include "webrequest.h"
#include "widget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

const QString uninstallKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%1");
const QString settingsKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Havrel\\%1\\Settings");

// An installed client whose uninstaller asks the given content-management server (none: a
// closed port).
struct Installed
{
    Installed(Sandbox &sandbox, const QString &third, const QString &lang, const QString &bsServer = QString())
        : key(third == QLatin1String("KDRender") ? QStringLiteral("TesmarKD") : QStringLiteral("TesmarQLV"))
    {
        // sandbox.writeFile is given a path relative to the sandbox root, so the absolute folder
        // is turned into a relative one before each write.
        installDir = QDir::toNativeSeparators(sandbox.path(QStringLiteral("programs/Havrel/%1/5.1.3.0.01234").arg(key)));
        const QString relative = QDir(sandbox.root()).relativeFilePath(installDir);
        sandbox.writeFile(relative + QStringLiteral("/uninstall.exe"), "uninstaller");
        sandbox.writeFile(relative + QStringLiteral("/service.ini"),
                          "[server]\nbs=" + (bsServer.isEmpty() ? QByteArray("http://127.0.0.1:9") : bsServer.toUtf8())
                              // A failed request is not waited on for real.
                              + "\n[network]\ntries=1\n");
        // Every test builds Installed before its Widget or Session, so these read service.ini and
        // the registry for this folder.
        BaseWidget::setProgramDirForTesting(installDir);
        Sandbox::setRegistryValue(uninstallKey.arg(key), QStringLiteral("installDir"), installDir);
        // The per-user record the window reads for its language, names and third value; the texts
        // test expects the name or nameEN from here as the title.
        Sandbox::setRegistryValue(settingsKey.arg(key), QStringLiteral("info"),
                                  QStringLiteral("{\"exe\":\"Tesmar.exe\",\"lang\":\"%1\",\"name\":\"泰斯玛渲染\","
                                                 "\"nameEN\":\"Tesmar Render\",\"third\":\"%2\"}")
                                      .arg(lang, third));
    }
    // One of the two key names picked in the constructor; it fills the %1 of both registry paths.
    QString key;
    // The folder in native separators, as stored under installDir; unreachableServerStillRemoves
    // checks that it is gone afterwards.
    QString installDir;
};

// Starting and stopping programs is recorded, not done.
template <typename T>
T *child(const Widget &window, const char *name)
{
    // Looks the widget up by its object name and gives null when none has that name;
    // surveyRoundTrip relies on that null once the pages are gone.
    return window.findChild<T *>(QString::fromLatin1(name));
}

// Ids 1 to 4 are the reasons the list fills, and 5 is Other, whose tooltip "-1" appears once the
// list arrives. The cast gives null for a button that is not a check box.
QCheckBox *option(const Widget &window, int id)
{
    return qobject_cast<QCheckBox *>(window.reasonGroup->button(id));
}

// Types text key by key as a keyboard would, characters outside ASCII included.
void typeInto(QWidget *widget, const QString &text)
{
    // ASCII characters get the key code of their upper-case form, so 'a' becomes 0x41, Qt::Key_A.
    // Other characters get key 0 and travel in the event's text alone, which QTest::keyClicks does
    // not do for them.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c.unicode() < 128 ? QChar(c).toUpper().unicode() : 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// The window lets go of a reply once it has handled it.
bool listHandled(const Widget &window)
{
    // The window's web client keeps a WebRequest child while a reply is outstanding. An empty list
    // means the reason list has been answered and dealt with.
    return window.netClient->findChildren<WebRequest *>().isEmpty();
}

// Six rows in shuffled order with ids 11 to 16 and orders 1 to 6. Taking the four lowest orders
// gives ids 11, 12, 13 and 14 for options 1 to 4.
QByteArray sixRows()
{
    return QStringLiteral("{\"rows\":[{\"id\":16,\"order\":6,\"reason\":\"六\"},{\"id\":12,\"order\":2,\"reason\":\"价格太高\"},"
                          "{\"id\":15,\"order\":5,\"reason\":\"五\"},{\"id\":11,\"order\":1,\"reason\":\"不好用\"},"
                          "{\"id\":14,\"order\":4,\"reason\":\"速度慢\"},{\"id\":13,\"order\":3,\"reason\":\"找到替代\"}],\"total\":6}")
        .toUtf8();
}

// Fetched with GET when the window opens.
const QByteArray listPath = "/cms/uninstallReason/getPresent";
// Posted with the chosen reasons when the removal begins.
const QByteArray answerPath = "/cms/uninstallReason/getUserUninstallReason";

} // namespace

// QtTest runs each private slot in turn. A slot named with _data fills the table of rows that its
// partner slot runs once per row.
class TestUninstallWindow : public QObject
{
    Q_OBJECT
private slots:
    void reasonsFromReply_data();
    void reasonsFromReply();
    void answerBody_data();
    void answerBody();
    void surveyRoundTrip();
    void answerWithoutList_data();
    void answerWithoutList();
    void skippedSurvey_data();
    void skippedSurvey();
    void unreachableServerStillRemoves();
    void commitButtonFollowsOptions();
    void otherTextAndOption();
    void pastingPastTheLimit_data();
    void pastingPastTheLimit();
    void contactInput_data();
    void contactInput();
    void texts_data();
    void texts();
    void maxRunning_data();
    void maxRunning();
};

void TestUninstallWindow::reasonsFromReply_data()
{
    QTest::addColumn<QByteArray>("body");
    // Each entry is a reason's text, '=', then its id, in the order the options get them.
    QTest::addColumn<QStringList>("expected"); // "text=id"

    QTest::newRow("six rows: the four of lowest order") << sixRows() << QStringList{"不好用=11", "价格太高=12", "找到替代=13", "速度慢=14"};
    // Orders 1, 1 and 0. Order 0 sorts first, giving c=3. Of the two rows with order 1 only the
    // later one, b=2, is kept, so three rows yield two reasons.
    QTest::newRow("equal orders: the later wins")
        << QByteArray(R"({"rows":[{"id":1,"order":1,"reason":"a"},{"id":2,"order":1,"reason":"b"},{"id":3,"order":0,"reason":"c"}]})")
        << QStringList{"c=3", "b=2"};
    QTest::newRow("two rows") << QByteArray(R"({"rows":[{"id":7,"order":2,"reason":"b"},{"id":5,"order":1,"reason":"a"}]})")
                              << QStringList{"a=5", "b=7"};
    // Numbers given as strings read as 0: "9" gives id 0, and order "1" becomes 0, so y sorts
    // ahead of x (order 3).
    QTest::newRow("id and order as strings count as 0")
        << QByteArray(R"({"rows":[{"id":"9","order":3,"reason":"x"},{"id":4,"order":"1","reason":"y"}]})")
        << QStringList{"y=4", "x=0"};
    // With no reason, or a reason that is not a string, the text is empty; with no id, the id is
    // 0.
    QTest::newRow("missing fields") << QByteArray(R"({"rows":[{"order":1},{"order":2,"reason":5}]})") << QStringList{"=0", "=0"};
    // The bare 3 reads as a row with every field 0, so it sorts before b's order 1.
    QTest::newRow("element that is no object") << QByteArray(R"({"rows":[3,{"id":2,"order":1,"reason":"b"}]})")
                                               << QStringList{"=0", "b=2"};
    // Each of the three following rows is a reply that yields no reasons at all.
    QTest::newRow("rows not an array") << QByteArray(R"({"rows":{"id":1}})") << QStringList{};
    QTest::newRow("not a JSON object") << QByteArray(R"([{"rows":[]}])") << QStringList{};
    QTest::newRow("not JSON") << QByteArray("<html>502</html>") << QStringList{};
    // Nesting and size past any reason list: refused before the parser, which recurses, sees it.
    const QByteArray row = R"({"id":1,"order":1,"reason":"a"})";
    // Wraps the row in depth-2 extra arrays inside the rows array. At the bound the single element
    // is an array, not an object, so it reads as "=0".
    const auto nested = [&](int depth) {
        return QByteArray(R"({"rows":[)") + QByteArray(depth - 2, '[') + row + QByteArray(depth - 2, ']') + "]}";
    };
    QTest::newRow("nested at the bound") << nested(DocumentBounds::maxDepth - 1) << QStringList{"=0"};
    QTest::newRow("nested one past the bound") << nested(DocumentBounds::maxDepth + 1) << QStringList{};
    // Only brackets outside strings add depth, so a reason made of 100 '[' characters is read
    // normally.
    QTest::newRow("brackets in strings do not count")
        << QByteArray(R"({"rows":[{"id":1,"order":1,"reason":")" + QByteArray(100, '[') + R"("}]})")
        << QStringList{QString(100, QLatin1Char('[')) + QStringLiteral("=1")};
    QTest::newRow("a hundred thousand levels") << (QByteArray(100000, '[') + QByteArray(100000, ']')) << QStringList{};
    // The reason alone is maxReplySize bytes, so the whole body is larger than the limit and
    // nothing is read.
    QTest::newRow("larger than any list")
        << QByteArray(R"({"rows":[{"id":1,"order":1,"reason":")" + QByteArray(Survey::maxReplySize, 'x') + R"("}]})")
        << QStringList{};
}

void TestUninstallWindow::reasonsFromReply()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);

    QStringList got;
    // reasonsFromReply is called statically on the bytes, with no window or server.
    for (const Survey::Reason &reason : Survey::reasonsFromReply(body))
        got.append(reason.text + QLatin1Char('=') + QString::number(reason.id));
    QCOMPARE(got, expected);
}

void TestUninstallWindow::answerBody_data()
{
    // The tooltips of the checked options: a reason id, "-1" for Other, or empty for an option the
    // list never filled, which is sent as id 0.
    QTest::addColumn<QStringList>("toolTips");
    QTest::addColumn<QString>("other");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QByteArray>("body");

    // Only the "-1" entry carries contact and other. QJsonDocument writes keys in sorted order,
    // which is why contact precedes id and other.
    QTest::newRow("reasons 1 and 3 and Other") << QStringList{"11", "13", "-1"} << "太贵了" << "a@b.cn"
                                               << QByteArray(R"({"rows":[{"id":11},{"id":13},{"contact":"a@b.cn","id":0,"other":"太贵了"}]})");
    QTest::newRow("Other with empty texts") << QStringList{"-1"} << "" << ""
                                            << QByteArray(R"({"rows":[{"contact":"","id":0,"other":""}]})");
    // No "-1" entry, so the other and contact strings never reach the body.
    QTest::newRow("options the list never filled") << QStringList{"", ""} << "ignored" << "ignored"
                                                   << QByteArray(R"({"rows":[{"id":0},{"id":0}]})");
    QTest::newRow("nothing checked") << QStringList{} << "" << "" << QByteArray(R"({"rows":[]})");
    // Only the other text is cut, from 150 characters to 100; the contact stays as given.
    QTest::newRow("text cut at 100 characters") << QStringList{"-1"} << QString(150, QLatin1Char('x')) << "1"
                                                << QByteArray(R"({"rows":[{"contact":"1","id":0,"other":")" + QByteArray(100, 'x') + "\"}]}");
}

void TestUninstallWindow::answerBody()
{
    QFETCH(QStringList, toolTips);
    QFETCH(QString, other);
    QFETCH(QString, contact);
    QFETCH(QByteArray, body);

    QCOMPARE(Survey::answerBody(toolTips, other, contact), body);
}

void TestUninstallWindow::surveyRoundTrip()
{
    Sandbox sandbox;
    RecordingServer server;
    server.answer(listPath, sixRows());
    server.answer(answerPath, "{\"code\":0}");
    Installed installed(sandbox, QString(), QStringLiteral("zh_cn"), server.base());
    ActRecorder acts;

    Widget window;
    window.show();
    // The fourth option keeps the placeholder text until the list reply has been applied.
    QVERIFY(QTest::qWaitFor([&] { return option(window, 4)->text() != QStringLiteral("无"); }, 30000));
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.first().method, QByteArray("GET"));
    QCOMPARE(server.requests.first().target, listPath);
    const QStringList texts = {"不好用", "价格太高", "找到替代", "速度慢"};
    for (int id = 1; id <= 4; ++id) {
        QCOMPARE(option(window, id)->text(), texts.at(id - 1));
        // Each option's tooltip holds its reason's id, 10 + id here (11 to 14).
        QCOMPARE(option(window, id)->toolTip(), QString::number(10 + id));
    }
    QCOMPARE(option(window, 5)->toolTip(), QStringLiteral("-1"));

    // The first click only moves to the survey page (index 1); the removal waits for the commit
    // button.
    QTest::mouseClick(child<QPushButton>(window, "uninstall"), Qt::LeftButton);
    QCOMPARE(child<QStackedWidget>(window, "stackedWidget")->currentIndex(), 1);
    QVERIFY(!window.uninstalled);
    option(window, 1)->click();
    option(window, 3)->click();
    child<QTextEdit>(window, "textEdit")->setPlainText(QStringLiteral("太贵了"));
    // Typed key by key so the contact field's input filter sees each character.
    QTest::keyClicks(child<QLineEdit>(window, "phone"), QStringLiteral("a@b.cn"));
    QTest::mouseClick(child<QPushButton>(window, "uninstall_commit"), Qt::LeftButton);
    QVERIFY(window.uninstalled);

    // The answer is the second request, after the list's GET.
    QVERIFY(server.waitForRequests(2));
    const RecordingServer::Request answer = server.requests.at(1);
    QCOMPARE(answer.method, QByteArray("POST"));
    QCOMPARE(answer.target, answerPath);
    QCOMPARE(answer.headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(answer.body, QByteArray(R"({"rows":[{"id":11},{"id":13},{"contact":"a@b.cn","id":0,"other":"太贵了"}]})"));
    // The pages are gone once the event loop runs again; the finish view shows.
    QVERIFY(QTest::qWaitFor([&] { return !child<QStackedWidget>(window, "stackedWidget"); }, 5000));
    QVERIFY(child<QPushButton>(window, "uninstall_ok")->isVisible());
}

void TestUninstallWindow::answerWithoutList_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("list");

    // A failed list: no option is filled and Other keeps an empty tooltip.
    QTest::newRow("server error") << 500 << sixRows();
    QTest::newRow("two rows") << 200 << QByteArray(R"({"rows":[{"id":7,"order":2,"reason":"b"},{"id":5,"order":1,"reason":"a"}]})");
}

// The window is never shown, so buttons are pressed with click() rather than QTest::mouseClick.
void TestUninstallWindow::answerWithoutList()
{
    QFETCH(int, status);
    QFETCH(QByteArray, list);

    Sandbox sandbox;
    RecordingServer server;
    server.answer(listPath, list, status);
    Installed installed(sandbox, QString(), QStringLiteral("zh_cn"), server.base());
    ActRecorder acts;

    Widget window;
    QVERIFY(server.waitForRequests(1));
    QVERIFY(QTest::qWaitFor([&] { return listHandled(window); }, 30000));
    // With only two rows, options 3 and 4 keep the placeholder text.
    QCOMPARE(option(window, 3)->text(), QStringLiteral("无"));
    QCOMPARE(option(window, 4)->text(), QStringLiteral("无"));
    QCOMPARE(option(window, 5)->toolTip().isEmpty(), status != 200);
    option(window, 1)->click();
    option(window, 4)->click();
    // Setting the text also checks Other, so three options are sent.
    child<QTextEdit>(window, "textEdit")->setPlainText(QStringLiteral("x"));
    child<QPushButton>(window, "uninstall_commit")->click();
    QVERIFY(server.waitForRequests(2));
    // With the list: option 1 gets id 5 (order 1), option 4 was never filled (id 0), and Other
    // carries its text. Without the list every tooltip is empty, so all three rows are bare id 0.
    QCOMPARE(server.requests.at(1).body,
             status == 200 ? QByteArray(R"({"rows":[{"id":5},{"id":0},{"contact":"","id":0,"other":"x"}]})")
                           : QByteArray(R"({"rows":[{"id":0},{"id":0},{"id":0}]})"));
}

void TestUninstallWindow::skippedSurvey_data()
{
    QTest::addColumn<QString>("third");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("answered");

    // English, standard edition: the survey page is skipped, yet an empty answer is still posted.
    QTest::newRow("English standard: empty answer") << "" << "en_us" << true;
    QTest::newRow("partner: no answer") << "Vantoo" << "zh_cn" << false;
    QTest::newRow("KDRender: no answer") << "KDRender" << "zh_cn" << false;
}

void TestUninstallWindow::skippedSurvey()
{
    QFETCH(QString, third);
    QFETCH(QString, lang);
    QFETCH(bool, answered);

    Sandbox sandbox;
    RecordingServer server;
    server.answer(listPath, sixRows());
    Installed installed(sandbox, third, lang, server.base());
    ActRecorder acts;

    Widget window;
    window.show();
    QVERIFY(QTest::qWaitFor([&] { return listHandled(window); }, 30000));
    QCOMPARE(server.requests.size(), 1);
    // Each row still fetched the list exactly once before this click.
    QTest::mouseClick(child<QPushButton>(window, "uninstall"), Qt::LeftButton);
    // Straight to the removal, the survey page never shown.
    QVERIFY(window.uninstalled);
    QCOMPARE(child<QStackedWidget>(window, "stackedWidget")->currentIndex(), 0);
    // An answer is a request on its way, handed over before the removal began.
    QCOMPARE(window.netClient->findChildren<WebRequest *>().size(), answered ? 1 : 0);
    if (answered) {
        QVERIFY(server.waitForRequests(2));
        QCOMPARE(server.requests.at(1).body, QByteArray(R"({"rows":[]})"));
    }
}

void TestUninstallWindow::unreachableServerStillRemoves()
{
    Sandbox sandbox;
    // No server given, so both the list and the answer fail against a closed port, and service.ini
    // allows one try.
    Installed installed(sandbox, QString(), QStringLiteral("zh_cn"));
    ActRecorder acts;

    Widget window;
    QTest::mouseClick(child<QPushButton>(window, "uninstall"), Qt::LeftButton);
    option(window, 2)->click();
    child<QPushButton>(window, "uninstall_commit")->click();
    QVERIFY(window.uninstalled);
    // The removal went ahead in spite of the failed answer: the folder is gone and the installDir
    // value is cleared.
    QVERIFY(!QFileInfo::exists(installed.installDir));
    QVERIFY(Sandbox::registryValue(uninstallKey.arg(installed.key), QStringLiteral("installDir")).isNull());
}

void TestUninstallWindow::commitButtonFollowsOptions()
{
    Sandbox sandbox;
    Installed installed(sandbox, QString(), QStringLiteral("zh_cn"));
    Widget window;
    QPushButton *commit = child<QPushButton>(window, "uninstall_commit");

    // Commit is enabled exactly while some option is checked.
    QVERIFY(!commit->isEnabled());
    for (int id = 1; id <= 5; ++id) {
        option(window, id)->click();
        QVERIFY2(commit->isEnabled(), qPrintable(QString::number(id)));
        option(window, id)->click();
        QVERIFY(!commit->isEnabled());
    }
    // With 2 and 4 checked, unchecking 2 leaves 4, so commit stays on; unchecking 4 leaves none.
    option(window, 2)->click();
    option(window, 4)->click();
    option(window, 2)->click();
    QVERIFY(commit->isEnabled());
    option(window, 4)->click();
    QVERIFY(!commit->isEnabled());
}

void TestUninstallWindow::otherTextAndOption()
{
    Sandbox sandbox;
    Installed installed(sandbox, QString(), QStringLiteral("zh_cn"));
    Widget window;
    window.show();
    QTextEdit *text = child<QTextEdit>(window, "textEdit");
    QCheckBox *other = option(window, 5);

    // Typing into the Other text checks Other and so enables commit.
    QTest::keyClicks(text, QStringLiteral("ab"));
    QVERIFY(other->isChecked());
    QVERIFY(child<QPushButton>(window, "uninstall_commit")->isEnabled());
    QTest::keyClick(text, Qt::Key_Backspace);
    QVERIFY(other->isChecked());
    // Only the backspace that empties the text unchecks Other.
    QTest::keyClick(text, Qt::Key_Backspace);
    QVERIFY(!other->isChecked());
    QVERIFY(!child<QPushButton>(window, "uninstall_commit")->isEnabled());

    QTest::keyClicks(text, QStringLiteral("kept until Other goes"));
    // Unchecking Other clears whatever text was kept.
    other->click();
    QVERIFY(text->toPlainText().isEmpty());
    QVERIFY(!other->isChecked());
}

void TestUninstallWindow::pastingPastTheLimit_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("paste");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("cursorAfter");

    // 150 characters, half again the 100 allowed.
    const QString digits = QStringLiteral("0123456789").repeated(15);
    QTest::newRow("150 into an empty field") << "" << 0 << digits << digits.left(100) << 100;
    // 90 characters leave room for 10 of the 15 pasted. They go in at 40, so the cursor ends at 50
    // and the 50 trailing characters follow.
    QTest::newRow("into the middle of 90") << QString(90, QLatin1Char('a')) << 40 << QStringLiteral("XXXXXXXXXXXXXXX")
                                           << QString(40, QLatin1Char('a')) + QStringLiteral("XXXXXXXXXX") + QString(50, QLatin1Char('a'))
                                           << 50;
    // 99 plus 1 reaches the limit exactly, so nothing is cut.
    QTest::newRow("exactly 100 stays") << QString(99, QLatin1Char('a')) << 99 << QStringLiteral("b")
                                       << QString(99, QLatin1Char('a')) + QLatin1Char('b') << 100;
}

void TestUninstallWindow::pastingPastTheLimit()
{
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, paste);
    QFETCH(QString, after);
    QFETCH(int, cursorAfter);

    Sandbox sandbox;
    Installed installed(sandbox, QString(), QStringLiteral("zh_cn"));
    Widget window;
    QTextEdit *text = child<QTextEdit>(window, "textEdit");
    text->setPlainText(before);
    QTextCursor position = text->textCursor();
    position.setPosition(cursor);
    text->setTextCursor(position);

    // What a paste does: the clipboard's text inserted at the cursor in one edit.
    text->insertPlainText(paste);
    QCOMPARE(text->toPlainText(), after);
    QCOMPARE(text->textCursor().position(), cursorAfter);
    // A paste checks Other just as typing does.
    QVERIFY(option(window, 5)->isChecked());
}

void TestUninstallWindow::contactInput_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");

    QTest::newRow("mail address") << "li.ming@qq.com" << "li.ming@qq.com";
    // Digits are kept; the plus, spaces, dashes and Chinese characters are dropped, leaving
    // 8613800138000.
    QTest::newRow("spaces, dashes, plus and Chinese refused") << "+86 138-0013 8000 电话" << "8613800138000";
    // Input stops at 30 characters: 40 typed, 30 kept.
    QTest::newRow("stops at 30") << QString(40, QLatin1Char('7')) << QString(30, QLatin1Char('7'));
}

void TestUninstallWindow::contactInput()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);

    Sandbox sandbox;
    Installed installed(sandbox, QString(), QStringLiteral("zh_cn"));
    Widget window;
    window.show();
    QLineEdit *phone = child<QLineEdit>(window, "phone");
    // typeInto rather than QTest::keyClicks, so the Chinese characters arrive as key events too.
    typeInto(phone, typed);
    QCOMPARE(phone->text(), kept);
    QVERIFY(!phone->isClearButtonEnabled());
}

void TestUninstallWindow::texts_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("third");
    // Compared in this order with the title label and the uninstall, cancel, commit and finish
    // buttons.
    QTest::addColumn<QStringList>("texts"); // title, uninstall, cancel, commit, finish

    QTest::newRow("Chinese") << "zh_cn" << "" << QStringList{"泰斯玛渲染", "卸载", "取消", "确定卸载", "卸载完成"};
    QTest::newRow("English") << "en_us" << "" << QStringList{"Tesmar Render", "Uninstall", "Cancel", "Uninstall", "Finish"};
    QTest::newRow("partner, Chinese") << "zh_cn" << "Vantoo" << QStringList{"泰斯玛渲染", "卸载", "取消", "确定卸载", "卸载完成"};
}

void TestUninstallWindow::texts()
{
    QFETCH(QString, lang);
    QFETCH(QString, third);
    QFETCH(QStringList, texts);

    Sandbox sandbox;
    Installed installed(sandbox, third, lang);
    Widget window;
    QCOMPARE(child<QLabel>(window, "title")->text(), texts.at(0));
    QCOMPARE(child<QPushButton>(window, "uninstall")->text(), texts.at(1));
    QCOMPARE(child<QPushButton>(window, "cancel")->text(), texts.at(2));
    QCOMPARE(child<QPushButton>(window, "uninstall_commit")->text(), texts.at(3));
    QCOMPARE(child<QPushButton>(window, "uninstall_ok")->text(), texts.at(4));
    QVERIFY(child<QPushButton>(window, "uninstall_ok")->isHidden());
    // The background picture depends only on whether a third value is set. The logo is styled only
    // without one.
    QCOMPARE(child<QLabel>(window, "label_bg")->styleSheet(),
             third.isEmpty() ? QStringLiteral("background-image: url(:/bg1.png);") : QStringLiteral("background-image: url(:/bg1_third.png);"));
    QCOMPARE(child<QLabel>(window, "label")->styleSheet(),
             third.isEmpty() ? QStringLiteral("background-image: url(:/logo.png)") : QString());
    // The survey keeps its Chinese texts: it is shown in Chinese only.
    QCOMPARE(child<QLabel>(window, "label_2")->text(), QStringLiteral("请选择卸载原因（必选）"));
    QCOMPARE(child<QLineEdit>(window, "phone")->placeholderText(), QStringLiteral("电话/邮箱/QQ"));
    // Each window opens on its first page.
    QCOMPARE(child<QStackedWidget>(window, "stackedWidget")->currentIndex(), 0);
}

void TestUninstallWindow::maxRunning_data()
{
    QTest::addColumn<QString>("third");
    QTest::addColumn<QString>("lang");
    // The prompt is the text the answerer expects to see.
    QTest::addColumn<QString>("prompt"); // empty: no prompt, the window opens

    QTest::newRow("Chinese") << "" << "zh_cn" << "请先关闭max，再卸载客户端！";
    QTest::newRow("English") << "" << "en_us" << "Pleace close max first and uninstall client!";
    QTest::newRow("partner") << "Vantoo" << "zh_cn" << "请先关闭max，再卸载客户端！";
    QTest::newRow("KDRender does not mind") << "KDRender" << "zh_cn" << "";
}

void TestUninstallWindow::maxRunning()
{
    QFETCH(QString, third);
    QFETCH(QString, lang);
    QFETCH(QString, prompt);

    Sandbox sandbox;
    Installed installed(sandbox, third, lang);
    // The session is read from the folder Installed registered, so it carries this row's language
    // and third value.
    const Session session = Session::load(BaseWidget::programDir());
    // A running process named as 3ds Max, which the start-up check looks for.
    ProbeProcess max(sandbox, QStringLiteral("3dsmax.exe"));
    QVERIFY(max.isStarted());

    // Presses okBtn on each prompt that appears and records its text.
    PromptAnswerer answerer({QStringLiteral("okBtn")});
    // checks returns true only when it showed no prompt, and that happens only in the KDRender
    // row.
    QCOMPARE(UninstallerEntry::checks(session), prompt.isEmpty());
    QCOMPARE(answerer.texts, prompt.isEmpty() ? QStringList{} : QStringList{prompt});
    // Nothing was removed.
    QVERIFY(QFileInfo::exists(installed.installDir + QStringLiteral("/uninstall.exe")));
}

// QTEST_MAIN makes the QApplication the widgets need and runs the slots in order.
QTEST_MAIN(TestUninstallWindow)
#include "tst_uninstallwindow.moc"
