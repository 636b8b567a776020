#pragma once

#include "updatefile.h"

#include <QString>

// Whole files are downloaded into a folder of the version beside the installations, where what
// an interrupted attempt received waits for the next one to continue it. Each file's bytes lie
// under a name of its path and content, with the tag of the answer they came from beside them.
class PartialDownloads
{
public:
    // productFolder: the folder that holds the installations; version: the one downloaded.
    PartialDownloads(const QString &productFolder, const QString &version);

    // Removes the partial downloads of other versions and makes this version's folder. Without
    // it (a link or a file in the way, a folder that cannot be made) nothing is kept.
    void prepare();
    // Where the file's bytes go; empty when nothing is kept.
    QString path(const UpdateFile &file) const;
    static QString tagSuffix();
    // Moves a finished download to staged, where it is checked. False with the reason.
    bool take(const UpdateFile &file, const QString &staged, qint64 resumedAt, QString *why);
    // The attempt failed: what the server tagged stays for the next one, the rest goes.
    void keepForRetry();
    // Every file is in place: nothing is left to continue.
    void removeAll();

    // Before the product folder's permissions are repaired: when it, the partial downloads or
    // one of their folders was open to users, what lies there is not the programs' own any more,
    // and all of it goes.
    static void dropIfOpened(const QString &productFolder);

private:
    QString root() const;

    QString m_productFolder;
    QString m_version;
    QString m_folder;
};
