#include "peresources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <cstdio>

namespace {

// What the Windows loader accepts at most, and what a resource tree of a real program stays far
// below; anything beyond is refused rather than followed.
constexpr int maxSections = 96;
constexpr quint32 maxDirectories = 16;
constexpr qint64 maxTreeEntries = 65536;
constexpr quint64 addressSpace = quint64(1) << 32;
constexpr quint32 resourceIndex = 2;
constexpr quint32 securityIndex = 4;

// A level of the resource tree is keyed by a string or a number; strings sort first.
struct Key
{
    bool isString = false;
    quint32 id = 0;
    QString name;

    bool operator<(const Key &other) const
    {
        if (isString != other.isString)
            return isString;
        return isString ? name < other.name : id < other.id;
    }
    bool operator==(const Key &other) const
    {
        return isString == other.isString && (isString ? name == other.name : id == other.id);
    }
};

struct Leaf
{
    QByteArray data;
    quint32 codePage = 0;

    bool operator==(const Leaf &other) const { return data == other.data && codePage == other.codePage; }
};

using Languages = QMap<Key, Leaf>;
using Names = QMap<Key, Languages>;
using Tree = QMap<Key, Names>;

struct Section
{
    qint64 headerOffset = 0; // of its 40-byte entry in the section table
    quint32 virtualSize = 0;
    quint32 virtualAddress = 0;
    quint32 rawSize = 0;
    quint32 rawPointer = 0; // meaningless when rawSize is 0

