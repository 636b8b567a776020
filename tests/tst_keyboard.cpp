// Every window and prompt of the suite, in both languages, as a keyboard and screen-reader user
// meets it: the Tab key visits only controls that can be seen, from the main action on; every
// control a reader must name has a name; Return presses the main action, Esc the close or cancel.
#include "windowreport.h"

#include <QJsonArray>
#include <QtTest>

class TestKeyboard : public QObject
{
    Q_OBJECT
private slots:
    void windows_data();
    void windows();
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
        // The failure is told to a reader as it is shown.
        const QJsonArray announced = report.value(QStringLiteral("announced")).toArray();
        const bool told = std::any_of(announced.begin(), announced.end(), [](const QJsonValue &value) {
            const QJsonObject event = value.toObject();
            return event.value(QStringLiteral("name")).toString() == QLatin1String("err")
                && !event.value(QStringLiteral("text")).toString().isEmpty();
        });
        QVERIFY(told);
    }
}

QTEST_GUILESS_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
