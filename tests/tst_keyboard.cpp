// Every window and prompt of the suite, in both languages, as a keyboard and screen-reader user
// meets it: the Tab key visits only controls that can be seen, from the main action on; every
// control a reader must name has a name; Return presses the main action, Esc the close or cancel.
// What a reader is told comes from Qt's accessibility interface in the probe (the tree of
// interfaces and the events Qt hands to a reader's bridge), so no AT-SPI bus is needed.
#include "windowreport.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

namespace {

QJsonObject node(const QJsonObject &report, const QString &name)
{
    for (const QJsonValue &value : report.value(QStringLiteral("tree")).toArray()) {
        if (value.toObject().value(QStringLiteral("name")).toString() == name)
            return value.toObject();
    }
    return QJsonObject();
}

// A field of a tree node as text: "role", "accessibleName", "description", "parent", "labelledBy"
// (the labels' names, joined) or a state ("expanded", "invisible", ...).
QString field(const QJsonObject &control, const QString &name)
{
    const QJsonValue value = control.contains(name) ? control.value(name) : control.value(QStringLiteral("state")).toObject().value(name);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isArray()) {
        QStringList parts;
        for (const QJsonValue &part : value.toArray())
            parts.append(part.toString());
        return parts.join(QLatin1Char(','));
    }
    return value.toString();
}

QStringList names(const QJsonArray &list, const QString &key = QStringLiteral("name"))
{
    QStringList result;
    for (const QJsonValue &value : list)
        result.append(value.isString() ? value.toString() : value.toObject().value(key).toString());
    return result;
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT
private slots:
    void windows_data();
    void windows();
    void titles_data();
    void titles();
    void screenReader_data();
    void screenReader();
    void survey();
    void installing_data();
    void installing();
};

void TestKeyboard::windows_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("language");
    // The control the focus starts on, the button Return presses there (none while the page's
    // main action waits) and the one Esc presses.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("enter");
    QTest::addColumn<QString>("escape");

    for (const QString &language : {QStringLiteral("zh"), QStringLiteral("en")}) {
        const QByteArray suffix = ", " + language.toLatin1();
        QTest::newRow(QByteArray("install" + suffix).constData()) << "install" << "window" << language << "install" << "install" << "closeBtn";
        QTest::newRow(QByteArray("install options" + suffix).constData()) << "install" << "custom" << language << "install" << "install" << "closeBtn";
        QTest::newRow(QByteArray("uninstall" + suffix).constData()) << "uninstall" << "window" << language << "uninstall" << "uninstall" << "closeBtn";
        // Opened on a failed attempt: the retry button and the close button show.
        QTest::newRow(QByteArray("update" + suffix).constData()) << "update" << "window" << language << "update" << "update" << "closeBtn";
        QTest::newRow(QByteArray("question" + suffix).constData()) << "install" << "question" << language << "okBtn" << "okBtn" << "noBtn";
        QTest::newRow(QByteArray("notice" + suffix).constData()) << "install" << "notice" << language << "okBtn" << "okBtn" << "closeButton";
    }
    // Chinese standard builds only; the commit waits for a reason.
    QTest::newRow("survey, zh") << "uninstall" << "survey" << "zh" << "check1" << "" << "closeBtn";
    // After an installation driven by Return alone: the main button starts the client.
    QTest::newRow("installed, zh") << "install" << "installing" << "zh" << "install" << "install" << "closeBtn";
    QTest::newRow("installed, en") << "install" << "installing" << "en" << "install" << "install" << "closeBtn";
}

