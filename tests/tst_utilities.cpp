#include "actrecorder.h"
#include "basewidget.h"
#include "faults.h"
#include "lastingstep.h"
#include "platform.h"
#include "productfolder.h"
#include "probeprocess.h"
#include "sandbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

void makeFile(const QString &file, bool readOnly)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("data");
    out.close();
    if (readOnly)
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
}

bool onWindows()
{
    return QSysInfo::productType() == QLatin1String("windows");
}

} // namespace

class TestUtilities : public QObject
{
    Q_OBJECT
private slots:
    void veryDel_data();
    void veryDel();
    void veryDelLinks_data();
    void veryDelLinks();
    void removalNeverEntersJunctions_data();
    void removalNeverEntersJunctions();
    void existProcess_data();
    void existProcess();
    void killProcessStopsByExactName();
    void readReg_data();
    void readReg();
    void shellFolders();
    void icaclsCommandLines();
    void productFolderRefused_data();
    void productFolderRefused();
    void inUse_data();
    void inUse();
    void flushTreeTakesEveryEntry_data();
    void flushTreeTakesEveryEntry();
};

void TestUtilities::veryDel_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("gone");
    QTest::addColumn<QStringList>("kept");

    const QStringList tree = {"keep/a/b/target/f1.txt", "keep/a/b/target/.hidden", "keep/a/b/target/sub/deeper/f2.txt",
                              "keep/a/b/target/empty"};
    QTest::newRow("tree with read-only files, emptied parents go")
        << "keep/a/b/target" << QStringList{"keep/a/b/target", "keep/a/b", "keep/a"} << QStringList{"keep/other.txt"};
    QTest::newRow("read-only file")
        << "keep/a/b/target/f1.txt" << QStringList{"keep/a/b/target/f1.txt"}
        << QStringList{"keep/a/b/target/.hidden", "keep/a/b/target/sub/deeper/f2.txt", "keep/other.txt"};
    QTest::newRow("missing path changes nothing")
        << "keep/missing" << QStringList{} << QStringList(tree) + QStringList{"keep/other.txt"};
    // Its parent is empty, and stays: a desktop without the shortcut to remove keeps its folder.
    QTest::newRow("missing path in an empty folder changes nothing")
        << "keep/a/b/target/empty/missing.lnk" << QStringList{} << QStringList(tree);
    QTest::newRow("empty path changes nothing") << QString() << QStringList{} << QStringList(tree);
    QTest::newRow("sub-tree inside a kept folder")
        << "keep/a/b/target/sub" << QStringList{"keep/a/b/target/sub"}
        << QStringList{"keep/a/b/target/f1.txt", "keep/a/b/target/empty"};
}

void TestUtilities::veryDel()
{
    QFETCH(QString, target);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, kept);

    Sandbox sandbox;
    sandbox.writeBranding({{"name", "n"}});
    const QString root = sandbox.path(QStringLiteral("tree"));
    makeFile(root + QStringLiteral("/keep/other.txt"), false);
    makeFile(root + QStringLiteral("/keep/a/b/target/f1.txt"), true);
    makeFile(root + QStringLiteral("/keep/a/b/target/.hidden"), true);
    makeFile(root + QStringLiteral("/keep/a/b/target/sub/deeper/f2.txt"), true);
    QVERIFY(QDir().mkpath(root + QStringLiteral("/keep/a/b/target/empty")));

    BaseWidget widget;
    widget.veryDel(target.isEmpty() ? QString() : root + QLatin1Char('/') + target);

    for (const QString &path : gone)
        QVERIFY2(!QFileInfo::exists(root + QLatin1Char('/') + path), qPrintable(path));
    for (const QString &path : kept)
        QVERIFY2(QFileInfo::exists(root + QLatin1Char('/') + path), qPrintable(path));
}

