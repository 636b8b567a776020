#pragma once

#include <QByteArray>
#include <QString>

// Patches of approximate matches: the new file told as runs of the earlier one with small byte
// differences added (a rebuilt program's code moves, and every call, jump and address into what
// moved changes by a small number), runs of new bytes, and where to go on in the earlier file.
// A dictionary match (BinaryPatch's zstd frames) sees each changed address as new bytes; here the
// differences are mostly zeros and the same few numbers again, which compress to little. The
// publisher makes them (DeltaMaker, tools/publisher) beside the zstd patches; the manifest lists
// them as their own kind, which updaters before them do not read.
//
// The file: an 8-byte magic, then six little-endian 64-bit numbers (the earlier file's size, the
// result's size, and the sizes of the four zstd frames that follow), then the frames:
//   controls:     the record count, then each record's copied length, then each record's added
//                 length, then each record's step in the earlier file (zigzag), all as LEB128
//                 varints, column after column (lengths compress better beside their kind);
//   gaps, values: the differences (for every copied byte, the new byte less the earlier one, mod
//                 256; mostly zeros) as the runs of zeros before each other byte, and those bytes:
//                 every run as bytes of 255 and one below 255 that end it, a last run after the
//                 last value (zstd codes the scattered changes of a rebuilt program's addresses
//                 far better so than as one stream of zeros);
//   additions:    the new bytes no run of the earlier file gives.
class DeltaPatch
{
public:
    static const QByteArray &magic();
    static constexpr int headerSize = 8 + 6 * 8;
    // The controls are read whole: real ones take a few bytes a record, thousands of records.
    static constexpr qint64 maxControlBytes = qint64(16) << 20;
    // The three byte streams are decoded with windows of at most this many bytes each (zstd's
    // largest for level 19): what applying allocates stays under 48 MiB for a file of any size.
    static constexpr int maxWindowLog = 23;

    // True when the bytes begin with the magic of this kind.
    static bool isDeltaPatch(const QByteArray &start);

    // Writes into target what patch makes of base. The earlier file and the patch are mapped;
    // the result is written in order, block by block (nothing reaches back into it, so it needs
    // no mapping: a full disk fails a write). False with a reason when the patch is not one of
    // this kind, was made for a file of another size, declares a result larger than
    // BinaryPatch::maxFileSize (or, when expectedSize is not negative, a result of another size:
    // the manifest's), names runs outside either file, holds frames that give more or less than
    // the records take or anything after them, or is damaged (zstd's checksums), or when target
    // cannot be written; nothing is left at target then.
    static bool apply(const QString &base, const QString &patch, const QString &target, QString *error = nullptr,
                      qint64 expectedSize = -1);

    // The header of this kind (for the maker): sizes, and the four frames'.
    static QByteArray header(quint64 baseSize, quint64 resultSize, quint64 controls, quint64 gaps, quint64 values,
                             quint64 additions);
    // The differences as the file holds them: the gaps and the values streams, uncompressed.
    static void sparse(const uchar *differences, qint64 size, QByteArray *gaps, QByteArray *values);
};
