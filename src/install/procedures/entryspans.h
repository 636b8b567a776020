#pragma once

#include "filerange.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// Where a package's entries lie. A central directory may point many records at one entry, or an
// entry's record into another entry's data: a package of a few kilobytes would then unpack one
// entry's data a thousand times over, or a file hidden inside another. So every record's local
// header must name the entry as the record does, and no two entries' spans, from the local
// header to the end of the data and its data descriptor, may overlap, nor reach into the
// central directory.
class EntrySpans
{
public:
    // An entry's data as its local header places it.
    struct Data
    {
        qint64 at = 0;
        quint64 size = 0; // compressed
    };

    // Checks the entries of the central directory directory, which starts at directoryAt in
    // archive and whose records ZipDirectory has found complete. Fills data, one per record in
    // directory order, and returns why the archive is refused; empty when it is not. Sorts the
    // records by where they point and reads each local header once, in that order.
    static QString check(const FileRange &archive, const QByteArray &directory, qint64 directoryAt, QVector<Data> *data);
};