void TestUtilities::veryDelLinks_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("gone");

    QTest::newRow("read-only shortcut") << "tree/menu/start.lnk" << QStringList{"tree/menu/start.lnk"};
    QTest::newRow("menu folder with a read-only shortcut") << "tree/menu" << QStringList{"tree/menu"};
    QTest::newRow("tree holding a link to a folder") << "tree" << QStringList{"tree"};
}

void TestUtilities::veryDelLinks()
{
    QFETCH(QString, target);
    QFETCH(QStringList, gone);

    Sandbox sandbox;
    const QString root = sandbox.path(QStringLiteral("links"));
    // What the links point at lies outside the tree and must stay as it is, permissions included.
    makeFile(root + QStringLiteral("/outside/client.exe"), true);
    makeFile(root + QStringLiteral("/outside/data/cache.bin"), true);
    QVERIFY(QDir().mkpath(root + QStringLiteral("/tree/menu")));
    const QString shortcut = root + QStringLiteral("/tree/menu/start.lnk");
    QVERIFY(QFile::link(root + QStringLiteral("/outside/client.exe"), shortcut));
    // The shortcut file itself read-only (on Windows its attribute; a symbolic link has none).
    if (!QFileInfo(shortcut).isSymLink() || onWindows())
        QVERIFY(QFile::setPermissions(shortcut, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(QFile::link(root + QStringLiteral("/outside/data"), root + QStringLiteral("/tree/data.lnk")));
    const QFile::Permissions targetPermissions = QFile::permissions(root + QStringLiteral("/outside/client.exe"));

    QVERIFY(BaseWidget::veryDel(root + QLatin1Char('/') + target));

    // Gone by the folder listing: Qt takes any name ending in ".lnk" for a link on Windows.
    for (const QString &path : gone) {
        const QFileInfo entry(root + QLatin1Char('/') + path);
        QVERIFY2(!QDir(entry.absolutePath()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden).contains(entry.fileName()),
                 qPrintable(path));
    }
    QCOMPARE(fileBytes(root + QStringLiteral("/outside/client.exe")), QByteArray("data"));
    QCOMPARE(fileBytes(root + QStringLiteral("/outside/data/cache.bin")), QByteArray("data"));
    QCOMPARE(QFile::permissions(root + QStringLiteral("/outside/client.exe")), targetPermissions);
}

void TestUtilities::removalNeverEntersJunctions_data()
{
    QTest::addColumn<bool>("throughVeryDel");
    QTest::addColumn<QString>("swapped"); // when a folder of the tree is made a junction: never, as
                                          // the walk reaches it, or while it empties it
    QTest::newRow("the tree removal") << false << "";
    QTest::newRow("veryDel") << true << "";
    QTest::newRow("the tree removal, a folder swapped as it is reached") << false << "reached";
    QTest::newRow("veryDel, a folder swapped as it is reached") << true << "reached";
    QTest::newRow("the tree removal, a folder swapped while it is emptied") << false << "emptied";
    QTest::newRow("veryDel, a folder swapped while it is emptied") << true << "emptied";
}

// A junction planted in a folder the elevated programs delete leads to another folder: the
// junction goes, what it leads to stays. Also when a user who may write the folder swaps a
// sub-folder for a junction after the removal has looked at it: the walk goes through the
// folders it opened, never by name, and cannot be led elsewhere.
void TestUtilities::removalNeverEntersJunctions()
{
    QFETCH(bool, throughVeryDel);
    QFETCH(QString, swapped);
    Sandbox sandbox;
    const QString victim = sandbox.path(QStringLiteral("victim"));
    makeFile(victim + QStringLiteral("/keep.txt"), false);
    makeFile(victim + QStringLiteral("/deeper/keep.txt"), false);
    const QString tree = sandbox.path(QStringLiteral("installation"));
    makeFile(tree + QStringLiteral("/client.exe"), true);
    const QString junction = tree + QStringLiteral("/plugins");
    bool swappedNow = false;
    if (!makeJunction(sandbox.path(QStringLiteral("probe")), victim))
        QSKIP("no junctions can be made here");
    if (!swapped.isEmpty()) {
        // Entries of the names the victim's files have: removed by name through a junction, they
        // would be the victim's.
        makeFile(junction + QStringLiteral("/keep.txt"), false);
        makeFile(junction + QStringLiteral("/deeper/keep.txt"), false);
        // As the walk reaches the folder's name, or the first entry in it.
        const QString when = swapped == QLatin1String("reached") ? junction : junction + QLatin1Char('/');
        LastingStep::setHookForTesting([&, when](const QString &step, const QString &path) {
            if (swappedNow || step != QLatin1String("remove") || !QDir::fromNativeSeparators(path).startsWith(when))
                return;
            swappedNow = true;
            QVERIFY(QDir().rename(junction, sandbox.path(QStringLiteral("moved"))));
            QVERIFY(makeJunction(junction, victim));
        });
    } else {
        QVERIFY(makeJunction(junction, victim));
    }
    const bool removed = throughVeryDel ? BaseWidget::veryDel(tree) : Platform::removeTree(tree);
    LastingStep::setHookForTesting({});
    QCOMPARE(fileBytes(victim + QStringLiteral("/keep.txt")), QByteArray("data"));
    QCOMPARE(fileBytes(victim + QStringLiteral("/deeper/keep.txt")), QByteArray("data"));
    if (!swapped.isEmpty()) {
        // What was swapped in after the walk opened the folder may stay (the walk does not look
        // at it again); what it led to is untouched.
        QVERIFY2(swappedNow, "the walk never reached the folder");
        return;
    }
    QVERIFY(removed);
    QVERIFY(!QFileInfo::exists(tree) && !QFileInfo(tree).isSymLink());
}

void TestUtilities::existProcess_data()
{
    QTest::addColumn<QString>("transform");
    QTest::addColumn<bool>("expected");

    QTest::newRow("full image name") << "full" << true;
    QTest::newRow("without .exe") << "stem" << true;
    QTest::newRow("suffix in capitals") << "STEM.EXE" << false;
    QTest::newRow("other letter case") << "upper" << false;
    // tasklist compares the whole name, so on Windows a tail is not listed at all; elsewhere the
    // listing holds every image name and the byte search finds the tail inside the full name.
    QTest::newRow("tail of the image name") << "tail" << !onWindows();
    QTest::newRow("another name") << "other" << false;
}

void TestUtilities::existProcess()
{
    QFETCH(QString, transform);
    QFETCH(bool, expected);

    Sandbox sandbox;
    ProbeProcess probe(sandbox);
    QVERIFY2(probe.isStarted(), "the probe process did not start");

    const QString image = probe.imageName();
    const QString stem = image.chopped(4);
    QString asked;
    if (transform == QLatin1String("full"))
        asked = image;
    else if (transform == QLatin1String("stem"))
        asked = stem;
    else if (transform == QLatin1String("STEM.EXE"))
        asked = stem + QStringLiteral(".EXE");
    else if (transform == QLatin1String("upper"))
        asked = stem.toUpper() + QStringLiteral(".exe");
    else if (transform == QLatin1String("tail"))
        asked = image.mid(3);
    else
        asked = stem + QStringLiteral("zz.exe");

    if (Platform::processListing(image).isEmpty())
        QSKIP("this system's process listing is empty: wine 8 ships tasklist.exe as a stub that prints nothing");
    QCOMPARE(BaseWidget::existProcess(asked), expected);
}

void TestUtilities::killProcessStopsByExactName()
{
    Sandbox sandbox;
    ProbeProcess probe(sandbox);
    QVERIFY2(probe.isStarted(), "the probe process did not start");

    // No ".exe" is added for a stop, and only the exact image name stops a process.
    BaseWidget::killProcess(probe.imageName().chopped(4));
    BaseWidget::killProcess(probe.imageName().mid(3));
    // The stop is done when killProcess returns, so a stopped probe would have ended already.
    QVERIFY(!probe.process().waitForFinished(200));

    BaseWidget::killProcess(probe.imageName());
    QVERIFY(probe.process().waitForFinished(30000));
    QVERIFY(!BaseWidget::existProcess(probe.imageName()));
}

void TestUtilities::readReg_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("readable");

    QTest::newRow("short") << 10 << true;
    QTest::newRow("empty") << 0 << true;
    QTest::newRow("511 units fill the buffer with the NUL") << 511 << true;
    QTest::newRow("512 units overflow it") << 512 << false;
    QTest::newRow("600 units") << 600 << false;
}

void TestUtilities::readReg()
{
    QFETCH(int, length);
    QFETCH(bool, readable);

    Sandbox sandbox;
    const QString subKey = QStringLiteral("SOFTWARE\\HavrelTest\\%1").arg(QCoreApplication::applicationPid());
    QString value;
    for (int i = 0; i < length; ++i)
        value += QChar(u'a' + i % 26);
    Sandbox::setRegistryValue(QStringLiteral("HKEY_LOCAL_MACHINE\\") + subKey, QStringLiteral("path"), value);

    QCOMPARE(BaseWidget::readReg(subKey, QStringLiteral("path")), readable ? value : QString());
    QVERIFY(BaseWidget::readReg(subKey, QStringLiteral("missing")).isEmpty());
    QVERIFY(BaseWidget::readReg(subKey + QStringLiteral("\\missing"), QStringLiteral("path")).isEmpty());
}

void TestUtilities::shellFolders()
{
    Sandbox sandbox;
    sandbox.writeBranding({{"name", "n"}});
    BaseWidget widget;
    QVERIFY(!widget.startMenuPath().isEmpty());
    QVERIFY(!widget.desktopPath().isEmpty());
    QVERIFY(widget.startMenuPath() != widget.desktopPath());
    if (onWindows()) {
        // The shell's own folders of the user; a sandbox cannot move them.
        QVERIFY2(widget.startMenuPath().endsWith(QStringLiteral("/Start Menu/Programs")), qPrintable(widget.startMenuPath()));
        QVERIFY2(widget.desktopPath().endsWith(QStringLiteral("/Desktop")), qPrintable(widget.desktopPath()));
    } else {
        // Off Windows both follow the XDG variables, so a sandbox keeps them.
        QCOMPARE(widget.startMenuPath(), sandbox.path(QStringLiteral("home/.local/share/applications")));
        QCOMPARE(widget.desktopPath(), sandbox.path(QStringLiteral("home/Desktop")));
    }
}

// The Windows form of the permission changes, checked on every system: well-known SIDs (names are
// translated on localised systems), Modify only for the data folder and no "/t", an explicit
// protected list for a product folder outside the program-files folder.
void TestUtilities::icaclsCommandLines()
{
    using Platform::Access;
    QCOMPARE(Platform::icaclsArguments(Access::UsersModify, QStringLiteral("D:/Tesmar/TesmarQLV/UserData")),
             (QList<QStringList>{{"D:\\Tesmar\\TesmarQLV\\UserData", "/grant", "*S-1-5-32-545:(OI)(CI)M", "/q"}}));
    QCOMPARE(Platform::icaclsArguments(Access::AdministratorsOnly, QStringLiteral("D:\\Tesmar\\TesmarQLV")),
             (QList<QStringList>{{"D:\\Tesmar\\TesmarQLV", "/inheritance:r", "/grant:r", "*S-1-5-32-544:(OI)(CI)F",
                                  "*S-1-5-18:(OI)(CI)F", "*S-1-5-32-545:(OI)(CI)RX", "/q"},
                                 {"D:\\Tesmar\\TesmarQLV", "/setowner", "*S-1-5-32-544", "/q"}}));
    for (const QStringList &arguments : Platform::icaclsArguments(Access::UsersModify, QStringLiteral("C:\\x")))
        QVERIFY(!arguments.contains(QStringLiteral("/t")) && !arguments.join(QLatin1Char(' ')).contains(QStringLiteral(":F")));
    QVERIFY(Platform::icaclsArguments(Access::Inherited, QStringLiteral("C:\\x")).isEmpty());
}

void TestUtilities::productFolderRefused_data()
{
    QTest::addColumn<QString>("folder"); // "@" the sandbox
    QTest::addColumn<QString>("key");
    QTest::newRow("a drive root") << (QSysInfo::productType() == QLatin1String("windows") ? "C:/" : "/") << "TesmarQLV";
    QTest::newRow("empty") << "" << "TesmarQLV";
    QTest::newRow("relative") << "TesmarQLV" << "TesmarQLV";
    QTest::newRow("a folder of another name") << "@/programs/Other" << "TesmarQLV";
    QTest::newRow("the other product's key") << "@/programs/TesmarKD" << "TesmarQLV";
    QTest::newRow("no product key") << "@/programs/TesmarQLV" << "";
    QTest::newRow("climbing out of it") << "@/programs/TesmarQLV/.." << "TesmarQLV";
}

// Whatever a damaged registry value or a "TS.ini" names, a folder that is not a product folder
// of ours is never changed: nothing is asked of the system and nothing is made.
void TestUtilities::productFolderRefused()
{
    QFETCH(QString, folder);
    QFETCH(QString, key);
    Sandbox sandbox;
    folder.replace(QStringLiteral("@"), sandbox.root());
    ActRecorder acts;
    QString why;
    QVERIFY(!ProductFolder::prepare(folder, key, sandbox.path(QStringLiteral("programs")), &why));
    QVERIFY(!why.isEmpty());
    QVERIFY(acts.permissions.isEmpty());
    QVERIFY(QDir(sandbox.path(QStringLiteral("programs"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QVERIFY(ProductFolder::of(folder + QStringLiteral("/5.1.3.0.00001"), key).isEmpty());
}

void TestUtilities::inUse_data()
{
    QTest::addColumn<QString>("use");
    QTest::addColumn<bool>("found");
    QTest::newRow("nothing uses it") << "" << false;
    QTest::newRow("a file of it held open") << "file" << true;
    QTest::newRow("a file of a sub-folder held open") << "deeper" << true;
    QTest::newRow("a program started from it") << "program" << true;
    QTest::newRow("a process working in it") << "working" << true;
    QTest::newRow("a file held open beyond a junction in it") << "junction" << false;
}

// What keeps an installation folder from being removed now: something running uses it. A junction
// in it leads elsewhere and is not looked into.
void TestUtilities::inUse()
{
    QFETCH(QString, use);
    QFETCH(bool, found);
    Sandbox sandbox;
    const QString folder = sandbox.path(QStringLiteral("TesmarQLV/5.1.3.0.01234"));
    makeFile(folder + QStringLiteral("/Tesmar.exe"), false);
    makeFile(folder + QStringLiteral("/plugins/max2020.dlo"), true);
    makeFile(sandbox.path(QStringLiteral("elsewhere/job.txt")), false);
    QFile held;
    std::unique_ptr<ProbeProcess> program;
    const QString current = QDir::currentPath();
    if (use == QLatin1String("file") || use == QLatin1String("deeper")) {
        held.setFileName(folder + (use == QLatin1String("file") ? QStringLiteral("/Tesmar.exe") : QStringLiteral("/plugins/max2020.dlo")));
        QVERIFY(held.open(QIODevice::ReadOnly));
    } else if (use == QLatin1String("program")) {
        program = std::make_unique<ProbeProcess>(sandbox, QString(), folder + QStringLiteral("/plugins"));
        QVERIFY(program->isStarted());
    } else if (use == QLatin1String("working")) {
        QVERIFY(QDir::setCurrent(folder + QStringLiteral("/plugins")));
    } else if (use == QLatin1String("junction")) {
        if (!makeJunction(folder + QStringLiteral("/data"), sandbox.path(QStringLiteral("elsewhere"))))
            QSKIP("no junctions can be made here");
        held.setFileName(sandbox.path(QStringLiteral("elsewhere/job.txt")));
        QVERIFY(held.open(QIODevice::ReadOnly));
    }
    QString what;
    const bool inUse = Platform::inUse(folder, &what);
    QDir::setCurrent(current);
    QVERIFY2(inUse == found, qPrintable(what));
    QCOMPARE(what.isEmpty(), !found);
    // Only looked at: everything is where it was.
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/Tesmar.exe")));
    QCOMPARE(fileBytes(sandbox.path(QStringLiteral("elsewhere/job.txt"))), QByteArray("data"));
}

QTEST_MAIN(TestUtilities)
void TestUtilities::flushTreeTakesEveryEntry_data()
{
    QTest::addColumn<bool>("fileSystemFlushRefused");
    QTest::newRow("as the system flushes") << false;
    QTest::newRow("the system refuses to flush a file system at once") << true;
}

// Every file and folder of a tree is on the disk after flushTree(), and the files their writer
// flushed (onDisk) are not flushed again where that flush holds: either the whole file system
// was flushed once, or each entry was, files first, then folders; where the system refuses the
// flush of a whole file system (Linux in a sandbox), every entry is, the writers' too.
void TestUtilities::flushTreeTakesEveryEntry()
{
    QFETCH(bool, fileSystemFlushRefused);
    Sandbox sandbox;
    const QString tree = sandbox.path(QStringLiteral("tree"));
    QStringList files;
    for (const char *name : {"a.txt", "lib/b.dll", "lib/deep/c.dat", "lib/deep/d.dat"}) {
        sandbox.writeFile(QStringLiteral("tree/") + QLatin1String(name), name);
        files.append(Platform::fileKey(tree + QLatin1Char('/') + QLatin1String(name)));
    }
    const QStringList folders = {Platform::fileKey(tree + QStringLiteral("/lib/deep")), Platform::fileKey(tree + QStringLiteral("/lib")),
                                 Platform::fileKey(tree)};
    // What its writer flushed.
    QFile written(tree + QStringLiteral("/lib/b.dll"));
    QVERIFY(written.open(QIODevice::ReadWrite));
    QVERIFY(Platform::flushWritten(written));
    written.close();
    const QSet<QString> onDisk = {files.at(1)};

    const auto flush = [&] {
        QStringList steps;
        LastingStep::setHookForTesting([&](const QString &step, const QString &path) { steps.append(step + QLatin1Char(' ') + Platform::fileKey(path)); });
        const bool ok = Platform::flushTree(tree, onDisk);
        LastingStep::setHookForTesting({});
        if (!ok)
            return 2;
        if (steps == QStringList{QStringLiteral("flushed all ") + Platform::fileKey(tree)})
            return fileSystemFlushRefused ? 3 : 0;
        // Entry by entry, then every folder, deepest first, after every file: Windows, where the
        // writer's flush holds and its file is not flushed again; Linux refused the flush of the
        // file system, where the writer only began writing and every file is flushed.
        QStringList wanted;
        for (const QString &file : files) {
            if (file != files.at(1) || fileSystemFlushRefused)
                wanted.append(QStringLiteral("flushed ") + file);
        }
        QStringList filesFlushed = steps.mid(0, steps.size() - folders.size());
        filesFlushed.sort();
        wanted.sort();
        QStringList foldersFlushed = steps.mid(steps.size() - folders.size());
        QStringList wantedFolders;
        for (const QString &folder : folders)
            wantedFolders.append(QStringLiteral("flushed ") + folder);
        if (foldersFlushed != wantedFolders)
            return 4;
        return filesFlushed == wanted ? 0 : 5;
    };
    int result = -1;
    if (fileSystemFlushRefused) {
        bool available = false;
        QString why;
        result = Faults::runWithoutFileSystemFlush(flush, &available, &why);
        if (!available)
            QSKIP(qPrintable(why));
    } else {
        result = flush();
    }
    QCOMPARE(result, 0);
}

#include "tst_utilities.moc"
