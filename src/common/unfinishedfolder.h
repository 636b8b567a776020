#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// A versioned folder that an installation or an update is filling carries a marker file until
// every file in it is complete, checked and on the disk; only then is the marker removed and the
// registry pointed at the folder. A run that ended early (killed, failed, the power cut) leaves a
// marked folder, which the next installation or update removes before it starts. A folder
// without the marker is a complete installation (the one registered, the previous one, or one
// finished by a run that ended before registering it): the sweep leaves it, and a run that
// registers a new installation removes it when it is neither (VersionedFolders). That removal
// marks a folder before it empties it, so what it leaves halfway is swept as unfinished.
class UnfinishedFolder
{
public:
    static QString markerName();

    // Makes folder when missing and marks it. False when the marker could not be written.
    static bool mark(const QString &folder);
    // Flushes every file in folder to the disk, then removes the marker and flushes the folder
    // again: the marker goes only once the files are there for good. False, marker kept, when a
    // step failed. onDisk: files their writer flushed already, which nothing changed since
    // (Platform::flushWritten()).
    static bool finish(const QString &folder, const QSet<QString> &onDisk = {});
    // finish() in its two steps, for a caller with a last check between them: every file on the
    // disk; then the marker removed and the folder flushed.
    static bool flush(const QString &folder, const QSet<QString> &onDisk = {});
    static bool unmark(const QString &folder);
    static bool isUnfinished(const QString &folder);

    // Removes every marked installation folder in productFolder (a versioned name, a plain folder
    // owned by administrators) except those in keep (the registered installation above all,
    // whatever it carries). Nothing else is looked into: never the data folder, never a link or
    // junction. Returns the folders removed.
    static QStringList sweep(const QString &productFolder, const QStringList &keep);
};
