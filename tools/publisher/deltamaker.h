#pragma once

#include <QString>

// Makes the patches DeltaPatch applies: approximate matches of the new file in the earlier one,
// found through the earlier file's suffix array (libdivsufsort), their byte differences, and the
// bytes no match gives, each compressed with zstd. On a rebuilt library or program, where code
// moved and every relative call, jump and address into it changed a little, they come out about
// half the size of a zstd patch.
class DeltaMaker
{
public:
    // The suffix array takes four bytes per byte of the earlier file and the search holds both
    // files and the streams: larger files get only the zstd patch.
    static constexpr qint64 maxFileSize = qint64(256) << 20;

    // Writes the patch that turns base into file, its streams compressed at zstd's level (19
    // gives the smallest; a test that checks only what applying gives may take a fast one).
    // False with a reason when either cannot be read or is larger than maxFileSize, or the patch
    // cannot be written; nothing is left at patch then.
    static bool create(const QString &base, const QString &file, const QString &patch, QString *error = nullptr,
                       int level = 19);
};
