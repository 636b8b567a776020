#pragma once

#include <QString>

class QObject;
class QSettings;

// The registry keys the suite reads and writes: the machine's uninstall entries and autostart
// values, the maker's per-user key and each product's settings below it.
class RegistryKeys
{
public:
    static QString uninstallPath();
    static QString runPath();
    static QString companyPath();
    // The settings of the product key ("TesmarQLV", "TesmarKD") below the maker's key.
    static QString productPath(const QString &productKey);

    // A handle on the key, owned by parent.
    static QSettings *open(const QString &path, QObject *parent);
};