    bool hasRaw() const { return rawSize > 0; }
    quint64 rawEnd() const { return quint64(rawPointer) + rawSize; }
    quint64 virtualEnd() const { return quint64(virtualAddress) + qMax(virtualSize, rawSize); }
};

// Reads that never leave the bytes: out of range they give 0. Every read below is checked
// beforehand as well; these are the last guard, not the check.
bool within(const QByteArray &bytes, qint64 at, qint64 length)
{
    return at >= 0 && length >= 0 && at <= bytes.size() && length <= bytes.size() - at;
}

quint16 u16(const QByteArray &bytes, qint64 at)
{
    return within(bytes, at, 2) ? qFromLittleEndian<quint16>(bytes.constData() + at) : 0;
}

quint32 u32(const QByteArray &bytes, qint64 at)
{
    return within(bytes, at, 4) ? qFromLittleEndian<quint32>(bytes.constData() + at) : 0;
}

void put16(QByteArray &bytes, qint64 at, quint16 value)
{
    if (within(bytes, at, 2))
        qToLittleEndian(value, bytes.data() + at);
}

void put32(QByteArray &bytes, qint64 at, quint32 value)
{
    if (within(bytes, at, 4))
        qToLittleEndian(value, bytes.data() + at);
}

bool isPowerOfTwo(quint64 value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// alignment is a checked power of two; the result may exceed 32 bits and is checked by the caller.
quint64 alignUp(quint64 value, quint64 alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

class Image
{
public:
    explicit Image(const QByteArray &image)
        : bytes(image)
    {
    }

    QByteArray bytes;
    QString error;
    qint64 peHeader = 0;
    qint64 optionalHeader = 0;
    qint64 sectionTable = 0;
    bool plus = false; // PE32+
    quint32 fileAlignment = 0;
    quint32 sectionAlignment = 0;
    quint32 sizeOfHeaders = 0;
    QList<Section> sections;

    bool parse()
    {
        const qint64 size = bytes.size();
        if (size < 64 || !bytes.startsWith("MZ"))
            return fail(QStringLiteral("no MZ header"));
        if (size > PeResources::maxFileSize)
            return fail(QStringLiteral("larger than any client"));
        peHeader = u32(bytes, 0x3C);
        if (!within(bytes, peHeader, 24) || bytes.mid(int(peHeader), 4) != QByteArray("PE\0\0", 4))
            return fail(QStringLiteral("no PE header"));
        const int sectionCount = u16(bytes, peHeader + 6);
        if (sectionCount < 1 || sectionCount > maxSections)
            return fail(QStringLiteral("section count out of range"));
        const qint64 optionalSize = u16(bytes, peHeader + 20);
        optionalHeader = peHeader + 24;
        if (!within(bytes, optionalHeader, optionalSize) || optionalSize < 2)
            return fail(QStringLiteral("short optional header"));
        const quint16 magic = u16(bytes, optionalHeader);
        if (magic != 0x10B && magic != 0x20B)
            return fail(QStringLiteral("unknown optional header"));
        plus = magic == 0x20B;
        // The fields before the data directories: 96 bytes in PE32, 112 in PE32+.
        const qint64 fixed = plus ? 112 : 96;
        if (optionalSize < fixed)
            return fail(QStringLiteral("optional header shorter than its fields"));
        const quint32 directories = u32(bytes, optionalHeader + fixed - 4);
        if (directories <= resourceIndex || directories > maxDirectories)
            return fail(QStringLiteral("data directory count out of range"));
        if (fixed + 8 * qint64(directories) > optionalSize)
            return fail(QStringLiteral("optional header shorter than its data directories"));
        m_directoryCount = directories;

        sectionAlignment = u32(bytes, optionalHeader + 32);
        fileAlignment = u32(bytes, optionalHeader + 36);
        // Powers of two, the file's at most 64 KiB and at least 512 bytes unless both are equal
        // (images aligned below a page), the section's never below the file's.
        if (!isPowerOfTwo(fileAlignment) || !isPowerOfTwo(sectionAlignment) || fileAlignment > 65536
            || sectionAlignment < fileAlignment || (fileAlignment < 512 && fileAlignment != sectionAlignment))
            return fail(QStringLiteral("alignment the format does not allow"));

        sectionTable = optionalHeader + optionalSize;
        const qint64 tableEnd = sectionTable + 40 * qint64(sectionCount);
        if (!within(bytes, sectionTable, tableEnd - sectionTable))
            return fail(QStringLiteral("short section table"));
        sizeOfHeaders = u32(bytes, optionalHeader + 60);
        if (sizeOfHeaders < tableEnd || sizeOfHeaders > size)
            return fail(QStringLiteral("headers' size out of range"));

        for (int i = 0; i < sectionCount; ++i) {
            Section section;
            section.headerOffset = sectionTable + 40 * qint64(i);
            section.virtualSize = u32(bytes, section.headerOffset + 8);
            section.virtualAddress = u32(bytes, section.headerOffset + 12);
            section.rawSize = u32(bytes, section.headerOffset + 16);
            section.rawPointer = u32(bytes, section.headerOffset + 20);
            if (section.hasRaw() && (section.rawPointer < sizeOfHeaders || section.rawEnd() > quint64(size)))
                return fail(QStringLiteral("section outside the file or over the headers"));
            if (section.virtualAddress < sizeOfHeaders || section.virtualAddress % sectionAlignment != 0
                || section.virtualEnd() > addressSpace)
                return fail(QStringLiteral("section address out of range"));
            // The loader maps sections in ascending order, each after the one before.
            if (!sections.isEmpty() && section.virtualAddress < sections.last().virtualEnd())
                return fail(QStringLiteral("sections overlap in memory"));
            sections.append(section);
        }
        QList<Section> raw;
        for (const Section &section : qAsConst(sections)) {
            if (section.hasRaw())
                raw.append(section);
        }
        std::sort(raw.begin(), raw.end(), [](const Section &a, const Section &b) { return a.rawPointer < b.rawPointer; });
        for (int i = 1; i < raw.size(); ++i) {
            if (raw.at(i).rawPointer < raw.at(i - 1).rawEnd())
                return fail(QStringLiteral("sections overlap in the file"));
        }
        return true;
    }

    quint32 directoryCount() const { return m_directoryCount; }
    qint64 directoryOffset(quint32 index) const { return optionalHeader + (plus ? 112 : 96) + 8 * qint64(index); }
    qint64 sizeOfImageOffset() const { return optionalHeader + 56; }
    qint64 checkSumOffset() const { return optionalHeader + 64; }
    qint64 sectionCountOffset() const { return peHeader + 6; }
    qint64 symbolTableOffset() const { return peHeader + 12; }

    // The section whose raw data hold all of an RVA range, or -1.
    int sectionHolding(quint32 rva, quint32 length) const
    {
        for (int i = 0; i < sections.size(); ++i) {
            const Section &section = sections.at(i);
            if (section.hasRaw() && rva >= section.virtualAddress
                && quint64(rva) + length <= quint64(section.virtualAddress) + section.rawSize)
                return i;
        }
        return -1;
    }

    // The file offset of an RVA range inside one section's raw data, or -1.
    qint64 fileOffset(quint32 rva, quint32 length) const
    {
        const int index = sectionHolding(rva, length);
        if (index < 0)
            return -1;
        const Section &section = sections.at(index);
        return qint64(section.rawPointer) + (rva - section.virtualAddress);
    }

    bool fail(const QString &message)
    {
        error = message;
        return false;
    }

private:
    quint32 m_directoryCount = 0;
};

// Reads the three levels (type, name, language) of a resource tree. Every directory may be
// reached once only (shared entries would let a small file describe an endless tree), the
// entries of all directories together are bounded, and so are the bytes of all leaves.
class TreeReader
{
public:
    TreeReader(const Image &image, const QByteArray &rsrc)
        : m_image(image)
        , m_rsrc(rsrc)
    {
    }

    QString error;

    bool read(Tree *tree)
    {
        QList<QPair<Key, quint32>> types;
        if (!entries(0, &types))
            return false;
        for (const auto &type : qAsConst(types)) {
            QList<QPair<Key, quint32>> names;
            if (!(type.second & 0x80000000u) || !entries(type.second & 0x7FFFFFFFu, &names))
                return fail(QStringLiteral("damaged resource type directory"));
            for (const auto &name : qAsConst(names)) {
                QList<QPair<Key, quint32>> languages;
                if (!(name.second & 0x80000000u) || !entries(name.second & 0x7FFFFFFFu, &languages))
                    return fail(QStringLiteral("damaged resource name directory"));
                for (const auto &language : qAsConst(languages)) {
                    Leaf leaf;
                    if ((language.second & 0x80000000u) || !dataEntry(language.second, &leaf))
                        return fail(QStringLiteral("damaged resource data entry"));
                    (*tree)[type.first][name.first][language.first] = leaf;
                }
            }
        }
        return true;
    }

private:
    bool entries(quint32 offset, QList<QPair<Key, quint32>> *list)
    {
        if (!within(m_rsrc, offset, 16))
            return fail(QStringLiteral("resource directory outside the resources"));
        if (m_visited.contains(offset))
            return fail(QStringLiteral("resource directories share entries"));
        m_visited.insert(offset);
        const qint64 count = qint64(u16(m_rsrc, offset + 12)) + u16(m_rsrc, offset + 14);
        m_entries += count;
        if (m_entries > maxTreeEntries)
            return fail(QStringLiteral("too many resource entries"));
        if (!within(m_rsrc, qint64(offset) + 16, 8 * count))
            return fail(QStringLiteral("resource entries outside the resources"));
        for (qint64 i = 0; i < count; ++i) {
            const qint64 at = qint64(offset) + 16 + 8 * i;
            const quint32 name = u32(m_rsrc, at);
            Key key;
            if (name & 0x80000000u) {
                const qint64 string = name & 0x7FFFFFFFu;
                key.isString = true;
                // Read once, however many entries name it: the copies share it.
                const auto known = m_strings.constFind(string);
                if (known != m_strings.cend()) {
                    key.name = *known;
                } else {
                    if (!within(m_rsrc, string, 2))
                        return fail(QStringLiteral("resource name outside the resources"));
                    const int length = u16(m_rsrc, string);
                    if (!within(m_rsrc, string + 2, 2 * qint64(length)))
                        return fail(QStringLiteral("resource name outside the resources"));
                    // Names count into the same budget as the data: strings that overlap in the
                    // file would otherwise let a small file name gigabytes.
                    m_bytes += 2 + 2 * qint64(length);
                    if (m_bytes > m_image.bytes.size())
                        return fail(QStringLiteral("resource names and data larger than the file"));
                    key.name.reserve(length);
                    for (int c = 0; c < length; ++c)
                        key.name.append(QChar(u16(m_rsrc, string + 2 + 2 * c)));
                    m_strings.insert(string, key.name);
                }
            } else {
                key.id = name;
            }
            list->append({key, u32(m_rsrc, at + 4)});
        }
        return true;
    }

    bool dataEntry(quint32 offset, Leaf *leaf)
    {
        if (!within(m_rsrc, offset, 16))
            return fail(QStringLiteral("resource data entry outside the resources"));
        const quint32 rva = u32(m_rsrc, offset);
        const quint32 size = u32(m_rsrc, offset + 4);
        const qint64 at = m_image.fileOffset(rva, size);
        if (at < 0)
            return fail(QStringLiteral("resource data outside the sections"));
        // Leaves may share their data; together they may not hold more than the file.
        m_bytes += size;
        if (m_bytes > m_image.bytes.size())
            return fail(QStringLiteral("resource data larger than the file"));
        leaf->data = m_image.bytes.mid(int(at), int(size));
        leaf->codePage = u32(m_rsrc, offset + 8);
        return true;
    }

    bool fail(const QString &message)
    {
        if (error.isEmpty())
            error = message;
        return false;
    }

    const Image &m_image;
    const QByteArray &m_rsrc;
    QSet<quint32> m_visited;
    QHash<qint64, QString> m_strings;
    qint64 m_entries = 0;
    qint64 m_bytes = 0;
};

// The resources of an image; false, with the reason, when its tree is refused. No resource
// directory is an empty tree.
bool readTree(const Image &image, Tree *tree, QString *error)
{
    const quint32 rva = u32(image.bytes, image.directoryOffset(resourceIndex));
    const quint32 size = u32(image.bytes, image.directoryOffset(resourceIndex) + 4);
    if (rva == 0 && size == 0)
        return true;
    const qint64 at = image.fileOffset(rva, size);
    if (rva == 0 || size == 0 || at < 0) {
        *error = QStringLiteral("resource directory outside the sections");
        return false;
    }
    const QByteArray rsrc = image.bytes.mid(int(at), int(size));
    TreeReader reader(image, rsrc);
    if (!reader.read(tree)) {
        *error = reader.error;
        return false;
    }
    return true;
}

// Lays the tree out as a resource section placed at RVA base: the directories level by level,
// then the name strings, the data entries and the data, each datum on an 8-byte boundary.
// False when a directory's counts do not fit their 16-bit fields or the section would not fit
// the address space.
bool writeTree(const Tree &tree, quint32 base, QByteArray *section, QString *error)
{
    auto directorySize = [](qint64 entries) { return 16 + 8 * entries; };
    auto countsFit = [](const auto &map) {
        qint64 named = 0;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            named += it.key().isString ? 1 : 0;
        return named <= 0xFFFF && map.size() - named <= 0xFFFF;
    };
    qint64 size = directorySize(tree.size());
    bool fit = countsFit(tree);
    QMap<const Names *, qint64> nameDirs;
    QMap<const Languages *, qint64> languageDirs;
    for (const Names &names : tree) {
        nameDirs.insert(&names, size);
        size += directorySize(names.size());
        fit = fit && countsFit(names);
    }
    qint64 leaves = 0;
    for (const Names &names : tree) {
        for (const Languages &languages : names) {
            languageDirs.insert(&languages, size);
            size += directorySize(languages.size());
            leaves += languages.size();
            fit = fit && countsFit(languages);
        }
    }
    if (!fit) {
        *error = QStringLiteral("more entries in a resource directory than its counts hold");
        return false;
    }
    QMap<QString, qint64> strings;
    auto addString = [&](const Key &key) {
        if (key.isString && !strings.contains(key.name)) {
            strings.insert(key.name, size);
            size += 2 + 2 * qint64(key.name.size());
        }
    };
    for (auto type = tree.cbegin(); type != tree.cend(); ++type) {
        addString(type.key());
        for (auto name = type->cbegin(); name != type->cend(); ++name) {
            addString(name.key());
            for (auto language = name->cbegin(); language != name->cend(); ++language)
                addString(language.key());
        }
    }
    size = qint64(alignUp(quint64(size), 8));
    const qint64 dataEntries = size;
    size += 16 * leaves;
    QMap<const Leaf *, qint64> dataAt;
    for (const Names &names : tree) {
        for (const Languages &languages : names) {
            for (const Leaf &leaf : languages) {
                size = qint64(alignUp(quint64(size), 8));
                dataAt.insert(&leaf, size);
                size += leaf.data.size();
            }
        }
    }
    if (size > PeResources::maxFileSize || quint64(base) + quint64(size) >= addressSpace) {
        *error = QStringLiteral("resource section too large");
        return false;
    }

    QByteArray &out = *section;
    out = QByteArray(int(size), '\0');
    auto writeDirectory = [&](qint64 at, const auto &map, auto target) {
        int named = 0;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            named += it.key().isString ? 1 : 0;
        put16(out, at + 12, quint16(named));
        put16(out, at + 14, quint16(map.size() - named));
        qint64 entry = at + 16;
        for (auto it = map.cbegin(); it != map.cend(); ++it, entry += 8) {
            put32(out, entry, it.key().isString ? (0x80000000u | quint32(strings.value(it.key().name))) : it.key().id);
            put32(out, entry + 4, target(it));
        }
    };
    qint64 nextEntry = dataEntries;
    writeDirectory(0, tree, [&](Tree::const_iterator it) { return 0x80000000u | quint32(nameDirs.value(&it.value())); });
    for (const Names &names : tree) {
        writeDirectory(nameDirs.value(&names), names,
                       [&](Names::const_iterator it) { return 0x80000000u | quint32(languageDirs.value(&it.value())); });
    }
    for (const Names &names : tree) {
        for (const Languages &languages : names) {
            writeDirectory(languageDirs.value(&languages), languages, [&](Languages::const_iterator it) {
                const qint64 entry = nextEntry;
                nextEntry += 16;
                const qint64 at = dataAt.value(&it.value());
                put32(out, entry, base + quint32(at));
                put32(out, entry + 4, quint32(it->data.size()));
                put32(out, entry + 8, it->codePage);
                out.replace(int(at), it->data.size(), it->data);
                return quint32(entry);
            });
        }
    }
    for (auto it = strings.cbegin(); it != strings.cend(); ++it) {
        put16(out, it.value(), quint16(it.key().size()));
        for (int i = 0; i < it.key().size(); ++i)
            put16(out, it.value() + 2 + 2 * i, it.key().at(i).unicode());
    }
    return true;
}

// The PE checksum: 16-bit words added with carries folded in, the checksum field skipped,
// plus the file length.
quint32 peCheckSum(const QByteArray &bytes, qint64 checkSumOffset)
{
    quint64 sum = 0;
    const qint64 words = bytes.size() / 2;
    for (qint64 i = 0; i < words; ++i) {
        if (i * 2 == checkSumOffset || i * 2 == checkSumOffset + 2)
            continue;
        sum += u16(bytes, i * 2);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    if (bytes.size() % 2)
        sum += quint8(bytes.at(bytes.size() - 1));
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    return quint32(sum) + quint32(bytes.size());
}

// What an update means to do, for the check of its result.
struct Plan
{
    Tree expected;        // every resource after the update
    int target = -1;      // the section that holds the new resources
    bool inPlace = false; // it took the old resource section's place
    qint64 overlayStart = 0;
    qint64 newOverlayStart = 0;
};

// True when the executable already holds exactly these resources (same type, language, ids and
// data): then nothing is written, and a signature made over the file stays valid.
bool holdsAlready(const QByteArray &input, quint16 type, quint16 language, const QList<QPair<int, QByteArray>> &items)
{
    Image image(input);
    Tree tree;
    QString error;
    if (!image.parse() || !readTree(image, &tree, &error))
        return false;
    Key typeKey;
    typeKey.id = type;
    Key languageKey;
    languageKey.id = language;
    const Names names = tree.value(typeKey);
    for (const auto &item : items) {
        Key nameKey;
        nameKey.id = quint32(item.first);
        const Languages languages = names.value(nameKey);
        if (!languages.contains(languageKey) || languages.value(languageKey).data != item.second)
            return false;
    }
    return true;
}

bool build(const QByteArray &input, quint16 type, quint16 language, const QList<QPair<int, QByteArray>> &items,
           QByteArray *output, Plan *plan, QString *error)
{
    Image image(input);
    if (!image.parse()) {
        *error = image.error;
        return false;
    }
    Tree &tree = plan->expected;
    if (!readTree(image, &tree, error))
        return false;
    for (const auto &item : items) {
        if (item.first < 0 || item.first > 0xFFFF) {
            *error = QStringLiteral("resource id out of range");
            return false;
        }
        Key typeKey;
        typeKey.id = type;
        Key nameKey;
        nameKey.id = quint32(item.first);
        Key languageKey;
        languageKey.id = language;
        tree[typeKey][nameKey][languageKey] = Leaf{item.second, 0};
    }

    // What is written must read back under the same bounds.
    qint64 entries = tree.size();
    for (const Names &names : qAsConst(tree)) {
        entries += names.size();
        for (const Languages &languages : names)
            entries += languages.size();
    }
    if (entries > maxTreeEntries) {
        *error = QStringLiteral("too many resource entries");
        return false;
    }

    // The last section in the file, of those that have data there; data behind it (a
    // signature, an appended payload) is kept behind the new resource data.
    int lastRaw = -1;
    int lastVirtual = 0;
    qint64 firstRaw = image.sizeOfHeaders;
    for (int i = 0; i < image.sections.size(); ++i) {
        const Section &section = image.sections.at(i);
        if (section.hasRaw()) {
            if (lastRaw < 0 || section.rawEnd() > image.sections.at(lastRaw).rawEnd())
                lastRaw = i;
            firstRaw = qMin<qint64>(firstRaw, section.rawPointer);
        }
        if (section.virtualEnd() > image.sections.at(lastVirtual).virtualEnd())
            lastVirtual = i;
    }
    const qint64 overlayStart = lastRaw < 0 ? qint64(image.sizeOfHeaders) : qint64(image.sections.at(lastRaw).rawEnd());

    const quint32 oldRva = u32(input, image.directoryOffset(resourceIndex));
    const quint32 oldSize = u32(input, image.directoryOffset(resourceIndex) + 4);
    const int resources = oldRva == 0 ? -1 : image.sectionHolding(oldRva, oldSize);
    const bool inPlace = resources >= 0 && resources == lastRaw && resources == lastVirtual
        && image.sections.at(resources).virtualAddress == oldRva;

    QByteArray bytes = input;
    Section target;
    int targetIndex = resources;
    if (inPlace) {
        target = image.sections.at(resources);
    } else {
        const qint64 newEntry = image.sectionTable + 40 * qint64(image.sections.size());
        if (image.sections.size() + 1 > maxSections || newEntry + 40 > firstRaw || newEntry + 40 > image.sizeOfHeaders) {
            *error = QStringLiteral("no room for another section header");
            return false;
        }
        const quint64 virtualAddress = alignUp(image.sections.at(lastVirtual).virtualEnd(), image.sectionAlignment);
        const quint64 rawPointer = alignUp(quint64(overlayStart), image.fileAlignment);
        if (virtualAddress >= addressSpace || rawPointer >= addressSpace) {
            *error = QStringLiteral("no room for another section");
            return false;
        }
        target.headerOffset = newEntry;
        target.virtualAddress = quint32(virtualAddress);
        target.rawPointer = quint32(rawPointer);
        QByteArray header(40, '\0');
        header.replace(0, 6, QByteArray(".rsrc\0", 6));
        put32(header, 36, 0x40000040u); // initialised data, readable
        bytes.replace(int(newEntry), 40, header);
        put16(bytes, image.sectionCountOffset(), quint16(image.sections.size() + 1));
        targetIndex = image.sections.size();
    }

    QByteArray section;
    if (!writeTree(tree, target.virtualAddress, &section, error))
        return false;
    const quint64 rawSize = alignUp(quint64(section.size()), image.fileAlignment);

    // The other data directories (imports, bound imports, debug data …) point at bytes that must
    // stay as they are: none may lie in the new section header's slot, in the section replaced
    // or where the new one goes (a directory that pointed there would read resources, and the
    // result could not be branded again). The certificate table is dropped and the resources
    // are the ones rewritten.
    QList<QPair<quint64, quint64>> rewritten = {
        {quint64(target.virtualAddress), quint64(target.virtualAddress) + qMax(quint64(section.size()), rawSize)}};
    if (inPlace)
        rewritten.append({quint64(target.virtualAddress), target.virtualEnd()});
    else
        rewritten.append({quint64(target.headerOffset), quint64(target.headerOffset) + 40});
    for (quint32 index = 0; index < image.directoryCount(); ++index) {
        if (index == resourceIndex || index == securityIndex)
            continue;
        const quint32 rva = u32(input, image.directoryOffset(index));
        const quint32 length = u32(input, image.directoryOffset(index) + 4);
        if (rva == 0 && length == 0)
            continue;
        for (const auto &range : qAsConst(rewritten)) {
            if (rva < range.second && quint64(rva) + qMax<quint32>(length, 1) > range.first) {
                *error = QStringLiteral("data directory %1 lies in the bytes the update rewrites").arg(index);
                return false;
            }
        }
    }
    const quint64 imageSize = alignUp(quint64(target.virtualAddress) + qMax(quint64(section.size()), rawSize),
                                      image.sectionAlignment);
    const quint64 newOverlayStart = quint64(target.rawPointer) + rawSize;
    const qint64 overlaySize = input.size() - overlayStart;
    if (imageSize >= addressSpace || newOverlayStart >= addressSpace
        || qint64(newOverlayStart) + overlaySize > PeResources::maxFileSize + qint64(rawSize)) {
        *error = QStringLiteral("the new resources do not fit the address space");
        return false;
    }

    // A COFF symbol table (unstripped builds) lies behind the sections and moves with the data
    // there; one inside the replaced section would be lost.
    const quint32 symbols = u32(bytes, image.symbolTableOffset());
    quint32 newSymbols = symbols;
    if (symbols != 0 && qint64(symbols) >= overlayStart) {
        newSymbols = quint32(quint64(symbols) - quint64(overlayStart) + newOverlayStart);
        if (quint64(symbols) - quint64(overlayStart) + newOverlayStart >= addressSpace) {
            *error = QStringLiteral("symbol table out of range");
            return false;
        }
    } else if (symbols != 0 && inPlace && symbols >= target.rawPointer) {
        *error = QStringLiteral("symbol table inside the resource section");
        return false;
    }

    QByteArray out = bytes.left(int(inPlace ? qint64(target.rawPointer) : overlayStart));
    out = out.leftJustified(int(target.rawPointer), '\0');
    out += section;
    out = out.leftJustified(int(newOverlayStart), '\0');
    out += input.mid(int(overlayStart));

    put32(out, image.symbolTableOffset(), newSymbols);
    put32(out, target.headerOffset + 8, quint32(section.size()));
    put32(out, target.headerOffset + 12, target.virtualAddress);
    put32(out, target.headerOffset + 16, quint32(rawSize));
    put32(out, target.headerOffset + 20, target.rawPointer);
    put32(out, image.directoryOffset(resourceIndex), target.virtualAddress);
    put32(out, image.directoryOffset(resourceIndex) + 4, quint32(section.size()));
    put32(out, image.sizeOfImageOffset(), quint32(imageSize));
    // A signature behind the sections no longer matches the file, and its offset has moved.
    if (image.directoryCount() > securityIndex) {
        put32(out, image.directoryOffset(securityIndex), 0);
        put32(out, image.directoryOffset(securityIndex) + 4, 0);
    }
    if (u32(out, image.checkSumOffset()) != 0)
        put32(out, image.checkSumOffset(), peCheckSum(out, image.checkSumOffset()));

    plan->target = targetIndex;
    plan->inPlace = inPlace;
    plan->overlayStart = overlayStart;
    plan->newOverlayStart = qint64(newOverlayStart);
    *output = out;
    return true;
}

// Reads the result with the same checks and compares it with what the update meant: the same
// headers before the sections, every section but the new resources' unchanged in its table entry
// and its data, the data behind the sections unchanged, and exactly the planned resources.
bool verify(const QByteArray &input, const QByteArray &output, const Plan &plan, QString *error)
{
    Image before(input);
    Image after(output);
    if (!before.parse() || !after.parse()) {
        *error = QStringLiteral("the result does not read back: ") + after.error;
        return false;
    }
    const int expectedSections = before.sections.size() + (plan.target >= before.sections.size() ? 1 : 0);
    if (after.sections.size() != expectedSections || after.peHeader != before.peHeader
        || input.left(int(before.peHeader)) != output.left(int(after.peHeader))) {
        *error = QStringLiteral("the result's headers differ from the original's");
        return false;
    }
    for (int i = 0; i < before.sections.size(); ++i) {
        if (i == plan.target)
            continue;
        const Section &old = before.sections.at(i);
        const Section &now = after.sections.at(i);
        if (input.mid(int(old.headerOffset), 40) != output.mid(int(now.headerOffset), 40)
            || (old.hasRaw() && input.mid(int(old.rawPointer), int(old.rawSize)) != output.mid(int(now.rawPointer), int(now.rawSize)))) {
            *error = QStringLiteral("a section changed that was not to change");
            return false;
        }
    }
    if (input.mid(int(plan.overlayStart)) != output.mid(int(plan.newOverlayStart))) {
        *error = QStringLiteral("the data behind the sections changed");
        return false;
    }
    Tree tree;
    QString treeError;
    if (!readTree(after, &tree, &treeError) || tree != plan.expected) {
        *error = QStringLiteral("the resources read back differ from those written");
        return false;
    }
    return true;
}

} // namespace

bool PeResources::updateImage(const QByteArray &image, quint16 type, quint16 language,
                              const QList<QPair<int, QByteArray>> &items, QByteArray *out, QString *error)
{
    QString reason;
    Plan plan;
    QByteArray result;
    if (!build(image, type, language, items, &result, &plan, &reason) || !verify(image, result, plan, &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    *out = result;
    return true;
}

bool PeResources::update(const QString &file, quint16 type, quint16 language,
                         const QList<QPair<int, QByteArray>> &items, QString *error)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };

    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the file"));
    if (in.size() > maxFileSize)
        return fail(QStringLiteral("larger than any client"));
    const QByteArray input = in.readAll();
    if (input.size() != in.size())
        return fail(QStringLiteral("cannot read the file"));
    in.close();

    // A client branded (and signed) at release time keeps its bytes, signature included.
    if (holdsAlready(input, type, language, items))
        return true;

    QString reason;
    Plan plan;
    QByteArray output;
    if (!build(input, type, language, items, &output, &plan, &reason))
        return fail(reason);

    // Beside the executable, so that the last step is a rename within one file system.
    QTemporaryFile temporary(QDir(QFileInfo(file).absolutePath()).filePath(QStringLiteral(".resources-XXXXXX")));
    if (!temporary.open() || temporary.write(output) != output.size() || !temporary.flush())
        return fail(QStringLiteral("cannot write beside the file"));
    QFile back(temporary.fileName());
    const QByteArray written = back.open(QIODevice::ReadOnly) ? back.readAll() : QByteArray();
    back.close();
    if (!verify(input, written, plan, &reason))
        return fail(reason);
    temporary.setPermissions(QFile::permissions(file));
    temporary.close();
    // POSIX rename replaces the file in one step: whoever opens it sees the old one or the new.
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(file).constData()) != 0)
        return fail(QStringLiteral("cannot replace the file"));
    temporary.setAutoRemove(false);
    return true;
}
