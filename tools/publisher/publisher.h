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
//   OUT/store/V/patches/B/...     patches from earlier versions, B the SHA-1 of the file each
//                                 applies to (getVersionStream.htm?path=patches/B/...&version=V)
//   OUT/store/V/deltas/B/...      patches of approximate matches (DeltaPatch) from the same files,
//                                 where they are smaller (getVersionStream.htm?path=deltas/B/...)
class Publisher
{
public:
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
    // withSha256: every file entry carries its SHA-256 too (signed releases).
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
                        const QByteArray &signKey = QByteArray(), const QStringList &previous = QStringList());
};
