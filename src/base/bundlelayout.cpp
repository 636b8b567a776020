/*
 * Lays out and checks a single-file bundle: a Windows executable, then a record, a package, the
 * side files, a JSON index, and possibly a certificate table after the bundle's end. checkPlaces
 * holds the record's offsets to their order and to the file's size. For this it uses
 * windowsFields, which finds the PE checksum and the certificate table entry in the file's head.
 * zeroed lists the bytes that digest reads as zero: the record's hash field, plus those two PE
 * fields when the head is a PE file. Hashing with them zeroed means values stored there later do
 * not change the digest. restSpans gives everything except the package, for a separate hash. index
 * writes the side files' list, and readIndex parses it and refuses names, places or overlaps the
 * record does not allow.
 */
#include "bundlelayout.h"

#include "filename.h"
#include "versionnumber.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtEndian>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace {
// The bundle's end must be a multiple of this; checkPlaces refuses any other end.
constexpr qint64 alignment = 8;
// The length of a SHA-256 digest; digest returns empty text for any other length.
constexpr int hashSize = 32;
// One megabyte a read, as FileDigest reads.
constexpr qint64 chunkSize = 1024 * 1024;

// Unchecked little-endian read: the caller must make sure that at plus the size of T lies within
// bytes.
template <typename T> T field(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<T>(bytes.constData() + at);
}

struct ContextFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

// read may return fewer bytes than asked, so the loop repeats; 0 or -1 gives false, so a short
// file fails instead of being hashed with stale buffer contents.
bool readFully(QIODevice &file, qint64 at, char *into, qint64 size)
{
    if (!file.seek(at))
        return false;
    for (qint64 done = 0; done < size;) {
        const qint64 count = file.read(into + done, size - done);
        if (count <= 0)
            return false;
        done += count;
    }
    return true;
}
} // namespace

bool BundleLayout::windowsFields(const QByteArray &head, int *checksumAt, int *tableEntryAt, qint64 *tableAt, qint64 *tableSize)
{
    // 0x40 bytes hold the DOS header up to and including its 4-byte offset of the PE header at
    // 0x3C.
    if (head.size() < 0x40 || !head.startsWith("MZ"))
        return false;
    const quint32 headerAt = field<quint32>(head, 0x3C);
    // The signature, the file header (20 bytes), then the optional header.
    if (headerAt > quint32(head.size()) || head.size() - qint64(headerAt) < 24 + 2
        || head.mid(int(headerAt), 4) != QByteArray("PE\0\0", 4))
        return false;
    // The optional header starts 24 bytes after the PE header: 4 for the signature and 20 for the
    // file header.
    const qint64 optional = qint64(headerAt) + 24;
    const quint16 kind = field<quint16>(head, optional);
    qint64 directories = 0;
    qint64 countAt = 0;
    // 0x10b is PE32 and 0x20b is PE32+. They differ in where the data directories and their count
    // lie.
    if (kind == 0x10b) {
        directories = optional + 96;
        countAt = optional + 92;
    } else if (kind == 0x20b) {
        directories = optional + 112;
        countAt = optional + 108;
    } else {
        return false;
    }
    // The certificate table is the fifth directory entry.
    const qint64 entry = directories + 4 * 8;
    // Entries are 8 bytes each, and the count must include a fifth. For example, PE32+ with the
    // header at 0x80 gives optional 0x98, directories 0x108, entry 0x128 and checksum 0xD8.
    if (entry + 8 > head.size() || field<quint32>(head, countAt) < 5)
        return false;
    *checksumAt = int(optional + 64);
    *tableEntryAt = int(entry);
    // Its "address" is a place in the file, unlike the other entries'.
    *tableAt = field<quint32>(head, entry);
    *tableSize = field<quint32>(head, entry + 4);
    // True for any PE head, whether or not a table is present; a zero address and size mean that
    // none is.
    return true;
}

