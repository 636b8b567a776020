// The windows and prompts at 100, 125, 150 and 200 %: the window covers the area its scale
// asks for, no text outgrows its label or check box, and every control the Tab key reaches shows
// that it has the focus. Each runs in a probe process of its own, at the scale its environment
// sets.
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
    // How the probe's screen is scaled: QT_SCALE_FACTOR scales as it is told; QT_FONT_DPI plays a
    // screen of that dpi, whose factor Qt rounds to a whole one as the programs ask.
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("ratio");
    // The window's size in device-independent pixels, the same at every scale.
    QTest::addColumn<QSize>("size");

    const struct
    {
        const char *variable;
        const char *value;
        double ratio;
    } scales[] = {
        {"QT_SCALE_FACTOR", "1", 1.0}, {"QT_SCALE_FACTOR", "1.5", 1.5}, {"QT_SCALE_FACTOR", "2", 2.0},
        // 125 %: drawn at 1x, with the fonts of 120 dpi; 150 %: at 2x, with those of 72 dpi.
        {"QT_FONT_DPI", "96", 1.0}, {"QT_FONT_DPI", "120", 1.0}, {"QT_FONT_DPI", "144", 2.0}, {"QT_FONT_DPI", "192", 2.0},
    };
    const struct
    {
        const char *row;
        const char *program;
        const char *kind;
        QSize size;
        bool english;
    } windows[] = {
        {"install", "install", "window", QSize(586, 386), true},
        {"install options", "install", "custom", QSize(586, 516), true},
        {"uninstall", "uninstall", "window", QSize(586, 386), true},
        // Chinese standard builds only.
        {"survey", "uninstall", "survey", QSize(586, 386), false},
        {"update", "update", "window", QSize(586, 386), true},
        {"prompt", "install", "question", QSize(396, 206), true},
    };
    for (const auto &scale : scales) {
        for (const auto &window : windows) {
            for (const QString &language : {QStringLiteral("zh"), QStringLiteral("en")}) {
                if (language == QLatin1String("en") && !window.english)
                    continue;
                const QByteArray row = QByteArray(window.row) + ", " + language.toLatin1() + ", " + scale.variable + "=" + scale.value;
                QTest::newRow(row.constData()) << window.program << window.kind << language << scale.variable << scale.value
                                               << scale.ratio << window.size;
            }
        }
    }
}

void TestScaling::windows()
{
    QFETCH(QString, program);
    QFETCH(QString, kind);
    QFETCH(QString, language);
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(double, ratio);
    QFETCH(QSize, size);

    QString error;
    const QJsonObject report = windowReport(program, kind, language, {{variable, value}}, &error);
    QVERIFY2(!report.isEmpty(), qPrintable(error));

    QCOMPARE(QSize(report.value(QStringLiteral("width")).toInt(), report.value(QStringLiteral("height")).toInt()), size);
    QCOMPARE(report.value(QStringLiteral("ratio")).toDouble(), ratio);
    const QSize pixels(report.value(QStringLiteral("pixelWidth")).toInt(), report.value(QStringLiteral("pixelHeight")).toInt());
    QCOMPARE(pixels, QSize(qRound(size.width() * ratio), qRound(size.height() * ratio)));

    // At a whole factor the images come from their own files, not resampled: at 2x the @2x
    // twin, which an enlarged 1x image does not match.
    if (ratio == 1.0 || ratio == 2.0)
        QVERIFY(report.value(QStringLiteral("closeImageExact")).toBool());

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

    // The focus indicator, from grabs of the window before and after the focus moves onto each
    // control: at least a ring one pixel thick just inside the control's edge changes by 3:1 or
    // more against what was there (WCAG 2.2's contrast for a focus indicator).
    const QJsonArray indicators = report.value(QStringLiteral("focusIndicators")).toArray();
    QCOMPARE(indicators.size(), report.value(QStringLiteral("tabChain")).toArray().size());
    for (const QJsonValue &value : indicators) {
        const QJsonObject indicator = value.toObject();
        const QString name = indicator.value(QStringLiteral("name")).toString();
        const int strong = indicator.value(QStringLiteral("strong")).toInt();
        const int ring = indicator.value(QStringLiteral("ring")).toInt();
        QVERIFY2(strong >= ring, qPrintable(QStringLiteral("%1: %2 pixels change by 3:1 or more, %3 needed; the strongest change %4:1")
                                                .arg(name)
                                                .arg(strong)
                                                .arg(ring)
                                                .arg(indicator.value(QStringLiteral("strongest")).toDouble(), 0, 'f', 2)));
    }
}

QTEST_GUILESS_MAIN(TestScaling)
#include "tst_scaling.moc"
