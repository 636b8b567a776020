#include "extraction.h"

#include "filename.h"
#include "lastingstep.h"
#include "logging.h"
#include "zipdirectory.h"

#include <quacrc32.h>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>
#include <unzip.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QObject>

namespace {

// Large enough that reading and writing cost few calls per megabyte, small enough to stay in cache.
constexpr qint64 chunkSize = 256 * 1024;

// The library hands entry names over as C strings, cut at a NUL: a name that holds one would be
// written under its first part. So the stored name's bytes are read in full, the NUL kept.
QByteArray storedName(QuaZip &zip)
{
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip.getUnzFile(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return QByteArray();
    QByteArray name(int(info.size_filename), '\0');
    if (unzGetCurrentFileInfo64(zip.getUnzFile(), &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
        return QByteArray();
    return name;
}

void removeFiles(const QStringList &files)
{
    for (const QString &file : files) {
        if (QFileInfo(file).isFile())
            QFile::remove(file);
    }
}

// What one extraction made, so that a failed one can take all of it back, and the folders'
// own permissions, which are set last: a folder the package makes read-only must not keep its
// files from being written, nor from being removed again after a fault.
struct Made
{
    QStringList folders;                           // made by this extraction, parents first
    QList<QPair<QString, QFile::Permissions>> modes; // of the folder entries, set at the end
};

// Makes folder and the parents it lacks, noting each.
bool makeFolder(const QString &folder, Made *made)
{
    QStringList missing;
    for (QString path = QDir::cleanPath(folder); !QFileInfo::exists(path); path = QFileInfo(path).absolutePath()) {
        missing.prepend(path);
        if (QFileInfo(path).absolutePath() == path)
            break;
    }
    for (const QString &path : qAsConst(missing)) {
        if (!QDir().mkdir(path))
            return false;
        made->folders.append(path);
    }
    return QFileInfo(folder).isDir();
}

// Unpacks the current entry of zip to destination; a name ending in "/" is a folder. A partly
// written file is removed again. Returns the fault, None on success.
Extraction::Fault extractEntry(QuaZip &zip, const QString &destination, QString *lastFolder, Made *made)
{
    using Fault = Extraction::Fault;
    QuaZipFileInfo64 info;
    if (!zip.getCurrentFileInfo(&info))
        return Fault::Damaged;
    // The package's modes, but never write for group or others: the programs run with
    // administrator rights and start what they unpack, so no other user may change it.
    const QFile::Permissions permissions = info.getPermissions() & ~(QFile::WriteGroup | QFile::WriteOther);

    const bool isFolder = destination.endsWith(QLatin1Char('/'));
    const QString folder = isFolder ? destination : QFileInfo(destination).absolutePath();
    // Entries come folder by folder, so most share the folder of the one before.
    if (folder != *lastFolder) {
        if (!makeFolder(folder, made))
            return Fault::Unwritable;
        *lastFolder = folder;
    }
    if (isFolder) {
        if (permissions != 0)
            made->modes.append({destination, permissions | QFile::WriteOwner | QFile::ExeOwner});
        return Fault::None;
    }
    if (info.isSymbolicLink()) {
        // A link could point anywhere, and later entries would be written through it.
        qCDebug(lcExtraction) << "refused entry (a link):" << info.name;
        return Fault::Refused;
    }

    QuaZipFile in(&zip);
    if (!in.open(QIODevice::ReadOnly) || in.getZipError() != UNZ_OK)
        return Fault::Damaged;
    LastingStep::report(QStringLiteral("unpack"), destination);
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        in.close();
        return Fault::Unwritable;
    }
    QByteArray buffer(int(chunkSize), Qt::Uninitialized);
    QuaCrc32 crc;
    quint64 written = 0;
    Fault fault = Fault::None;
    for (;;) {
        const qint64 read = in.read(buffer.data(), chunkSize);
        if (read < 0) {
            fault = Fault::Damaged;
            break;
        }
        if (read == 0)
            break;
        if (out.write(buffer.constData(), read) != read) {
            fault = Fault::Unwritable;
            break;
        }
        crc.update(QByteArray::fromRawData(buffer.constData(), int(read)));
        written += quint64(read);
    }
    out.close();
    if (fault == Fault::None && out.error() != QFile::NoError)
        fault = Fault::Unwritable;
    // The library checks the checksum on closing only when the data filled the declared size;
    // a stream that ends early would pass. So both are checked here on what was written.
    in.close();
    if (fault == Fault::None
        && (in.getZipError() != UNZ_OK || written != info.uncompressedSize || crc.value() != info.crc))
        fault = Fault::Damaged;
    if (fault != Fault::None) {
        QFile::remove(destination);
        return fault;
    }
    if (permissions != 0)
        QFile::setPermissions(destination, permissions);
    return Fault::None;
}

} // namespace

bool Extraction::staysInside(const QString &entryName)
{
    QString name = entryName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false;
    int depth = 0;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (--depth < 0)
                return false;
        } else {
            ++depth;
        }
    }
    return true;
}

