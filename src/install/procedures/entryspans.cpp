#include "entryspans.h"

#include "windowedfile.h"

#include <QtEndian>

#include <algorithm>
#include <vector>

namespace {
constexpr quint32 localSignature = 0x04034b50;
constexpr quint32 descriptorSignature = 0x08074b50;
constexpr qint64 recordSize = 46;
constexpr qint64 localSize = 30;
constexpr quint16 zip64Block = 0x0001;
constexpr quint32 zip64Marker = 0xFFFFFFFF;
constexpr quint16 dataDescriptorFlag = 0x0008;

template <typename T> T field(const char *bytes)
{
    return qFromLittleEndian<T>(bytes);
}

// What a central record says of its entry.
struct Record
{
    quint64 offset = 0; // of the local header
    quint64 packedSize = 0;
    int index = 0; // in directory order
    int at = 0;    // in the directory's bytes
    int nameSize = 0;
};

// Whether extra holds a block with this id, and its bytes in block; a block that claims more bytes
// than the field holds ends the search, as nothing after it can be told apart.
bool extraBlock(const char *extra, int size, quint16 id, QByteArray *block)
{
    for (int at = 0; at + 4 <= size;) {
        const quint16 blockId = field<quint16>(extra + at);
        const int blockSize = field<quint16>(extra + at + 2);
        if (at + 4 + blockSize > size)
            break;
        if (blockId == id) {
            *block = QByteArray(extra + at + 4, blockSize);
            return true;
        }
        at += 4 + blockSize;
    }
    return false;
}

// The record at at of directory. Sizes and the offset that do not fit 32 bits are in its zip64
// block, in the order uncompressed size, compressed size, offset, each only when its 32-bit
// field is all ones; false when one is missing there.
bool readRecord(const QByteArray &directory, int at, Record *record)
{
    const char *bytes = directory.constData() + at;
    const quint64 size = field<quint32>(bytes + 24);
    record->packedSize = field<quint32>(bytes + 20);
    record->offset = field<quint32>(bytes + 42);
    record->nameSize = field<quint16>(bytes + 28);
    record->at = at;
    if (size != zip64Marker && record->packedSize != zip64Marker && record->offset != zip64Marker)
        return true;
    QByteArray zip64;
    extraBlock(bytes + recordSize + record->nameSize, field<quint16>(bytes + 30), zip64Block, &zip64);
    int next = size == zip64Marker ? 8 : 0;
    for (quint64 *value : {&record->packedSize, &record->offset}) {
        if (*value != zip64Marker)
            continue;
        if (next + 8 > zip64.size())
            return false;
        *value = field<quint64>(zip64.constData() + next);
        next += 8;
    }
    return true;
}

// size bytes of device at at, or an empty array when they cannot all be read.
QByteArray readAt(QIODevice &device, qint64 at, qint64 size)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    if (!device.seek(at))
        return QByteArray();
    for (qint64 done = 0; done < size;) {
        const qint64 count = device.read(bytes.data() + done, size - done);
        if (count <= 0)
            return QByteArray();
        done += count;
    }
    return bytes;
}

} // namespace

QString EntrySpans::check(const FileRange &archive, const QByteArray &directory, qint64 directoryAt, QVector<Data> *data)
{
    std::vector<Record> records;
    for (int at = 0; at < directory.size();) {
        const char *bytes = directory.constData() + at;
        const qint64 size = at + recordSize > directory.size()
            ? -1 : recordSize + field<quint16>(bytes + 28) + field<quint16>(bytes + 30) + field<quint16>(bytes + 32);
        if (size < 0 || at + size > directory.size())
            return QStringLiteral("a damaged central directory record after %1 entries").arg(records.size());
        Record record;
        record.index = int(records.size());
        if (!readRecord(directory, at, &record))
            return QStringLiteral("the central record of entry %1 lacks its zip64 values").arg(record.index);
        records.push_back(record);
        at += int(size);
    }
    // In the order of the archive, each span must end before the next begins.
    std::sort(records.begin(), records.end(),
              [](const Record &a, const Record &b) { return a.offset < b.offset || (a.offset == b.offset && a.index < b.index); });

    WindowedFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read");
    data->fill(Data(), int(records.size()));
    const quint64 limit = quint64(directoryAt);
    quint64 spanEnd = 0; // where the span before ends
    int before = -1;     // the entry of that span
    for (const Record &record : records) {
        if (record.offset < spanEnd)
            return QStringLiteral("entry %1 begins at byte %2, inside entry %3 (up to byte %4)")
                .arg(record.index).arg(record.offset).arg(before).arg(spanEnd);
        if (record.offset > limit || limit - record.offset < localSize + quint64(record.nameSize))
            return QStringLiteral("the local header of entry %1 lies outside the entries' part").arg(record.index);
        const qint64 at = qint64(record.offset);
        const QByteArray header = readAt(file, at, localSize + record.nameSize);
        if (header.isEmpty() || field<quint32>(header.constData()) != localSignature)
            return QStringLiteral("no local header of entry %1 at byte %2").arg(record.index).arg(record.offset);
        // The name the local header gives is the one written; it must be the one judged.
        if (field<quint16>(header.constData() + 26) != record.nameSize
            || memcmp(header.constData() + localSize, directory.constData() + record.at + recordSize, size_t(record.nameSize)) != 0)
            return QStringLiteral("the local header of entry %1 names another entry").arg(record.index);
        const quint16 flags = field<quint16>(header.constData() + 6);
        const int extraSize = field<quint16>(header.constData() + 28);
        const quint64 dataAt = record.offset + localSize + quint64(record.nameSize) + quint64(extraSize);
        if (dataAt > limit || record.packedSize > limit - dataAt)
            return QStringLiteral("the data of entry %1 reaches into the central directory").arg(record.index);
        quint64 end = dataAt + record.packedSize;
        if (flags & dataDescriptorFlag) {
            // The descriptor's signature is optional; a checksum that happens to equal it counts
            // as the descriptor without one, the shorter. Its sizes take 8 bytes each where the
            // local header carries a zip64 block.
            const quint32 crc = field<quint32>(directory.constData() + record.at + 16);
            const QByteArray word = end + 4 <= limit ? readAt(file, qint64(end), 4) : QByteArray();
            const bool signature = word.size() == 4 && field<quint32>(word.constData()) == descriptorSignature
                && crc != descriptorSignature;
            const QByteArray extra = extraSize > 0 ? readAt(file, at + localSize + record.nameSize, extraSize) : QByteArray();
            QByteArray block;
            const bool zip64 = extraBlock(extra.constData(), extra.size(), zip64Block, &block);
            end += (signature ? 4 : 0) + 4 + (zip64 ? 16 : 8);
            if (end > limit)
                return QStringLiteral("the data descriptor of entry %1 reaches into the central directory").arg(record.index);
        }
        (*data)[record.index] = {qint64(dataAt), record.packedSize};
        spanEnd = end;
        before = record.index;
    }
    return QString();
}
