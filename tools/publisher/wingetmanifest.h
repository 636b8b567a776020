#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The three manifest files the Windows package manager reads for one version of a single-file
// installer (ManifestVersion 1.10.0): the version, the default locale and the installer. The
// switches, exit codes and uninstall entry they name are the installer's own (docs/deployment.md:
// the switches, the exit codes, "Package managers").
class WingetManifest
{
public:
    struct Package
    {
        QString identifier;  // Publisher.Package
        QString version;
        QString locale;      // "zh-CN" or "en-US", as the brand's language
        QString publisher;   // the maker, as the package manager shows it
        QString displayName; // the uninstall entry's DisplayName, as the installer writes it
        QString displayPublisher; // its Publisher; empty when the installer writes none (partners)
        QString productCode; // the uninstall entry's key name
        QString url;         // where the bundle is published
        QString sha256;      // of the bundle as published, lower-case hexadecimal
    };

    static constexpr const char *manifestVersion = "1.10.0";

    // The installer's exit codes other than 0 and what the package manager is to make of each.
    static QList<QPair<int, QString>> returnResponses();

    static QByteArray versionManifest(const Package &package);
    static QByteArray localeManifest(const Package &package);
    static QByteArray installerManifest(const Package &package);
    // Writes the three into folder (made when missing) as IDENTIFIER.yaml,
    // IDENTIFIER.locale.LOCALE.yaml and IDENTIFIER.installer.yaml.
    static bool write(const Package &package, const QString &folder, QString *error);
};
