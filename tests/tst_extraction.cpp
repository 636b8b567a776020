/*
 * Checks the package extraction against real zip files built in a temporary sandbox. Each
 * data-driven test writes a package with writeZip, may damage its bytes through ZipDamage or block
 * paths with sandbox files, then runs Extraction::extract or QLVextractDir into a target folder.
 * Progress is watched through a bare QObject: the extraction renames it after each entry, so spies
 * on objectNameChanged count and list the entries reached. The tests cover the listing returned,
 * the fault and entry a failure names, and rollback that leaves the target as it was. They also
 * cover names that climb out of the target or cannot exist on Windows, the installer window's
 * progress bar, and threaded extraction, which must match one-by-one extraction.
 */
#include "extraction.h"
#include "faults.h"
#include "filename.h"
#include "lastingstep.h"
#include "sandbox.h"
#include "widget.h"
#include "ziptool.h"

#include <QDir>
#include <QDirIterator>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Builds count entries spread over folders of 50, with contents that differ per entry so content
// checks can tell them apart. For example, i = 120 gives bin/part2/file120.dat holding "120"
// repeated 40 times, which is 120 bytes.
QList<ZipEntry> numberedEntries(int count)
{
    QList<ZipEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append({QStringLiteral("bin/part%1/file%2.dat").arg(i / 50).arg(i), QByteArray::number(i).repeated(40)});
    return entries;
}

} // namespace

// Every test with a _data partner is run once per row that the partner adds, fetching the row's
// columns with QFETCH.
class TestExtraction : public QObject
{
    Q_OBJECT
private slots:
    void unpacks_data();
    void unpacks();
    void faults_data();
    void faults();
    void fullDisk();
    void cutEndRecord_data();
    void cutEndRecord();
    void overlappingEntries_data();
    void overlappingEntries();
    void refusesEntriesOutsideTheTarget_data();
    void refusesEntriesOutsideTheTarget();
    void staysInside_data();
    void staysInside();
    void portableName_data();
    void portableName();
    void progressRule_data();
    void progressRule();
    void inParallel_data();
    void inParallel();
};

// Columns: the entries packed, the files and folders expected below the target afterwards, and how
// many name changes the progress object should see.
void TestExtraction::unpacks_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<int>("notifications");

    QTest::newRow("two files") << QList<ZipEntry>{{"Tesmar.exe", "MZ"}, {"plugins/max.dll", "x"}}
                               << QStringList{"Tesmar.exe", "plugins/max.dll"} << QStringList{"plugins"} << 2;
    // Folder entries create folders and are notified like files, so three entries give 3
    // notifications while only data/a.txt is a file.
    QTest::newRow("folder entries count") << QList<ZipEntry>{{"data/", {}}, {"data/empty/", {}}, {"data/a.txt", "a"}}
                                          << QStringList{"data/a.txt"} << QStringList{"data", "data/empty"} << 3;
    QTest::newRow("Chinese names") << QList<ZipEntry>{{"客户端/渲染设置.ini", "k=v"}, {"说明.txt", "文本"}}
                                   << QStringList{"客户端/渲染设置.ini", "说明.txt"} << QStringList{"客户端"} << 2;
    // A name change notifies only when the name differs from the one before.
    QTest::newRow("same name twice") << QList<ZipEntry>{{"a.txt", "1"}, {"a.txt", "2"}} << QStringList{"a.txt"}
                                     << QStringList() << 1;
    // These names contain dot segments but resolve inside the target, so they are unpacked as
    // b.txt and c.txt rather than refused.
    QTest::newRow("inner dots that stay inside") << QList<ZipEntry>{{"a/../b.txt", "b"}, {"./c.txt", "c"}}
                                                 << QStringList{"b.txt", "c.txt"} << QStringList() << 2;
}

