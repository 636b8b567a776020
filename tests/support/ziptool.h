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

bool writeZip(const QString &archive, const QList<ZipEntry> &entries, bool storeOnly = false);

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
} // namespace ZipDamage
