/*
 * Parses a manifest with QDomDocument, without namespace processing, the way the pre-delta updater
 * did. Each child of every root child named "files" becomes an UpdateFile through entryOf;
 * patchPath then rebuilds the address of one of its patches.
 */
#include "updaterbefore.h"

#include <QDomDocument>
#include <QRegularExpression>

namespace {

// As the updater before deltas read an entry, to the letter.
UpdateFile entryOf(const QDomNode &node)
{
    // A child that is not an element, such as a comment, still becomes an entry, with every field
    // empty.
    const QDomElement element = node.toElement();
    UpdateFile file;
    file.name = element.attribute(QStringLiteral("name"));
    file.path = element.attribute(QStringLiteral("path"));
    file.hashCode = element.attribute(QStringLiteral("hashCode"));
    file.sha256 = element.attribute(QStringLiteral("sha256"));
    // A patch that names no plain base or size is not one: the file comes whole.
    static const QRegularExpression sha1(QStringLiteral("^[0-9a-f]{40}$"));
    for (QDomElement patch = element.firstChildElement(QStringLiteral("patch")); !patch.isNull();
         patch = patch.nextSiblingElement(QStringLiteral("patch"))) {
        bool ok = false;
        const qint64 size = patch.attribute(QStringLiteral("size")).toLongLong(&ok);
        const QString base = patch.attribute(QStringLiteral("base"));
        // For example, size "0", a size that is not a number, or a base in capitals skips that
        // patch; the rest keep document order.
        if (ok && size > 0 && sha1.match(base).hasMatch())
            file.patches.append({base, size});
    }
    return file;
}

} // namespace

QList<UpdateFile> UpdaterBefore::files(const QByteArray &manifest)
{
    QList<UpdateFile> files;
    QDomDocument dom;
    if (!dom.setContent(manifest, false))
        return files;
    for (QDomNode child = dom.documentElement().firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.toElement().tagName() == QLatin1String("files")) {
            for (QDomNode entry = child.firstChild(); !entry.isNull(); entry = entry.nextSibling())
                files.append(entryOf(entry));
        }
    }
    return files;
}

QString UpdaterBefore::patchPath(const UpdateFile &file, const UpdatePatch &patch)
{
    // No separator follows base, so path supplies one: base B, path "/bin" and name "a" give
    // "patches/B/bin/a".
    return QStringLiteral("patches/") + patch.base + file.path + QLatin1Char('/') + file.name;
}