// QLVextractDir returns one path per entry in archive order, under the target, with a trailing
// slash kept for folder entries; the loop checks all three properties.
void TestExtraction::unpacks()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(int, notifications);

    Sandbox sandbox;
    // The package may lie in a folder with a Chinese name.
    const QString archive = sandbox.path(QStringLiteral("下载/files.zip"));
    QVERIFY(writeZip(archive, entries));
    // The target is nested and not created beforehand, so the extraction has to create the missing
    // folders itself.
    const QString target = sandbox.path(QStringLiteral("programs/Tesmar/TesmarQLV/5.1.3.0.07345"));

    QObject progress;
    QSignalSpy spy(&progress, &QObject::objectNameChanged);
    const QStringList result = Extraction::QLVextractDir(archive, target, &progress);

    QCOMPARE(result.size(), entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        const QString name = entries.at(i).name;
        QCOMPARE(QDir::cleanPath(result.at(i)), QDir::cleanPath(QDir(target).absoluteFilePath(name)));
        QCOMPARE(result.at(i).endsWith(QLatin1Char('/')), name.endsWith(QLatin1Char('/')));
    }
    QCOMPARE(filesBelow(target), files);
    for (const QString &folder : folders)
        QVERIFY2(QFileInfo(target + QLatin1Char('/') + folder).isDir(), qPrintable(folder));
    QCOMPARE(spy.count(), notifications);
    // In the "same name twice" row this checks that the later entry's bytes ("2") are the ones
    // left on disk.
    if (!entries.isEmpty())
        QCOMPARE(fileBytes(result.last()), entries.last().data);
}

// Each row names a fault that faults() produces by damaging the package or the target, the
// Extraction::Fault expected, and the entry the result must name.
void TestExtraction::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("expected");      // Extraction::Fault
    QTest::addColumn<int>("notifications"); // entries unpacked before the fault, removed again
    QTest::addColumn<QString>("entry");     // the entry the result names

    const int missing = int(Extraction::Fault::Missing);
    const int notAZip = int(Extraction::Fault::NotAZip);
    const int damaged = int(Extraction::Fault::Damaged);
    const int unwritable = int(Extraction::Fault::Unwritable);
    QTest::newRow("missing package") << "missing" << missing << 0 << "";
    QTest::newRow("not a zip") << "garbage" << notAZip << 0 << "";
    QTest::newRow("truncated package") << "truncated" << notAZip << 0 << "";
    QTest::newRow("empty package") << "empty" << notAZip << 0 << "";
    // A file at target/blocked stands where the folder of the third entry must go; the two entries
    // before it are notified and then removed again.
    QTest::newRow("entry blocked by a file in its way") << "blocked" << unwritable << 2 << "blocked/middle.txt";
    QTest::newRow("damaged entry data") << "crc" << damaged << 2 << "blocked/middle.txt";
    // Seen in the directory before any entry is unpacked.
    QTest::newRow("central directory broken after the first entry") << "central" << damaged << 0 << "";
    QTest::newRow("end record counts an entry fewer") << "undercount" << damaged << 0 << "";
    QTest::newRow("end record counts an entry more") << "overcount" << damaged << 0 << "";
    // The inserted folder entry blocked/ becomes the third entry, which is why three notifications
    // come before the damaged fourth.
    QTest::newRow("a read-only folder, then a damaged entry in it") << "read-only" << damaged << 3 << "blocked/middle.txt";
    QTest::newRow("entry data shorter than declared") << "short" << damaged << 2 << "blocked/middle.txt";
    QTest::newRow("entry checksum that does not match") << "checksum" << damaged << 2 << "blocked/middle.txt";
    // The NUL cannot be written through the entry name directly, so the package is built with '@'
    // and its bytes patched afterwards.
    QTest::newRow("NUL in an entry name") << "nul" << damaged << 2 << QStringLiteral("blocked/mid%1le.txt").arg(QChar(0));
    QTest::newRow("a name Windows cannot carry") << "pipe" << damaged << 2 << "blocked/mid|le.txt";
    QTest::newRow("a device name") << "device" << damaged << 2 << "blocked/aux.txt";
    // Neither stored nor deflated, or encrypted: the installer knows no other data.
    QTest::newRow("an entry compressed with bzip2") << "bzip2" << damaged << 2 << "blocked/middle.txt";
    QTest::newRow("an entry compressed with an unknown method") << "method" << damaged << 2 << "blocked/middle.txt";
    QTest::newRow("an encrypted entry") << "encrypted" << damaged << 2 << "blocked/middle.txt";
}

