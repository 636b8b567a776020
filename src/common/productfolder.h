#pragma once

#include <QString>

// The product folder that holds the versioned installations ("TesmarQLV" below the install
// root). The programs run with administrator rights and start what lies there, so nothing in it
// may be writable by the machine's other users but the one data folder, which holds no code.
class ProductFolder
{
public:
    // The data folder's name, and its path in productFolder.
    static QString dataFolderName();
    static QString dataFolder(const QString &productFolder);

    // The product folder of an installation folder laid out as the installer lays it out (the
    // versioned folder in a folder named productKey, letter case aside); empty for anything else
    // (empty, relative, a root, a folder of another name): such a folder is not ours to change.
    static QString of(const QString &installDir, const QString &productKey);

    // Whether productFolder may be written into: true when it does not exist yet; false, with
    // the reason, when it is a link or junction (it would lead elsewhere) or is owned by anyone
    // but administrators, SYSTEM or this program's own account (another user could have made
    // it, and change it at will).
    static bool trusted(const QString &productFolder, QString *why = nullptr);

    // Whether the folders above productFolder (its root, up to the volume's root) keep it where it
    // is: none may be a link or junction, be owned by another user, or let other users remove or
    // rename it or what lies in it. Otherwise someone could move the installation aside and put
    // a tree of their own in its place, which the registry then starts at every logon, elevated.
    // False with the reason naming the folder and what users may do to it.
    static bool rootHolds(const QString &productFolder, QString *why = nullptr);

    // Readies productFolder before anything is written into it: its root checked as rootHolds()
    // does, the folder itself as trusted() does,
    // made when missing; an existing one gets back the permissions of the folder it is in (what
    // earlier versions opened to everyone is closed again, links and junctions left alone); one
    // outside programFiles, which inherits nothing trustworthy, gets an explicit list of its own
    // for administrators; last the data folder, made when missing, is opened to the users. False,
    // with the reason, at the first step that fails.
    // A folder not named productKey, or a root, is refused before anything is looked at.
    static bool prepare(const QString &productFolder, const QString &productKey, const QString &programFiles,
                        QString *why = nullptr);

    // True when folder lies in (or is) programFiles, as the system compares paths.
    static bool isInside(const QString &folder, const QString &programFiles);
};
