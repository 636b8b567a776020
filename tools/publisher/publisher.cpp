/*
 * Builds one release of the client into an output folder. collect hashes every file below the
 * source, and publish first checks the version strings and reads earlier manifests through
 * publishedHashes. It then stages the zip package, the optional single-file installers with their
 * package-manager manifests, the file store, patches, deltas, the manifest and an optional
 * signature under OUT/.staging-V. Only when every step has succeeded are the staged folders
 * renamed into place. The File list that collect fills is shared state: the patch loop appends to
 * it and manifest() reads it, so the manifest is built only after that loop.
 */
#include "publisher.h"

#include "binarypatch.h"
#include "branding.h"
#include "bundlewriter.h"
#include "deltamaker.h"
#include "filedigest.h"
#include "signature.h"
#include "versionnumber.h"
#include "wingetmanifest.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {
// The size comes from QFileInfo apart from the digest, so it is filled even when reading fails;
// the return value reports only whether the digest succeeded.
bool hashOf(const QString &path, Publisher::File *file)
{
    const FileDigest::Result digest = FileDigest::of(path);
    file->hash = digest.sha1;
    file->sha256 = digest.sha256;
    file->size = QFileInfo(path).size();
    return digest.ok;
}

// The old target is removed first because QFile::copy does not overwrite; a failed mkpath shows up
// only as a failed copy.
bool copyInto(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    return QFile::copy(from, to);
}

// Writes the listed files into a new deflated zip, with an entry for each folder ahead of them. On
// the first failure it sets *error and returns false; the partial archive then goes away with the
// staging folder.
bool writeZip(const QString &source, const QList<Publisher::File> &files, const QString &archive, QString *error)
{
    QDir().mkpath(QFileInfo(archive).absolutePath());
    QuaZip zip(archive);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate)) {
        *error = QStringLiteral("cannot create %1").arg(archive);
        return false;
    }
    // Folders first, as their own entries, so that empty ones travel too.
    QStringList folders;
    // Hidden is included to match what collect walks; a source holding bin/plugins yields the
    // entries "bin/" and "bin/plugins/".
    QDirIterator dirs(source, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (dirs.hasNext())
        folders.append(QDir(source).relativeFilePath(dirs.next()) + QLatin1Char('/'));
    // Sorting puts a parent before its children, since "bin/" is a prefix of "bin/plugins/" and
    // sorts first.
    folders.sort();
    for (const QString &folder : qAsConst(folders)) {
        QuaZipFile entry(&zip);
        QuaZipNewInfo info(folder);
        // A folder entry has no file on disk to take permissions from, so it gets fixed rwxr-xr-x
        // bits.
        info.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                            | QFile::ReadOther | QFile::ExeOther);
        if (!entry.open(QIODevice::WriteOnly, info)) {
            *error = QStringLiteral("cannot add %1").arg(folder);
            return false;
        }
        entry.close();
    }
    for (const Publisher::File &file : files) {
        const QString path = source + QLatin1Char('/') + file.relative;
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1").arg(path);
            return false;
        }
        QuaZipFile entry(&zip);
        // Given the path, the entry takes its time stamp from the file on disk, and
        // setFilePermissions copies the file's permission bits.
        QuaZipNewInfo info(file.relative, path);
        info.setFilePermissions(path);
        if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION)) {
            *error = QStringLiteral("cannot add %1").arg(file.relative);
            return false;
        }
        char buffer[65536];
        // The file is copied in 64 KiB pieces, so a large file never sits whole in memory; a read
        // of 0 marks its end.
        for (;;) {
            const qint64 read = in.read(buffer, sizeof(buffer));
            if (read <= 0)
                break;
            if (entry.write(buffer, read) != read) {
                *error = QStringLiteral("cannot write %1 into %2").arg(file.relative, archive);
                return false;
            }
        }
        entry.close();
        // close() compresses what remains and writes the entry's trailer, so a failure there shows
        // only in getZipError.
        if (entry.getZipError() != ZIP_OK) {
            *error = QStringLiteral("cannot write %1 into %2").arg(file.relative, archive);
            return false;
        }
    }
    zip.close();
    // The central directory is written on close, so the archive is only complete once this check
    // passes.
    if (zip.getZipError() != ZIP_OK) {
        *error = QStringLiteral("cannot finish %1").arg(archive);
        return false;
    }
    return true;
}
} // namespace

