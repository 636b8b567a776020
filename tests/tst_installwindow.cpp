/*
 * Checks the installer's main window and two static path helpers against a throwaway sandbox. Each
 * window test writes branding into a Sandbox before it builds a Widget, because the window reads
 * that branding while it is constructed. The tests then find controls by object name and check
 * sizes, style sheets, texts and the computed install folder. The data-driven slots pair a _data
 * table with a test that runs once per row. The last test starts a real installation with no
 * package present, answers the failure prompt through PromptAnswerer and swaps the program's end
 * hook for a no-op until it finishes.
 */
#include "installerentry.h"
#include "promptanswerer.h"
#include "sandbox.h"
#include "widget.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace {

// findChild searches every descendant, not just direct children, and yields null when no object of
// that name has type T.
template<typename T>
T *child(const QWidget &window, const char *name)
{
    return window.findChild<T *>(QString::fromLatin1(name));
}

// An .ico file of one 16 x 16 image, as partner builds ship beside the installer.
void writeIcon(const QString &file)
{
    // The fill colour is what partnerLook reads back, which proves the window shows this file
    // rather than a built-in logo.
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(QColor(3, 224, 175));
    QVERIFY(image.save(file, "ICO"));
}

} // namespace

class TestInstallWindow : public QObject
{
    Q_OBJECT
private slots:
    void startsCollapsed();
    void toggleTwiceReturnsCollapsed();
    void partnerLook();
    void texts_data();
    void texts();
    void versionedDir_data();
    void versionedDir();
    void installRootOf_data();
    void installRootOf();
    void installRootStartsInstalling();
};

// With both a display name and an English name branded, the install folder is built from the
// English name under the sandbox's programs folder, while the title shows the display name.
void TestInstallWindow::startsCollapsed()
{
    Sandbox sandbox;
    sandbox.writeBranding({{"name", "泰斯玛"}, {"nameEN", "Tesmar"}});
    Widget window;
    window.show();

    // 386 is the collapsed height; expanding the options adds 130 pixels, to 516.
    QCOMPARE(window.height(), 386);
    QCOMPARE(window.width(), 586);
    QVERIFY(child<QPushButton>(window, "para")->styleSheet().contains(QLatin1String("down.png")));
    QVERIFY(!child<QProgressBar>(window, "progressBar")->isVisible());
    QVERIFY(!child<QCheckBox>(window, "installVantoo")->isVisible());
    QVERIFY(child<QPushButton>(window, "install")->isVisible());
    QVERIFY(child<QCheckBox>(window, "startMenu")->isChecked());
    QVERIFY(child<QCheckBox>(window, "autoRun")->isChecked());
    QCOMPARE(child<QLabel>(window, "title")->text(), QStringLiteral("泰斯玛"));
    QCOMPARE(child<QLabel>(window, "label")->styleSheet(), QStringLiteral("background-image: url(:/logo.png)"));
    QCOMPARE(child<QLabel>(window, "label_bg")->styleSheet(), QStringLiteral("background-image: url(:/bg.png);"));
    // The member and the path field both hold the folder in native separators, so the raw sandbox
    // path is converted before comparing.
    const QString root = QDir::toNativeSeparators(sandbox.path(QStringLiteral("programs/Tesmar")));
    QCOMPARE(window.installDir, root);
    QCOMPARE(child<QLineEdit>(window, "path")->text(), root);
}

// Each click checks both that the new arrow image is present and that the old one is gone, so a
// style sheet left holding both images fails.
void TestInstallWindow::toggleTwiceReturnsCollapsed()
{
    Sandbox sandbox;
    sandbox.writeBranding({{"name", "n"}});
    Widget window;
    window.show();
    auto *para = child<QPushButton>(window, "para");

    QTest::mouseClick(para, Qt::LeftButton);
    QCOMPARE(window.height(), 516);
    QVERIFY(para->styleSheet().contains(QLatin1String("up.png")));
    QVERIFY(!para->styleSheet().contains(QLatin1String("down.png")));
    QVERIFY(child<QLineEdit>(window, "path")->isVisible());

    QTest::mouseClick(para, Qt::LeftButton);
    QCOMPARE(window.height(), 386);
    QVERIFY(para->styleSheet().contains(QLatin1String("down.png")));
    QVERIFY(!para->styleSheet().contains(QLatin1String("up.png")));
}

// The window is never shown, so the logo, background and folder tested here must already be set
// during construction.
void TestInstallWindow::partnerLook()
{
    Sandbox sandbox;
    sandbox.writeBranding({{"name", "n"}, {"third", "Vantoo"}});
    writeIcon(sandbox.path(QStringLiteral("program/TS.ico")));
    Widget window;

    // A pixmap is expected here, not a style sheet image: with a "third" key the logo comes from
    // the icon file written beside the program.
    const QPixmap logo = child<QLabel>(window, "label")->pixmap(Qt::ReturnByValue);
    QVERIFY(!logo.isNull());
    QCOMPARE(logo.size(), QSize(16, 16));
    // (8, 8) is the centre of the 16 x 16 icon and must match writeIcon's fill.
    QCOMPARE(logo.toImage().pixelColor(8, 8), QColor(3, 224, 175));
    QCOMPARE(child<QLabel>(window, "label_bg")->styleSheet(), QStringLiteral("background-image: url(:/bg_third.png)"));
    QCOMPARE(window.installDir, QDir::toNativeSeparators(sandbox.path(QStringLiteral("programs/Vantoo"))));
}

