#include "versionedfolders.h"

#include "logging.h"
#include "platform.h"
#include "productfolder.h"
#include "unfinishedfolder.h"
#include "versionnumber.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {
Qt::CaseSensitivity namesCase()
{
    // Windows keeps the case it was given but does not tell names apart by it.
    return QDir::separator() == QLatin1Char('\\') ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

QString nameOf(const QString &folder)
{
    return QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(folder))).fileName();
}

bool kept(const QStringList &keepNames, const QString &name)
{
    return std::any_of(keepNames.cbegin(), keepNames.cend(), [&](const QString &keep) { return keep.compare(name, namesCase()) == 0; });
}

// Marks folder before its removal starts, so that a removal ended halfway leaves a marked folder:
// what has no marker is a complete installation. A marker that is no plain file (a link put
// there, a folder) goes first: the marker is written, never written through.
bool markForRemoval(const QString &folder)
{
    const QString marker = QDir(folder).filePath(UnfinishedFolder::markerName());
    const QFileInfo info(marker);
    if (info.isSymLink() || Platform::isLink(marker) || (info.exists() && !info.isFile()))
        Platform::removeTree(marker);
    return UnfinishedFolder::mark(folder);
}

// Removes a marked folder with the marker last: whatever a removal that ends halfway leaves
// still carries it. The folder was checked to be a plain one of the administrators'; each entry
// is removed as the entry it is (a link never entered).
bool removeMarked(const QString &folder)
{
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    bool ok = true;
    for (const QString &name : names) {
        if (name != UnfinishedFolder::markerName())
            ok = Platform::removeTree(QDir(folder).filePath(name)) && ok;
    }
    // Not the marker while anything else stayed.
    return ok && Platform::removeTree(folder);
}
} // namespace

VersionedFolders::Outcome VersionedFolders::removeAllBut(const QString &productFolder, const QStringList &keep, InUse inUse)
{
    Outcome outcome;
    const QString shownProduct = QDir::toNativeSeparators(productFolder);
    if (productFolder.isEmpty() || !ProductFolder::trusted(productFolder) || !QFileInfo(productFolder).isDir())
        return outcome;
    QStringList keepNames;
    for (const QString &folder : keep) {
        if (!folder.isEmpty())
            keepNames.append(nameOf(folder));
    }
    const QFileInfoList entries =
        QDir(productFolder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    if (inUse == InUse::Leave) {
        // The installation just registered must be the one kept: a folder named otherwise than the
        // caller thinks (a path that means another place) would otherwise be taken for an older one.
        const QString registered = keepNames.value(0);
        if (registered.isEmpty() || std::none_of(entries.cbegin(), entries.cend(), [&](const QFileInfo &entry) {
                return entry.fileName().compare(registered, namesCase()) == 0 && entry.isDir() && !entry.isSymLink();
            })) {
            qCWarning(lcFiles).noquote() << "the registered installation" << registered << "is not in" << shownProduct
                                         << "- no older installation is removed";
            return outcome;
        }
    }
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        const QString folder = entry.filePath();
        const QString shown = QDir::toNativeSeparators(folder);
        if (!VersionNumber::isFolderName(name) || kept(keepNames, name))
            continue;
        const auto leave = [&](const QString &why) {
            qCWarning(lcFiles).noquote() << (inUse == InUse::Leave ? "older installation left for the next run:" : "left for the clean-up script:")
                                         << shown << "-" << why;
            outcome.left.append(shown + QStringLiteral(" (") + why + QLatin1Char(')'));
        };
        if (entry.isSymLink() || Platform::isLink(folder)) {
            // Named like an installation, leading elsewhere: the link goes, what it leads to stays.
            if (Platform::removeTree(folder)) {
                qCInfo(lcFiles).noquote() << "removed a link named like an installation:" << shown;
                outcome.removed.append(shown);
            } else {
                leave(QStringLiteral("the link could not be removed"));
            }
            continue;
        }
        // A file of that name, or a folder someone else made: not ours.
        if (!entry.isDir())
            continue;
        if (!Platform::ownedByAdministrators(folder)) {
            qCInfo(lcFiles).noquote() << "not an installation of ours, left alone:" << shown;
            continue;
        }
        if (inUse == InUse::Leave) {
            if (UnfinishedFolder::isUnfinished(folder)) {
                qCInfo(lcFiles).noquote() << "unfinished, left to the next run's sweep:" << shown;
                continue;
            }
            QString what;
            if (Platform::inUse(folder, &what)) {
                leave(QStringLiteral("in use: ") + what);
                continue;
            }
            if (!markForRemoval(folder)) {
                leave(QStringLiteral("it could not be marked for removal"));
                continue;
            }
        }
        if (inUse == InUse::Leave ? removeMarked(folder) : Platform::removeTree(folder)) {
            qCInfo(lcFiles).noquote() << "removed an older installation:" << shown;
            outcome.removed.append(shown);
        } else {
            leave(QStringLiteral("not all of it could be removed"));
        }
    }
    return outcome;
}
