// The command line of an unattended run and the log it keeps.
#include "exitcode.h"
#include "faults.h"
#include "platform.h"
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
    void logNeverWritesThroughOthers_data();
    void logNeverWritesThroughOthers();
    void updateCodes();
};

void TestSwitches::parse_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // parse() is expected to return true exactly when this column is empty; otherwise it holds the
    // first fault's message.
    QTest::addColumn<QString>("error"); // empty: understood
    // Each entry is split at its first '=': the name before it is compared with has(), and
    // everything after it with value(), so "DIR=/opt/a=b" expects the value "/opt/a=b".
    QTest::addColumn<QStringList>("expected"); // NAME or NAME=value, as held
    QTest::addColumn<QStringList>("ignored");

    const QStringList none;
    QTest::newRow("none") << "install" << none << "" << none << none;
    // Switch names match in any case and are held under their upper-case name; a switch given
    // without '=' is held with an empty value.
    QTest::newRow("any case") << "install" << QStringList{"/verysilent", "/SuppressMsgBoxes"} << ""
                              << QStringList{"VERYSILENT=", "SUPPRESSMSGBOXES="} << none;
    QTest::newRow("log without a file") << "uninstall" << QStringList{"/LOG"} << "" << QStringList{"LOG="} << none;
    // The quotes around the value are removed, and the space inside them stays part of the path.
    QTest::newRow("log with a quoted file") << "update" << QStringList{"/LOG=\"C:\\logs\\a b.log\""} << ""
                                            << QStringList{"LOG=C:\\logs\\a b.log"} << none;
    // Only the first '=' separates name from value; later ones belong to the value.
    QTest::newRow("dir unquoted, with '=' in it") << "install" << QStringList{"/DIR=/opt/a=b"} << ""
                                                  << QStringList{"DIR=/opt/a=b"} << none;
    QTest::newRow("dir in lower case") << "install" << QStringList{"/dir=x"} << "" << QStringList{"DIR=x"} << none;
    // /DIR= and /DIR both fail the same way, and an empty quoted value counts as no value.
    QTest::newRow("dir without a value") << "install" << QStringList{"/DIR="} << "the switch /DIR needs a value"
                                         << none << none;
    QTest::newRow("dir without '='") << "install" << QStringList{"/DIR"} << "the switch /DIR needs a value" << none << none;
    QTest::newRow("dir with empty quotes") << "install" << QStringList{"/DIR=\"\""} << "the switch /DIR needs a value"
                                           << none << none;
    QTest::newRow("value where none goes") << "install" << QStringList{"/NOICONS=1"} << "the switch /NOICONS takes no value"
                                           << none << none;
    // The second /LOG is refused even in another case; the value of the first stays held.
    QTest::newRow("twice") << "install" << QStringList{"/LOG=a", "/log=b"} << "the switch /LOG is given twice"
                           << QStringList{"LOG=a"} << none;
    // Parsing goes on past a fault: SUPPRESSMSGBOXES is still held, and the later /DIR= fault is
    // not the one reported, since only the first message is kept.
    QTest::newRow("the first fault named, the rest still read")
        << "install" << QStringList{"/NOICONS=x", "/SUPPRESSMSGBOXES", "/DIR="} << "the switch /NOICONS takes no value"
        << QStringList{"SUPPRESSMSGBOXES="} << none;
    // What a program does not know is no reason to refuse the run: callers pass more than we read.
    QTest::newRow("unknown switch") << "install" << QStringList{"/SILENT", "/NORESTART"} << "" << QStringList{"SILENT="}
                                    << QStringList{"/NORESTART"};
    // A switch that belongs to another program is ignored, not refused, and is not held.
    QTest::newRow("the installer's switch to the uninstaller") << "uninstall" << QStringList{"/DIR=C:\\x"} << "" << none
                                                               << QStringList{"/DIR=C:\\x"};
    QTest::newRow("launch is not the uninstaller's") << "uninstall" << QStringList{"/LAUNCH"} << "" << none
                                                     << QStringList{"/LAUNCH"};
    // Words without a leading slash are ignored in the order given, and the switches among them
    // are still read.
    QTest::newRow("words before and after switches")
        << "update" << QStringList{"RegAutoRun", "/VERYSILENT", "C:\\Program Files\\Tesmar", "/LOG"} << ""
        << QStringList{"VERYSILENT=", "LOG="} << QStringList{"RegAutoRun", "C:\\Program Files\\Tesmar"};
    // Only a slash starts a switch, and a slash with no name after it is ignored.
    QTest::newRow("a dash") << "install" << QStringList{"-SILENT"} << "" << none << QStringList{"-SILENT"};
    QTest::newRow("a slash alone") << "install" << QStringList{"/"} << "" << none << QStringList{"/"};
    // Ignored arguments are kept exactly as given, control characters included.
    QTest::newRow("an unknown switch with control characters")
        << "install" << QStringList{QStringLiteral("/X\x1b[2J")} << "" << none << QStringList{QStringLiteral("/X\x1b[2J")};
    // Unknown switches before it do not keep the duplicate /LOG from being the reported fault.
    QTest::newRow("unknown ones do not hide a fault") << "install" << QStringList{"/BAD", "/SUPPRESSMSGBOXES", "/LOG", "/log"}
                                                      << "the switch /LOG is given twice"
                                                      << QStringList{"SUPPRESSMSGBOXES=", "LOG="} << QStringList{"/BAD"};
}