// The package is always first/one.txt, second.txt, blocked/middle.txt and last.txt, so a fault at
// the middle entry comes after exactly two notifications and before last.txt.
void TestExtraction::faults()
{
    QFETCH(QString, fault);
    QFETCH(int, expected);
    QFETCH(int, notifications);
    QFETCH(QString, entry);

    Sandbox sandbox;
    const QString archive = sandbox.path(QStringLiteral("files.zip"));
    const QString target = sandbox.path(QStringLiteral("target"));
    // A byte run distinctive enough to be found and altered in the stored archive, which holds
    // entry data verbatim.
    const QByteArray marker("MIDDLE-ENTRY-DATA-0123456789");
    ZipEntry middle{QStringLiteral("blocked/middle.txt"), marker, {}};
    // For "short" and "checksum" the third field carries other bytes than the data written, so the
    // size or checksum the package records disagrees with what is stored.
    if (fault == QLatin1String("short"))
        middle = {middle.name, "MIDDLE", marker};
    else if (fault == QLatin1String("checksum"))
        middle = {middle.name, marker, QByteArray(marker).replace('M', 'W')};
    else if (fault == QLatin1String("nul"))
        middle.name = QStringLiteral("blocked/mid@le.txt");
    else if (fault == QLatin1String("pipe"))
        middle.name = QStringLiteral("blocked/mid|le.txt");
    else if (fault == QLatin1String("device"))
        middle.name = QStringLiteral("blocked/aux.txt");
    QList<ZipEntry> entries = {{"first/one.txt", "1", {}}, {"second.txt", "2", {}}, middle, {"last.txt", "3", {}}};
    if (fault == QLatin1String("read-only")) {
        // The folder entry takes the write permission away before the damaged entry is reached.
        entries.insert(2, {QStringLiteral("blocked/"), {}, {}, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther});
        // After the insert the middle entry sits at index 3; it gets a mismatching checksum so
        // that unpacking fails inside the read-only folder.
        entries[3] = {middle.name, marker, QByteArray(marker).replace('M', 'W')};
    }
    // Stored, not deflated, so the test can find and damage the middle entry's data.
    QVERIFY(writeZip(archive, fault == QLatin1String("empty") ? QList<ZipEntry>() : entries, true));
    QVERIFY(QDir().mkpath(target));
    // The undamaged bytes are read once; each branch below writes a damaged copy back over
    // files.zip.
    QByteArray bytes = fileBytes(archive);
    if (fault == QLatin1String("missing"))
        QFile::remove(archive);
    else if (fault == QLatin1String("garbage"))
        sandbox.writeFile(QStringLiteral("files.zip"), QByteArray(4096, 'z'));
    else if (fault == QLatin1String("truncated"))
        sandbox.writeFile(QStringLiteral("files.zip"), bytes.left(bytes.size() / 2));
    else if (fault == QLatin1String("blocked"))
        sandbox.writeFile(QStringLiteral("target/blocked"), "a file where a folder should be");
    else if (fault == QLatin1String("crc"))
        sandbox.writeFile(QStringLiteral("files.zip"), bytes.replace(marker, QByteArray(marker).replace('D', 'X')));
    else if (fault == QLatin1String("central"))
        sandbox.writeFile(QStringLiteral("files.zip"), ZipDamage::breakCentralRecord(bytes, 1));
    else if (fault == QLatin1String("undercount") || fault == QLatin1String("overcount"))
        sandbox.writeFile(QStringLiteral("files.zip"), ZipDamage::recount(bytes, fault == QLatin1String("undercount") ? -1 : 1));
    else if (fault == QLatin1String("nul"))
        sandbox.writeFile(QStringLiteral("files.zip"), ZipDamage::replaceInNames(bytes, "@", QByteArray(1, '\0')));
    else if (fault == QLatin1String("bzip2") || fault == QLatin1String("method") || fault == QLatin1String("encrypted"))
        sandbox.writeFile(QStringLiteral("files.zip"),
                          ZipDamage::setMethod(bytes, middle.name.toUtf8(), fault == QLatin1String("bzip2") ? 12 : fault == QLatin1String("method") ? 99 : 0,
                                               fault == QLatin1String("encrypted") ? 1 : 0));
    // Taken after the damage, so in the "blocked" row the blocking file counts as already there.
    const QStringList before = filesBelow(target);

    QObject progress;
    QSignalSpy spy(&progress, &QObject::objectNameChanged);
    const Extraction::Result result = Extraction::extract(archive, target, &progress);
    QCOMPARE(int(result.fault), expected);
    QCOMPARE(result.entry, entry);
    QVERIFY(result.files.isEmpty());
    QCOMPARE(spy.count(), notifications);
    // A second run on the same damaged package fails as well, returning an empty listing.
    QVERIFY(Extraction::QLVextractDir(archive, target, &progress).isEmpty());

    // Nothing unpacked before the fault stays, files nor folders, read-only ones included.
    QCOMPARE(filesBelow(target), before);
    // Only the blocking file may remain; every other row, the read-only folder included, must
    // leave the target empty.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             fault == QLatin1String("blocked") ? QStringList{"blocked"} : QStringList());
}

void TestExtraction::cutEndRecord_data()
{
    // Cuts from 1 to 22 bytes cover every truncation inside the end record, up to removing it
    // entirely.
    QTest::addColumn<int>("cut");
    for (int cut = 1; cut <= 22; ++cut)
        QTest::addRow("%d bytes cut off", cut) << cut;
}

