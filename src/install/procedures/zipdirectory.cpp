/*
 * Checks a zip archive's tail before the zip library opens it. It finds the last end record in the
 * final 22 + 65535 bytes and reads its counts and the directory's place; when any field is
 * saturated, it takes them from the zip64 records instead. The archive must sit on one disk and
 * hold at least one entry, and its central directory must end exactly where the end record, or the
 * zip64 end, begins. The directory's records must fill it exactly, matching the declared count,
 * before EntrySpans::check fills the returned layout. Every refusal returns a Layout that carries
 * only its fault text.
 */
#include "zipdirectory.h"

#include "windowedfile.h"

#include <QIODevice>
#include <QtEndian>

namespace {
constexpr quint32 endSignature = 0x06054b50;
constexpr quint32 zip64LocatorSignature = 0x07064b50;
constexpr quint32 zip64EndSignature = 0x06064b50;
constexpr quint32 entrySignature = 0x02014b50;
constexpr qint64 endSize = 22;
constexpr qint64 zip64LocatorSize = 20;
constexpr qint64 zip64EndSize = 56;
constexpr qint64 entrySize = 46;
// The central directory of the largest package is a few hundred kilobytes.
constexpr qint64 maxDirectorySize = 64 * 1024 * 1024;

// Callers make sure that at + sizeof(T) lies inside bytes, through size checks or readAt's
// all-or-nothing result.
template <typename T> T field(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<T>(bytes.constData() + at);
}

ZipDirectory::Layout refused(const QString &why)
{
    ZipDirectory::Layout layout;
    layout.fault = why;
    return layout;
}

// Returns exactly size bytes or an empty array: a range past the end, a failed seek or a short
// read all give empty, so callers need only test emptiness.
QByteArray readAt(QIODevice &file, qint64 at, qint64 size)
{
    if (at < 0 || size < 0 || at + size > file.size() || !file.seek(at))
        return QByteArray();
    QByteArray bytes(int(size), Qt::Uninitialized);
    for (qint64 done = 0; done < size;) {
        const qint64 count = file.read(bytes.data() + done, size - done);
        if (count <= 0)
            return QByteArray();
        done += count;
    }
    return bytes;
}
} // namespace

ZipDirectory::Layout ZipDirectory::check(const FileRange &archive)
{
    WindowedFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        return refused(QStringLiteral("cannot be read"));
    const qint64 size = file.size();
    // The record is 22 bytes and a comment of at most 65535 after it.
    const qint64 tailStart = qMax<qint64>(0, size - (endSize + 0xFFFF));
    const QByteArray tail = readAt(file, tailStart, size - tailStart);
    // The last occurrence is taken, because the end record is followed only by its comment.
    const int signatureAt = tail.lastIndexOf(QByteArray::fromRawData("PK\x05\x06", 4));
    if (signatureAt < 0)
        return refused(QStringLiteral("no end record"));
    const qint64 endAt = tailStart + signatureAt;
    if (endAt + endSize > size)
        return refused(QStringLiteral("the end record is cut off"));
    const QByteArray end = tail.mid(signatureAt, int(endSize));
    if (endAt + endSize + field<quint16>(end, 20) > size)
        return refused(QStringLiteral("the end record's comment is cut off"));

    quint64 onDisk = field<quint16>(end, 8);
    quint64 entries = field<quint16>(end, 10);
    quint64 directorySize = field<quint32>(end, 12);
    quint64 directoryAt = field<quint32>(end, 16);
    // The two disk numbers are ORed together, so the result is non-zero if either one is.
    quint64 diskNumbers = quint64(field<quint16>(end, 4)) | field<quint16>(end, 6);
    qint64 directoryEnd = endAt;
    // A saturated field means the real values are in the zip64 end record, whose locator lies
    // directly before the end record.
    if (entries == 0xFFFF || onDisk == 0xFFFF || directorySize == 0xFFFFFFFF || directoryAt == 0xFFFFFFFF) {
        const QByteArray locator = readAt(file, endAt - zip64LocatorSize, zip64LocatorSize);
        if (locator.isEmpty() || field<quint32>(locator, 0) != zip64LocatorSignature)
            return refused(QStringLiteral("the zip64 end record is missing"));
        const quint64 zip64At = field<quint64>(locator, 8);
        diskNumbers |= field<quint32>(locator, 4);
        // The zip64 end must fit whole before the locator: with endAt 1000, zip64At may be at most
        // 1000 - 20 - 56 = 924.
        if (zip64At > quint64(endAt - zip64LocatorSize - zip64EndSize))
            return refused(QStringLiteral("the zip64 end record lies outside the archive"));
        const QByteArray zip64 = readAt(file, qint64(zip64At), zip64EndSize);
        if (zip64.isEmpty() || field<quint32>(zip64, 0) != zip64EndSignature)
            return refused(QStringLiteral("the zip64 end record is damaged"));
        diskNumbers |= field<quint32>(zip64, 16) | field<quint32>(zip64, 20);
        onDisk = field<quint64>(zip64, 24);
        entries = field<quint64>(zip64, 32);
        directorySize = field<quint64>(zip64, 40);
        directoryAt = field<quint64>(zip64, 48);
        // From here on, the directory must end where the zip64 end record starts.
        directoryEnd = qint64(zip64At);
    }
    // Fewer entries on this disk than in total means some entries lie on another disk.
    if (diskNumbers != 0 || onDisk != entries)
        return refused(QStringLiteral("an archive of several disks"));
    if (entries == 0)
        return refused(QStringLiteral("no entries"));
    // Both bounds are checked before the sum, so with directorySize at most 64 MB the addition
    // cannot wrap.
    if (directorySize > quint64(maxDirectorySize) || directoryAt > quint64(directoryEnd)
        || directoryAt + directorySize != quint64(directoryEnd))
        return refused(QStringLiteral("the central directory does not end where the end record begins"));

    // Every record of the directory, one after the other, exactly filling it.
    const QByteArray directory = readAt(file, qint64(directoryAt), qint64(directorySize));
    if (directory.size() != qint64(directorySize))
        return refused(QStringLiteral("the central directory cannot be read"));
    quint64 found = 0;
    qint64 at = 0;
    while (at < directory.size()) {
        if (at + entrySize > directory.size() || field<quint32>(directory, at) != entrySignature)
            return refused(QStringLiteral("a damaged central directory record after %1 entries").arg(found));
        // Each record is 46 fixed bytes plus the three lengths it stores: 46 + 10 + 0 + 0 = 56 for
        // a 10-byte name.
        at += entrySize + field<quint16>(directory, at + 28) + field<quint16>(directory, at + 30) + field<quint16>(directory, at + 32);
        ++found;
    }
    // An at past the directory's size means the last record ran over its end.
    if (at != directory.size() || found != entries)
        return refused(QStringLiteral("the end record declares %1 entries, the central directory holds %2").arg(entries).arg(found));
    Layout layout;
    // A non-empty text is EntrySpans' reason for refusing; layout.data is filled through the
    // pointer.
    const QString overlap = EntrySpans::check(archive, directory, qint64(directoryAt), &layout.data);
    if (!overlap.isEmpty())
        return refused(overlap);
    layout.entries = qint64(entries);
    return layout;
}
