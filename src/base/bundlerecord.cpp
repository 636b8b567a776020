/*
 * Turns a BundleRecord into the 160 little-endian bytes the installer's image holds and reads them
 * back. toBytes and fromBytes share one table of fixed offsets; fromBytes checks only the length,
 * not the magic or the places, which BundleLayout checks against the file.
 */
#include "bundlerecord.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace {
// Magic fills bytes 0–15, format and flags take four bytes each, six 8-byte places run from 24 to
// 71, and the two 32-byte hashes from 72 to 135 (restAt matches BundleRecord::hashesAt); bytes
// 136–159 stay zero.
constexpr int formatAt = 16;
constexpr int flagsAt = 20;
constexpr int recordAtAt = 24;
constexpr int packageAtAt = 32;
constexpr int packageSizeAt = 40;
constexpr int indexAtAt = 48;
constexpr int indexSizeAt = 56;
constexpr int endAt = 64;
constexpr int restAt = 72;
constexpr int packageHashAt = 104;
constexpr int hashSize = 32;
constexpr quint32 englishFlag = 1;

void put64(QByteArray &bytes, int at, qint64 value)
{
    qToLittleEndian<quint64>(quint64(value), bytes.data() + at);
}

// For example, 0x8000000000000000 comes back as -1, so a bad place is never read as a large
// negative offset.
qint64 get64(const QByteArray &bytes, int at)
{
    const quint64 value = qFromLittleEndian<quint64>(bytes.constData() + at);
    // A place past what a file can hold reads as no place at all.
    return value > quint64(std::numeric_limits<qint64>::max()) ? -1 : qint64(value);
}
} // namespace

QByteArray BundleRecord::magic()
{
    QByteArray bytes(magicSize, Qt::Uninitialized);
    for (int i = 0; i < magicSize; ++i)
        bytes[i] = magicByte(i);
    return bytes;
}

QByteArray BundleRecord::toBytes() const
{
    // Zero-filled, so unset fields and the tail past the hashes read as zeros.
    QByteArray bytes(size, '\0');
    std::memcpy(bytes.data(), magic().constData(), magicSize);
    qToLittleEndian<quint32>(format, bytes.data() + formatAt);
    qToLittleEndian<quint32>(english ? englishFlag : 0, bytes.data() + flagsAt);
    put64(bytes, recordAtAt, recordAt);
    put64(bytes, packageAtAt, packageAt);
    put64(bytes, packageSizeAt, packageSize);
    put64(bytes, indexAtAt, indexAt);
    put64(bytes, indexSizeAt, indexSize);
    put64(bytes, endAt, end);
    // A hash of any other length, such as the empty one before the writer has hashed the file,
    // leaves its 32 bytes zero.
    if (restSha256.size() == hashSize)
        std::memcpy(bytes.data() + restAt, restSha256.constData(), hashSize);
    if (packageSha256.size() == hashSize)
        std::memcpy(bytes.data() + packageHashAt, packageSha256.constData(), hashSize);
    return bytes;
}

BundleRecord BundleRecord::fromBytes(const QByteArray &bytes)
{
    BundleRecord record;
    // Any other length gives a blank record of format 0, which carries() reports as carrying
    // nothing.
    if (bytes.size() != size)
        return record;
    record.format = qFromLittleEndian<quint32>(bytes.constData() + formatAt);
    record.english = (qFromLittleEndian<quint32>(bytes.constData() + flagsAt) & englishFlag) != 0;
    record.recordAt = get64(bytes, recordAtAt);
    record.packageAt = get64(bytes, packageAtAt);
    record.packageSize = get64(bytes, packageSizeAt);
    record.indexAt = get64(bytes, indexAtAt);
    record.indexSize = get64(bytes, indexSizeAt);
    record.end = get64(bytes, endAt);
    // The length check above makes both hashes exactly 32 bytes here.
    record.restSha256 = bytes.mid(restAt, hashSize);
    record.packageSha256 = bytes.mid(packageHashAt, hashSize);
    return record;
}