// A package cut anywhere in its 22-byte end record: the zip library would read the missing
// fields as zero and open an empty archive. It is refused, and nothing is unpacked.
void TestExtraction::cutEndRecord()
{
    QFETCH(int, cut);
    Sandbox sandbox;
    const QString archive = sandbox.path(QStringLiteral("files.zip"));
    const QString target = sandbox.path(QStringLiteral("target"));
    QVERIFY(writeZip(archive, {{"first/one.txt", "1", {}}, {"second.txt", "2", {}}}));
    const QByteArray bytes = fileBytes(archive);
    // Confirms the end record starts exactly 22 bytes from the end, with no trailing comment, so
    // each cut falls inside it.
    QCOMPARE(bytes.mid(bytes.size() - 22, 4), QByteArray("PK\x05\x06", 4));
    sandbox.writeFile(QStringLiteral("files.zip"), bytes.left(bytes.size() - cut));
    QObject progress;
    QSignalSpy spy(&progress, &QObject::objectNameChanged);
    const Extraction::Result result = Extraction::extract(archive, target, &progress);
    QVERIFY(!result.ok());
    QVERIFY(result.fault == Extraction::Fault::Damaged || result.fault == Extraction::Fault::NotAZip);
    QVERIFY(result.files.isEmpty());
    QCOMPARE(spy.count(), 0);
    // The target was not created beforehand, so a refused package may leave it missing or empty.
    QVERIFY(!QFileInfo::exists(target) || QDir(target).isEmpty());
}

void TestExtraction::overlappingEntries_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("form"); // ZipForm
    QTest::addColumn<QString>("why"); // the diagnostic's reason; empty when the package is taken
    // The regular expression for the overlap diagnostic, with the entry numbers and byte offset
    // left open.
    const QString inside = QStringLiteral("entry \\d+ begins at byte \\d+, inside entry \\d+");
    const QString renamed = QStringLiteral("the local header of entry 1 names another entry");
    // Entry 1 is large.bin; its directory record is copied 999 times, so 1,000 records cover one
    // entry's data.
    QTest::newRow("1,000 records over one entry") << "thousand" << int(PlainZip) << inside;
    QTest::newRow("two records over one entry, the second named otherwise") << "renamed copy" << int(PlainZip) << inside;
    QTest::newRow("a record naming its entry otherwise than the local header") << "renamed" << int(PlainZip) << renamed;
    QTest::newRow("entry data reaching over the next entry's header") << "grown" << int(PlainZip) << inside;
    // Eight bytes more reach into the 16 of the data descriptor: the descriptor then reaches over.
    QTest::newRow("entry data reaching into its data descriptor") << "grown a little" << int(StreamedZip) << inside;
    QTest::newRow("a local header inside another entry's data") << "hidden" << int(PlainZip) << inside;
    // What lies apart is taken, whatever order the directory lists it in and however long its
    // data descriptors are.
    QTest::newRow("records listed in another order than the entries lie") << "reordered" << int(PlainZip) << "";
    // Rows with no damage are control cases and must unpack normally in each zip form.
    QTest::newRow("entries with data descriptors") << "" << int(StreamedZip) << "";
    QTest::newRow("zip64 entries with their data descriptors") << "" << int(Zip64Entries | StreamedZip) << "";
    QTest::newRow("zip64 entries") << "" << int(Zip64Entries) << "";
}

