#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMetaType>
#include <QString>

// Builds zip archives for tests, names exactly as given (folders end in "/").
struct ZipEntry
{
    QString name;
    QByteArray data;
    // When set, the entry's headers declare the size and checksum of these bytes while its
    // compressed data is that of data: an entry whose data does not match what it declares.
    QByteArray declared;
    // When set, the entry's permissions as the archive stores them (a folder made read-only).
    QFile::Permissions permissions = {};
};

Q_DECLARE_METATYPE(ZipEntry)

// How an archive is written, beyond its entries' data (flags).
enum ZipForm : int {
    PlainZip = 0,
    // Every entry in the zip64 form (a zip64 block in its local header, 8-byte sizes in its data
    // descriptor), as for files beyond 4 GiB.
    Zip64Entries = 1,
    // As into a pipe: each entry's checksum and sizes follow its data in a data descriptor.
    StreamedZip = 2,
};

bool writeZip(const QString &archive, const QList<ZipEntry> &entries, bool storeOnly = false, int form = PlainZip);

// Damage done to an archive's bytes as a careless transfer or a hostile server would.
namespace ZipDamage {
// The central-directory record of the entry at index (0 for the first) made unreadable.
QByteArray breakCentralRecord(QByteArray zip, int index);
// The end record's two entry counts changed by change: an archive that claims fewer or more
// entries than its central directory holds.
QByteArray recount(QByteArray zip, int change);
// Every occurrence of marker in the entry names (local and central headers) replaced by
// replacement, which must have the same length: names no archiver writes, such as one with a NUL.
QByteArray replaceInNames(QByteArray zip, const QByteArray &marker, const QByteArray &replacement);
// The entry named name (local and central headers) declared compressed with method, and with
// flags added to its general-purpose flags (1: encrypted); its data stays as it is.
QByteArray setMethod(QByteArray zip, const QByteArray &name, quint16 method, quint16 flags = 0);
// Records added after the last of the central directory, one per name, each a copy of the record
// of the entry at index under that name (its own where a name is empty): records that all point
// at one entry's data. The end record counts them.
QByteArray copyCentralRecord(QByteArray zip, int index, const QList<QByteArray> &names);
// The central record of the entry at index names it name; its local header keeps the old name.
QByteArray renameCentralRecord(QByteArray zip, int index, const QByteArray &name);
// The central record of the entry at index declares its compressed data longer by bytes: data
// that reaches into what follows it.
QByteArray growCentralSize(QByteArray zip, int index, quint32 bytes);
// The central record of the entry at index points at offset for the entry's local header.
QByteArray pointCentralRecord(QByteArray zip, int index, quint32 offset);
// The central directory's records in the order given (indexes of the records as they were): a
// directory that lists the entries in another order than they lie.
QByteArray reorderCentralRecords(QByteArray zip, const QList<int> &order);
} // namespace ZipDamage
