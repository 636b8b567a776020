/*
 * Drives the message box that MsgTool::ask and MsgTool::warn open, the way a user would, and
 * checks the answer each way out gives, the labels in each language, the size and scrolling with
 * long text, and that no box is left behind. The tests read the result only after the prompt call
 * returns, so each one first queues a zero-delay timer that fires while the box is up. The timer
 * finds the visible MsgBox through openBox, copies what it shows into a SeenBox, then clicks a
 * button or closes it. Sandbox writes the branding (language, name) that the box reads.
 */
#include "basewidget.h"
#include "msgbox.h"
#include "msgtool.h"
#include "sandbox.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <functional>

namespace {

// Skips hidden boxes, so a box already answered but not yet deleted is not taken for the one now
// open; nullptr when none is showing.
MsgBox *openBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<MsgBox *>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Filled inside the timer while the box is up and read once the prompt has returned, so it must
// outlive the prompt call.
struct SeenBox
{
    QString title;
    QString ok;
    QString cancel;
    bool cancelShown = false;
    QString info;
    QSize size;
};

// Answers the box that the next prompt opens, as a user would, and notes what it showed.
void answerNextBox(const QString &action, SeenBox *seen)
{
    // A zero delay makes the lambda run only when an event loop turns, which here is the prompt's
    // own loop after the box is shown.
    QTimer::singleShot(0, [action, seen] {
        MsgBox *box = openBox();
        QVERIFY(box);
        seen->title = box->findChild<QLabel *>(QStringLiteral("title"))->text();
        seen->ok = box->findChild<QPushButton *>(QStringLiteral("okBtn"))->text();
        auto *noBtn = box->findChild<QPushButton *>(QStringLiteral("noBtn"));
        seen->cancel = noBtn->text();
        seen->cancelShown = noBtn->isVisible();
        seen->info = box->findChild<QLabel *>(QStringLiteral("info"))->text();
        seen->size = box->size();
        // "system close" closes the window as the system's close would; any other action is the
        // object name of the button to click, e.g. "closeButton".
        if (action == QLatin1String("system close"))
            box->close();
        else
            QTest::mouseClick(box->findChild<QPushButton *>(action), Qt::LeftButton);
    });
}

} // namespace

class TestMsgBox : public QObject
{
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void longMessageKeepsSize();
    void longMessageScrollsToItsEnd();
    void boxIsReleasedAfterAnswer();
    void answersBeforeAnythingIsKnown();
};

void TestMsgBox::answers_data()
{
    QTest::addColumn<bool>("question");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<int>("expected");

    // 0 only for the OK button; every other way out, even closing a warn box, answers 1.
    QTest::newRow("ask, OK") << true << "okBtn" << true << 0;
    QTest::newRow("ask, Cancel") << true << "noBtn" << true << 1;
    QTest::newRow("ask, close button") << true << "closeButton" << true << 1;
    QTest::newRow("ask, system close") << true << "system close" << true << 1;
    QTest::newRow("ask, OK, English") << true << "okBtn" << false << 0;
    QTest::newRow("ask, Cancel, English") << true << "noBtn" << false << 1;
    QTest::newRow("warn, OK") << false << "okBtn" << true << 0;
    QTest::newRow("warn, close button") << false << "closeButton" << true << 1;
    QTest::newRow("warn, system close, English") << false << "system close" << false << 1;
}

void TestMsgBox::answers()
{
    QFETCH(bool, question);
    QFETCH(QString, action);
    QFETCH(bool, chinese);
    QFETCH(int, expected);

    Sandbox sandbox;
    sandbox.writeBranding({{"lang", chinese ? "zh_cn" : "en_us"}});

    SeenBox seen;
    answerNextBox(action, &seen);
    const QString text = QStringLiteral("客户端已安装，是否覆盖安装？");
    const int result = question ? MsgTool::ask(text, chinese) : MsgTool::warn(text, chinese);

    QCOMPARE(result, expected);
    QCOMPARE(seen.info, text);
    // A warn box hides noBtn, yet its text is still compared below.
    QCOMPARE(seen.cancelShown, question);
    QCOMPARE(seen.title, chinese ? QStringLiteral("提示") : QStringLiteral("Prompt"));
    QCOMPARE(seen.ok, chinese ? QStringLiteral("确定") : QStringLiteral("OK"));
    QCOMPARE(seen.cancel, chinese ? QStringLiteral("取消") : QStringLiteral("Cancel"));
}