Extraction::Result Extraction::extract(const QString &archive, const QString &target, QObject *progress)
{
    Result result;
    if (!QFileInfo(archive).isFile()) {
        result.fault = Fault::Missing;
        qCDebug(lcExtraction) << "no package:" << archive;
        return result;
    }
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip)) {
        result.fault = Fault::NotAZip;
        qCDebug(lcExtraction) << "not a zip archive:" << archive << zip.getZipError();
        return result;
    }
    // What the library cannot tell: an end record cut off (its missing fields read as zero, an
    // empty archive) or one that counts fewer entries than the directory holds.
    const ZipDirectory::Layout layout = ZipDirectory::check(archive);
    if (!layout.fault.isEmpty()) {
        result.fault = Fault::Damaged;
        qCDebug(lcExtraction).noquote() << "damaged package:" << layout.fault;
        return result;
    }
    const int declared = zip.getEntriesCount();
    const QDir targetDir(target);
    QString lastFolder;
    int visited = 0;
    Made made;
    // Nothing of a failed extraction stays: its files, then its folders, deepest first, made
    // writable again where the package had made them read-only.
    auto fail = [&](Fault fault, const QString &entry) {
        removeFiles(result.files);
        result.files.clear();
        for (auto folder = made.folders.crbegin(); folder != made.folders.crend(); ++folder) {
            QFile::setPermissions(*folder, QFile::permissions(*folder) | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOwner);
            // The removals' own results are not read: whether the folder could go is what counts,
            // and the caller removes the versioned folder with all that is in it after a fault.
            QDirIterator left(*folder, QDir::Files | QDir::Hidden | QDir::System);
            while (left.hasNext())
                QFile::remove(left.next());
            QDir().rmdir(*folder);
        }
        result.fault = fault;
        result.entry = entry;
        return result;
    };

    // An archive without entries has nothing to walk; the library would read its end record as
    // the first entry.
    for (bool more = declared > 0 && zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        ++visited;
        const QString name = zip.getCurrentFileName();
        const QByteArray stored = storedName(zip);
        if (stored.contains('\0')) {
            qCDebug(lcExtraction) << "damaged entry name (a NUL in it):" << stored;
            return fail(Fault::Damaged, QString::fromUtf8(stored.constData(), stored.size()));
        }
        if (!staysInside(name)) {
            qCDebug(lcExtraction) << "refused entry (outside the target folder):" << name;
            return fail(Fault::Refused, name);
        }
        if (!FileName::portable(name)) {
            qCDebug(lcExtraction) << "damaged entry name:" << name;
            return fail(Fault::Damaged, name);
        }
        // Cleaned, so that "a/../b" does not need a folder "a" to exist; a folder keeps its "/".
        QString destination = QDir::cleanPath(targetDir.absoluteFilePath(name));
        if (name.endsWith(QLatin1Char('/')))
            destination += QLatin1Char('/');
        const Fault fault = extractEntry(zip, destination, &lastFolder, &made);
        if (fault != Fault::None) {
            qCDebug(lcExtraction) << "failed entry:" << name << int(fault);
            return fail(fault, name);
        }
        result.files.append(destination);
        progress->setObjectName(name);
    }
    // The walk ends at the last entry or at the first it cannot read: the error tells which,
    // and is read before closing, which clears it.
    const int walkError = zip.getZipError();
    if (declared < 0 || walkError != UNZ_OK || visited != declared || visited != layout.entries) {
        qCDebug(lcExtraction) << "central directory damaged after" << visited << "of" << declared << "entries:" << walkError;
        return fail(Fault::Damaged, QString());
    }
    zip.close();
    if (zip.getZipError() != UNZ_OK)
        return fail(Fault::Damaged, QString());
    // Deepest first, so that a read-only folder does not keep its sub-folders from taking theirs.
    for (auto mode = made.modes.crbegin(); mode != made.modes.crend(); ++mode)
        QFile::setPermissions(mode->first, mode->second);
    return result;
}

QStringList Extraction::QLVextractDir(QString archive, QString target, QObject *progress)
{
    return extract(archive, target, progress).files;
}
