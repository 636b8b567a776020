/*
 * Writes test zip archives through QuaZip and then damages their bytes. writeZip runs writeEntry
 * for each entry; writeEntry either compresses normally or, for a mismatched entry, writes raw
 * deflate bytes taken from deflated under the declared size and checksum. The ZipDamage functions
 * copy the archive and edit fixed header offsets from the zip format. The directory edits go
 * through editDirectory, which splits the central directory into records, lets a lambda change
 * them, and rebuilds the end record's counts and size to match.
 */
#include "ziptool.h"

#include <quacrc32.h>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <functional>

namespace {

// A device that takes bytes one after the other and cannot go back, as a pipe.
class Pipe : public QIODevice
{
public:
    QByteArray bytes;
    bool isSequential() const override { return true; }

protected:
    // Nothing can be read back; the archive's bytes stay collected in bytes.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        bytes.append(data, int(size));
        return size;
    }
};

QuaZipNewInfo newInfo(const ZipEntry &entry)
{
    QuaZipNewInfo info(entry.name);
    // Files default to read-write for the owner and read for everyone else. A name ending in "/"
    // also gets every execute bit, so "docs/" comes out as rwxr-xr-x.
    info.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther
                        | (entry.name.endsWith(QLatin1Char('/')) ? QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther
                                                                 : QFile::Permissions()));
    // Explicit permissions replace the defaults whole; nothing is merged.
    if (entry.permissions != QFile::Permissions())
        info.setPermissions(entry.permissions);
    return info;
}

// The deflated bytes of data, as the library writes them into an archive.
QByteArray deflated(const QByteArray &data)
{
    // The library opens and closes the buffer itself.
    QBuffer buffer;
    {
        // Scoped, so that this archive is closed and destroyed before the buffer is opened again
        // below.
        QuaZip zip(&buffer);
        zip.open(QuaZip::mdCreate);
        QuaZipFile file(&zip);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("x")), nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
        file.write(data);
        file.close();
        zip.close();
    }
    QuaZip zip(&buffer);
    zip.open(QuaZip::mdUnzip);
    zip.goToFirstFile();
    QuaZipFile file(&zip);
    int method = 0;
    int level = 0;
    // The final true opens the entry raw: readAll returns the deflate stream itself, not the
    // inflated data.
    file.open(QIODevice::ReadOnly, &method, &level, true);
    return file.readAll();
}

bool writeEntry(QuaZip &zip, const ZipEntry &entry, bool storeOnly)
{
    QuaZipFile file(&zip);
    // A default (null) declared takes the normal path; stored entries use method and level 0.
    if (entry.declared.isNull()) {
        if (!file.open(QIODevice::WriteOnly, newInfo(entry), nullptr, 0, storeOnly ? 0 : Z_DEFLATED,
                       storeOnly ? 0 : Z_DEFAULT_COMPRESSION))
            return false;
        file.write(entry.data);
        file.close();
        return file.getZipError() == ZIP_OK;
    }
    // Raw: the compressed bytes go in as they are, and the headers say what they are told.
    QuaZipNewInfo info = newInfo(entry);
    // The sizes and CRC describe declared, while the data written is data deflated, so the two
    // disagree on purpose.
    info.uncompressedSize = ulong(entry.declared.size());
    QuaCrc32 crc;
    crc.update(entry.declared);
    if (!file.open(QIODevice::WriteOnly, info, nullptr, crc.value(), Z_DEFLATED, Z_DEFAULT_COMPRESSION, true))
        return false;
    file.write(deflated(entry.data));
    file.close();
    return file.getZipError() == ZIP_OK;
}

} // namespace

