// The installer's start-up checks, with the prompts answered as a user would.
#include "installerentry.h"
#include "probeprocess.h"
#include "promptanswerer.h"
#include "sandbox.h"
#include "session.h"
#include "widget.h"
#include "ziptool.h"

#include <QDir>
#include <QProgressBar>
#include <QtTest>

namespace {
// Registry path template whose %1 is the installation key chosen in checks, either TesmarKD or
// TesmarQLV, so each key keeps its own Settings entry.
const QString settingsKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Havrel\\%1\\Settings");

// The expected prompt texts, compared word for word with what PromptAnswerer records; each zh_cn
// text has an English twin that rows with lang en_us expect.
const QString maxWarning = QStringLiteral("请先关闭max，再安装客户端！");
const QString maxWarningEN = QStringLiteral("Pleace close max first and install client!");
const QString generalWarning = QStringLiteral("已安装通用版客户端，请卸载后安装！");
const QString generalWarningEN =
    QStringLiteral("The general version of the client has been installed, please install it after uninstall!");
const QString overwrite = QStringLiteral("客户端已安装，是否覆盖安装？");
const QString overwriteEN = QStringLiteral("The client has been installed, whether or not to cover the installation?");

// Records an earlier installation of the product under sandbox/old/Tesmar.
QString recordInstallation(const Sandbox &sandbox, const QString &key, const QString &installedThird)
{
    // The overwrite test checks the new install folder only against the prefix up to "5.1.3.0.",
    // so it relies on this versioned layout under old/Tesmar/<key>.
    const QString versioned = sandbox.path(QStringLiteral("old/Tesmar/%1/5.1.3.0.01234").arg(key));
    // The folder is created so that the InstallDir written to the registry points at a real
    // directory; the path is returned for later checks.
    QDir().mkpath(versioned);
    Sandbox::setRegistryValue(settingsKey.arg(key), QStringLiteral("InstallDir"), QDir::toNativeSeparators(versioned));
    Sandbox::setRegistryValue(settingsKey.arg(key), QStringLiteral("ThirdPart"), installedThird);
    return versioned;
}

} // namespace

// Each test builds its own Sandbox, writes branding, loads a Session from the sandbox program
// folder and calls InstallerEntry::checks; where prompts are expected, a PromptAnswerer is created
// first and its texts list is compared in order.
class TestInstallStartup : public QObject
{
    Q_OBJECT
private slots:
    void checks_data();
    void checks();
    void overwriteInstallsUnderTheOldRoot();
    void runningClientIsStopped();
};

void TestInstallStartup::checks_data()
{
    // third is the branding's partner name, empty for the standard edition; answers are the object
    // names of the buttons pressed, one per expected prompt.
    QTest::addColumn<QString>("third");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("maxRuns");
    QTest::addColumn<QString>("recordedThird"); // "-" for no earlier installation
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("prompts");
    QTest::addColumn<bool>("windowOpens");

    // With no earlier installation and no 3ds Max running, no prompt is shown and the window
    // opens.
    QTest::newRow("fresh machine") << "" << "zh_cn" << false << "-" << QStringList() << QStringList() << true;
    QTest::newRow("3ds Max runs") << "" << "zh_cn" << true << "-" << QStringList{"okBtn"} << QStringList{maxWarning} << false;
    QTest::newRow("3ds Max runs, English") << "" << "en_us" << true << "-" << QStringList{"okBtn"} << QStringList{maxWarningEN}
                                           << false;
    // The KDRender branding skips the 3ds Max warning even though 3dsmax.exe is running, so the
    // window opens.
    QTest::newRow("KDRender is not stopped by 3ds Max") << "KDRender" << "zh_cn" << true << "-" << QStringList()
                                                        << QStringList() << true;
    // recordedThird "" records a standard installation; because Vantoo also uses the TesmarQLV
    // key, checks finds it and refuses.
    QTest::newRow("partner build over the standard edition")
        << "Vantoo" << "zh_cn" << false << "" << QStringList{"okBtn"} << QStringList{generalWarning} << false;
    QTest::newRow("partner build over the standard edition, English")
        << "Vantoo" << "en_us" << false << "" << QStringList{"okBtn"} << QStringList{generalWarningEN} << false;
    // A matching partner name gives the overwrite prompt instead; answering noBtn means no window
    // is returned.
    QTest::newRow("partner build over itself") << "Vantoo" << "zh_cn" << false << "Vantoo" << QStringList{"noBtn"}
                                               << QStringList{overwrite} << false;
    QTest::newRow("overwrite declined") << "" << "zh_cn" << false << "" << QStringList{"noBtn"} << QStringList{overwrite}
                                        << false;
    QTest::newRow("overwrite closed, English") << "" << "en_us" << false << "" << QStringList{"closeButton"}
                                               << QStringList{overwriteEN} << false;
    // KDRender still gets the overwrite prompt for its own TesmarKD record.
    QTest::newRow("KDRender asks to overwrite too") << "KDRender" << "zh_cn" << true << "" << QStringList{"noBtn"}
                                                    << QStringList{overwrite} << false;
}

