/*
 * Writes the three YAML manifests the Windows package manager takes for one package: the version
 * file, the default-locale file and the installer file. Each begins with head() and ends with
 * tail(), and every text value passes through quoted(). write() creates the folder and writes the
 * three files under names built from the identifier and the locale.
 */
#include "wingetmanifest.h"

#include <QDir>
#include <QFile>

namespace {
// A YAML scalar in double quotes: the manifests' texts hold blanks, colons and Chinese.
QByteArray quoted(const QString &text)
{
    // Backslashes are escaped before quotes, so the backslashes added for quotes are not doubled
    // again; a"b\c becomes "a\"b\\c".
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return '"' + escaped.toUtf8() + '"';
}

QByteArray head(const WingetManifest::Package &package, const char *kind)
{
    return QByteArray("# ") + kind + " manifest of " + package.identifier.toUtf8() + " " + package.version.toUtf8()
        + ", written by the publisher\n" + "PackageIdentifier: " + quoted(package.identifier) + "\n"
        + "PackageVersion: " + quoted(package.version) + "\n";
}

QByteArray tail(const char *type)
{
    // All three files carry the same ManifestType pattern and ManifestVersion, taken from the
    // class.
    return QByteArray("ManifestType: ") + type + "\nManifestVersion: " + WingetManifest::manifestVersion + "\n";
}
} // namespace

// Maps the installer's exit codes to the package manager's responses; codes 2 and 5 both mean the
// user cancelled.
QList<QPair<int, QString>> WingetManifest::returnResponses()
{
    return {
        // Another program of the suite runs (an installation or update in progress); also no
        // "TS.ini" or a log that cannot be written, which a published bundle never lacks.
        {1, QStringLiteral("installInProgress")},
        {2, QStringLiteral("cancelledByUser")},
        // The work failed and was taken back: a full disk, a folder that cannot be written, a
        // damaged download; the log names the cause.
        {4, QStringLiteral("contactSupport")},
        {5, QStringLiteral("cancelledByUser")},
        // 3ds Max runs and must be closed first (or the general edition must be removed).
        {7, QStringLiteral("packageInUseByApplication")},
        {9, QStringLiteral("invalidParameter")},
    };
}

QByteArray WingetManifest::versionManifest(const Package &package)
{
    return head(package, "version") + "DefaultLocale: " + quoted(package.locale) + "\n" + tail("version");
}

QByteArray WingetManifest::localeManifest(const Package &package)
{
    // The locale picks the short description: "zh-CN" gets the Chinese text and any other locale
    // the English one.
    return head(package, "defaultLocale") + "PackageLocale: " + quoted(package.locale) + "\n"
        + "Publisher: " + quoted(package.publisher) + "\n" + "PackageName: " + quoted(package.displayName) + "\n"
        + "License: \"Proprietary\"\n" + "ShortDescription: "
        + quoted(package.locale == QLatin1String("zh-CN") ? QStringLiteral("泰斯玛云渲染客户端") : QStringLiteral("The Tesmar cloud-rendering client"))
        + "\n" + tail("defaultLocale");
}

QByteArray WingetManifest::installerManifest(const Package &package)
{
    QByteArray text = head(package, "installer");
    // The switch texts are escaped twice, once for C++ and once for YAML. The file holds
    // "/LOG=\"<LOGPATH>\"", so the package manager passes /LOG="<path>" with its own path filled
    // in.
    text += "InstallerType: exe\n"
            "Scope: machine\n"
            "ElevationRequirement: elevatesSelf\n"
            "InstallModes:\n"
            "- interactive\n"
            "- silent\n"
            "- silentWithProgress\n"
            "InstallerSwitches:\n"
            "  Silent: \"/VERYSILENT /SUPPRESSMSGBOXES\"\n"
            "  SilentWithProgress: \"/SILENT /SUPPRESSMSGBOXES\"\n"
            "  Log: \"/LOG=\\\"<LOGPATH>\\\"\"\n"
            "  InstallLocation: \"/DIR=\\\"<INSTALLPATH>\\\"\"\n"
            "ExpectedReturnCodes:\n";
    for (const auto &code : returnResponses())
        text += "- InstallerReturnCode: " + QByteArray::number(code.first) + "\n  ReturnResponse: " + code.second.toUtf8() + "\n";
    text += "UpgradeBehavior: install\n";
    // The product code appears both here and in the uninstall entry below, so the package manager
    // can match the installed program to this package.
    text += "ProductCode: " + quoted(package.productCode) + "\n";
    text += "AppsAndFeaturesEntries:\n";
    text += "- DisplayName: " + quoted(package.displayName) + "\n";
    if (!package.displayPublisher.isEmpty())
        text += "  Publisher: " + quoted(package.displayPublisher) + "\n";
    text += "  DisplayVersion: " + quoted(package.version) + "\n";
    text += "  ProductCode: " + quoted(package.productCode) + "\n";
    // The SHA-256 is upper-cased and written without quoted(), since hexadecimal digits need no
    // escaping.
    text += "Installers:\n"
            "- Architecture: x64\n"
            "  InstallerUrl: " + quoted(package.url) + "\n"
            "  InstallerSha256: \"" + package.sha256.toUpper().toLatin1() + "\"\n";
    return text + tail("installer");
}

bool WingetManifest::write(const Package &package, const QString &folder, QString *error)
{
    const QList<QPair<QString, QByteArray>> files = {
        {package.identifier + QStringLiteral(".yaml"), versionManifest(package)},
        {package.identifier + QStringLiteral(".locale.") + package.locale + QStringLiteral(".yaml"), localeManifest(package)},
        {package.identifier + QStringLiteral(".installer.yaml"), installerManifest(package)},
    };
    // Files already in the folder are overwritten, since WriteOnly truncates. Writing stops at the
    // first failure and leaves the files written before it.
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make %1").arg(folder);
        return false;
    }
    for (const auto &file : files) {
        QFile out(folder + QLatin1Char('/') + file.first);
        if (!out.open(QIODevice::WriteOnly) || out.write(file.second) != file.second.size() || !out.flush()) {
            *error = QStringLiteral("cannot write %1").arg(out.fileName());
            return false;
        }
    }
    return true;
}