// A directory whose records overlap (many over one entry's data, one inside another's data) would
// unpack a small package into far more than it holds, or files the archive's listing hides: the
// package is refused as damaged before anything is written, and nothing is left.
void TestExtraction::overlappingEntries()
{
    QFETCH(QString, damage);
    QFETCH(int, form);
    QFETCH(QString, why);

    Sandbox sandbox;
    const QString archive = sandbox.path(QStringLiteral("files.zip"));
    const QString target = sandbox.path(QStringLiteral("target"));
    // The 64 KiB entry gives the copied, grown or pointed records a large span of data to overlap.
    const QByteArray large(64 * 1024, 'L');
    QList<ZipEntry> entries = {{"first/one.txt", "1"}, {"large.bin", large}, {"last.txt", "3"}};
    QByteArray hiddenEntry;
    if (damage == QLatin1String("hidden")) {
        // The second entry's data is a whole local entry of its own, which the third entry's
        // record points at instead of the third entry's own header.
        const QString inner = sandbox.path(QStringLiteral("inner.zip"));
        QVERIFY(writeZip(inner, {{"last.txt", "hidden"}}, true));
        const QByteArray innerBytes = fileBytes(inner);
        // The hidden entry is the inner package's local header and data, cut at the start of its
        // central directory.
        hiddenEntry = innerBytes.left(innerBytes.indexOf(QByteArray("PK\x01\x02", 4)));
        entries[1].data = hiddenEntry;
        // The real third entry gets the same name and data as the hidden one, so pointing its
        // record at the hidden header changes nothing but the offset.
        entries[2].data = "hidden";
    }
    // Stored data and the chosen form, so the ZipDamage helpers can find records and offsets in
    // the bytes.
    QVERIFY(writeZip(archive, entries, true, form));
    QByteArray bytes = fileBytes(archive);
    if (damage == QLatin1String("thousand"))
        bytes = ZipDamage::copyCentralRecord(bytes, 1, QVector<QByteArray>(999).toList());
    else if (damage == QLatin1String("renamed copy"))
        bytes = ZipDamage::copyCentralRecord(bytes, 1, {"other.bin"});
    else if (damage == QLatin1String("renamed"))
        bytes = ZipDamage::renameCentralRecord(bytes, 1, "other.bin");
    else if (damage == QLatin1String("grown"))
        bytes = ZipDamage::growCentralSize(bytes, 1, 20);
    else if (damage == QLatin1String("grown a little"))
        bytes = ZipDamage::growCentralSize(bytes, 1, 8);
    else if (damage == QLatin1String("hidden"))
        bytes = ZipDamage::pointCentralRecord(bytes, 2, quint32(bytes.indexOf(hiddenEntry)));
    else if (damage == QLatin1String("reordered"))
        bytes = ZipDamage::reorderCentralRecords(bytes, {2, 0, 1});
    sandbox.writeFile(QStringLiteral("files.zip"), bytes);
    QVERIFY(QDir().mkpath(target));
    if (!why.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^damaged package: ") + why));

    int unpacked = 0;
    // The hook adds 1 for each "unpack" step, since the bool converts to 0 or 1; it is cleared
    // right after extraction so later tests run without it.
    LastingStep::setHookForTesting([&](const QString &step, const QString &) { unpacked += step == QLatin1String("unpack"); });
    QObject progress;
    QSignalSpy spy(&progress, &QObject::objectNameChanged);
    const Extraction::Result result = Extraction::extract(archive, target, &progress);
    LastingStep::setHookForTesting({});

    if (why.isEmpty()) {
        QVERIFY(result.ok());
        QCOMPARE(filesBelow(target), (QStringList{"first/one.txt", "large.bin", "last.txt"}));
        QCOMPARE(fileBytes(QDir(target).filePath(QStringLiteral("large.bin"))), large);
        return;
    }
    // The directory is at fault, not one entry: the message says the package's directory is damaged.
    QCOMPARE(int(result.fault), int(Extraction::Fault::Damaged));
    QCOMPARE(result.entry, QString());
    QVERIFY(result.files.isEmpty());
    // No entry reached the unpack step: the directory was refused before anything was written.
    QCOMPARE(unpacked, 0);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// The disk is made to fill after 64 KiB, inside the 512 KiB entry. Where no full disk can be
// simulated, runOnFullDisk reports that and the test is skipped with its reason.
void TestExtraction::fullDisk()
{
    Sandbox sandbox;
    const QString archive = sandbox.path(QStringLiteral("files.zip"));
    const QString target = sandbox.path(QStringLiteral("target"));
    QVERIFY(writeZip(archive, {{"small.txt", "fits", {}}, {"data/large.bin", QByteArray(512 * 1024, 'L'), {}},
                               {"after.txt", "never reached", {}}}));

    bool available = false;
    QString why;
    // The disk fills up in the middle of the large entry.
    const int fault = Faults::runOnFullDisk(64 * 1024, [&] {
        QObject progress;
        return int(Extraction::extract(archive, target, &progress).fault);
    }, &available, &why);
    if (!available)
        QSKIP(qPrintable(why));
    QCOMPARE(fault, int(Extraction::Fault::Unwritable));
    // The small file unpacked before the disk filled must also be gone.
    QVERIFY(filesBelow(target).isEmpty());
}

void TestExtraction::refusesEntriesOutsideTheTarget_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << "../escaped.txt";
    QTest::newRow("climbing after a folder") << "bin/../../escaped.txt";
    QTest::newRow("deep climb") << "a/b/../../../escaped.txt";
    QTest::newRow("backslashes") << "..\\escaped.txt";
    // Replaced at run time by the sandbox's absolute root, so the name points outside the target.
    QTest::newRow("absolute") << "{sandbox}/escaped.txt";
    QTest::newRow("drive letter") << "C:/escaped.txt";
    // A drive letter without a slash, which on Windows is relative to that drive's current folder.
    QTest::newRow("drive-relative") << "C:escaped.txt";
}

void TestExtraction::refusesEntriesOutsideTheTarget()
{
    QFETCH(QString, name);

    Sandbox sandbox;
    name.replace(QStringLiteral("{sandbox}"), sandbox.root());
    const QString archive = sandbox.path(QStringLiteral("files.zip"));
    // The target lies two levels down, so escapes into box and into the sandbox root can both be
    // checked.
    const QString target = sandbox.path(QStringLiteral("box/target"));
    QVERIFY(writeZip(archive, {{"good/first.txt", "1"}, {name, "evil"}, {"after.txt", "2"}}));
    QVERIFY(QDir().mkpath(target));

    QObject progress;
    // The diagnostic names the refused entry (quoted by the debug stream, "\" doubled).
    QString quoted = name;
    // The debug stream quotes the name and doubles each backslash, so the expected text doubles
    // them too before being escaped for the regular expression.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^refused entry .*") + QRegularExpression::escape(quoted)));
    QVERIFY(Extraction::QLVextractDir(archive, target, &progress).isEmpty());

    // Nothing is left under box, not even good/first.txt, which comes before the refused entry.
    QVERIFY(filesBelow(sandbox.path(QStringLiteral("box"))).isEmpty());
    QVERIFY(!QFileInfo::exists(sandbox.path(QStringLiteral("escaped.txt"))));
    QVERIFY(!QFileInfo::exists(sandbox.path(QStringLiteral("box/escaped.txt"))));
    QVERIFY(!QFileInfo::exists(sandbox.path(QStringLiteral("programs/escaped.txt"))));
}

void TestExtraction::staysInside_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inside");
    QTest::newRow("plain") << "a.txt" << true;
    QTest::newRow("folder") << "bin/" << true;
    QTest::newRow("inner climb") << "a/b/../c.txt" << true;
    // Climbing back to the top level stays inside, since nothing goes above it.
    QTest::newRow("back to the top") << "a/../b" << true;
    QTest::newRow("dot segments") << "./a/./b" << true;
    // Dots inside a segment name are not a parent segment.
    QTest::newRow("dots in a name") << "a..b/..c" << true;
    QTest::newRow("parent") << "../a" << false;
    QTest::newRow("parent with backslash") << "a\\..\\..\\b" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("UNC") << "\\\\server\\share\\a" << false;
    QTest::newRow("drive") << "D:\\a" << false;
    // An empty name is refused.
    QTest::newRow("empty") << "" << false;
}