// One row per "lang" branding value; the order of each expected list matches the six controls read
// in texts().
void TestInstallWindow::texts_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("expected"); // title, install, para, browse, startMenu, autoRun

    QTest::newRow("Chinese") << "zh_cn" << QStringList{"泰斯玛", "一键安装", "自定义", "浏览", "添加到开始菜单", "开机自启动"};
    QTest::newRow("English") << "en_us" << QStringList{"Tesmar", "Install", "Custom", "Browse", "Add to start menu",
                                                      "Auto-start-system"};
}

void TestInstallWindow::texts()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, expected);

    Sandbox sandbox;
    sandbox.writeBranding({{"name", "泰斯玛"}, {"nameEN", "Tesmar"}, {"lang", lang}});
    BaseWidget settings;
    settings.isChinese();
    Widget window;
    QCOMPARE(QStringList({child<QLabel>(window, "title")->text(), child<QPushButton>(window, "install")->text(),
                          child<QPushButton>(window, "para")->text(), child<QPushButton>(window, "browse")->text(),
                          child<QCheckBox>(window, "startMenu")->text(), child<QCheckBox>(window, "autoRun")->text()}),
             expected);
    // The window's name follows the language: the first expected entry is the display name for
    // Chinese and the English name for English.
    QCOMPARE(window.name, expected.first());
}

void TestInstallWindow::versionedDir_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Windows") << "C:\\Program Files\\Tesmar" << QChar('\\')
                             << "C:\\Program Files\\Tesmar\\TesmarQLV\\5.1.3.0.07345";
    // A drive root gives a doubled separator, which Windows accepts.
    QTest::newRow("Windows drive root") << "D:\\" << QChar('\\') << "D:\\\\TesmarQLV\\5.1.3.0.07345";
    QTest::newRow("Linux") << "/opt/Tesmar" << QChar('/') << "/opt/Tesmar/TesmarQLV/5.1.3.0.07345";
}

void TestInstallWindow::versionedDir()
{
    QFETCH(QString, root);
    QFETCH(QChar, separator);
    QFETCH(QString, expected);
    QCOMPARE(Widget::versionedDir(root, QStringLiteral("TesmarQLV"), Widget::installerVersion, QStringLiteral("07345"),
                                  separator),
             expected);
}

// The existing folders are created in the sandbox, and recorded is a path stored by an earlier
// install. The rows show installRootOf climbing two levels above the versioned folder while the
// recorded path's parent still exists, even if the versioned folder itself is gone. When that
// parent is gone too, the recorded path comes back unchanged.
void TestInstallWindow::installRootOf_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("expected");

    QTest::newRow("whole tree") << QStringList{"D/Tesmar/TesmarQLV/5.1.3.0.01234"} << "D/Tesmar/TesmarQLV/5.1.3.0.01234"
                                << "D/Tesmar";
    QTest::newRow("versioned folder gone") << QStringList{"D/Tesmar/TesmarQLV"} << "D/Tesmar/TesmarQLV/5.1.3.0.01234"
                                           << "D/Tesmar";
    QTest::newRow("product folder gone") << QStringList{"D/Tesmar"} << "D/Tesmar/TesmarQLV/5.1.3.0.01234"
                                         << "D/Tesmar/TesmarQLV/5.1.3.0.01234";
}

void TestInstallWindow::installRootOf()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, recorded);
    QFETCH(QString, expected);

    Sandbox sandbox;
    for (const QString &folder : existing)
        QVERIFY(QDir().mkpath(sandbox.path(folder)));
    // The recorded path goes in with native separators, but the result is compared in the
    // sandbox's own form.
    QCOMPARE(InstallerEntry::installRootOf(QDir::toNativeSeparators(sandbox.path(recorded))), sandbox.path(expected));
}

void TestInstallWindow::installRootStartsInstalling()
{
    Sandbox sandbox;
    sandbox.writeBranding({{"name", "n"}, {"third", "Vantoo"}});
    Widget window;
    window.show();
    QSignalSpy finished(&window, &Widget::installationFinished);
    // No package here: the installation fails and says so; this test answers the prompt.
    PromptAnswerer answerer({QStringLiteral("okBtn")});
    // The install fails on the missing package, and its end-program hook is replaced by a no-op
    // here; the empty function at the end of the test restores it.
    BaseWidget::setEndProgramForTesting([](int) {});
    // Setting the root starts the installation at once, so the checks below run while it is under
    // way.
    window.setInstallRoot(sandbox.path(QStringLiteral("old/root")));

    // Installing at once: bar shown, main button and toggle hidden, versioned folder under the root.
    QVERIFY(child<QProgressBar>(window, "progressBar")->isVisible());
    QVERIFY(!child<QPushButton>(window, "install")->isVisible());
    QVERIFY(!child<QPushButton>(window, "para")->isVisible());
    QVERIFY(!child<QPushButton>(window, "closeBtn")->isVisible());
    const QString prefix = QDir::toNativeSeparators(sandbox.path(QStringLiteral("old/root/TesmarQLV/5.1.3.0.")));
    QVERIFY2(window.installDir.startsWith(prefix), qPrintable(window.installDir));
    // Exactly five characters follow "5.1.3.0.", the width of a build part such as 07345.
    QCOMPARE(window.installDir.size(), prefix.size() + 5);
    // The failure is reported asynchronously, so this polls for up to 30 seconds until the
    // prompt's text has been captured.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts,
                              QStringList{QStringLiteral("安装失败：找不到安装包 files.zip。未安装任何内容。请重新下载安装程序。")},
                              30000);
    // The folders made for it went again.
    QVERIFY(!QFileInfo::exists(sandbox.path(QStringLiteral("old"))));
    BaseWidget::setEndProgramForTesting({});
}

QTEST_MAIN(TestInstallWindow)
#include "tst_installwindow.moc"