void TestSwitches::parse()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, ignored);

    // Any program name other than install or uninstall falls through to Update.
    const Switches::Program which = program == QLatin1String("install") ? Switches::Program::Install
        : program == QLatin1String("uninstall")                          ? Switches::Program::Uninstall
                                                                         : Switches::Program::Update;
    Switches switches;
    QCOMPARE(switches.parse(arguments, which), error.isEmpty());
    QCOMPARE(switches.error(), error);
    QCOMPARE(switches.ignored(), ignored);
    // given() returns every argument unchanged, whether it was held, ignored or refused.
    QCOMPARE(switches.given(), arguments);
    // Every switch name is checked, so a switch held that the row does not expect also fails;
    // has() is asked in upper case and value() in lower case, so both lookups must ignore case.
    for (const QString &name : {"SILENT", "VERYSILENT", "SUPPRESSMSGBOXES", "LOG", "DIR", "NOICONS", "NOAUTOSTART", "LAUNCH"}) {
        const auto held = std::find_if(expected.cbegin(), expected.cend(),
                                       [&](const QString &e) { return e.section(QLatin1Char('='), 0, 0) == name; });
        QCOMPARE(switches.has(name), held != expected.cend());
        if (held != expected.cend())
            QCOMPARE(switches.value(name.toLower()), held->section(QLatin1Char('='), 1));
    }
    // silent() is true when either SILENT or VERYSILENT is held.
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
    // A message from another thread must reach the same log as the main thread's.
    QThread *worker = QThread::create([] { qCWarning(lcProbe) << "from the worker"; });
    worker->start();
    QVERIFY(worker->wait(30000));
    delete worker;
    // A message in Qt's default category, which must not appear in the log.
    qDebug() << "not the suite's";
    // Read while the log is still open: nothing waits in a buffer of the process. (Lines end in
    // CR LF on Windows.)
    const QRegularExpression lineEnd(QStringLiteral("\r?\n"));
    // These lines are read before end() and close, so each message must already be on disk once it
    // is logged.
    const QStringList lines = QString::fromUtf8(fileBytes(file)).split(lineEnd, Qt::SkipEmptyParts);
    // end() adds two lines: the outcome, then the exit code with its description; WorkFailed is
    // written as code 4.
    RunLog::end(ExitCode::WorkFailed, QStringLiteral("the package is damaged"));
    const QStringList all = QString::fromUtf8(fileBytes(file)).split(lineEnd, Qt::SkipEmptyParts);
    RunLog::closeForTesting();

    // Exactly two lines: open() writes no header of its own, and the qDebug line is left out.
    QCOMPARE(lines.size(), 2);
    // Each line starts with a local time to the millisecond, then the category and level in
    // brackets, then the message.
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
    // Five newlines, the four of the first run plus "second run": open() appends to an existing
    // file instead of truncating it.
    QCOMPARE(QString::fromUtf8(fileBytes(file)).count(QLatin1Char('\n')), 5);
}

void TestSwitches::logInTheTemporaryFolder()
{
    Sandbox sandbox;
    // With an empty path, open() picks a file in the temporary folder, named after the program.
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
        // Both sides are cleaned absolute paths, so a difference only in how the temporary path is
        // spelled does not fail the check.
        QCOMPARE(QDir::cleanPath(info.absolutePath()), QDir::cleanPath(QFileInfo(QDir::tempPath()).absoluteFilePath()));
        QVERIFY2(info.fileName().startsWith(QStringLiteral("update 2")), qPrintable(path));
        QVERIFY(info.exists());
    }
    // A file that cannot be made is refused, not ignored.
    QVERIFY(!RunLog::open(sandbox.path(QStringLiteral("missing/folder/run.log")), QStringLiteral("update")));
    QVERIFY(!RunLog::isOpen());
}

