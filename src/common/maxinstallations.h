#pragma once

#include <QString>
#include <QStringList>

// The 3ds Max installations of the machine, as the registry records them.
class MaxInstallations
{
public:
    // A string value below HKEY_LOCAL_MACHINE in the 64-bit view; empty when absent.
    static QString readReg(const QString &subKey, const QString &valueName);
    // The "Installdir" of one 3ds Max installation: version key such as "16.0" or
    // "14.0\MAX-1:804", flavour 1 for "3dsMax", any other for "3dsMaxDesign"; empty when absent.
    static QString maxInstallDir(const QString &version, int flavour);
    // The start-up script folders of every 3ds Max 2010 to 2018 installation that has one, with
    // "/" separators and no trailing one, in the order of the version keys.
    static QStringList allMaxPath();
};
