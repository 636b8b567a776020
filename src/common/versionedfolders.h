#pragma once

#include <QString>
#include <QStringList>

// The installations in a product folder: the versioned folders ("5.1.3.0.01234") that the
// installer and the updater make, one per run. The product folder keeps two of them, the
// registered installation and the one it replaced (a client may still run from that one, and an
// administrator may go back to it by hand); every older one is removed by the run that registered
// a new installation, after the registry points at it.
//
// Only what the programs make is removed: an entry named as a versioned folder that is a plain
// folder the administrators own, or a link of that name (removed as the link it is, never
// entered). The data folder, the partial downloads, a file or a folder of a user's own stay.
class VersionedFolders
{
public:
    enum class InUse {
        // After a registration: a folder something running uses (see Platform::inUse) is left as
        // it is, and so is one carrying the unfinished marker. Only one program of the suite runs
        // at a time, so a marked folder met here was left by a run that ended early; the next
        // run's sweep of unfinished folders, made while it holds the one-instance lock, judges
        // it. A folder is marked before it is removed: a removal that ends early leaves a folder
        // the next run's sweep takes, never one that looks complete.
        Leave,
        // The uninstaller: everything goes that will; what is in use stays for the clean-up
        // script.
        Remove,
    };

    struct Outcome
    {
        QStringList removed; // the folders removed
        QStringList left;    // the folders that stayed, each with why
    };

    // Removes from productFolder every versioned folder of ours whose name is none of keep's
    // (the registered installation first, then the previous one and any other to keep). Names
    // are compared, not paths: a folder kept under another spelling of its path stays. With
    // InUse::Leave nothing at all is removed unless keep's first folder is in productFolder.
    // Nothing is removed from a product folder that is a link or another user's.
    static Outcome removeAllBut(const QString &productFolder, const QStringList &keep, InUse inUse);
};