void TestInstallStartup::checks()
{
    QFETCH(QString, third);
    QFETCH(QString, lang);
    QFETCH(bool, maxRuns);
    QFETCH(QString, recordedThird);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, prompts);
    QFETCH(bool, windowOpens);

    Sandbox sandbox;
    sandbox.writeBranding({{"exe", "Tesmar.exe"}, {"name", "n"}, {"nameEN", "n"}, {"third", third}, {"lang", lang}});
    std::unique_ptr<ProbeProcess> max;
    if (maxRuns) {
        max = std::make_unique<ProbeProcess>(sandbox, QStringLiteral("3dsmax.exe"));
        QVERIFY(max->isStarted());
    }
    // Only KDRender maps to TesmarKD; every other third value, empty included, shares TesmarQLV.
    const QString key = third == QLatin1String("KDRender") ? QStringLiteral("TesmarKD") : QStringLiteral("TesmarQLV");
    if (recordedThird != QLatin1String("-"))
        recordInstallation(sandbox, key, recordedThird);

    // The Session is loaded only after branding and registry values exist, so checks sees them.
    const Session session = Session::load(sandbox.programDir());
    PromptAnswerer answerer(answers);
    const std::unique_ptr<Widget> window = InstallerEntry::checks(session);

    QCOMPARE(answerer.texts, prompts);
    QCOMPARE(bool(window), windowOpens);
    if (window) {
        // A hidden progress bar shows that installing has not begun; the default folder is
        // programs/<third>, or programs/Tesmar when third is empty, e.g. programs/KDRender.
        QVERIFY(!window->findChild<QProgressBar *>(QStringLiteral("progressBar"))->isVisibleTo(window.get()));
        QCOMPARE(window->installDir,
                 QDir::toNativeSeparators(sandbox.path(QStringLiteral("programs/") + (third.isEmpty() ? QStringLiteral("Tesmar") : third))));
    }
    // The warning leaves 3ds Max running rather than stopping it.
    if (max)
        QCOMPARE(max->process().state(), QProcess::Running);
}

void TestInstallStartup::overwriteInstallsUnderTheOldRoot()
{
    Sandbox sandbox;
    sandbox.writeBranding({{"exe", "Tesmar.exe"}, {"name", "n"}});
    // The zip is the payload the window installs; plugins/a.dll proves it was unpacked into
    // installDir.
    QVERIFY(writeZip(sandbox.path(QStringLiteral("program/files.zip")), {{"Tesmar.exe", "MZ"}, {"plugins/a.dll", "a"}}));
    const QString old = recordInstallation(sandbox, QStringLiteral("TesmarQLV"), QString());

    const Session session = Session::load(sandbox.programDir());
    PromptAnswerer answerer({QStringLiteral("okBtn")});
    const std::unique_ptr<Widget> window = InstallerEntry::checks(session);
    QCOMPARE(answerer.texts, QStringList{overwrite});
    QVERIFY(window);

    // The spy is attached before waiting, and the test waits up to 30 seconds for
    // installationFinished with no further calls.
    QSignalSpy finished(window.get(), &Widget::installationFinished);
    const QString prefix = QDir::toNativeSeparators(sandbox.path(QStringLiteral("old/Tesmar/TesmarQLV/5.1.3.0.")));
    QVERIFY2(window->installDir.startsWith(prefix), qPrintable(window->installDir));
    QVERIFY(finished.wait(30000));
    QVERIFY(QFileInfo::exists(window->installDir + QStringLiteral("/plugins/a.dll")));
    // The earlier installation's folder is left as it was.
    QVERIFY(QFileInfo(old).isDir());
}

void TestInstallStartup::runningClientIsStopped()
{
    Sandbox sandbox;
    // The client starts before branding is written so its image name can be used as the branded
    // exe; checks is expected to stop it within 30 seconds and still return a window.
    ProbeProcess client(sandbox);
    QVERIFY(client.isStarted());
    sandbox.writeBranding({{"exe", client.imageName()}, {"name", "n"}});

    const Session session = Session::load(sandbox.programDir());
    const std::unique_ptr<Widget> window = InstallerEntry::checks(session);
    QVERIFY(window);
    QVERIFY(client.process().waitForFinished(30000));
}

// The moc include is needed because the Q_OBJECT test class is declared in this .cpp.
QTEST_MAIN(TestInstallStartup)
#include "tst_installstartup.moc"
