#include "extraction.h"

#include "filename.h"
#include "logging.h"
#include "unpackpool.h"
#include "windowedfile.h"
#include "zipdirectory.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>
#include <unzip.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSet>

namespace {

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

// True when folder, or a folder above it inside target, is where a file of this extraction goes
// (a file entry earlier in the archive): it would stand in the folder's way once written, as on a
// case-insensitive disk a name differing in case would.
bool climbsThroughFile(const QString &folder, const QString &target, const QSet<QString> &fileKeys)
{
    for (QString path = QDir::cleanPath(folder); path.size() > target.size(); path = QFileInfo(path).absolutePath()) {
        if (fileKeys.contains(path.toCaseFolded()))
            return true;
    }
    return false;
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

Extraction::Result Extraction::extract(const QString &archive, const QString &target, QObject *progress, int threads, Flush flush)
{
    return extract(FileRange(archive), target, progress, threads, flush);
}

Extraction::Result Extraction::extract(const FileRange &archive, const QString &target, QObject *progress, int threads, Flush flush)
{
    Result result;
    if (!QFileInfo(archive.path).isFile()) {
        result.fault = Fault::Missing;
        qCDebug(lcExtraction) << "no package:" << archive.path;
        return result;
    }
    WindowedFile device(archive);
    QuaZip zip(&device);
    if (!zip.open(QuaZip::mdUnzip)) {
        result.fault = Fault::NotAZip;
        qCDebug(lcExtraction) << "not a zip archive:" << archive.path << archive.at << zip.getZipError();
        return result;
    }
    // What the library cannot tell: an end record cut off (its missing fields read as zero, an
    // empty archive), one that counts fewer entries than the directory holds, or entries that
    // overlap (a thousand records over one entry's data). Checked before anything is written.
    const ZipDirectory::Layout layout = ZipDirectory::check(archive);
    if (!layout.fault.isEmpty()) {
        result.fault = Fault::Damaged;
        qCDebug(lcExtraction).noquote() << "damaged package:" << layout.fault;
        return result;
    }
    const int declared = zip.getEntriesCount();
    const QDir targetDir(target);
    const QString targetPath = QDir::cleanPath(targetDir.absolutePath());

    // The walk, in archive order and on this thread: every entry's name and kind is checked,
    // its folders are made (one after the other: two threads making one folder at once can fail
    // under Windows) and the zip library reads its local header; then the pool's threads unpack
    // its data. The walk stops at the first fault, which is the result unless an earlier entry's
    // data turns out damaged.
    UnpackPool pool(archive, threads, flush == Flush::AsWritten);
    QSet<QString> fileKeys;
    QString lastFolder;
    int visited = 0;
    Made made;
    Fault walkFault = Fault::None;
    QString walkEntry;
    auto stopWalk = [&](Fault fault, const QString &entry) {
        walkFault = fault;
        walkEntry = entry;
    };
    // An archive without entries has nothing to walk; the library would read its end record as
    // the first entry.
    bool failedMeanwhile = false;
    for (bool more = declared > 0 && zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        // An entry unpacked since is notified; one failed ends the walk, it is the result.
        if (!pool.follow(progress, false)) {
            failedMeanwhile = true;
            break;
        }
        ++visited;
        const QString name = zip.getCurrentFileName();
        const QByteArray stored = storedName(zip);
        if (stored.contains('\0')) {
            qCDebug(lcExtraction) << "damaged entry name (a NUL in it):" << stored;
            stopWalk(Fault::Damaged, QString::fromUtf8(stored.constData(), stored.size()));
            break;
        }
        if (!staysInside(name)) {
            qCDebug(lcExtraction) << "refused entry (outside the target folder):" << name;
            stopWalk(Fault::Refused, name);
            break;
        }
        if (!FileName::portable(name)) {
            qCDebug(lcExtraction) << "damaged entry name:" << name;
            stopWalk(Fault::Damaged, name);
            break;
        }
        // Cleaned, so that "a/../b" does not need a folder "a" to exist; a folder keeps its "/".
        QString destination = QDir::cleanPath(targetDir.absoluteFilePath(name));
        const bool isFolder = name.endsWith(QLatin1Char('/'));
        if (isFolder)
            destination += QLatin1Char('/');
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info)) {
            stopWalk(Fault::Damaged, name);
            break;
        }
        // The package's modes, but never write for group or others: the programs run with
        // administrator rights and start what they unpack, so no other user may change it.
        const QFile::Permissions permissions = info.getPermissions() & ~(QFile::WriteGroup | QFile::WriteOther);
        const QString folder = isFolder ? destination : QFileInfo(destination).absolutePath();
        // Entries come folder by folder, so most share the folder of the one before.
        if (folder != lastFolder) {
            if (climbsThroughFile(folder, targetPath, fileKeys) || !makeFolder(folder, &made)) {
                qCDebug(lcExtraction) << "failed entry (its folder):" << name;
                stopWalk(Fault::Unwritable, name);
                break;
            }
            lastFolder = folder;
        }
        if (isFolder) {
            if (permissions != 0)
                made.modes.append({destination, permissions | QFile::WriteOwner | QFile::ExeOwner});
            pool.addFolder(name, destination);
            continue;
        }
        if (info.isSymbolicLink()) {
            // A link could point anywhere, and later entries would be written through it.
            qCDebug(lcExtraction) << "refused entry (a link):" << name;
            stopWalk(Fault::Refused, name);
            break;
        }
        // Opened raw, the library checks the entry's local header against the directory and
        // tells where its data begins; the pool's threads read the data from there.
        QuaZipFile raw(&zip);
        int method = 0;
        int level = 0;
        if (!raw.open(QIODevice::ReadOnly, &method, &level, true) || raw.getZipError() != UNZ_OK) {
            qCDebug(lcExtraction) << "damaged entry (its header):" << name;
            stopWalk(Fault::Damaged, name);
            break;
        }
        EntryWriter::Entry entry;
        entry.destination = destination;
        entry.dataAt = qint64(unzGetCurrentFileZStreamPos64(zip.getUnzFile()));
        entry.packedSize = info.compressedSize;
        // The data read is the data whose span was checked against the others'.
        const EntrySpans::Data checked = layout.data.value(visited - 1, {-1, 0});
        if (entry.dataAt != checked.at || entry.packedSize != checked.size) {
            qCDebug(lcExtraction) << "damaged entry (its data lies elsewhere than its span):" << name;
            raw.close();
            stopWalk(Fault::Damaged, name);
            break;
        }
        entry.size = info.uncompressedSize;
        entry.crc = info.crc;
        entry.method = method;
        entry.encrypted = info.isEncrypted();
        entry.permissions = permissions;
        raw.close();
        const QString key = destination.toCaseFolded();
        const bool writtenBefore = fileKeys.contains(key);
        fileKeys.insert(key);
        pool.addFile(name, entry, writtenBefore);
    }
    if (walkFault == Fault::None && !failedMeanwhile) {
        // The walk ends at the last entry or at the first it cannot read: the error tells which,
        // and is read before closing, which clears it.
        const int walkError = zip.getZipError();
        if (declared < 0 || walkError != UNZ_OK || visited != declared || visited != layout.entries) {
            qCDebug(lcExtraction) << "central directory damaged after" << visited << "of" << declared << "entries:" << walkError;
            stopWalk(Fault::Damaged, QString());
        } else {
            zip.close();
            if (zip.getZipError() != UNZ_OK)
                stopWalk(Fault::Damaged, QString());
        }
    }
    pool.endWalk(walkFault, walkEntry);
    qCDebug(lcExtraction) << "unpacking with" << pool.threads() << "threads";
    if (!pool.follow(progress, true)) {
        qCDebug(lcExtraction) << "failed entry:" << pool.faultEntry() << int(pool.fault());
        // Nothing of a failed extraction stays: its files, then its folders, deepest first, made
        // writable again where the package had made them read-only.
        removeFiles(pool.unpackedFiles());
        for (auto folder = made.folders.crbegin(); folder != made.folders.crend(); ++folder) {
            QFile::setPermissions(*folder, QFile::permissions(*folder) | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOwner);
            // The removals' own results are not read: whether the folder could go is what counts,
            // and the caller removes the versioned folder with all that is in it after a fault.
            QDirIterator left(*folder, QDir::Files | QDir::Hidden | QDir::System);
            while (left.hasNext())
                QFile::remove(left.next());
            QDir().rmdir(*folder);
        }
        result.fault = pool.fault();
        result.entry = pool.faultEntry();
        return result;
    }
    result.files = pool.destinations();
    // Deepest first, so that a read-only folder does not keep its sub-folders from taking theirs.
    for (auto mode = made.modes.crbegin(); mode != made.modes.crend(); ++mode)
        QFile::setPermissions(mode->first, mode->second);
    return result;
}

QStringList Extraction::QLVextractDir(QString archive, QString target, QObject *progress)
{
    return extract(archive, target, progress).files;
}