void TestKeyboard::windows()
{
    QFETCH(QString, program);
    QFETCH(QString, kind);
    QFETCH(QString, language);
    QFETCH(QString, first);
    QFETCH(QString, enter);
    QFETCH(QString, escape);

    QString error;
    const QJsonObject report = windowReport(program, kind, language, {}, &error);
    QVERIFY2(!report.isEmpty(), qPrintable(error));

    const QJsonArray chain = report.value(QStringLiteral("tabChain")).toArray();
    QVERIFY(!chain.isEmpty());
    QCOMPARE(chain.first().toObject().value(QStringLiteral("name")).toString(), first);
    QStringList visited;
    for (const QJsonValue &value : chain) {
        const QJsonObject control = value.toObject();
        const QString name = control.value(QStringLiteral("name")).toString();
        QVERIFY2(control.value(QStringLiteral("visible")).toBool(), qPrintable(name + QStringLiteral(" is hidden")));
        QVERIFY2(control.value(QStringLiteral("inside")).toBool(), qPrintable(name + QStringLiteral(" lies outside the window")));
        QVERIFY2(!control.value(QStringLiteral("accessibleName")).toString().isEmpty(), qPrintable(name + QStringLiteral(" has no name")));
        QVERIFY2(!visited.contains(name), qPrintable(name + QStringLiteral(" comes twice")));
        visited.append(name);
    }
    // The way out is on the way round.
    QVERIFY2(visited.contains(escape), qPrintable(visited.join(QLatin1Char(' '))));

    // Named, shown or not yet: the icon-only buttons, the fields, the progress bars; in the
    // window's language where they show (the survey page comes in Chinese only).
    const bool chinese = language == QLatin1String("zh");
    for (const QJsonValue &value : report.value(QStringLiteral("controls")).toArray()) {
        const QJsonObject control = value.toObject();
        const QString name = control.value(QStringLiteral("name")).toString();
        const QString spoken = control.value(QStringLiteral("accessibleName")).toString();
        QVERIFY2(!spoken.isEmpty(), qPrintable(name + QStringLiteral(" has no name")));
        const bool shows = control.value(QStringLiteral("visible")).toBool() || control.value(QStringLiteral("class")).toString() == QLatin1String("QProgressBar");
        if (shows && control.value(QStringLiteral("text")).toString().isEmpty()) {
            const bool han = std::any_of(spoken.cbegin(), spoken.cend(), [](QChar c) { return c.script() == QChar::Script_Han; });
            QVERIFY2(han == chinese, qPrintable(name + QStringLiteral(" is named in the other language: ") + spoken));
        }
    }

    QCOMPARE(report.value(QStringLiteral("return")).toString(), enter);
    QCOMPARE(report.value(QStringLiteral("escape")).toString(), escape);

    if (kind == QLatin1String("question") || kind == QLatin1String("notice")) {
        // A prompt is read by its title, then its text, while the focus stands on OK.
        QCOMPARE(report.value(QStringLiteral("accessibleName")).toString(), chinese ? QStringLiteral("提示") : QStringLiteral("Prompt"));
        QVERIFY(!report.value(QStringLiteral("accessibleDescription")).toString().isEmpty());
    }
    if (program == QLatin1String("update")) {
        // The failure is told to a reader as it is shown: the line's new name, and its text as a
        // changed value (what UI Automation speaks as a notification).
        const QJsonArray events = report.value(QStringLiteral("events")).toArray();
        const auto told = [&events](const QString &type, const QString &key) {
            return std::any_of(events.begin(), events.end(), [&](const QJsonValue &value) {
                const QJsonObject event = value.toObject();
                return event.value(QStringLiteral("type")).toString() == type
                    && event.value(QStringLiteral("name")).toString() == QLatin1String("err")
                    && !event.value(key).toString().isEmpty();
            });
        };
        QVERIFY(told(QStringLiteral("name"), QStringLiteral("text")));
        QVERIFY(told(QStringLiteral("value"), QStringLiteral("value")));
    }
}

void TestKeyboard::titles_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("language");
    // What the window list, the task bar and a reader show: the product's name and what the
    // window is; the window a window, the prompt a dialog.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("role");

    QTest::newRow("install, zh") << "install" << "window" << "zh" << "泰斯玛 安装" << "window";
    QTest::newRow("install, en") << "install" << "window" << "en" << "Tesmar Setup" << "window";
    QTest::newRow("uninstall, zh") << "uninstall" << "window" << "zh" << "泰斯玛渲染 卸载" << "window";
    QTest::newRow("uninstall, en") << "uninstall" << "window" << "en" << "Tesmar Render Uninstall" << "window";
    QTest::newRow("update, zh") << "update" << "window" << "zh" << "泰斯玛 更新" << "window";
    QTest::newRow("update, en") << "update" << "window" << "en" << "Tesmar Update" << "window";
    QTest::newRow("prompt, zh") << "install" << "question" << "zh" << "提示" << "dialog";
    QTest::newRow("prompt, en") << "install" << "question" << "en" << "Prompt" << "dialog";
}

void TestKeyboard::titles()
{
    QFETCH(QString, program);
    QFETCH(QString, kind);
    QFETCH(QString, language);
    QFETCH(QString, title);
    QFETCH(QString, role);

    QString error;
    const QJsonObject report = windowReport(program, kind, language, {}, &error);
    QVERIFY2(!report.isEmpty(), qPrintable(error));
    QCOMPARE(report.value(QStringLiteral("windowTitle")).toString(), title);
    const QJsonArray tree = report.value(QStringLiteral("tree")).toArray();
    QVERIFY(!tree.isEmpty());
    const QJsonObject window = tree.first().toObject();
    QCOMPARE(field(window, QStringLiteral("accessibleName")), title);
    QCOMPARE(field(window, QStringLiteral("role")), role);
}

