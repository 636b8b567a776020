#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Publishes one version of the client: the installer's package, the version manifest of the
// update protocol and the file store that answers the file requests.
//   OUT/packages/V/files.zip      what the installer unpacks
//   OUT/store/V/version.xml       the manifest (getVersionFile.htm?version=V)
//   OUT/store/V/version.xml.sig   its Ed25519 signature, when a key signs the release
//                                 (getVersionSignature.htm?version=V)
//   OUT/store/V/files/...         the files (getVersionStream.htm?path=files/...&version=V)
//   OUT/packages/V/NAMESetup-V.exe  single-file installers, one per download folder given
//                                 (NAMESetup-CODE-V.exe for a partner's), when asked for
//   OUT/winget/ID/V/...           their manifests for the Windows package manager, when asked for
//   OUT/store/V/patches/B/...     patches from earlier versions, B the SHA-1 of the file each
//                                 applies to (getVersionStream.htm?path=patches/B/...&version=V)
//   OUT/store/V/deltas/B/...      patches of approximate matches (DeltaPatch) from the same files,
//                                 where they are smaller (getVersionStream.htm?path=deltas/B/...)
class Publisher
{
public:
    // The single-file installers of a version.
    struct Bundles
    {
        // Download folders: each holds the installer as built ("install.exe", or "install"
        // elsewhere) and the files a user finds beside it ("TS.ini" first of all, "service.ini",
        // "TS.ico", libraries...); every file of the folder but the installer and a "files.zip"
        // goes inside. Sub-folders are refused: the installer reads none.
        QStringList folders;
        // A command that signs one file in place, the file given as its last argument
        // ("tools/sign-programs.sh maker.p12"); run on every bundle before anything is hashed.
        QString signCommand;
        // When given, the package manager's manifests of every bundle (see WingetManifest); a
        // partner's identifier gets its code as a last part ("ID.KDRender").
        QString wingetIdentifier;
    };

    struct Patch
    {
        QString base; // SHA-1 of the earlier file it applies to
        qint64 size = 0;
        bool delta = false; // listed as <delta>, which updaters before that kind pass by
    };

    struct File
    {
        QString relative; // "/" separated, below the version's folder
        QString hash;     // SHA-1, lower-case hexadecimal
        QString sha256;   // SHA-256, lower-case hexadecimal
        qint64 size = 0;
        QList<Patch> patches;
    };

    // The files below source, sorted; false with a reason when the folder cannot be read or holds
    // something a version cannot carry (a link, a name with "\").
    static bool collect(const QString &source, QList<File> *files, QString *error);

    // The manifest: prefix (the server's address, ending with "/"), one note element per note.
    // withSha256: every file entry carries its SHA-256 and its size too (signed releases).
    static QByteArray manifest(const QString &version, const QString &prefix, const QStringList &notes,
                               const QList<File> &files, bool withSha256 = false);
    // The hashes of a published manifest by relative path; empty when it cannot be read.
    static QMap<QString, QString> publishedHashes(const QString &manifestFile);

    // Writes package, manifest and store for the version; false with a reason on any failure,
    // and then nothing of the version is left half-written in out. signKey: the PEM text of an
    // Ed25519 private key; when given, the manifest names every file's SHA-256 and its exact
    // bytes are signed into version.xml.sig beside it. previous: versions published in out before;
    // for every file that changed since one of them, a patch from that version's file is written
    // and listed when it is smaller than the file (a zstd frame, as <patch>, which every updater
    // that knows patches reads), and a delta beside it when it is smaller still (as <delta>).
    static bool publish(const QString &source, const QString &version, const QString &out, const QString &prefix,
                        const QStringList &notes, QList<File> *files, QString *error,
                        const QByteArray &signKey = QByteArray(), const QStringList &previous = QStringList(),
                        const Bundles &bundles = Bundles(), QStringList *made = nullptr);

    // The single-file installer of a brand: "<nameEN without blanks>Setup-V.exe", the partner's
    // code after "Setup-" for a partner. Empty when the branding has no usable English name.
    static QString bundleName(const QString &nameEN, const QString &third, const QString &version);
    // Makes the single-file installer of one download folder into outFolder, its name as
    // bundleName() gives it in *name; the package is files.zip.
    static bool makeBundle(const QString &folder, const QString &package, const QString &version, const QString &outFolder,
                           QString *name, QString *error);
};
