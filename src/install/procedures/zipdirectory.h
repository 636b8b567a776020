#pragma once

#include "entryspans.h"
#include "filerange.h"

#include <QString>
#include <QVector>

// The structure of a zip archive's end: the end-of-central-directory record (and its zip64
// form) and the central directory it points at. The zip library reads fields past a cut-off end
// as zero and walks only as many entries as the end record claims, so a package cut at its end
// would open as an empty archive and one whose end record undercounts would lose entries
// without a word; these checks come before it, and so does the check of where the entries lie
// (EntrySpans).
class ZipDirectory
{
public:
    struct Layout
    {
        qint64 entries = 0; // as the end record declares them, and as the directory holds them
        QString fault;      // why the archive is refused; empty when it is not
        QVector<EntrySpans::Data> data; // each entry's data, in directory order
    };

    // Reads archive's end: the end record must be complete and inside the file, on one disk,
    // its central directory must end where the end record (or its zip64 form) begins, and the
    // directory must hold exactly as many entries as declared, at least one, and its entries must
    // lie apart, each named by its local header as by its record (EntrySpans::check).
    static Layout check(const FileRange &archive);
};
