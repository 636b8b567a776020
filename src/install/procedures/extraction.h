#pragma once

#include "filerange.h"

#include <QString>
#include <QStringList>

class QObject;

// Unpacking of the client package.
class Extraction
{
public:
    // Why an extraction failed.
    enum class Fault {
        None,
        Missing,    // no package at the path
        NotAZip,    // the package cannot be opened as a zip archive
        Damaged,    // a directory entry, an entry's data (size, checksum) or its name is damaged
        Refused,    // an entry that would land outside the target or is a link
        Unwritable, // a folder or file of the target could not be made or written (full disk, no permission)
    };

    struct Result
    {
        Fault fault = Fault::None;
        QString entry;     // the entry name at fault, when one is
        QStringList files; // absolute paths of the unpacked entries, in archive order
        bool ok() const { return fault == Fault::None; }
    };

    // Unpacks every entry that the archive's central directory declares below target, and
    // renames progress after each unpacked entry, in archive order, on the calling thread (its
    // name changes are the per-entry notification). The names, kinds and folders of the entries
    // are checked and made on the calling thread; the files' data is unpacked by a pool of
    // threads (threads of them, 0 for one per processor), each reading the archive on its own.
    // An entry counts only when the bytes written equal its declared size and their checksum
    // matches; every declared entry must be reached. On any fault the result names the first
    // entry in archive order that failed, and every file unpacked in the call is removed again
    // (with the folders the call made).
    // flush: AsWritten sends each file on its way to the disk from the thread that wrote it, as
    // soon as it is complete (Platform::flushWritten()), so that flushing the whole afterwards
    // finds little left to wait for; Later leaves all of it to the caller (a benchmark against
    // tools that do not flush).
    enum class Flush { AsWritten, Later };
    static Result extract(const FileRange &archive, const QString &target, QObject *progress, int threads = 0,
                          Flush flush = Flush::AsWritten);
    static Result extract(const QString &archive, const QString &target, QObject *progress, int threads = 0,
                          Flush flush = Flush::AsWritten);

    // extract() as a list: the unpacked paths, or an empty list on any fault.
    static QStringList QLVextractDir(QString archive, QString target, QObject *progress);

    // True when an entry name resolves to a place inside the folder it is unpacked to: not
    // absolute, no drive letter, no ".." climbing above the top. Both "/" and "\" separate.
    static bool staysInside(const QString &entryName);
};
