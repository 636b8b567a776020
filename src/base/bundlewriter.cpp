/*
 * Builds a bundle from an installer, a package and side files. The installer's blank record is
 * found by its magic, and any certificate table at the image's end is cut off. The package, the
 * side files, the index and the zero padding are laid out after the image, and the record is
 * filled with their places. Everything is written to a ".part" file beside the target, hashed as
 * the installer will hash it, and the record is written a second time with the two hashes. Only
 * then is the part renamed over the target.
 */
#include "bundlewriter.h"

#include "bundlelayout.h"
#include "bundlerecord.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {
constexpr qint64 alignment = 8;
// The largest installer taken: a statically linked one is a few tens of megabytes.
constexpr qint64 maxInstallerSize = 512 * 1024 * 1024;

// Rounds up to a multiple of 8: 13 gives 16, and 16 stays 16.
qint64 aligned(qint64 at)
{
    return (at + alignment - 1) / alignment * alignment;
}

// Copies exactly size bytes, taken earlier from QFileInfo, in 1 MiB blocks; a file that has shrunk
// since makes read return 0 and is reported as changed.
bool append(QFile &out, const QString &path, qint64 size, QString *error)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const qint64 count = in.read(buffer.data(), qMin<qint64>(buffer.size(), size - done));
        if (count <= 0 || out.write(buffer.constData(), count) != count) {
            *error = count <= 0 ? QStringLiteral("%1 changed while it was read").arg(path) : QStringLiteral("cannot write %1").arg(out.fileName());
            return false;
        }
        done += count;
    }
    return true;
}
} // namespace

