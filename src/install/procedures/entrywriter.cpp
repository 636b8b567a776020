#include "entrywriter.h"

#include "lastingstep.h"
#include "platform.h"

#include <zlib.h>

namespace {
// Large enough that reading and writing cost few calls per megabyte, small enough to stay in
// cache; with two buffers per thread the memory stays flat however large the package.
constexpr int chunkSize = 256 * 1024;
constexpr int stored = 0;
constexpr int deflated = 8;
} // namespace

EntryWriter::EntryWriter(const FileRange &archive, bool toDisk)
    : m_archive(archive.path)
    , m_toDisk(toDisk)
    , m_base(archive.at)
    , m_in(chunkSize, Qt::Uninitialized)
    , m_out(chunkSize, Qt::Uninitialized)
    , m_stream(std::make_unique<z_stream_s>())
{
    // Unbuffered: every read is one large read; a buffer of the device's own would only copy.
    // (A failed open shows as a failed read of the first entry, which is a damaged package.)
    m_archive.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_size = m_archive.isOpen() ? archive.lengthIn(m_archive.size()) : -1;
    *m_stream = z_stream_s();
}

EntryWriter::~EntryWriter()
{
    if (m_inflating)
        inflateEnd(m_stream.get());
}

Extraction::Fault EntryWriter::write(const Entry &entry, const std::atomic<bool> &stop)
{
    using Fault = Extraction::Fault;
    // What the zip library would not open: another method, an encrypted entry, data that lies
    // outside the archive or holds fewer bytes than a stored file declares.
    if ((entry.method != stored && entry.method != deflated) || entry.encrypted || entry.dataAt < 0 || m_size < 0
        || entry.packedSize > quint64(m_size) || quint64(entry.dataAt) > quint64(m_size) - entry.packedSize
        || (entry.method == stored && entry.size > entry.packedSize))
        return Fault::Damaged;
    LastingStep::report(QStringLiteral("unpack"), entry.destination);
    QFile out(entry.destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return Fault::Unwritable;
    Fault fault = unpack(entry, out, stop);
    if (fault == Fault::None && !stop) {
        // The mode first, so that the flush takes it too; then the file goes on its way to the
        // disk from this thread while the others still write theirs.
        if (entry.permissions != 0)
            out.setPermissions(entry.permissions);
        if (m_toDisk && !Platform::flushWritten(out))
            fault = Fault::Unwritable;
    }
    out.close();
    if (fault == Fault::None && out.error() != QFile::NoError)
        fault = Fault::Unwritable;
    if (fault != Fault::None || stop) {
        // Its result is not read: the extraction fails anyway, and its caller removes the whole
        // versioned folder after a failed extraction, with whatever could not go here.
        QFile::remove(entry.destination);
        return fault;
    }
    return Fault::None;
}

// The entry counts when exactly its declared size came out and the checksum of those bytes
// matches. Like the zip library, the unpacking stops at the declared size: a stream that ends
// early is damaged, bytes beyond the size are never read.
Extraction::Fault EntryWriter::unpack(const Entry &entry, QFile &out, const std::atomic<bool> &stop)
{
    using Fault = Extraction::Fault;
    uLong crc = crc32_z(0, nullptr, 0);
    quint64 written = 0;
    qint64 at = entry.dataAt;
    if (entry.method == stored) {
        while (written < entry.size) {
            if (stop)
                return Fault::None;
            const qint64 count = qint64(qMin<quint64>(entry.size - written, chunkSize));
            if (!readPacked(at, count))
                return Fault::Damaged;
            crc = crc32_z(crc, reinterpret_cast<const Bytef *>(m_in.constData()), size_t(count));
            if (out.write(m_in.constData(), count) != count)
                return Fault::Unwritable;
            at += count;
            written += quint64(count);
        }
        return crc == entry.crc ? Fault::None : Fault::Damaged;
    }

    z_stream_s &stream = *m_stream;
    if (!m_inflating) {
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return Fault::Damaged;
        m_inflating = true;
    } else if (inflateReset(&stream) != Z_OK) {
        return Fault::Damaged;
    }
    stream.avail_in = 0;
    quint64 packedLeft = entry.packedSize;
    while (written < entry.size) {
        if (stop)
            return Fault::None;
        if (stream.avail_in == 0 && packedLeft > 0) {
            const qint64 count = qint64(qMin<quint64>(packedLeft, chunkSize));
            if (!readPacked(at, count))
                return Fault::Damaged;
            stream.next_in = reinterpret_cast<Bytef *>(m_in.data());
            stream.avail_in = uInt(count);
            at += count;
            packedLeft -= quint64(count);
        }
        const uInt room = uInt(qMin<quint64>(entry.size - written, chunkSize));
        stream.next_out = reinterpret_cast<Bytef *>(m_out.data());
        stream.avail_out = room;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const uInt produced = room - stream.avail_out;
        if (produced > 0) {
            crc = crc32_z(crc, reinterpret_cast<const Bytef *>(m_out.constData()), produced);
            if (out.write(m_out.constData(), produced) != qint64(produced))
                return Fault::Unwritable;
            written += produced;
        }
        if (status == Z_STREAM_END)
            break;
        if (status == Z_OK)
            continue;
        // No progress: more input helps unless there is none left (the data ended early).
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && packedLeft > 0)
            continue;
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break;
        return Fault::Damaged;
    }
    return written == entry.size && crc == entry.crc ? Fault::None : Fault::Damaged;
}

bool EntryWriter::readPacked(qint64 at, qint64 size)
{
    // Consecutive reads of one entry need no seek.
    if (m_archive.pos() != m_base + at && !m_archive.seek(m_base + at))
        return false;
    return m_archive.read(m_in.data(), size) == size;
}
