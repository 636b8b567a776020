#include "ownbundle.h"

#include <QByteArray>

namespace {
struct RecordBytes
{
    unsigned char bytes[BundleRecord::size];
};

// The blank record: the magic, and zeros. Made at compile time, so that the magic stands in the
// program's bytes once, here, where the publisher finds it.
constexpr RecordBytes blankRecord()
{
    RecordBytes record{};
    for (int i = 0; i < BundleRecord::magicSize; ++i)
        record.bytes[i] = static_cast<unsigned char>(BundleRecord::magicByte(i));
    return record;
}

// Read through volatile: the publisher changes these bytes in the file after the build, so the
// compiler must take nothing of them for the constants it sees here.
const volatile RecordBytes installerBundleRecord = blankRecord();
} // namespace

BundleRecord OwnBundle::record()
{
    QByteArray bytes(BundleRecord::size, Qt::Uninitialized);
    for (int i = 0; i < BundleRecord::size; ++i)
        bytes[i] = static_cast<char>(installerBundleRecord.bytes[i]);
    return BundleRecord::fromBytes(bytes);
}
