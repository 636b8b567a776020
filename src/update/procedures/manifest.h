#pragma once

#include "updatefile.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// The version manifest and the requests of the update protocol.
class Manifest
{
public:
    QString version; // the root element's attribute, for the log only
    QList<UpdateFile> files;
    QList<UpdateFile> plugins;
    QStringList regs;
    QStringList bats;
    QString streamUrl; // prefix + "getVersionStream.htm"
    QStringList notes; // one per note element, in document order

    // The largest manifest read; a larger one is refused before it is parsed.
    static constexpr qint64 maxSize = 32 * 1024 * 1024;
    // The most nodes (elements, attributes, texts, comments) a manifest read may hold; one with
    // more is refused before it is parsed. The parser holds each node as an object of 200 to 500
    // bytes, so a manifest within maxSize could take gigabytes; at this bound it takes some
    // 250 MB at most. A real manifest holds five nodes per file of the client and three per
    // patch: a client of 10,000 files with patches from four earlier versions holds 170,000.
    static constexpr qint64 maxNodes = 500 * 1000;

    // False when the text is larger than maxSize, holds more than maxNodes nodes, or is not
    // well-formed XML.
    bool parse(const QByteArray &document);

    // webServer + "/getVersionFile.htm?version=" + version, nothing encoded.
    static QString manifestAddress(const QString &webServer, const QString &version);
    // webServer + "/getVersionSignature.htm?version=" + version: the manifest's detached
    // signature, where the release is signed.
    static QString signatureAddress(const QString &webServer, const QString &version);
    // current folder + path + name, no separator added.
    static QString checkPath(const QString &currentDir, const UpdateFile &file);
    // new folder + path + "/" + name.
    static QString targetPath(const QString &newDir, const UpdateFile &file);
    // streamUrl + "?path=files/" + path + "/" + name + "&version=" + version.
    static QString downloadAddress(const QString &streamUrl, const UpdateFile &file, const QString &version);
    // streamUrl + "?path=patches/" (or "deltas/" for a delta) + base + path + "/" + name +
    // "&version=" + version: the patch that turns the file whose SHA-1 is base into this one.
    static QString patchAddress(const QString &streamUrl, const UpdateFile &file, const UpdatePatch &patch,
                                const QString &version);
    // True when the entry's check path stays inside the current folder (when there is one) and
    // its target path inside the new folder: no ".." climbing out, no drive letters, no part that
    // cannot be a file name (see FileName::portable), and no "\" where the system's paths do not
    // separate with it (there it would be part of a folder name the checks read as two).
    static bool staysInside(const QString &currentDir, const QString &newDir, const UpdateFile &file);
    // The entry's target as the file system tells files apart: separators made one, the path
    // cleaned, and case folded where names ignore case (Windows). Two entries with one key are
    // one file.
    static QString targetKey(const QString &newDir, const UpdateFile &file);
    // The folder in the new folder where files are written and checked before they take their
    // place; no entry may lie in it.
    static QString stagingFolderName();
    // The folder beside the installations where partial downloads wait, one folder per version.
    static QString partialFolderName();
    // SHA-1 of the file's content in lower-case hexadecimal; empty when the file cannot be read.
    static QString hashFile(const QString &path);
};
