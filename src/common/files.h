#pragma once

#include <QString>

// Files and folders of an installation.
class Files
{
public:
    // Removes a file, a link (never what it points at) or a folder with everything in it, and
    // each parent that becomes empty. True when nothing is left at path.
    static bool veryDel(const QString &path);
    // Removes whatever lies at path (a file, read-only or not, a link, a folder with everything
    // in it), and nothing above it. True when nothing is left there.
    static bool clear(const QString &path);
    // The size of the files below folder in KiB, rounded up; what the uninstall entry shows.
    static int sizeInKiB(const QString &folder);
    // name in folder, joined with the system's separator as the stored folder values are.
    static QString inFolder(const QString &folder, const QString &name);
};
