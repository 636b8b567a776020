#pragma once

#include "bundlerecord.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

#include <atomic>

class QIODevice;

// The rules over a bundle's file, shared by the installer that reads itself and the publisher
// that writes bundles (see BundleRecord for the layout).
//
// The two hashes: the package's bytes; and every other byte before the record's end, with the
// record's two hashes, and in a Windows executable the header's checksum and its entry of the
// certificate table, counted as zeros. Those are the fields a signature (Authenticode) changes
// when it is added, so that a bundle signed after it was made still checks; the signature's own
// hash covers every byte the installer hashes, and more.
class BundleLayout
{
public:
    // The largest index: a few hundred side files' names and places.
    static constexpr qint64 maxIndexSize = 64 * 1024;
    static constexpr int maxFiles = 256;
    // The bytes of the file's start that hold the headers this layout reads.
    static constexpr qint64 headSize = 4096;

    struct Entry
    {
        QString name; // a bare file name, as it lay beside the installer
        qint64 at = 0;
        qint64 size = 0;
    };

    struct Contents
    {
        QString version; // the version the package holds
        QVector<Entry> files;
        QString fault; // why the index is refused; empty when it is not
    };

    using Span = QPair<qint64, qint64>; // at, size

    // Whether the record's places hold together in a file of fileSize bytes whose first bytes are
    // head: inside each other in the layout's order, the end a multiple of 8, and nothing after
    // it but a certificate table that begins there (a Windows executable's, as its header names
    // it) and ends at the file's end. Empty when they do; otherwise why not.
    static QString checkPlaces(const BundleRecord &record, const QByteArray &head, qint64 fileSize);

    // The spans the hash of the rest counts as zeros (see above); head: the file's first bytes.
    static QVector<Span> zeroed(const BundleRecord &record, const QByteArray &head);
    // Where a Windows executable's header keeps its checksum and its certificate table's entry,
    // and where that table lies (0, 0 when it has none). False for any other file.
    static bool windowsFields(const QByteArray &head, int *checksumAt, int *tableEntryAt, qint64 *tableAt, qint64 *tableSize);

    // SHA-256 (32 bytes) of the spans of file read one after the other, with the bytes of zeroed
    // counted as zeros. Empty when the file cannot be read in full or stop is set meanwhile.
    static QByteArray digest(QIODevice &file, const QVector<Span> &spans, const QVector<Span> &zeroed,
                             const std::atomic<bool> *stop = nullptr);
    // The spans of the rest: from the file's start to the package, and from the package's end to
    // the bundle's end.
    static QVector<Span> restSpans(const BundleRecord &record);

    // The index's JSON, as the publisher writes it.
    static QByteArray index(const QString &version, const QVector<Entry> &files);
    // The index read back: a plain version, bare names that are no devices and differ in more
    // than case, each file between the package's end and the index, none over another.
    static Contents readIndex(const QByteArray &json, const BundleRecord &record);
};
