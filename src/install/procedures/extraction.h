#pragma once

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

    // Unpacks every entry that the archive's central directory declares below target, in archive
    // order, and renames progress after each unpacked entry (its name changes are the per-entry
    // notification). An entry counts only when the bytes written equal its declared size and
    // their checksum matches; every declared entry must be reached. On any fault every file
    // unpacked in the call is removed again (folders stay) and the result says why.
    static Result extract(const QString &archive, const QString &target, QObject *progress);

    // extract() as a list: the unpacked paths, or an empty list on any fault.
    static QStringList QLVextractDir(QString archive, QString target, QObject *progress);

    // True when an entry name resolves to a place inside the folder it is unpacked to: not
    // absolute, no drive letter, no ".." climbing above the top. Both "/" and "\" separate.
    static bool staysInside(const QString &entryName);
};