bool writeZip(const QString &archive, const QList<ZipEntry> &entries, bool storeOnly, int form)
{
    // The archive's folder is created first, because QuaZip does not create it.
    QDir().mkpath(QFileInfo(archive).absolutePath());
    // The library goes back to write an entry's sizes into its header, except on a device it
    // cannot go back on, where they follow the data.
    Pipe pipe;
    QuaZip zip(archive);
    // The archive name stays on zip but its output goes to pipe, so the file is written only after
    // a successful close.
    if (form & StreamedZip)
        zip.setIoDevice(&pipe);
    zip.setUtf8Enabled(true);
    zip.setZip64Enabled(form & Zip64Entries);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const ZipEntry &entry : entries) {
        // The first failing entry ends the write, and the archive is left unclosed.
        if (!writeEntry(zip, entry, storeOnly))
            return false;
    }
    zip.close();
    if (zip.getZipError() != ZIP_OK)
        return false;
    if (!(form & StreamedZip))
        return true;
    QFile file(archive);
    // Truncate replaces whatever lay at archive before.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(pipe.bytes) == pipe.bytes.size();
}

namespace {

// zip with its central directory's records (each a record's bytes) changed by edit; the end
// record then counts them and gives the directory's new size. Archives without zip64 end records.
QByteArray editDirectory(const QByteArray &zip, const std::function<void(QList<QByteArray> &)> &edit)
{
    // The last end-record signature is used, and at least its 22 fixed bytes must follow;
    // otherwise the archive comes back unchanged.
    const int end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > zip.size())
        return zip;
    // Offset 16 of the end record holds where the central directory starts.
    const int directoryAt = int(qFromLittleEndian<quint32>(zip.constData() + end + 16));
    QList<QByteArray> records;
    for (int at = directoryAt; at + 46 <= end;) {
        // Each record is 46 fixed bytes plus its name, extra-field and comment lengths, read at
        // 28, 30 and 32. For example, a name of 5 bytes with no extra field or comment gives 51.
        const int size = 46 + qFromLittleEndian<quint16>(zip.constData() + at + 28) + qFromLittleEndian<quint16>(zip.constData() + at + 30)
            + qFromLittleEndian<quint16>(zip.constData() + at + 32);
        records.append(zip.mid(at, size));
        at += size;
    }
    edit(records);
    QByteArray directory;
    for (const QByteArray &record : qAsConst(records))
        directory += record;
    QByteArray tail = zip.mid(end);
    // Both entry counts (this disk and total) and, at 12, the directory's size follow the edited
    // records. Counts wrap at 16 bits.
    qToLittleEndian<quint16>(quint16(records.size()), tail.data() + 8);
    qToLittleEndian<quint16>(quint16(records.size()), tail.data() + 10);
    qToLittleEndian<quint32>(quint32(directory.size()), tail.data() + 12);
    // Local headers and data before the directory stay put, so records keep their offsets.
    return zip.left(directoryAt) + directory + tail;
}

QByteArray renamed(QByteArray record, const QByteArray &name)
{
    const int size = qFromLittleEndian<quint16>(record.constData() + 28);
    // Swaps the name in place and rewrites its length; the extra field and comment shift along
    // with it.
    record.replace(46, size, name);
    qToLittleEndian<quint16>(quint16(name.size()), record.data() + 28);
    return record;
}

} // namespace

namespace ZipDamage {

QByteArray breakCentralRecord(QByteArray zip, int index)
{
    const QByteArray signature("PK\x01\x02", 4);
    int at = -1;
    // Counts occurrences of the signature across the whole archive from its start; with fewer than
    // index + 1 the archive is returned unchanged.
    for (int i = 0; i <= index; ++i) {
        at = zip.indexOf(signature, at + 1);
        if (at < 0)
            return zip;
    }
    // Overwrites the third signature byte, so the record no longer starts with a valid signature.
    zip[at + 2] = 'X';
    return zip;
}

QByteArray recount(QByteArray zip, int change)
{
    const int end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > zip.size())
        return zip;
    for (const int at : {end + 8, end + 10})
        qToLittleEndian<quint16>(quint16(qFromLittleEndian<quint16>(zip.constData() + at) + change), zip.data() + at);
    return zip;
}