void TestKeyboard::screenReader_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("language");
    // "control.field=value": a field of the control's interface (see field()).
    QTest::addColumn<QStringList>("expected");
    // "type control value": an event a reader was handed, its value (for a changed value), its
    // text (a name) or its description (a changed description) as given.
    QTest::addColumn<QStringList>("told");

    for (const QString &language : {QStringLiteral("zh"), QStringLiteral("en")}) {
        const bool zh = language == QLatin1String("zh");
        const QByteArray suffix = ", " + language.toLatin1();
        // The options button says whether the options are open.
        QTest::newRow(QByteArray("install" + suffix).constData())
            << "install" << "window" << language
            << QStringList{"para.role=button", "para.expandable=true", "para.expanded=false", "para.collapsed=true", "widget.invisible=true",
                           QStringLiteral("para.description=") + (zh ? QStringLiteral("安装目录和选项已隐藏，按下显示")
                                                                     : QStringLiteral("The install folder and options are hidden; press to show them"))}
            << QStringList();
        QTest::newRow(QByteArray("install options" + suffix).constData())
            << "install" << "custom" << language
            << QStringList{"para.expanded=true", "para.collapsed=false", "path.invisible=false",
                           QStringLiteral("para.description=") + (zh ? QStringLiteral("安装目录和选项已显示，按下隐藏")
                                                                     : QStringLiteral("The install folder and options are shown; press to hide them"))}
            << QStringList{"state para expanded"};
        // The removal's view lies beneath the pages: nothing of it is found before it shows.
        QTest::newRow(QByteArray("uninstall" + suffix).constData())
            << "uninstall" << "window" << language
            << QStringList{"progressBar.invisible=true", "label_bg_2.invisible=true", "uninstall_ok.invisible=true", "uninstall.invisible=false"}
            << QStringList();
        // A failed attempt: the error line is an alert, told as it comes, and the retry button
        // carries the failure while it stands.
        const QString failure = zh ? QStringLiteral("下载文件失败！请重试！") : QStringLiteral("File download error!Please retry!");
        QTest::newRow(QByteArray("update failed" + suffix).constData())
            << "update" << "window" << language
            << QStringList{"err.role=alert", "err.accessibleName=" + failure, "update.description=" + failure, "update.focused=true"}
            << QStringList{"name err " + failure, "value err " + failure, "description update " + failure};
    }
    // The reasons are one group, named by the question, which says an answer is required; the
    // server's ids stay in the tool tips.
    QTest::newRow("survey, zh") << "uninstall" << "survey" << "zh"
                                << QStringList{"reasons.role=group", "reasons.accessibleName=请选择卸载原因（必选）",
                                               "reasons.labelledBy=label_2", "check1.parent=reasons", "check4.parent=reasons",
                                               "checkOther.parent=reasons", "check1.role=check box", "check1.accessibleName=渲染速度慢",
                                               "check1.description=可多选", "checkOther.description=可多选"}
                                << QStringList();
}

void TestKeyboard::screenReader()
{
    QFETCH(QString, program);
    QFETCH(QString, kind);
    QFETCH(QString, language);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, told);

    QString error;
    const QJsonObject report = windowReport(program, kind, language, {}, &error);
    QVERIFY2(!report.isEmpty(), qPrintable(error));
    QVERIFY2(report.value(QStringLiteral("listening")).toBool(), "the probe could not listen as a reader");

    for (const QString &expectation : expected) {
        const int dot = expectation.indexOf(QLatin1Char('.'));
        const int equals = expectation.indexOf(QLatin1Char('='));
        const QJsonObject control = node(report, expectation.left(dot));
        QVERIFY2(!control.isEmpty(), qPrintable(expectation.left(dot) + QStringLiteral(" is not in the tree")));
        QCOMPARE(field(control, expectation.mid(dot + 1, equals - dot - 1)), expectation.mid(equals + 1));
    }
    // No description is a bare number (a server's id read out after the name).
    const QRegularExpression number(QStringLiteral("^\\s*-?\\d+\\s*$"));
    for (const QJsonValue &value : report.value(QStringLiteral("tree")).toArray()) {
        const QJsonObject control = value.toObject();
        QVERIFY2(!number.match(field(control, QStringLiteral("description"))).hasMatch(),
                 qPrintable(field(control, QStringLiteral("name")) + QStringLiteral(": ") + field(control, QStringLiteral("description"))));
    }

    const QJsonArray events = report.value(QStringLiteral("events")).toArray();
    for (const QString &expectation : told) {
        const QStringList parts = expectation.split(QLatin1Char(' '));
        const QString type = parts.value(0);
        const QString name = parts.value(1);
        const QString what = parts.mid(2).join(QLatin1Char(' '));
        const bool found = std::any_of(events.begin(), events.end(), [&](const QJsonValue &value) {
            const QJsonObject event = value.toObject();
            if (event.value(QStringLiteral("type")).toString() != type || event.value(QStringLiteral("name")).toString() != name)
                return false;
            if (type == QLatin1String("value"))
                return event.value(QStringLiteral("value")).toString() == what;
            if (type == QLatin1String("name"))
                return event.value(QStringLiteral("text")).toString() == what;
            if (type == QLatin1String("description"))
                return event.value(QStringLiteral("description")).toString() == what;
            // A state change: the state named changed and now holds.
            return event.value(QStringLiteral("changed")).toObject().value(what).toBool()
                && event.value(QStringLiteral("state")).toObject().value(what).toBool();
        });
        QVERIFY2(found, qPrintable(expectation));
    }
}

