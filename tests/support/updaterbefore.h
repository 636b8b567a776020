#pragma once

#include "updatefile.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The updater as it was before deltas, for the tests that prove a release made today does not
// harm it: its manifest reader (only <patch> children of <file>, taken as zstd frames) and its
// patch addresses, kept here as they were; what it then does with a <patch> (BinaryPatch's zstd
// frames) is unchanged code.
class UpdaterBefore
{
public:
    // The file entries as that reader took them; empty when the document is no manifest.
    static QList<UpdateFile> files(const QByteArray &manifest);
    // Where it asked for a patch: "patches/" + base + path + "/" + name, below the version.
    static QString patchPath(const UpdateFile &file, const UpdatePatch &patch);
};
