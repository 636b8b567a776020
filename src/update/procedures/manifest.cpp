#include "manifest.h"

#include "documentbounds.h"
#include "filedigest.h"
#include "filename.h"
#include "unfinishedfolder.h"

#include <QDir>
#include <QDomDocument>
#include <QRegularExpression>

#include <algorithm>

namespace {

UpdateFile entryOf(const QDomNode &node)
{
    const QDomElement element = node.toElement();
    UpdateFile file;
    file.name = element.attribute(QStringLiteral("name"));
    file.path = element.attribute(QStringLiteral("path"));
    file.hashCode = element.attribute(QStringLiteral("hashCode"));
    file.sha256 = element.attribute(QStringLiteral("sha256"));
    // Written by publishers since files are bounded by it; older manifests name none.
    bool sized = false;
    const qint64 size = element.attribute(QStringLiteral("size")).toLongLong(&sized);
    if (sized && size >= 0)
        file.size = size;
    // A patch that names no plain base or size is not one: the file comes whole. <delta> is the
    // later kind; updaters before it read only <patch> children and pass it by.
    static const QRegularExpression sha1(QStringLiteral("^[0-9a-f]{40}$"));
    for (const bool delta : {false, true}) {
        const QString tag = delta ? QStringLiteral("delta") : QStringLiteral("patch");
        for (QDomElement patch = element.firstChildElement(tag); !patch.isNull(); patch = patch.nextSiblingElement(tag)) {
            bool ok = false;
            const qint64 size = patch.attribute(QStringLiteral("size")).toLongLong(&ok);
            const QString base = patch.attribute(QStringLiteral("base"));
            if (ok && size > 0 && sha1.match(base).hasMatch())
                file.patches.append({base, size, delta});
        }
    }
    // The smallest of the patches from one base is the one the updater asks for first.
    std::stable_sort(file.patches.begin(), file.patches.end(),
                     [](const UpdatePatch &a, const UpdatePatch &b) { return a.size < b.size; });
    return file;
}

// "\" separates on Windows, so it separates here too when a path is judged.
QString resolved(const QString &path)
{
    return QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

bool within(const QString &folder, const QString &path)
{
    const QString top = resolved(folder);
    const QString inner = resolved(path);
    return inner.size() > top.size() + 1 && inner.startsWith(top + QLatin1Char('/'));
}

} // namespace

bool Manifest::parse(const QByteArray &document)
{
    // QDomDocument recurses once per element: the bounds are held before it sees the text.
    if (!DocumentBounds::xmlWithin(document, maxSize, maxNodes))
        return false;
    QDomDocument dom;
    if (!dom.setContent(document, false))
        return false;
    const QDomElement root = dom.documentElement();
    version = root.attribute(QStringLiteral("version"));
    for (QDomNode child = root.firstChild(); !child.isNull(); child = child.nextSibling()) {
        const QString tag = child.toElement().tagName();
        if (tag == QLatin1String("files") || tag == QLatin1String("plugins")) {
            QList<UpdateFile> &list = tag == QLatin1String("files") ? files : plugins;
            for (QDomNode entry = child.firstChild(); !entry.isNull(); entry = entry.nextSibling())
                list.append(entryOf(entry));
        } else if (tag == QLatin1String("regs") || tag == QLatin1String("bats")) {
            QStringList &list = tag == QLatin1String("regs") ? regs : bats;
            for (QDomNode entry = child.firstChild(); !entry.isNull(); entry = entry.nextSibling())
                list.append(entry.toElement().attribute(QStringLiteral("name")));
        } else if (tag == QLatin1String("prefix")) {
            streamUrl = child.firstChild().nodeValue() + QStringLiteral("getVersionStream.htm");
        } else if (tag == QLatin1String("note")) {
            notes.append(child.firstChild().nodeValue());
        }
    }
    // A manifest without a prefix still names the page.
    if (streamUrl.isEmpty())
        streamUrl = QStringLiteral("getVersionStream.htm");
    return true;
}

QString Manifest::manifestAddress(const QString &webServer, const QString &version)
{
    return webServer + QStringLiteral("/getVersionFile.htm?version=") + version;
}

QString Manifest::signatureAddress(const QString &webServer, const QString &version)
{
    return webServer + QStringLiteral("/getVersionSignature.htm?version=") + version;
}

QString Manifest::checkPath(const QString &currentDir, const UpdateFile &file)
{
    return currentDir + file.path + file.name;
}

QString Manifest::targetPath(const QString &newDir, const UpdateFile &file)
{
    return newDir + file.path + QLatin1Char('/') + file.name;
}

QString Manifest::downloadAddress(const QString &streamUrl, const UpdateFile &file, const QString &version)
{
    return streamUrl + QStringLiteral("?path=files/") + file.path + QLatin1Char('/') + file.name
        + QStringLiteral("&version=") + version;
}

bool Manifest::staysInside(const QString &currentDir, const QString &newDir, const UpdateFile &file)
{
    // A name the system would read otherwise than it is judged here (up to a NUL, say) is refused.
    if (!FileName::portable(file.path) || !FileName::portable(file.name))
        return false;
    static const bool backslashSeparates = QDir::fromNativeSeparators(QStringLiteral("\\")) == QLatin1String("/");
    if (!backslashSeparates && (file.path.contains(QLatin1Char('\\')) || file.name.contains(QLatin1Char('\\'))))
        return false;
    if (!within(newDir, targetPath(newDir, file)))
        return false;
    // The folder where files wait for their check, and the marker of an unfinished folder, are
    // the updater's own: an entry there would be taken for either.
    const QString key = targetKey(newDir, file);
    for (const QString &reserved : {stagingFolderName(), UnfinishedFolder::markerName()}) {
        const QString reservedKey = targetKey(newDir, UpdateFile{reserved});
        if (key == reservedKey || key.startsWith(reservedKey + QLatin1Char('/')))
            return false;
    }
    // Without a known installation folder the check path is relative to the working folder.
    return currentDir.isEmpty() || within(currentDir, checkPath(currentDir, file));
}

QString Manifest::patchAddress(const QString &streamUrl, const UpdateFile &file, const UpdatePatch &patch,
                               const QString &version)
{
    return streamUrl + (patch.delta ? QStringLiteral("?path=deltas/") : QStringLiteral("?path=patches/")) + patch.base + file.path + QLatin1Char('/') + file.name
        + QStringLiteral("&version=") + version;
}

QString Manifest::targetKey(const QString &newDir, const UpdateFile &file)
{
    static const bool windows = QDir::fromNativeSeparators(QStringLiteral("\\")) == QLatin1String("/");
    const QString path = resolved(targetPath(newDir, file));
    return windows ? path.toCaseFolded() : path;
}

QString Manifest::stagingFolderName()
{
    return QStringLiteral(".unverified");
}

QString Manifest::partialFolderName()
{
    return QStringLiteral(".partial");
}

QString Manifest::hashFile(const QString &path)
{
    return FileDigest::of(path, false).sha1;
}