QByteArray setMethod(QByteArray zip, const QByteArray &name, quint16 method, quint16 flags)
{
    // Local header: flags at 6, method at 8, name at 30. Central record: 8, 10 and 46.
    const struct { QByteArray signature; int flags, method, name; } headers[] = {
        {QByteArray("PK\x03\x04", 4), 6, 8, 30}, {QByteArray("PK\x01\x02", 4), 8, 10, 46}};
    for (const auto &header : headers) {
        for (int at = zip.indexOf(header.signature); at >= 0; at = zip.indexOf(header.signature, at + 1)) {
            // Matches a header whose name begins with name, so "a" also hits "ab".
            if (zip.mid(at + header.name, name.size()) != name)
                continue;
            // Flags are ORed in, keeping those already set; the method is overwritten.
            qToLittleEndian<quint16>(quint16(qFromLittleEndian<quint16>(zip.constData() + at + header.flags) | flags),
                                     zip.data() + at + header.flags);
            qToLittleEndian<quint16>(method, zip.data() + at + header.method);
        }
    }
    return zip;
}

QByteArray replaceInNames(QByteArray zip, const QByteArray &marker, const QByteArray &replacement)
{
    // Equal lengths keep every offset and length field valid, since bytes are swapped one for one.
    Q_ASSERT(marker.size() == replacement.size());
    // Local headers hold the name 30 bytes in, central records 46; the length field says how long.
    const struct
    {
        QByteArray signature;
        int lengthAt;
        int nameAt;
    } headers[] = {{QByteArray("PK\x03\x04", 4), 26, 30}, {QByteArray("PK\x01\x02", 4), 28, 46}};
    for (const auto &header : headers) {
        for (int at = zip.indexOf(header.signature); at >= 0; at = zip.indexOf(header.signature, at + 4)) {
            // A signature too near the end to hold a name ends the scan for this header kind.
            if (at + header.nameAt > zip.size())
                break;
            const int length = qFromLittleEndian<quint16>(zip.constData() + at + header.lengthAt);
            const int name = at + header.nameAt;
            // Only a marker lying wholly inside this header's name, as its length field bounds it,
            // is replaced; the same bytes in data are left alone.
            for (int found = zip.indexOf(marker, name); found >= 0 && found + marker.size() <= name + length;
                 found = zip.indexOf(marker, found + 1))
                zip.replace(found, marker.size(), replacement);
        }
    }
    return zip;
}

QByteArray copyCentralRecord(QByteArray zip, int index, const QList<QByteArray> &names)
{
    return editDirectory(zip, [&](QList<QByteArray> &records) {
        const QByteArray record = records.value(index);
        for (const QByteArray &name : names)
            records.append(name.isEmpty() ? record : renamed(record, name));
    });
}

QByteArray renameCentralRecord(QByteArray zip, int index, const QByteArray &name)
{
    return editDirectory(zip, [&](QList<QByteArray> &records) { records[index] = renamed(records.at(index), name); });
}

QByteArray growCentralSize(QByteArray zip, int index, quint32 bytes)
{
    return editDirectory(zip, [&](QList<QByteArray> &records) {
        char *size = records[index].data() + 20;
        // Offset 20 is the compressed size; adding bytes wraps at 32 bits.
        qToLittleEndian<quint32>(qFromLittleEndian<quint32>(size) + bytes, size);
    });
}

QByteArray pointCentralRecord(QByteArray zip, int index, quint32 offset)
{
    // Offset 42 holds the local header's offset.
    return editDirectory(zip, [&](QList<QByteArray> &records) { qToLittleEndian<quint32>(offset, records[index].data() + 42); });
}

QByteArray reorderCentralRecords(QByteArray zip, const QList<int> &order)
{
    return editDirectory(zip, [&](QList<QByteArray> &records) {
        QList<QByteArray> reordered;
        for (const int index : order)
            reordered.append(records.value(index));
        records = reordered;
    });
}

} // namespace ZipDamage
