// The command line of an unattended run and the log it keeps.
#include "exitcode.h"
#include "runlog.h"
#include "sandbox.h"
#include "switches.h"

#include <QLoggingCategory>
#include <QtTest>

Q_LOGGING_CATEGORY(lcProbe, "havrel.probe")

class TestSwitches : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void logIsOnDiskAsItGoes();
    void logInTheTemporaryFolder();
    void updateCodes();
};

void TestSwitches::parse_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // empty: understood
    QTest::addColumn<QStringList>("expected"); // NAME or NAME=value, as held

    QTest::newRow("none") << "install" << QStringList() << "" << QStringList();
    QTest::newRow("any case") << "install" << QStringList{"/verysilent", "/SuppressMsgBoxes"} << ""
                              << QStringList{"VERYSILENT=", "SUPPRESSMSGBOXES="};
    QTest::newRow("log without a file") << "uninstall" << QStringList{"/LOG"} << "" << QStringList{"LOG="};
    QTest::newRow("log with a quoted file") << "update" << QStringList{"/LOG=\"C:\\logs\\a b.log\""} << ""
                                            << QStringList{"LOG=C:\\logs\\a b.log"};
    QTest::newRow("dir unquoted, with '=' in it") << "install" << QStringList{"/DIR=/opt/a=b"} << ""
                                                  << QStringList{"DIR=/opt/a=b"};
    QTest::newRow("dir without a value") << "install" << QStringList{"/DIR="} << "the switch /DIR needs a value"
                                         << QStringList();
    QTest::newRow("dir with empty quotes") << "install" << QStringList{"/DIR=\"\""} << "the switch /DIR needs a value"
                                           << QStringList();
    QTest::newRow("value where none goes") << "install" << QStringList{"/NOICONS=1"} << "the switch /NOICONS takes no value"
                                           << QStringList();
    QTest::newRow("unknown") << "install" << QStringList{"/SILENT", "/NORESTART"} << "unknown switch \"/NORESTART\""
                             << QStringList{"SILENT="};
    QTest::newRow("the installer's switch to the uninstaller") << "uninstall" << QStringList{"/DIR=C:\\x"}
                                                               << "unknown switch \"/DIR=C:\\x\"" << QStringList();
    QTest::newRow("launch is not the uninstaller's") << "uninstall" << QStringList{"/LAUNCH"}
                                                     << "unknown switch \"/LAUNCH\"" << QStringList();
    QTest::newRow("a word") << "update" << QStringList{"silent"} << "\"silent\" is not a switch" << QStringList();
    QTest::newRow("a dash") << "install" << QStringList{"-SILENT"} << "\"-SILENT\" is not a switch" << QStringList();
    QTest::newRow("a slash alone") << "install" << QStringList{"/"} << "\"/\" is not a switch" << QStringList();
    QTest::newRow("twice") << "install" << QStringList{"/LOG=a", "/log=b"} << "the switch /LOG is given twice"
                           << QStringList{"LOG=a"};
    QTest::newRow("control characters shown as ?") << "install" << QStringList{QStringLiteral("/X\x1b[2J")}
                                                   << "unknown switch \"/X?[2J\"" << QStringList();
    QTest::newRow("the first fault named, the rest still read")
        << "install" << QStringList{"/BAD", "/SUPPRESSMSGBOXES", "/WORSE"} << "unknown switch \"/BAD\""
        << QStringList{"SUPPRESSMSGBOXES="};
}

void TestSwitches::parse()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QStringList, expected);

    const Switches::Program which = program == QLatin1String("install") ? Switches::Program::Install
        : program == QLatin1String("uninstall")                          ? Switches::Program::Uninstall
                                                                         : Switches::Program::Update;
    Switches switches;
    QCOMPARE(switches.parse(arguments, which), error.isEmpty());
    QCOMPARE(switches.error(), error);
    for (const QString &name : {"SILENT", "VERYSILENT", "SUPPRESSMSGBOXES", "LOG", "DIR", "NOICONS", "NOAUTOSTART", "LAUNCH"}) {
        const auto held = std::find_if(expected.cbegin(), expected.cend(),
                                       [&](const QString &e) { return e.section(QLatin1Char('='), 0, 0) == name; });
        QCOMPARE(switches.has(name), held != expected.cend());
        if (held != expected.cend())
            QCOMPARE(switches.value(name.toLower()), held->section(QLatin1Char('='), 1));
    }
    QCOMPARE(switches.silent(), switches.has("SILENT") || switches.has("VERYSILENT"));
}