bool BundleWriter::write(const Input &input, const QString &out, QString *error)
{
    QFile installer(input.installer);
    // The cap keeps the image within the int offsets that indexOf and the int casts below use.
    if (!installer.open(QIODevice::ReadOnly) || installer.size() > maxInstallerSize) {
        *error = QStringLiteral("cannot read the installer %1").arg(input.installer);
        return false;
    }
    QByteArray image = installer.readAll();
    const QByteArray magic = BundleRecord::magic();
    const int recordAt = image.indexOf(magic);
    // The magic must occur exactly once, and all 160 record bytes must fit. Searching again from
    // recordAt + 1 also finds a second copy that overlaps the first.
    if (recordAt < 0 || image.indexOf(magic, recordAt + 1) >= 0 || recordAt + BundleRecord::size > image.size()) {
        *error = QStringLiteral("%1 is not an installer that can carry files (no single record in it)").arg(input.installer);
        return false;
    }
    // A record that already carries files means this installer was made into a bundle before.
    if (BundleRecord::fromBytes(image.mid(recordAt, BundleRecord::size)).carries()) {
        *error = QStringLiteral("%1 is a bundle already").arg(input.installer);
        return false;
    }
    // A signature of the installer alone would end up inside the bundle, where it signs nothing.
    int checksumAt = 0;
    int tableEntryAt = 0;
    qint64 tableAt = 0;
    qint64 tableSize = 0;
    // The table must end at the file's end and lie after the record. The image is cut where the
    // table begins, and the table's 8-byte header entry is zeroed, so the bundle declares no
    // signature.
    if (BundleLayout::windowsFields(image.left(int(BundleLayout::headSize)), &checksumAt, &tableEntryAt, &tableAt, &tableSize)
        && (tableAt != 0 || tableSize != 0)) {
        if (tableAt + tableSize != image.size() || tableAt <= recordAt) {
            *error = QStringLiteral("%1: its certificate table is not at its end").arg(input.installer);
            return false;
        }
        image.truncate(int(tableAt));
        std::memset(image.data() + tableEntryAt, 0, 8);
    }

    BundleRecord record;
    record.format = BundleRecord::currentFormat;
    record.english = input.english;
    record.recordAt = recordAt;
    // For example, an image of 1,000,003 bytes puts the package at 1,000,008; the five bytes
    // between are written as zeros.
    record.packageAt = aligned(image.size());
    // A missing package reads as size 0 here, but it is refused right below.
    record.packageSize = QFileInfo(input.package).size();
    if (!QFileInfo(input.package).isFile()) {
        *error = QStringLiteral("no package %1").arg(input.package);
        return false;
    }
    QVector<BundleLayout::Entry> files;
    // The side files follow the package back to back, with no alignment, in the input's order.
    qint64 at = record.packageAt + record.packageSize;
    for (const auto &side : input.sideFiles) {
        const QFileInfo info(side.second);
        if (!info.isFile()) {
            *error = QStringLiteral("cannot read %1").arg(side.second);
            return false;
        }
        files.append({side.first, at, info.size()});
        at += info.size();
    }
    const QByteArray index = BundleLayout::index(input.version, files);
    record.indexAt = at;
    record.indexSize = index.size();
    // The index's end is rounded up to 8; the bytes up to end are written as zeros.
    record.end = aligned(at + index.size());
    // The writer's own rules, read back as the installer reads them.
    const QString why = BundleLayout::readIndex(index, record).fault;
    if (!why.isEmpty()) {
        *error = why;
        return false;
    }
    // This first copy has empty hashes, which toBytes writes as zeros.
    QByteArray bytes = record.toBytes();
    std::memcpy(image.data() + recordAt, bytes.constData(), size_t(bytes.size()));

    const QString part = out + QStringLiteral(".part");
    // Made anew: a part left by an earlier run that could not be removed is emptied by the open,
    // never written over and left longer than the bundle.
    QFile::remove(part);
    QFile file(part);
    // The image, then zeros up to the aligned place of the package.
    bool written = file.open(QIODevice::ReadWrite | QIODevice::Truncate) && file.write(image) == image.size()
        && file.write(QByteArray(int(record.packageAt - image.size()), '\0')) == record.packageAt - image.size();
    if (!written)
        *error = QStringLiteral("cannot write %1").arg(part);
    if (written)
        written = append(file, input.package, record.packageSize, error);
    // files and input.sideFiles share one order, so entry i gives the size for path i.
    for (int i = 0; written && i < files.size(); ++i)
        written = append(file, input.sideFiles.at(i).second, files.at(i).size, error);
    if (written) {
        written = file.write(index) == index.size()
            && file.write(QByteArray(int(record.end - record.indexAt - index.size()), '\0')) == record.end - record.indexAt - index.size();
        if (!written)
            *error = QStringLiteral("cannot write %1").arg(part);
    }
    if (written) {
        // The hashes, over what was written, as the installer will read it.
        written = file.flush();
        const QVector<BundleLayout::Span> zeroed = BundleLayout::zeroed(record, image.left(int(BundleLayout::headSize)));
        // The rest's hash counts the record's hash fields and any Windows checksum or table entry
        // as zeros, so writing the hashes in next leaves it unchanged.
        record.restSha256 = BundleLayout::digest(file, BundleLayout::restSpans(record), zeroed);
        record.packageSha256 = BundleLayout::digest(file, {{record.packageAt, record.packageSize}}, {});
        bytes = record.toBytes();
        // An empty digest means the file could not be read back in full. Only the 160 record bytes
        // at recordAt are rewritten.
        written = written && record.restSha256.size() == 32 && record.packageSha256.size() == 32 && file.seek(recordAt)
            && file.write(bytes) == bytes.size() && file.flush();
        if (!written)
            *error = QStringLiteral("cannot finish %1").arg(part);
    }
    file.close();
    if (written) {
        // Permission bits such as execute carry over from the installer, with owner read and write
        // added.
        file.setPermissions(installer.permissions() | QFile::ReadOwner | QFile::WriteOwner);
        // Qt's rename takes no existing target: a bundle that could not be removed fails it.
        QFile::remove(out);
        written = QFile::rename(part, out);
        if (!written)
            *error = QStringLiteral("cannot write %1").arg(out);
    }
    // The failure is said already; a part that cannot be removed is emptied by the next run.
    if (!written)
        QFile::remove(part);
    return written;
}