void TestExtraction::staysInside()
{
    QFETCH(QString, name);
    QFETCH(bool, inside);
    QCOMPARE(Extraction::staysInside(name), inside);
}

void TestExtraction::portableName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("portable");
    QTest::newRow("plain") << "bin/Tesmar.exe" << true;
    QTest::newRow("Chinese") << "客户端/渲染设置.ini" << true;
    QTest::newRow("dots and blanks inside") << "a b/c.d.e" << true;
    QTest::newRow("dot segments") << "./a/../b" << true;
    // The part before the first dot is "console", which is no device name.
    QTest::newRow("a name starting like a device") << "bin/console.dll" << true;
    QTest::newRow("NUL") << QStringLiteral("a%1b").arg(QChar(0)) << false;
    QTest::newRow("control character") << "a\tb" << false;
    QTest::newRow("pipe") << "a|b" << false;
    QTest::newRow("question mark") << "a?b" << false;
    QTest::newRow("star") << "*.dll" << false;
    QTest::newRow("colon (a stream)") << "a.txt:hidden" << false;
    QTest::newRow("angle brackets") << "<a>" << false;
    QTest::newRow("quote") << "a\"b" << false;
    QTest::newRow("trailing dot") << "bin./a" << false;
    QTest::newRow("trailing blank") << "a " << false;
    QTest::newRow("device") << "NUL" << false;
    QTest::newRow("device with extension, lower case") << "sub/com1.txt" << false;
    QTest::newRow("printer device") << "LPT9.log" << false;
    // Windows reads the part before the first dot, its trailing blanks dropped, as the device.
    QTest::newRow("superscript one") << QStringLiteral("COM\u00B9") << false;
    QTest::newRow("superscript three with extension") << QStringLiteral("bin/lpt\u00B3.txt") << false;
    QTest::newRow("superscript two") << QStringLiteral("Com\u00B2.dll") << false;
    QTest::newRow("port zero") << "COM0" << false;
    QTest::newRow("printer zero with extension") << "lpt0.log" << false;
    QTest::newRow("console input") << "CONIN$" << false;
    QTest::newRow("console output with extension") << "sub/conout$.log" << false;
    // The blank before the dot is dropped, leaving CON.
    QTest::newRow("blank before the extension") << "CON .txt" << false;
    QTest::newRow("blanks before the extension, lower case") << "a/aux  .dll" << false;
    // The part before the first dot is "nul".
    QTest::newRow("two dots") << "nul..txt" << false;
    QTest::newRow("blank and two extensions") << "PRN .tar.gz" << false;
    // The dotless i upper-cases to I, giving CONIN$.
    QTest::newRow("dotless i upper-cases to a device") << QStringLiteral("con\u0131n$") << false;
    QTest::newRow("device in a folder part") << "aux/readme.txt" << false;
    // Names that only look like devices.
    QTest::newRow("port ten") << "COM10" << true;
    QTest::newRow("superscript four") << QStringLiteral("COM\u2074") << true;
    // Only trailing blanks are dropped, so a leading blank keeps the name apart from CON.
    QTest::newRow("leading blank") << " CON" << true;
    QTest::newRow("device after the first dot") << "readme.con" << true;
    QTest::newRow("device with a letter after it") << "CONx.txt" << true;
    QTest::newRow("console without its dollar") << "CONIN.txt" << true;
    QTest::newRow("blank inside") << "CO N.txt" << true;
}

