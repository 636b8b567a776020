#pragma once

#include <QString>

// Binary patches between two versions of a file: a zstd frame compressed with the earlier
// version as its prefix ("patch from"), so that whatever the two share costs a few bytes. The
// publisher makes them; the updater applies them and checks the result against the manifest.
class BinaryPatch
{
public:
    // The decoder's window reaches back over the whole earlier version, so it holds up to twice
    // the larger of the two files. Its memory is bounded by this: files up to 64 MiB get patches,
    // and a patch asking for a larger window is refused before anything is allocated for it.
    static constexpr int maxWindowLog = 27;
    static constexpr qint64 maxFileSize = qint64(1) << (maxWindowLog - 1);

    // Writes the patch that turns base into file, compressed at level (zstd's 1 to 19; the highest
    // takes some seconds for a large file and gives the smallest patch). False with a reason when
    // either cannot be read, is larger than maxFileSize, or the patch cannot be written; nothing
    // is left at patch then.
    static bool create(const QString &base, const QString &file, const QString &patch, QString *error = nullptr,
                       int level = 19);

    // Writes into target what patch makes of base. The patch is read and the result written in
    // blocks, and base is mapped rather than read, so memory does not grow with either beyond
    // the decoder's window. False with a reason when the patch is damaged, is not exactly one
    // frame of zstd's current format that declares its content size (no skippable frame, none
    // of the old formats, nothing after it), gives more or less than it declares (it is stopped
    // at the first byte too many), asks for a window larger than maxWindowLog allows, or target
    // cannot be written; nothing is left at target then.
    static bool apply(const QString &base, const QString &patch, const QString &target, QString *error = nullptr);
};