void TestKeyboard::survey()
{
    // The reasons from the stand-in of the maker's server: each reached by Tab and by the arrow
    // keys, each ticked by Space, and the commit button takes clicks once one is ticked.
    QString error;
    const QJsonObject report = windowReport(QStringLiteral("uninstall"), QStringLiteral("survey"), QStringLiteral("zh"), {}, &error);
    QVERIFY2(!report.isEmpty(), qPrintable(error));
    const QStringList reasons = {"check1", "check2", "check3", "check4", "checkOther"};
    const QJsonObject keys = report.value(QStringLiteral("survey")).toObject();
    QCOMPARE(names(keys.value(QStringLiteral("texts")).toArray()), QStringList({"渲染速度慢", "价格太高", "插件不兼容", "不再需要", "其他"}));

    QCOMPARE(names(report.value(QStringLiteral("tabChain")).toArray()).mid(0, 5), reasons);
    QStringList back = reasons;
    std::reverse(back.begin(), back.end());
    // Forward from the first, back from the last; the focus stays at either end.
    QCOMPARE(names(keys.value(QStringLiteral("down")).toArray()), reasons + QStringList{"checkOther"});
    QCOMPARE(names(keys.value(QStringLiteral("up")).toArray()), back + QStringList{"check1"});
    QCOMPARE(names(keys.value(QStringLiteral("right")).toArray()), reasons + QStringList{"checkOther"});
    QCOMPARE(names(keys.value(QStringLiteral("left")).toArray()), back + QStringList{"check1"});

    QVERIFY(!keys.value(QStringLiteral("commitBefore")).toBool());
    const QJsonArray space = keys.value(QStringLiteral("space")).toArray();
    QCOMPARE(names(space), reasons);
    for (const QJsonValue &value : space) {
        QVERIFY2(value.toObject().value(QStringLiteral("checked")).toBool(), qPrintable(value.toObject().value(QStringLiteral("name")).toString()));
        QVERIFY(value.toObject().value(QStringLiteral("commit")).toBool());
    }
}

void TestKeyboard::installing_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("zh") << "zh";
    QTest::newRow("en") << "en";
}

void TestKeyboard::installing()
{
    // Return on the main button installs: while the work runs the focus stands on the progress
    // bar, never on a control that is hidden, and then on the new main button.
    QFETCH(QString, language);
    QString error;
    const QJsonObject report = windowReport(QStringLiteral("install"), QStringLiteral("installing"), language, {}, &error);
    QVERIFY2(!report.isEmpty(), qPrintable(error));
    const QJsonArray focus = report.value(QStringLiteral("work")).toObject().value(QStringLiteral("focus")).toArray();
    QVERIFY(focus.size() >= 3);
    for (const QJsonValue &value : focus) {
        const QJsonObject moment = value.toObject();
        QVERIFY2(moment.value(QStringLiteral("visible")).toBool(),
                 qPrintable(moment.value(QStringLiteral("when")).toString() + QStringLiteral(": ") + moment.value(QStringLiteral("name")).toString()));
    }
    QCOMPARE(focus.first().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("progressBar"));
    QCOMPARE(focus.last().toObject().value(QStringLiteral("when")).toString(), QStringLiteral("finished"));
    QCOMPARE(focus.last().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("install"));
}

QTEST_GUILESS_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