void TestExtraction::portableName()
{
    QFETCH(QString, name);
    QFETCH(bool, portable);
    QCOMPARE(FileName::portable(name), portable);
}

// Columns: the package size, the bar value just before the procedure's 40, and whether the bar was
// visible when 40 was set.
void TestExtraction::progressRule_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("barShown");

    // The start sets 10; the first notifications take the bar back to 0. (A package without
    // entries, like a missing one, is no installation: see the installation's failures.)
    QTest::newRow("2 entries") << 2 << 0 << true;
    // The values in these rows equal entries divided by three, rounded down: 299 gives 99 and 300
    // gives 100.
    QTest::newRow("3 entries") << 3 << 1 << true;
    QTest::newRow("299 entries") << 299 << 99 << true;
    // With 300 entries the bar is no longer shown when the procedure sets 40.
    QTest::newRow("300 entries") << 300 << 100 << false;
}

void TestExtraction::progressRule()
{
    QFETCH(int, entries);
    QFETCH(int, value);
    QFETCH(bool, barShown);

    Sandbox sandbox;
    // The window reads this branding and installs program/files.zip from the sandbox.
    sandbox.writeBranding({{"exe", "Tesmar.exe"}, {"name", "n"}});
    QVERIFY(writeZip(sandbox.path(QStringLiteral("program/files.zip")), numberedEntries(entries)));

    Widget window;
    window.show();
    // The installation procedure sets 40, 50, 60 and 70 in a row; what the bar showed before
    // that is the extraction's doing.
    auto *bar = window.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    // Records every value the bar takes together with its visibility at that moment.
    QList<QPair<int, bool>> changes; // value, bar shown when it was set
    connect(bar, &QProgressBar::valueChanged, this, [&](int changed) { changes.append({changed, bar->isVisible()}); });
    QSignalSpy finished(&window, &Widget::installationFinished);
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("install")), Qt::LeftButton);
    QVERIFY(finished.wait(60000));

    int procedure = -1;
    // Starting at 1 guarantees a value before the run; the last run of 40, 50, 60, 70 found is
    // kept.
    for (int i = 1; i + 3 < changes.size(); ++i) {
        if (changes.at(i).first == 40 && changes.at(i + 1).first == 50 && changes.at(i + 2).first == 60
            && changes.at(i + 3).first == 70)
            procedure = i;
    }
    QVERIFY(procedure > 0);
    // The value just before 40 is the last one the extraction left on the bar.
    QCOMPARE(changes.at(procedure - 1).first, value);
    QCOMPARE(changes.at(procedure).second, barShown);
    // The install folder must hold one file per entry.
    QCOMPARE(filesBelow(window.installDir).size(), entries);
}