// A run killed half-way still leaves every line it wrote; the suite's messages from any thread
// are in it with their category, Qt's own debug chatter is not.
void TestSwitches::logIsOnDiskAsItGoes()
{
    Sandbox sandbox;
    const QString file = sandbox.path(QStringLiteral("run.log"));
    QVERIFY(RunLog::open(file, QStringLiteral("install")));
    qCInfo(lcProbe) << "step done: first";
    QThread *worker = QThread::create([] { qCWarning(lcProbe) << "from the worker"; });
    worker->start();
    QVERIFY(worker->wait(30000));
    delete worker;
    qDebug() << "not the suite's";
    // Read while the log is still open: nothing waits in a buffer of the process. (Lines end in
    // CR LF on Windows.)
    const QRegularExpression lineEnd(QStringLiteral("\r?\n"));
    const QStringList lines = QString::fromUtf8(fileBytes(file)).split(lineEnd, Qt::SkipEmptyParts);
    RunLog::end(ExitCode::WorkFailed, QStringLiteral("the package is damaged"));
    const QStringList all = QString::fromUtf8(fileBytes(file)).split(lineEnd, Qt::SkipEmptyParts);
    RunLog::closeForTesting();

    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).contains(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "
                                                                     "\\[havrel.probe info\\] step done: first$"))),
             qPrintable(lines.at(0)));
    QVERIFY(lines.at(1).endsWith(QStringLiteral("[havrel.probe warning] from the worker")));
    QCOMPARE(all.size(), 4);
    QVERIFY(all.at(2).endsWith(QStringLiteral("outcome: the package is damaged")));
    QVERIFY(all.at(3).endsWith(QStringLiteral("exit code 4 (a fatal error during the work)")));

    // A second run into the same file keeps the first.
    QVERIFY(RunLog::open(file, QStringLiteral("install")));
    qCInfo(lcProbe) << "second run";
    RunLog::closeForTesting();
    QCOMPARE(QString::fromUtf8(fileBytes(file)).count(QLatin1Char('\n')), 5);
}

void TestSwitches::logInTheTemporaryFolder()
{
    Sandbox sandbox;
    QVERIFY(RunLog::open(QString(), QStringLiteral("update")));
    const QString first = RunLog::path();
    RunLog::closeForTesting();
    QVERIFY(RunLog::open(QString(), QStringLiteral("update")));
    const QString second = RunLog::path();
    RunLog::closeForTesting();
    // Two runs in the same second each get a file of their own.
    QVERIFY(first != second);
    for (const QString &path : {first, second}) {
        const QFileInfo info(path);
        QCOMPARE(QDir::cleanPath(info.absolutePath()), QDir::cleanPath(QFileInfo(QDir::tempPath()).absoluteFilePath()));
        QVERIFY2(info.fileName().startsWith(QStringLiteral("update 2")), qPrintable(path));
        QVERIFY(info.exists());
    }
    // A file that cannot be made is refused, not ignored.
    QVERIFY(!RunLog::open(sandbox.path(QStringLiteral("missing/folder/run.log")), QStringLiteral("update")));
    QVERIFY(!RunLog::isOpen());
}

void TestSwitches::updateCodes()
{
    QCOMPARE(ExitCode::forUpdateError(-1), int(ExitCode::PreparationFailed));
    for (int err : {-2, -3, -4, -5})
        QCOMPARE(ExitCode::forUpdateError(err), int(ExitCode::WorkFailed));
}

QTEST_MAIN(TestSwitches)
#include "tst_switches.moc"
