// The windows and prompts at the scales of a 96-, 144- and 192-dpi screen: the window covers
// the area its scale asks for, and no text outgrows its label or check box. Each runs in a probe
// process of its own, at the scale its environment sets.
#include "windowreport.h"

#include <QJsonArray>
#include <QtTest>

class TestScaling : public QObject
{
    Q_OBJECT
private slots:
    void windows_data();
    void windows();
};

void TestScaling::windows_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("language");
    QTest::addColumn<double>("scale");
    // The window's size in device-independent pixels, the same at every scale.
    QTest::addColumn<QSize>("size");

    for (const double scale : {1.0, 1.5, 2.0}) {
        for (const QString language : {QStringLiteral("zh"), QStringLiteral("en")}) {
            const QByteArray suffix = ", " + language.toLatin1() + ", " + QByteArray::number(scale);
            QTest::newRow(QByteArray("install" + suffix).constData()) << "install" << "window" << language << scale << QSize(586, 386);
            QTest::newRow(QByteArray("uninstall" + suffix).constData()) << "uninstall" << "window" << language << scale << QSize(586, 386);
            QTest::newRow(QByteArray("update" + suffix).constData()) << "update" << "window" << language << scale << QSize(586, 386);
            QTest::newRow(QByteArray("question" + suffix).constData()) << "install" << "question" << language << scale << QSize(396, 206);
        }
    }
}

void TestScaling::windows()
{
    QFETCH(QString, program);
    QFETCH(QString, kind);
    QFETCH(QString, language);
    QFETCH(double, scale);
    QFETCH(QSize, size);

    QString error;
    const QJsonObject report = windowReport(program, kind, language, scale, &error);
    QVERIFY2(!report.isEmpty(), qPrintable(error));

    QCOMPARE(QSize(report.value(QStringLiteral("width")).toInt(), report.value(QStringLiteral("height")).toInt()), size);
    QCOMPARE(report.value(QStringLiteral("ratio")).toDouble(), scale);
    const QSize pixels(report.value(QStringLiteral("pixelWidth")).toInt(), report.value(QStringLiteral("pixelHeight")).toInt());
    QCOMPARE(pixels, QSize(qRound(size.width() * scale), qRound(size.height() * scale)));

    const QJsonArray texts = report.value(QStringLiteral("texts")).toArray();
    QVERIFY(!texts.isEmpty());
    for (const QJsonValue &value : texts) {
        const QJsonObject text = value.toObject();
        QVERIFY2(text.value(QStringLiteral("needed")).toInt() <= text.value(QStringLiteral("room")).toInt(),
                 qPrintable(QStringLiteral("%1 needs %2 and has %3")
                                .arg(text.value(QStringLiteral("name")).toString())
                                .arg(text.value(QStringLiteral("needed")).toInt())
                                .arg(text.value(QStringLiteral("room")).toInt())));
    }
}

QTEST_GUILESS_MAIN(TestScaling)
#include "tst_scaling.moc"