QString Publisher::bundleName(const QString &nameEN, const QString &third, const QString &version)
{
    // A name that travels in addresses and command lines as it is.
    QString name = nameEN;
    name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")));
    if (name.isEmpty())
        return QString();
    return name + QStringLiteral("Setup-") + (third.isEmpty() ? QString() : third + QLatin1Char('-')) + version + QStringLiteral(".exe");
}

bool Publisher::makeBundle(const QString &folder, const QString &package, const QString &version, const QString &outFolder,
                           QString *name, QString *error)
{
    BundleWriter::Input input;
    input.package = package;
    input.version = version;
    // Sorting by name keeps the order of the side files the same from run to run. System is
    // included so that any special entry is refused, not silently passed over.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString file = entry.fileName();
        if (entry.isSymLink() || !entry.isFile()) {
            *error = QStringLiteral("%1: %2 is no plain file; a download folder holds files only").arg(folder, file);
            return false;
        }
        // "install" matches exactly and "install.exe" in any case. With both present,
        // "install.exe" sorts last and wins. A files.zip in the folder is left out because the
        // package passed in takes its place.
        if (file == QLatin1String("install") || file.compare(QLatin1String("install.exe"), Qt::CaseInsensitive) == 0)
            input.installer = entry.absoluteFilePath();
        else if (file.compare(QLatin1String("files.zip"), Qt::CaseInsensitive) != 0)
            input.sideFiles.append({file, entry.absoluteFilePath()});
    }
    if (input.installer.isEmpty()) {
        *error = QStringLiteral("%1 holds no installer (install.exe)").arg(folder);
        return false;
    }
    // TS.ini decides both the installer's language and the name, so a folder whose branding cannot
    // be read yields no bundle.
    const Branding branding = Branding::fromFile(folder + QStringLiteral("/TS.ini"));
    if (branding.error != Branding::Error::None) {
        *error = QStringLiteral("%1/TS.ini: %2").arg(folder, Branding::errorText(branding.error));
        return false;
    }
    input.english = !branding.chinese();
    *name = bundleName(branding.nameEN, branding.third, version);
    if (name->isEmpty()) {
        *error = QStringLiteral("%1/TS.ini names no English name (nameEN) for the installer's file name").arg(folder);
        return false;
    }
    // The bundle is written straight into outFolder; publish passes its staging package folder, so
    // nothing reaches out before the final move.
    return BundleWriter::write(input, outFolder + QLatin1Char('/') + *name, error);
}

// Appends to what *files already holds, and on failure leaves the entries gathered so far. The
// final sort by relative path keeps the zip, the store copies and the manifest in a stable order
// between runs.
bool Publisher::collect(const QString &source, QList<File> *files, QString *error)
{
    if (!QFileInfo(source).isDir()) {
        *error = QStringLiteral("no such folder: %1").arg(source);
        return false;
    }
    QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(source).relativeFilePath(path);
        if (it.fileInfo().isSymLink() || relative.contains(QLatin1Char('\\'))) {
            *error = QStringLiteral("cannot publish %1: links and names with \"\\\" do not travel to Windows").arg(relative);
            return false;
        }
        File file;
        file.relative = relative;
        if (!hashOf(path, &file)) {
            *error = QStringLiteral("cannot read %1").arg(path);
            return false;
        }
        files->append(file);
    }
    // QString's operator< compares UTF-16 code units, so "B.dll" sorts before "a.dll".
    std::sort(files->begin(), files->end(), [](const File &a, const File &b) { return a.relative < b.relative; });
    return true;
}

