// The PE resource writer on executables it must refuse or must not get wrong: every header field
// pushed to its bounds, resource trees that loop or share, counts beyond their fields. A refused
// executable stays byte for byte as it was; an accepted one reads back whole.
#include "peresources.h"
#include "resourcereader.h"
#include "sandbox.h"

#include <QFile>
#include <QtEndian>
#include <QtTest>

#include <functional>

namespace {

using Patch = std::function<void(QByteArray &)>;

QByteArray fixture(const char *name)
{
    return fileBytes(QStringLiteral(PE_FIXTURES "/") + QLatin1String(name));
}

quint32 get32(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

void set16(QByteArray &bytes, qint64 at, quint16 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

void set32(QByteArray &bytes, qint64 at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

// Where the fields of a PE32+ fixture lie.
qint64 peHeader(const QByteArray &bytes)
{
    return get32(bytes, 0x3C);
}
qint64 optionalHeader(const QByteArray &bytes)
{
    return peHeader(bytes) + 24;
}
qint64 sectionHeader(const QByteArray &bytes, int index)
{
    return optionalHeader(bytes) + qFromLittleEndian<quint16>(bytes.constData() + peHeader(bytes) + 20) + 40 * index;
}
int sectionNamed(const QByteArray &bytes, const QByteArray &name)
{
    const int count = qFromLittleEndian<quint16>(bytes.constData() + peHeader(bytes) + 6);
    for (int i = 0; i < count; ++i) {
        if (bytes.mid(int(sectionHeader(bytes, i)), 8).startsWith(name))
            return i;
    }
    return -1;
}
// The file offset of the resource section's data.
qint64 resources(const QByteArray &bytes)
{
    return get32(bytes, sectionHeader(bytes, sectionNamed(bytes, ".rsrc")) + 20);
}

// The file offset of the first data entry: the first entry of each of the three levels followed.
qint64 firstDataEntry(const QByteArray &bytes)
{
    const qint64 rsrc = resources(bytes);
    qint64 directory = rsrc;
    for (int level = 0; level < 3; ++level) {
        const quint32 target = get32(bytes, directory + 16 + 4);
        directory = rsrc + (target & 0x7FFFFFFFu);
    }
    return directory;
}

// The last section (".rsrc" of client-last.exe) holding other bytes: a resource tree made by a test.
void replaceLastSection(QByteArray &bytes, const QByteArray &tree)
{
    const qint64 header = sectionHeader(bytes, sectionNamed(bytes, ".rsrc"));
    const quint32 raw = get32(bytes, header + 20);
    const quint32 rawSize = quint32((tree.size() + 511) / 512 * 512);
    bytes = bytes.left(int(raw)) + tree.leftJustified(int(rawSize), '\0');
    set32(bytes, header + 8, quint32(tree.size()));
    set32(bytes, header + 16, rawSize);
    set32(bytes, optionalHeader(bytes) + 112 + 8 * 2 + 4, quint32(tree.size()));
}

// A resource tree of types named by strings, each with one name and one language: three entries
// a leaf. The leaves share four bytes of data at the section's start (RVA base).
QByteArray treeOfTypes(int types, quint32 base)
{
    const qint64 root = 16 + 8 * qint64(types);
    const qint64 perType = 2 * 24 + 16 + 8; // name and language directory, data entry, string
    QByteArray tree(int(root + perType * types), '\0');
    set16(tree, 12, quint16(qMin(types, 0xFFFF)));
    set16(tree, 14, quint16(types - qMin(types, 0xFFFF)));
    for (int i = 0; i < types; ++i) {
        const qint64 at = root + perType * i;
        const qint64 names = at;
        const qint64 languages = at + 24;
        const qint64 data = at + 48;
        const qint64 string = at + 64;
        // Three characters, all different.
        set16(tree, string, 3);
        set16(tree, string + 2, quint16('A' + i % 26));
        set16(tree, string + 4, quint16('A' + i / 26 % 26));
        set16(tree, string + 6, quint16('A' + i / 676));
        set32(tree, 16 + 8 * i, 0x80000000u | quint32(string));
        set32(tree, 16 + 8 * i + 4, 0x80000000u | quint32(names));
        set16(tree, names + 14, 1);
        set32(tree, names + 16, 1);
        set32(tree, names + 20, 0x80000000u | quint32(languages));
        set16(tree, languages + 14, 1);
        set32(tree, languages + 16, 1033);
        set32(tree, languages + 20, quint32(data));
        set32(tree, data, base);
        set32(tree, data + 4, 4);
    }
    return tree;
}

// A resource tree of count types named by strings that overlap: a run of 16-bit words that all
// read length, so that every even offset in it starts a name of length characters. A few
// kilobytes name gigabytes, unless names count into the bytes a tree may hold.
QByteArray treeOfLongNames(int count, int length, quint32 base, bool oneName = false)
{
    const qint64 root = 16 + 8 * qint64(count);
    const qint64 perType = 2 * 24 + 16;
    const qint64 run = root + perType * count;
    QByteArray tree(int(run + 2 * (qint64(count) + length + 1)), '\0');
    set16(tree, 12, quint16(count));
    for (qint64 word = run; word + 2 <= tree.size(); word += 2)
        set16(tree, word, quint16(length));
    for (int i = 0; i < count; ++i) {
        const qint64 names = root + perType * i;
        const qint64 languages = names + 24;
        const qint64 data = names + 48;
        set32(tree, 16 + 8 * i, 0x80000000u | quint32(run + (oneName ? 0 : 2 * i)));
        set32(tree, 16 + 8 * i + 4, 0x80000000u | quint32(names));
        set16(tree, names + 14, 1);
        set32(tree, names + 16, 1);
        set32(tree, names + 20, 0x80000000u | quint32(languages));
        set16(tree, languages + 14, 1);
        set32(tree, languages + 16, 1033);
        set32(tree, languages + 20, quint32(data));
        set32(tree, data, base);
        set32(tree, data + 4, 4);
    }
    return tree;
}

// The data directory at index (PE32+ fixtures) set to the range given.
void setDirectory(QByteArray &bytes, int index, quint32 rva, quint32 size)
{
    set32(bytes, optionalHeader(bytes) + 112 + 8 * index, rva);
    set32(bytes, optionalHeader(bytes) + 112 + 8 * index + 4, size);
}

// Where a new last section goes: behind the highest section in memory, on the section alignment.
quint32 nextSectionAddress(const QByteArray &bytes)
{
    const int count = qFromLittleEndian<quint16>(bytes.constData() + peHeader(bytes) + 6);
    const quint32 alignment = get32(bytes, optionalHeader(bytes) + 32);
    quint64 end = 0;
    for (int i = 0; i < count; ++i) {
        const qint64 header = sectionHeader(bytes, i);
        end = qMax<quint64>(end, quint64(get32(bytes, header + 12)) + qMax(get32(bytes, header + 8), get32(bytes, header + 16)));
    }
    return quint32((end + alignment - 1) / alignment * alignment);
}

quint32 resourceBase(const QByteArray &bytes)
{
    return get32(bytes, sectionHeader(bytes, sectionNamed(bytes, ".rsrc")) + 12);
}

QList<QPair<int, QByteArray>> sevenImages()
{
    QList<QPair<int, QByteArray>> images;
    for (int id = 7; id >= 1; --id)
        images.append({id, QByteArray("icon image ") + QByteArray::number(id)});
    return images;
}

} // namespace

Q_DECLARE_METATYPE(Patch)

class TestPeResources : public QObject
{
    Q_OBJECT
private slots:
    void refused_data();
    void refused();
    void strayRawPointersAreIgnored_data();
    void strayRawPointersAreIgnored();
    void overlayAndSymbolsMove();
    void largestTreeIsKeptWhole();
    void namesWithinTheBudget_data();
    void namesWithinTheBudget();
};

void TestPeResources::refused_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<Patch>("patch");
    QTest::addColumn<QString>("error");

    const char *reloc = "client-reloc.exe";
    const char *last = "client-last.exe";
    auto fileAlignment = [](quint32 value) { return Patch([value](QByteArray &b) { set32(b, optionalHeader(b) + 36, value); }); };
    auto sectionAlignment = [](quint32 value) { return Patch([value](QByteArray &b) { set32(b, optionalHeader(b) + 32, value); }); };
    const QString alignment = QStringLiteral("alignment the format does not allow");
    QTest::newRow("file alignment 0x7FFFFFFF") << reloc << fileAlignment(0x7FFFFFFF) << alignment;
    QTest::newRow("file alignment 2^31") << last << fileAlignment(0x80000000u) << alignment;
    QTest::newRow("file alignment 0") << reloc << fileAlignment(0) << alignment;
    QTest::newRow("file alignment not a power of two") << reloc << fileAlignment(0x300) << alignment;
    QTest::newRow("file alignment above 64 KiB") << reloc << fileAlignment(0x20000) << alignment;
    QTest::newRow("section alignment below the file's") << reloc << sectionAlignment(0x100) << alignment;
    QTest::newRow("section alignment 2^31") << last << sectionAlignment(0x80000000u) << "section address out of range";
    QTest::newRow("section alignment 0xFFFFFFFF") << reloc << sectionAlignment(0xFFFFFFFFu) << alignment;

    QTest::newRow("PE32+ optional header shorter than its data directories")
        << reloc << Patch([](QByteArray &b) { set32(b, optionalHeader(b) + 108, 0x10); set16(b, peHeader(b) + 20, 112 + 8 * 3); })
        << "optional header shorter than its data directories";
    QTest::newRow("PE32+ optional header shorter than its fields")
        << reloc << Patch([](QByteArray &b) { set16(b, peHeader(b) + 20, 100); }) << "optional header shorter than its fields";
    QTest::newRow("more data directories than there are")
        << reloc << Patch([](QByteArray &b) { set32(b, optionalHeader(b) + 108, 0x7FFFFFFF); }) << "data directory count out of range";
    QTest::newRow("PE header beyond the file")
        << reloc << Patch([](QByteArray &b) { set32(b, 0x3C, 0xFFFFFFF0u); }) << "no PE header";
    QTest::newRow("no sections") << reloc << Patch([](QByteArray &b) { set16(b, peHeader(b) + 6, 0); }) << "section count out of range";
    QTest::newRow("65535 sections") << reloc << Patch([](QByteArray &b) { set16(b, peHeader(b) + 6, 0xFFFF); })
                                    << "section count out of range";
    QTest::newRow("headers' size beyond the file")
        << reloc << Patch([](QByteArray &b) { set32(b, optionalHeader(b) + 60, 0xFFFFFF00u); }) << "headers' size out of range";

    QTest::newRow("section data beyond the end of the file")
        << reloc << Patch([](QByteArray &b) { set32(b, sectionHeader(b, 0) + 20, 0x7FFFFFFF); })
        << "section outside the file or over the headers";
    QTest::newRow("section size beyond the end of the file")
        << reloc << Patch([](QByteArray &b) { set32(b, sectionHeader(b, 0) + 16, 0xFFFFFE00u); })
        << "section outside the file or over the headers";
    QTest::newRow("section data over the headers")
        << reloc << Patch([](QByteArray &b) { set32(b, sectionHeader(b, 0) + 20, 0x200); })
        << "section outside the file or over the headers";
    QTest::newRow("sections overlapping in the file")
        << reloc << Patch([](QByteArray &b) { set32(b, sectionHeader(b, 1) + 20, get32(b, sectionHeader(b, 0) + 20) + 0x200); })
        << "sections overlap in the file";
    QTest::newRow("sections overlapping in memory")
        << reloc << Patch([](QByteArray &b) { set32(b, sectionHeader(b, 1) + 12, get32(b, sectionHeader(b, 0) + 12)); })
        << "sections overlap in memory";
    QTest::newRow("section reaching past 4 GiB")
        << last << Patch([](QByteArray &b) { set32(b, sectionHeader(b, sectionNamed(b, ".rsrc")) + 8, 0xFFFFF000u); })
        << "section address out of range";

    QTest::newRow("resource directories sharing entries")
        << reloc << Patch([](QByteArray &b) { set32(b, resources(b) + 16 + 8 + 4, get32(b, resources(b) + 16 + 4)); })
        << "resource directories share entries";
    QTest::newRow("resource directory leading back to the root")
        << reloc << Patch([](QByteArray &b) { set32(b, resources(b) + 16 + 4, 0x80000000u); })
        << "resource directories share entries";
    QTest::newRow("resource entries beyond the section")
        << reloc << Patch([](QByteArray &b) { set16(b, resources(b) + 14, 0xFFFF); }) << "resource entries outside the resources";
    QTest::newRow("resource data beyond the sections")
        << last << Patch([](QByteArray &b) { set32(b, firstDataEntry(b) + 4, 0x7FFFFFFF); })
        << "resource data outside the sections";
    // 22,000 leaves of three entries each: more than any program has, and beyond 65,535 names.
    QTest::newRow("more resource entries than any program has, when read")
        << last << Patch([](QByteArray &b) { replaceLastSection(b, treeOfTypes(22000, resourceBase(b))); })
        << "too many resource entries";
    QTest::newRow("more resource entries than any program has, with the icons")
        << last << Patch([](QByteArray &b) { replaceLastSection(b, treeOfTypes(21841, resourceBase(b))); })
        << "too many resource entries";
    QTest::newRow("4,000 overlapping names of 4,000 characters")
        << last << Patch([](QByteArray &b) { replaceLastSection(b, treeOfLongNames(4000, 4000, resourceBase(b))); })
        << "resource names and data larger than the file";
    QTest::newRow("names past the bytes of the file")
        << last << Patch([](QByteArray &b) { replaceLastSection(b, treeOfLongNames(64, 40000, resourceBase(b))); })
        << "resource names and data larger than the file";
    // The new section header goes behind the last one: a bound-import table in that slack of
    // the headers would be overwritten.
    QTest::newRow("a bound-import table where the new section header goes")
        << reloc << Patch([](QByteArray &b) {
               const int count = qFromLittleEndian<quint16>(b.constData() + peHeader(b) + 6);
               setDirectory(b, 11, quint32(sectionHeader(b, count)), 40);
           })
        << "data directory 11 lies in the bytes the update rewrites";
    // Found by the fuzzer: written once, such a file could not be branded again.
    QTest::newRow("an import address table where the new resources go")
        << reloc << Patch([](QByteArray &b) { setDirectory(b, 12, nextSectionAddress(b), 16); })
        << "data directory 12 lies in the bytes the update rewrites";
    QTest::newRow("a debug directory at the end of the replaced resources")
        << last << Patch([](QByteArray &b) {
               const qint64 header = sectionHeader(b, sectionNamed(b, ".rsrc"));
               setDirectory(b, 6, get32(b, header + 12) + get32(b, header + 16) - 28, 28);
           })
        << "data directory 6 lies in the bytes the update rewrites";
}

void TestPeResources::refused()
{
    QFETCH(QString, fixture);
    QFETCH(Patch, patch);
    QFETCH(QString, error);

    Sandbox sandbox;
    QByteArray bytes = ::fixture(fixture.toLatin1().constData());
    patch(bytes);
    sandbox.writeFile(QStringLiteral("client.exe"), bytes);
    const QString exe = sandbox.path(QStringLiteral("client.exe"));

    QString why;
    QVERIFY(!PeResources::update(exe, 3, 1033, sevenImages(), &why));
    QCOMPARE(why, error);
    // Byte for byte as it was, and nothing left beside it.
    QCOMPARE(fileBytes(exe), bytes);
    QCOMPARE(QDir(sandbox.root()).entryList(QDir::Files | QDir::Hidden), QStringList{"client.exe"});
}

void TestPeResources::strayRawPointersAreIgnored_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<quint32>("pointer");
    // ".bss" has no data in the file; its PointerToRawData means nothing, whatever it says.
    for (const char *name : {"client-reloc.exe", "client-last.exe"}) {
        QTest::addRow("%s: 0x7FFFFFFF", name) << name << 0x7FFFFFFFu;
        QTest::addRow("%s: 0xFFFFFFFF", name) << name << 0xFFFFFFFFu;
        QTest::addRow("%s: inside the headers", name) << name << 0x10u;
        QTest::addRow("%s: far behind the last section", name) << name << 0x60000000u;
    }
}

void TestPeResources::strayRawPointersAreIgnored()
{
    QFETCH(QString, fixture);
    QFETCH(quint32, pointer);

    QByteArray bytes = ::fixture(fixture.toLatin1().constData());
    const qint64 bss = sectionHeader(bytes, sectionNamed(bytes, ".bss"));
    QCOMPARE(get32(bytes, bss + 16), 0u);
    set32(bytes, bss + 20, pointer);

    QByteArray out;
    QString why;
    QVERIFY2(PeResources::updateImage(bytes, 3, 1033, sevenImages(), &out, &why), qPrintable(why));
    // Headers and everything before the new resources stay; the file grows by the new section.
    QVERIFY(out.size() < bytes.size() + 64 * 1024);
    QCOMPARE(out.left(int(peHeader(bytes))), bytes.left(int(peHeader(bytes))));

    QString reader;
    if (!ResourceReader::available(&reader))
        QSKIP(qPrintable(reader));
    Sandbox sandbox;
    sandbox.writeFile(QStringLiteral("client.exe"), out);
    const QString exe = sandbox.path(QStringLiteral("client.exe"));
    QCOMPARE(ResourceReader::read(exe, 3, QStringLiteral("7"), 1033), QByteArray("icon image 7"));
    QVERIFY(!ResourceReader::read(exe, 16, QStringLiteral("1"), 1033).isEmpty());
}

void TestPeResources::overlayAndSymbolsMove()
{
    // Data behind the last section (an appended payload, a symbol table) stays behind it.
    for (const char *name : {"client-reloc.exe", "client-last.exe"}) {
        QByteArray bytes = fixture(name);
        const QByteArray payload = QByteArray("appended payload ").repeated(100);
        const qint64 overlay = bytes.size();
        bytes += payload;
        set32(bytes, peHeader(bytes) + 12, quint32(overlay + 17)); // a symbol table inside it

        QByteArray out;
        QString why;
        QVERIFY2(PeResources::updateImage(bytes, 3, 1033, sevenImages(), &out, &why), qPrintable(why));
        QVERIFY(out.endsWith(payload));
        QCOMPARE(qint64(get32(out, peHeader(out) + 12)), out.size() - payload.size() + 17);
        // Branding the branded client again, as an update does, works on the result.
        QByteArray again;
        QVERIFY2(PeResources::updateImage(out, 3, 1033, sevenImages(), &again, &why), qPrintable(why));
        QVERIFY(again.endsWith(payload));
    }
}

void TestPeResources::largestTreeIsKeptWhole()
{
    // 21,840 types and the seven icons: 65,535 entries, as many as the writer takes, all kept.
    QByteArray bytes = fixture("client-last.exe");
    replaceLastSection(bytes, treeOfTypes(21840, resourceBase(bytes)));
    QByteArray out;
    QString why;
    QVERIFY2(PeResources::updateImage(bytes, 3, 1033, sevenImages(), &out, &why), qPrintable(why));
    // The result was read back and compared resource by resource; one more check from outside.
    QString reader;
    if (!ResourceReader::available(&reader))
        QSKIP(qPrintable(reader));
    Sandbox sandbox;
    sandbox.writeFile(QStringLiteral("client.exe"), out);
    QCOMPARE(ResourceReader::read(sandbox.path(QStringLiteral("client.exe")), 3, QStringLiteral("1"), 1033), QByteArray("icon image 1"));
}

void TestPeResources::namesWithinTheBudget_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("oneName");
    QTest::newRow("a few overlapping names") << 16 << 200 << false;
    // One name of 30,000 characters for 16,000 types: read once, written once.
    QTest::newRow("one long name for every type") << 16000 << 30000 << true;
}

// Names within the budget are kept; the result holds each distinct name once, whatever number of
// entries share it.
void TestPeResources::namesWithinTheBudget()
{
    QFETCH(int, count);
    QFETCH(int, length);
    QFETCH(bool, oneName);
    QByteArray bytes = fixture("client-last.exe");
    replaceLastSection(bytes, treeOfLongNames(count, length, resourceBase(bytes), oneName));
    QByteArray out;
    QString why;
    QVERIFY2(PeResources::updateImage(bytes, 3, 1033, sevenImages(), &out, &why), qPrintable(why));
    QVERIFY(out.size() < bytes.size() + 64 * 1024);
}

QTEST_MAIN(TestPeResources)
#include "tst_peresources.moc"
