#pragma once

#include "extraction.h"
#include "filerange.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <memory>

struct z_stream_s;

// Unpacks single file entries of one archive, each from the range of the archive its data
// fills, with a reader and buffers of its own: several writers unpack one archive at once, one
// on each thread.
class EntryWriter
{
public:
    // One file entry as the archive's directory and the entry's own header describe it.
    struct Entry
    {
        QString destination;
        qint64 dataAt = 0;     // offset of the entry's data in the archive
        quint64 packedSize = 0;
        quint64 size = 0;      // the declared unpacked size
        quint32 crc = 0;
        int method = 0;        // 0 stored, 8 deflated; the zip library's others are refused
        bool encrypted = false;
        QFile::Permissions permissions;
    };

    // toDisk: each file, once complete, goes on its way to the disk from this writer's thread
    // (Platform::flushWritten()); a file the disk refuses there fails as unwritable.
    EntryWriter(const FileRange &archive, bool toDisk);
    ~EntryWriter();
    EntryWriter(const EntryWriter &) = delete;
    EntryWriter &operator=(const EntryWriter &) = delete;

    // Unpacks entry to its destination. It counts only when exactly its declared size came out
    // and the checksum of those bytes matches; otherwise, or when stop is set meanwhile, the file
    // is removed again. Returns the fault (Fault::None when stopped: the stop is someone else's).
    Extraction::Fault write(const Entry &entry, const std::atomic<bool> &stop);

private:
    Extraction::Fault unpack(const Entry &entry, QFile &out, const std::atomic<bool> &stop);
    bool readPacked(qint64 at, qint64 size);

    QFile m_archive;
    bool m_toDisk;
    qint64 m_base = 0; // where the archive's range begins in the file
    qint64 m_size = 0; // the range's length; -1 when it lies outside the file
    QByteArray m_in;
    QByteArray m_out;
    std::unique_ptr<z_stream_s> m_stream;
    bool m_inflating = false; // m_stream holds an initialised decoder
};