QString BundleLayout::checkPlaces(const BundleRecord &record, const QByteArray &head, qint64 fileSize)
{
    if (record.format != BundleRecord::currentFormat)
        return QStringLiteral("a bundle of another format (%1)").arg(record.format);
    const qint64 places[] = {record.recordAt, record.packageAt, record.packageSize, record.indexAt, record.indexSize, record.end};
    // Negative places are refused first, so the sums below only see values of zero or more.
    if (std::any_of(std::begin(places), std::end(places), [](qint64 place) { return place < 0; }))
        return QStringLiteral("a place of the record is out of range");
    // In the layout's order, each part after the one before, and every sum far from overflowing.
    if (record.end > (qint64(1) << 50) || record.recordAt + BundleRecord::size > record.packageAt
        || record.packageAt + record.packageSize > record.indexAt || record.indexAt + record.indexSize > record.end
        || record.indexSize > maxIndexSize || record.end % alignment != 0)
        return QStringLiteral("the record's places do not hold together");
    // Checked before the PE fields, so a file cut short gets this reason.
    if (fileSize < record.end)
        return QStringLiteral("the file ends at byte %1, before the bundle's end at byte %2").arg(fileSize).arg(record.end);
    int checksumAt = 0;
    int tableEntryAt = 0;
    qint64 tableAt = 0;
    qint64 tableSize = 0;
    const bool windows = windowsFields(head, &checksumAt, &tableEntryAt, &tableAt, &tableSize);
    // A signed PE file: the table must start exactly at the bundle's end and end the file. For
    // example, end 4096 and table size 8192 require a file of 12288 bytes.
    if (windows && (tableAt != 0 || tableSize != 0)) {
        if (tableAt != record.end)
            return QStringLiteral("the certificate table lies at byte %1, not at the bundle's end (byte %2)").arg(tableAt).arg(record.end);
        if (fileSize != record.end + tableSize)
            return QStringLiteral("the file holds %1 bytes, the bundle and its certificate table %2")
                .arg(fileSize).arg(record.end + tableSize);
        return QString();
    }
    // Unsigned, or not a PE file: nothing may follow the bundle's end.
    if (fileSize != record.end)
        return QStringLiteral("the file holds %1 bytes after the bundle's end").arg(fileSize - record.end);
    return QString();
}

QVector<BundleLayout::Span> BundleLayout::zeroed(const BundleRecord &record, const QByteArray &head)
{
    // The record's hash field is always zeroed; the 4-byte checksum and the 8-byte table entry are
    // zeroed only when head is a PE file.
    QVector<Span> spans = {{record.recordAt + BundleRecord::hashesAt, BundleRecord::hashesSize}};
    int checksumAt = 0;
    int tableEntryAt = 0;
    qint64 tableAt = 0;
    qint64 tableSize = 0;
    if (windowsFields(head, &checksumAt, &tableEntryAt, &tableAt, &tableSize)) {
        spans.append({checksumAt, 4});
        spans.append({tableEntryAt, 8});
    }
    return spans;
}

QVector<BundleLayout::Span> BundleLayout::restSpans(const BundleRecord &record)
{
    // The package is left out, and so is any certificate table after the end. For example,
    // packageAt 1000, size 5000 and end 8000 give {0,1000} and {6000,2000}.
    const qint64 packageEnd = record.packageAt + record.packageSize;
    return {{0, record.packageAt}, {packageEnd, record.end - packageEnd}};
}

QByteArray BundleLayout::digest(QIODevice &file, const QVector<Span> &spans, const QVector<Span> &zeroed,
                                const std::atomic<bool> *stop)
{
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return QByteArray();
    // One 1 MiB buffer is reused for every chunk of every span.
    QByteArray buffer(int(chunkSize), Qt::Uninitialized);
    for (const Span &span : spans) {
        for (qint64 done = 0; done < span.second;) {
            // Stopping is checked before each chunk and returns empty text, as any failure does.
            if (stop && stop->load())
                return QByteArray();
            const qint64 at = span.first + done;
            const qint64 count = qMin(chunkSize, span.second - done);
            if (!readFully(file, at, buffer.data(), count))
                return QByteArray();
            // Each zeroed span is clipped to the chunk. For example, a chunk at 1000 of 1000 bytes
            // and zero span {1990,20} clear buffer bytes 990 to 999; the next chunk clears the
            // other ten.
            for (const Span &zero : zeroed) {
                const qint64 from = qMax(at, zero.first);
                const qint64 to = qMin(at + count, zero.first + zero.second);
                if (from < to)
                    std::fill(buffer.data() + (from - at), buffer.data() + (to - at), '\0');
            }
            if (EVP_DigestUpdate(context.get(), buffer.constData(), size_t(count)) != 1)
                return QByteArray();
            done += count;
        }
    }
    unsigned char result[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Empty text is the only sign of failure the caller gets.
    if (EVP_DigestFinal_ex(context.get(), result, &length) != 1 || length != hashSize)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(result), int(length));
}

