#include "unfinishedfolder.h"

#include "lastingstep.h"
#include "logging.h"
#include "platform.h"
#include "versionnumber.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {
bool samePath(const QString &a, const QString &b)
{
    const Qt::CaseSensitivity sensitivity = QDir::separator() == QLatin1Char('\\') ? Qt::CaseInsensitive : Qt::CaseSensitive;
    return QDir::cleanPath(QDir::fromNativeSeparators(a)).compare(QDir::cleanPath(QDir::fromNativeSeparators(b)), sensitivity) == 0;
}
} // namespace

QString UnfinishedFolder::markerName()
{
    return QStringLiteral(".unfinished");
}

bool UnfinishedFolder::mark(const QString &folder)
{
    if (!QDir().mkpath(folder) || Platform::isLink(folder)) {
        qCWarning(lcFiles).noquote() << "cannot make the folder to fill:" << folder;
        return false;
    }
    QFile marker(QDir(folder).filePath(markerName()));
    // The marker must be on the disk before anything else is: a folder found after a power cut
    // without it would be taken for complete.
    if (!marker.open(QIODevice::WriteOnly) || !marker.flush()) {
        qCWarning(lcFiles).noquote() << "cannot mark the folder as unfinished:" << folder << marker.errorString();
        return false;
    }
    marker.close();
    const bool ok = Platform::flushEntry(marker.fileName(), false) && Platform::flushEntry(folder, true);
    LastingStep::report(QStringLiteral("marked"), folder);
    return ok;
}

bool UnfinishedFolder::finish(const QString &folder, const QSet<QString> &onDisk)
{
    return flush(folder, onDisk) && unmark(folder);
}

bool UnfinishedFolder::flush(const QString &folder, const QSet<QString> &onDisk)
{
    if (!Platform::flushTree(folder, onDisk)) {
        qCWarning(lcFiles).noquote() << "the files could not all be written to the disk:" << folder;
        return false;
    }
    return true;
}

bool UnfinishedFolder::unmark(const QString &folder)
{
    const QString marker = QDir(folder).filePath(markerName());
    if (QFileInfo::exists(marker) && !QFile::remove(marker)) {
        qCWarning(lcFiles).noquote() << "cannot remove the marker of" << folder;
        return false;
    }
    const bool ok = Platform::flushEntry(folder, true);
    LastingStep::report(QStringLiteral("finished"), folder);
    return ok;
}

bool UnfinishedFolder::isUnfinished(const QString &folder)
{
    const QFileInfo marker(QDir(folder).filePath(markerName()));
    return marker.isFile() && !marker.isSymLink();
}

QStringList UnfinishedFolder::sweep(const QString &productFolder, const QStringList &keep)
{
    QStringList removed;
    if (productFolder.isEmpty() || Platform::isLink(productFolder))
        return removed;
    const QFileInfoList entries = QDir(productFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString folder = entry.filePath();
        // Only what the programs make: a versioned folder, a plain one, the administrators'. The
        // data folder is the users', and what they put there (a marker among it) is theirs; the
        // partial downloads and anything else of a name of its own are not an installation.
        if (!VersionNumber::isFolderName(entry.fileName()) || entry.isSymLink() || Platform::isLink(folder)
            || !Platform::ownedByAdministrators(folder) || !isUnfinished(folder))
            continue;
        if (std::any_of(keep.cbegin(), keep.cend(), [&](const QString &kept) { return !kept.isEmpty() && samePath(kept, folder); }))
            continue;
        if (Platform::removeTree(folder)) {
            qCInfo(lcFiles).noquote() << "removed what an unfinished run left:" << QDir::toNativeSeparators(folder);
            removed.append(folder);
        } else {
            qCWarning(lcFiles).noquote() << "could not remove what an unfinished run left:" << QDir::toNativeSeparators(folder);
        }
    }
    return removed;
}