void TestExtraction::inParallel_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("expected"); // Extraction::Fault
    QTest::addColumn<int>("failed");   // the index of the entry the result names, -1 for none

    const int none = int(Extraction::Fault::None);
    const int damaged = int(Extraction::Fault::Damaged);
    // Deflated data that declares other bytes of its size (another checksum), or one more.
    auto damage = [](QList<ZipEntry> entries, int index, bool longer = false) {
        entries[index].declared = QByteArray(entries.at(index).data).replace('0', 'X').replace('1', 'Y').replace('2', 'Z');
        if (longer)
            entries[index].declared.append('Z');
        return entries;
    };
    const QList<ZipEntry> many = numberedEntries(120);
    QList<ZipEntry> repeated = {{"a.txt", "1"}, {"b.txt", "b"}, {"a.txt", "22"}, {"c/d.txt", "d"}, {"a.txt", "333"}};
    QList<ZipEntry> laterBadName = numberedEntries(60);
    laterBadName.append({QStringLiteral("../escaped.txt"), "x"});
    for (const int threads : {1, 2, 8}) {
        QTest::addRow("120 files, %d threads", threads) << many << threads << none << -1;
        // The last of the three stays; the earlier ones are checked all the same.
        QTest::addRow("one name three times, %d threads", threads) << repeated << threads << none << -1;
        // Index 2 is the second of the three a.txt entries, which index 4 later overwrites, yet it
        // must still fail.
        QTest::addRow("an earlier of one name damaged, %d threads", threads) << damage(repeated, 2) << threads << damaged << 2;
        QTest::addRow("a damaged entry late, %d threads", threads) << damage(many, 100) << threads << damaged << 100;
        // Entries 90 and 30 are both damaged; the result must name 30, the first in archive order,
        // whichever thread meets its damage first.
        QTest::addRow("two damaged entries, %d threads", threads) << damage(damage(many, 90), 30, true) << threads << damaged << 30;
        QTest::addRow("a damaged first entry, %d threads", threads) << damage(many, 0, true) << threads << damaged << 0;
        QTest::addRow("a file, then a folder of its name, %d threads", threads)
            << QList<ZipEntry>{{"x", "file"}, {"y.txt", "y"}, {"x/z.txt", "z"}} << threads << int(Extraction::Fault::Unwritable) << 2;
        QTest::addRow("a name climbing out after many files, %d threads", threads)
            << laterBadName << threads << int(Extraction::Fault::Refused) << 60;
    }
}

// However many threads unpack the files, the result is that of unpacking them one after the
// other in archive order: the entries are notified in that order, the last of one name stays,
// and a failure names the first entry that failed and leaves nothing behind.
void TestExtraction::inParallel()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(int, threads);
    QFETCH(int, expected);
    QFETCH(int, failed);

    Sandbox sandbox;
    const QString archive = sandbox.path(QStringLiteral("files.zip"));
    const QString target = sandbox.path(QStringLiteral("target"));
    QVERIFY(writeZip(archive, entries));
    QVERIFY(QDir().mkpath(target));

    QObject progress;
    QStringList notified;
    connect(&progress, &QObject::objectNameChanged, this, [&](const QString &name) { notified.append(name); });
    const Extraction::Result result = Extraction::extract(archive, target, &progress, threads);

    QCOMPARE(int(result.fault), expected);
    // Only the entries before the failing one are notified; with no failure, all of them are.
    const int reached = failed < 0 ? entries.size() : failed;
    QStringList expectedNames;
    for (int i = 0; i < reached; ++i) {
        // A name change notifies only when the name differs from the one before.
        if (expectedNames.isEmpty() || expectedNames.last() != entries.at(i).name)
            expectedNames.append(entries.at(i).name);
    }
    QCOMPARE(notified, expectedNames);
    if (failed >= 0) {
        QCOMPARE(result.entry, entries.at(failed).name);
        QVERIFY(result.files.isEmpty());
        // A failure must leave the target empty, whatever the other threads had already written.
        QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        return;
    }
    QCOMPARE(result.files.size(), entries.size());
    // Holds the last data of each name; QMap keys come sorted and each name appears once.
    QMap<QString, QByteArray> last;
    for (int i = 0; i < entries.size(); ++i) {
        // The listing keeps one path per entry, duplicates included, in archive order.
        QCOMPARE(result.files.at(i), QDir(target).absoluteFilePath(entries.at(i).name));
        last.insert(entries.at(i).name, entries.at(i).data);
    }
    QCOMPARE(filesBelow(target), QStringList(last.keys()));
    for (auto it = last.cbegin(); it != last.cend(); ++it)
        QCOMPARE(fileBytes(QDir(target).absoluteFilePath(it.key())), it.value());
}

// QTEST_MAIN supplies main, which runs every private slot of TestExtraction.
QTEST_MAIN(TestExtraction)
#include "tst_extraction.moc"
