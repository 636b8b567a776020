#pragma once

#include <QString>

// Binary patches between two versions of a file: a zstd frame compressed with the earlier
// version as its prefix ("patch from"), so that whatever the two share costs a few bytes. The
// publisher makes them; the updater applies them and checks the result against the manifest.
class BinaryPatch
{
public:
    // The patch reaches back over the whole earlier version, so its window is twice the larger
    // of the two files: files up to 1 GiB get patches, and a patch that declares a larger result
    // is refused before anything is written. Applying one takes no window in memory (the result
    // is written into its mapped file), so this bounds the disk, not the memory.
    static constexpr int maxWindowLog = 31;
    static constexpr qint64 maxFileSize = qint64(1) << (maxWindowLog - 1);

    // Writes the patch that turns base into file, compressed at level (zstd's 1 to 19), or by
    // default at each of triedLevels, keeping the smallest: which level gives the smallest patch
    // depends on the pair (for a rebuild of large mostly moved content the optimal parser of 19
    // loses to 9, on a rebuilt library it wins; bench/patch prints both). False with a reason
    // when either cannot be read, is larger than maxFileSize, or the patch cannot be written;
    // nothing is left at patch then.
    static constexpr int bestOfLevels = 0;
    static constexpr int triedLevels[] = {1, 3, 9, 19};
    static bool create(const QString &base, const QString &file, const QString &patch, QString *error = nullptr,
                       int level = bestOfLevels);

    // Writes into target what patch makes of base; a patch of the other kind (DeltaPatch, told
    // by its magic) is applied as that kind is. The three files are mapped, and the decoder
    // writes into the target's mapping, so the memory the program allocates does not grow with
    // any of them (the system pages the mapped files in and out). False with a reason when the
    // patch is damaged, is not exactly one frame of zstd's current format that declares its
    // content size (no skippable frame, none of the old formats, nothing after it), gives more or
    // less than it declares (it is stopped at the first byte too many), asks for a window larger
    // than maxWindowLog allows, declares another size than expectedSize (the file's, where the
    // release names it; -1 for any), or target cannot be written; nothing is left at target then.
    static bool apply(const QString &base, const QString &patch, const QString &target, QString *error = nullptr,
                      qint64 expectedSize = -1);
};