// withSha256 adds the sha256 and size attributes. Patches are written as child elements in the
// order publish appended them: for each base, the zstd patch comes before its delta.
QByteArray Publisher::manifest(const QString &version, const QString &prefix, const QStringList &notes,
                               const QList<File> &files, bool withSha256)
{
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("version"));
    xml.writeAttribute(QStringLiteral("version"), version);
    xml.writeTextElement(QStringLiteral("prefix"), prefix);
    for (const QString &note : notes)
        xml.writeTextElement(QStringLiteral("note"), note);
    xml.writeStartElement(QStringLiteral("files"));
    for (const File &file : files) {
        // The updater joins: current folder + path + name, and "files/" + path + "/" + name.
        const int slash = file.relative.lastIndexOf(QLatin1Char('/'));
        // "bin/x.dll" gives the path "/bin/" and the name "x.dll"; "a.exe" has no slash (-1), so
        // its path is "/" and mid(0) keeps the whole name.
        const QString folder = slash < 0 ? QStringLiteral("/") : QLatin1Char('/') + file.relative.left(slash) + QLatin1Char('/');
        // Without patches the entry is written as it always was.
        if (file.patches.isEmpty())
            xml.writeEmptyElement(QStringLiteral("file"));
        else
            xml.writeStartElement(QStringLiteral("file"));
        xml.writeAttribute(QStringLiteral("name"), file.relative.mid(slash + 1));
        xml.writeAttribute(QStringLiteral("path"), folder);
        xml.writeAttribute(QStringLiteral("hashCode"), file.hash);
        if (withSha256) {
            xml.writeAttribute(QStringLiteral("sha256"), file.sha256);
            // The file's bytes: the updater takes no more from the server, and a patch whose
            // result differs is not one. Older updaters pass over attributes they do not know.
            xml.writeAttribute(QStringLiteral("size"), QString::number(file.size));
        }
        if (!file.patches.isEmpty()) {
            for (const Patch &patch : file.patches) {
                xml.writeEmptyElement(patch.delta ? QStringLiteral("delta") : QStringLiteral("patch"));
                xml.writeAttribute(QStringLiteral("base"), patch.base);
                xml.writeAttribute(QStringLiteral("size"), QString::number(patch.size));
            }
            // Only the elements opened with writeStartElement need closing; empty elements close
            // themselves.
            xml.writeEndElement();
        }
    }
    // The first call closes <files> and the second closes <version>.
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

// path and name are joined and leading slashes are stripped, giving the same form collect
// produces: "/bin/" and "x.dll" give "bin/x.dll". A manifest that is unreadable, malformed or
// lists no file gives an empty map, which publish treats as no published version.
QMap<QString, QString> Publisher::publishedHashes(const QString &manifestFile)
{
    QMap<QString, QString> hashes;
    QFile file(manifestFile);
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return hashes;
    const QDomNodeList entries = document.elementsByTagName(QStringLiteral("file"));
    for (int i = 0; i < entries.size(); ++i) {
        const QDomElement entry = entries.at(i).toElement();
        QString relative = entry.attribute(QStringLiteral("path")) + entry.attribute(QStringLiteral("name"));
        while (relative.startsWith(QLatin1Char('/')))
            relative.remove(0, 1);
        hashes.insert(relative, entry.attribute(QStringLiteral("hashCode")));
    }
    return hashes;
}

