#pragma once

#include <QString>

// The entry function of the update program.
class UpdaterEntry
{
public:
    static int run(int &argc, char **argv);

    // The version of the installation in installDir, as its folder is named; empty when the
    // folder is not named as the programs name them.
    static QString installedVersion(const QString &installDir);

    // The product folder of the installation the updater runs from, repaired before anything
    // beside the program is read: see ProductFolder::prepare.
    static void repairOwnFolder(const QString &programDir);
};