void TestSwitches::logNeverWritesThroughOthers_data()
{
    QTest::addColumn<QString>("placed"); // what stands at the log's path before the run
    QTest::addColumn<bool>("appended");  // whether the run writes into it
    QTest::newRow("nothing") << "" << true;
    QTest::newRow("the program's own earlier log") << "own" << true;
    // For this row and the next two, the run must leave the existing file untouched and log under
    // another name.
    QTest::newRow("a link to a file elsewhere") << "link" << false;
    QTest::newRow("a second name of a file elsewhere") << "hard link" << false;
    QTest::newRow("another user's file") << "foreign" << false;
}

// /LOG names a path anyone may have prepared: the elevated program makes its log new, or appends
// to a file of the administrators' own with one name, and otherwise writes beside it under a
// fresh name, saying so; what the path led to stays as it was.
void TestSwitches::logNeverWritesThroughOthers()
{
    QFETCH(QString, placed);
    QFETCH(bool, appended);
    Sandbox sandbox;
    const QString file = sandbox.path(QStringLiteral("logs/run.log"));
    const QString elsewhere = sandbox.path(QStringLiteral("victim.txt"));
    sandbox.writeFile(QStringLiteral("victim.txt"), "victim\n");
    QVERIFY(QDir().mkpath(sandbox.path(QStringLiteral("logs"))));
    if (placed == QLatin1String("own")) {
        sandbox.writeFile(QStringLiteral("logs/run.log"), "earlier run\n");
    } else if (placed == QLatin1String("link")) {
        // Rows whose kind of link the platform cannot make are skipped rather than failed.
        if (!QFile::link(elsewhere, file) || !QFileInfo(file).isSymLink())
            QSKIP("no symbolic links here");
    } else if (placed == QLatin1String("hard link")) {
        if (!Faults::hardLink(elsewhere, file))
            QSKIP("no hard links here");
    } else if (placed == QLatin1String("foreign")) {
        sandbox.writeFile(QStringLiteral("logs/run.log"), "someone else's\n");
        if (!Faults::giveAway(file))
            QSKIP("a file cannot be given to another user here");
    }
    const QByteArray before = fileBytes(file);
    // The guard decides whether an existing file may be written into; here it is the platform's
    // own-file check, which gives its reason through why.
    const RunLog::Guard own = [](QFile &log, QIODevice::OpenMode mode, QString *why) { return Platform::openOwnFile(log, mode, why); };
    // open() is handed the native form of the path, and the path it used is turned back before it
    // is compared.
    QVERIFY(RunLog::open(QDir::toNativeSeparators(file), QStringLiteral("install"), own));
    qCInfo(lcProbe) << "this run";
    const QString used = RunLog::path();
    RunLog::closeForTesting();

    // In every row the file reached through the path keeps its content.
    QCOMPARE(fileBytes(elsewhere), QByteArray("victim\n"));
    if (appended) {
        QCOMPARE(QDir::fromNativeSeparators(used), file);
        // Appending keeps the earlier content as a prefix of the file.
        QVERIFY(fileBytes(file).startsWith(before));
        QVERIFY(fileBytes(file).contains("this run"));
        return;
    }
    QCOMPARE(fileBytes(file), before);
    // The fresh name sits in the same folder, with " #2" put before the extension: run.log becomes
    // "run #2.log".
    QCOMPARE(QDir::fromNativeSeparators(used), sandbox.path(QStringLiteral("logs/run #2.log")));
    const QByteArray written = fileBytes(used);
    // The new log says which path it refused to write into, and it also holds the run's own lines.
    QVERIFY2(written.contains("is not written into") && written.contains("this run"), written.constData());
}

void TestSwitches::updateCodes()
{
    // Code -1 maps to a failed preparation, and -2 through -5 all map to a failed run of the work.
    QCOMPARE(ExitCode::forUpdateError(-1), int(ExitCode::PreparationFailed));
    for (int err : {-2, -3, -4, -5})
        QCOMPARE(ExitCode::forUpdateError(err), int(ExitCode::WorkFailed));
}

QTEST_MAIN(TestSwitches)
#include "tst_switches.moc"