// The steps run in a fixed order, each guarded by done. The first failure keeps its message in
// *error and skips the rest, so control falls through to the cleanup of the staging folder.
bool Publisher::publish(const QString &source, const QString &version, const QString &out, const QString &prefix,
                        const QStringList &notes, QList<File> *files, QString *error, const QByteArray &signKey,
                        const QStringList &previous, const Bundles &bundles, QStringList *made)
{
    // The updater's own rule: a release it would refuse is never written.
    for (const QString &named : QStringList{version} + previous) {
        // Earlier version names are checked too, since each one becomes part of a store path read
        // below.
        if (!VersionNumber::isPlain(named)) {
            *error = QStringLiteral("not a version number: \"%1\" (numbers separated by single dots, such as 5.2.0.0, "
                                    "at most %2 characters: the updater takes no other)")
                         .arg(named)
                         .arg(VersionNumber::maxLength);
            return false;
        }
    }
    if (!collect(source, files, error))
        return false;
    // Holds one map for each earlier version, in the same order as previous, so the patch loop
    // reads it by the same index p.
    QList<QMap<QString, QString>> earlier;
    for (const QString &before : previous) {
        earlier.append(publishedHashes(out + QStringLiteral("/store/") + before + QStringLiteral("/version.xml")));
        // An empty map means the earlier manifest could not be read. A version is also refused as
        // a base for itself, since its own store folder is replaced at the end.
        if (earlier.last().isEmpty() || before == version) {
            *error = QStringLiteral("no published version %1 to make patches from").arg(before);
            return false;
        }
    }

    // Everything goes to a staging folder first and is moved into place at the end.
    const QString package = out + QStringLiteral("/packages/") + version;
    const QString store = out + QStringLiteral("/store/") + version;
    const QString staging = out + QStringLiteral("/.staging-") + version;
    // Leftovers from an interrupted run are cleared so that nothing stale is moved into place.
    QDir(staging).removeRecursively();
    bool done = writeZip(source, *files, staging + QStringLiteral("/package/files.zip"), error);
    QStringList wingetFolders;
    for (int i = 0; done && i < bundles.folders.size(); ++i) {
        QString name;
        // Each bundle embeds the files.zip written just before, so the zip must exist first.
        done = makeBundle(bundles.folders.at(i), staging + QStringLiteral("/package/files.zip"), version,
                          staging + QStringLiteral("/package"), &name, error);
        const QString bundle = staging + QStringLiteral("/package/") + name;
        if (done && !bundles.signCommand.isEmpty()) {
            // Signed before it is hashed: the package manager checks the file it downloads.
            QStringList command = QProcess::splitCommand(bundles.signCommand);
            // splitCommand honours quoting. The first word is the program and the bundle's path is
            // appended as the last argument; only an exit code of 0 counts as success.
            const QString program = command.takeFirst();
            done = QProcess::execute(program, command << bundle) == 0;
            if (!done)
                *error = QStringLiteral("the signing command failed on %1").arg(name);
        }
        if (done && made)
            made->append(QStringLiteral("packages/") + version + QLatin1Char('/') + name);
        if (done && !bundles.wingetIdentifier.isEmpty()) {
            // With wingetIdentifier "Vendor.Client" and third "KD", the identifier becomes
            // "Vendor.Client.KD"; the standard edition keeps "Vendor.Client".
            const Branding branding = Branding::fromFile(bundles.folders.at(i) + QStringLiteral("/TS.ini"));
            WingetManifest::Package manifest;
            manifest.identifier = bundles.wingetIdentifier + (branding.third.isEmpty() ? QString() : QLatin1Char('.') + branding.third);
            manifest.version = version;
            manifest.locale = branding.chinese() ? QStringLiteral("zh-CN") : QStringLiteral("en-US");
            // What the installer writes into the uninstall entry: the name in the brand's
            // language, the maker as publisher for the standard edition only.
            manifest.displayName = branding.chinese() ? branding.name : branding.nameEN;
            // A partner's edition gets an empty displayPublisher, which makes installerManifest
            // leave out the publisher line of the uninstall entry.
            manifest.displayPublisher = branding.third.isEmpty() ? QStringLiteral("Havrel科技股份有限公司") : QString();
            manifest.publisher = branding.third.isEmpty() ? QStringLiteral("Havrel科技股份有限公司") : branding.third;
            manifest.productCode = branding.productKey();
            // This is the address the bundle will have after the final move, not its staging path.
            manifest.url = prefix + QStringLiteral("packages/") + version + QLatin1Char('/') + name;
            // The bundle is hashed after signing, so the digest matches the signed file. An empty
            // digest counts as a failure.
            manifest.sha256 = FileDigest::of(bundle).sha256;
            // This path is relative to both staging and out, so the same string serves for writing
            // here and for moving at the end.
            const QString folder = QStringLiteral("winget/") + manifest.identifier + QLatin1Char('/') + version;
            done = !manifest.sha256.isEmpty() && WingetManifest::write(manifest, staging + QLatin1Char('/') + folder, error);
            if (done)
                wingetFolders.append(folder);
            if (done && made)
                made->append(folder);
        }
    }
    for (int i = 0; done && i < files->size(); ++i) {
        const File &file = files->at(i);
        done = copyInto(source + QLatin1Char('/') + file.relative, staging + QStringLiteral("/store/files/") + file.relative);
        if (!done)
            *error = QStringLiteral("cannot copy %1 into the store").arg(file.relative);
    }
    for (int i = 0; done && i < files->size(); ++i) {
        File &file = (*files)[i];
        for (int p = 0; done && p < previous.size(); ++p) {
            // base is the SHA-1 the earlier manifest lists for the same relative path; it is empty
            // for a file that is new in this version.
            const QString base = earlier.at(p).value(file.relative);
            // Two earlier versions may hold the same file. If 5.0 and 5.1 both list hash H for
            // bin/x.dll, only one patch is made, under patches/H.
            const bool known = std::any_of(file.patches.cbegin(), file.patches.cend(), [&](const Patch &patch) { return patch.base == base; });
            if (base.isEmpty() || base == file.hash || known)
                continue;
            // The earlier file as the store holds it, checked against its manifest: a patch from
            // anything else would never apply.
            const QString from = out + QStringLiteral("/store/") + previous.at(p) + QStringLiteral("/files/") + file.relative;
            // The stored earlier file must still hash to base, and both files must fit
            // BinaryPatch's size limit; otherwise the file simply gets no patch.
            if (FileDigest::of(from, false).sha1 != base || QFileInfo(from).size() > BinaryPatch::maxFileSize
                || file.size > BinaryPatch::maxFileSize)
                continue;
            const QString target = source + QLatin1Char('/') + file.relative;
            // Patches are stored by the earlier file's hash, not by version, so all versions that
            // share a file content share one patch.
            const QString patch = staging + QStringLiteral("/store/patches/") + base + QLatin1Char('/') + file.relative;
            QDir().mkpath(QFileInfo(patch).absolutePath());
            QString why;
            // A failure to create a patch fails the whole release, not just this file.
            done = BinaryPatch::create(from, target, patch, &why);
            if (!done) {
                *error = QStringLiteral("cannot make the patch of %1 from %2: %3").arg(file.relative, previous.at(p), why);
                break;
            }
            const qint64 size = QFileInfo(patch).size();
            // A patch no smaller than the file is not listed; should it stay, it is an unlisted file
            // of the store that nothing requests.
            if (size < file.size)
                file.patches.append({base, size, false});
            else
                QFile::remove(patch);
            // The delta is listed beside the zstd patch, for the updaters that read it, when it is
            // smaller than what they would take otherwise; the zstd patch stays for those before.
            if (QFileInfo(from).size() > DeltaMaker::maxFileSize || file.size > DeltaMaker::maxFileSize)
                continue;
            // Deltas live in their own tree, also keyed by base, so a zstd patch and a delta for
            // the same file never collide.
            const QString delta = staging + QStringLiteral("/store/deltas/") + base + QLatin1Char('/') + file.relative;
            QDir().mkpath(QFileInfo(delta).absolutePath());
            done = DeltaMaker::create(from, target, delta, &why);
            if (!done) {
                *error = QStringLiteral("cannot make the delta of %1 from %2: %3").arg(file.relative, previous.at(p), why);
                break;
            }
            const qint64 deltaSize = QFileInfo(delta).size();
            // With the file at 1000 bytes and the patch at 400, a 300-byte delta is listed and a
            // 450-byte one is deleted. If the patch was dropped for being too large, only the
            // file's size bounds the delta.
            if (deltaSize < std::min(size, file.size))
                file.patches.append({base, deltaSize, true});
            else
                QFile::remove(delta);
        }
    }
    const bool signing = !signKey.isEmpty();
    // Built after the patch loop so that the patches appear in it. It is used only when done still
    // holds.
    const QByteArray text = manifest(version, prefix, notes, *files, signing);
    if (done) {
        QFile manifestFile(staging + QStringLiteral("/store/version.xml"));
        // A short write or a failed flush counts as failure, so a truncated manifest is never
        // moved into place.
        done = manifestFile.open(QIODevice::WriteOnly) && manifestFile.write(text) == text.size() && manifestFile.flush();
        if (!done)
            *error = QStringLiteral("cannot write the manifest");
    }
    if (done && signing) {
        // Over the exact bytes the server will hand out, which carry the version.
        QString why;
        // The in-memory text is signed, which is byte for byte what was just written to
        // version.xml.
        const QByteArray signature = Signature::sign(text, signKey, &why);
        QFile signatureFile(staging + QStringLiteral("/store/version.xml.sig"));
        done = !signature.isEmpty() && signatureFile.open(QIODevice::WriteOnly)
            && signatureFile.write(signature) == signature.size() && signatureFile.flush();
        if (!done)
            *error = signature.isEmpty() ? QStringLiteral("cannot sign: %1").arg(why) : QStringLiteral("cannot write the signature");
    }
    if (done) {
        // Any earlier package and store of this version are removed first, since a rename onto an
        // existing folder fails.
        QDir(package).removeRecursively();
        QDir(store).removeRecursively();
        QDir().mkpath(out + QStringLiteral("/packages"));
        QDir().mkpath(out + QStringLiteral("/store"));
        // staging lies inside out, so each move is a rename within one folder tree, not a copy.
        done = QDir().rename(staging + QStringLiteral("/package"), package) && QDir().rename(staging + QStringLiteral("/store"), store);
        for (int i = 0; done && i < wingetFolders.size(); ++i) {
            const QString target = out + QLatin1Char('/') + wingetFolders.at(i);
            QDir(target).removeRecursively();
            // Each winget/ID/V folder is replaced on its own, and its parent folders are created
            // on the first release of that identifier.
            done = QDir().mkpath(QFileInfo(target).absolutePath()) && QDir().rename(staging + QLatin1Char('/') + wingetFolders.at(i), target);
        }
        if (!done)
            *error = QStringLiteral("cannot move the version into %1").arg(out);
    }
    // Removes whatever remains of staging: everything after a failure, and the emptied folders
    // after a success.
    QDir(staging).removeRecursively();
    return done;
}