// Places are JSON numbers, that is doubles; readIndex accepts them up to 2^50, where they are
// still exact.
QByteArray BundleLayout::index(const QString &version, const QVector<Entry> &files)
{
    QJsonArray list;
    for (const Entry &file : files)
        list.append(QJsonObject{{QStringLiteral("name"), file.name}, {QStringLiteral("at"), double(file.at)},
                                {QStringLiteral("size"), double(file.size)}});
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), version}, {QStringLiteral("files"), list}})
        .toJson(QJsonDocument::Compact);
}

BundleLayout::Contents BundleLayout::readIndex(const QByteArray &json, const BundleRecord &record)
{
    Contents contents;
    // A refusal clears whatever was read before it, so a fault never comes with a partial version
    // or file list.
    auto refused = [&contents](const QString &why) {
        contents = Contents();
        contents.fault = why;
        return contents;
    };
    // The size is checked before parsing, so a large index is never parsed.
    if (json.size() > maxIndexSize)
        return refused(QStringLiteral("the index is larger than %1 bytes").arg(maxIndexSize));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return refused(QStringLiteral("the index is no JSON object"));
    const QJsonObject top = document.object();
    contents.version = top.value(QStringLiteral("version")).toString();
    if (!VersionNumber::isPlain(contents.version))
        return refused(QStringLiteral("the index names no plain version"));
    // A missing or non-array "files" member reads as an empty array, that is a bundle with no side
    // files.
    const QJsonArray files = top.value(QStringLiteral("files")).toArray();
    if (files.size() > maxFiles)
        return refused(QStringLiteral("the index lists more than %1 files").arg(maxFiles));
    // Whole numbers only, and none a double cannot hold exactly.
    const auto place = [](const QJsonValue &value) {
        // A missing or non-numeric value reads as -1. The lambda also gives -1 for a fraction such
        // as 3.5, a negative number or anything above 2^50, and the check below refuses each of
        // these.
        const double number = value.toDouble(-1);
        return number >= 0 && number <= double(qint64(1) << 50) && number == double(qint64(number)) ? qint64(number) : qint64(-1);
    };
    QSet<QString> names;
    // Side files must lie between the package's end and the index's start.
    const qint64 first = record.packageAt + record.packageSize;
    QVector<Span> spans;
    for (const QJsonValue &value : files) {
        const QJsonObject file = value.toObject();
        Entry entry;
        entry.name = file.value(QStringLiteral("name")).toString();
        entry.at = place(file.value(QStringLiteral("at")));
        entry.size = place(file.value(QStringLiteral("size")));
        if (entry.name.isEmpty() || entry.name.contains(QLatin1Char('/')) || entry.name.contains(QLatin1Char('\\'))
            || entry.name == QLatin1String(".") || entry.name == QLatin1String("..") || !FileName::portable(entry.name))
            return refused(QStringLiteral("the index names a file that is no bare name: %1").arg(entry.name.left(80)));
        // The names are looked up as Windows looks up files: without regard to case.
        if (names.contains(entry.name.toCaseFolded()))
            return refused(QStringLiteral("the index names %1 twice").arg(entry.name));
        // Names are stored case-folded, so "A.dll" and "a.DLL" count as the same name.
        names.insert(entry.name.toCaseFolded());
        // The -1 that place gives for a bad value fails these bounds too.
        if (entry.at < first || entry.size < 0 || entry.at + entry.size > record.indexAt)
            return refused(QStringLiteral("%1 lies outside the side files' part").arg(entry.name));
        spans.append({entry.at, entry.size});
        contents.files.append(entry);
    }
    // Spans sort by start, so each needs only to begin at or after the previous one's end. For
    // example, {100,50} then {140,10} overlap, while {150,0} does not.
    std::sort(spans.begin(), spans.end());
    for (int i = 1; i < spans.size(); ++i) {
        if (spans.at(i).first < spans.at(i - 1).first + spans.at(i - 1).second)
            return refused(QStringLiteral("two side files overlap"));
    }
    // Files keep the index's order, not the sorted order of their places.
    return contents;
}
