#pragma once

#include <QList>
#include <QString>

// A patch the release offers for one of its files: what it applies to and how large it is.
struct UpdatePatch
{
    QString base; // SHA-1 of the file it turns into the new one, 40 lower-case hexadecimal digits
    qint64 size = 0; // the patch's own size in bytes
    // A patch of approximate matches (DeltaPatch), listed as <delta>, stored under "deltas/";
    // otherwise a zstd frame (<patch>, "patches/"), the only kind updaters before it read.
    bool delta = false;
};

// One file of a version, as the manifest names it.
struct UpdateFile
{
    QString name;
    QString path;     // the file's folder below the installation root, joined verbatim
    QString hashCode; // SHA-1 of the content, 40 lower-case hexadecimal digits
    QString sha256;   // SHA-256 of the content, 64 lower-case hexadecimal digits (signed releases)
    qint64 size = -1; // the content's size in bytes, where the manifest names it
    QString localFile; // an identical file in the current installation, when there is one
    QList<UpdatePatch> patches; // from earlier versions of the file, when the release has them; smallest first
};