void TestMsgBox::longMessageKeepsSize()
{
    Sandbox sandbox;
    sandbox.writeBranding({{"name", "n"}});
    SeenBox seen;
    answerNextBox(QStringLiteral("okBtn"), &seen);
    // Each of the 40 spaces becomes "a long message ", giving 600 characters.
    MsgTool::warn(QString(40, QLatin1Char(' ')).replace(QLatin1Char(' '), QStringLiteral("a long message ")), true);
    QVERIFY(seen.size.width() <= 396);
    QVERIFY(seen.size.height() <= 206);
}

// The box keeps its size, and what does not fit is not cut off: the text is laid out whole and
// scrolls.
void TestMsgBox::longMessageScrollsToItsEnd()
{
    Sandbox sandbox;
    sandbox.writeBranding({{"name", "n"}});
    bool whole = false;
    bool scrolls = false;
    QTimer::singleShot(0, [&] {
        MsgBox *box = openBox();
        QVERIFY(box);
        auto *info = box->findChild<QLabel *>(QStringLiteral("info"));
        auto *area = box->findChild<QScrollArea *>(QStringLiteral("infoArea"));
        QVERIFY(info && area);
        // Once the layout has taken the text in.
        QTest::qWaitFor([&] {
            // Whole when the label is at least as tall as its text needs at its present width, so
            // nothing is cut; scrolls needs a visible bar with a range above zero.
            whole = info->height() >= info->heightForWidth(info->width());
            scrolls = area->verticalScrollBar()->maximum() > 0 && area->verticalScrollBar()->isVisible();
            return whole && scrolls;
        });
        // Clicked whether or not the wait succeeded, so the prompt returns and the flags are
        // checked outside.
        QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("okBtn")), Qt::LeftButton);
    });
    MsgTool::warn(QString(40, QLatin1Char(' ')).replace(QLatin1Char(' '), QStringLiteral("a long message ")), false);
    QVERIFY(whole);
    QVERIFY(scrolls);
}

void TestMsgBox::boxIsReleasedAfterAnswer()
{
    Sandbox sandbox;
    sandbox.writeBranding({{"name", "n"}});
    SeenBox seen;
    answerNextBox(QStringLiteral("noBtn"), &seen);
    QCOMPARE(MsgTool::ask(QStringLiteral("?"), true), 1);
    // Boxes released with deleteLater are only deleted when posted DeferredDelete events are sent;
    // without this a hidden box could still be a top-level widget.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!openBox());
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<MsgBox *>(widget));
}

// A prompt shown before the product is known (no "TS.ini" beside the program, no installation
// registered) loads nothing: it answers, and the run goes on.
void TestMsgBox::answersBeforeAnythingIsKnown()
{
    // No branding is written, so the prompt runs with nothing known about the product.
    Sandbox sandbox;
    QList<int> ended;
    BaseWidget::setEndProgramForTesting([&](int code) { ended.append(code); });
    SeenBox seen;
    answerNextBox(QStringLiteral("okBtn"), &seen);
    const int result = MsgTool::ask(QStringLiteral("?"), true);
    // Reset before the checks, so a failing comparison cannot leave the hook in place for later
    // tests.
    BaseWidget::setEndProgramForTesting({});
    QCOMPARE(result, 0);
    QCOMPARE(seen.info, QStringLiteral("?"));
    QCOMPARE(ended, QList<int>());
}

QTEST_MAIN(TestMsgBox)
#include "tst_msgbox.moc"
