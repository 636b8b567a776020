#pragma once

#include <QByteArray>

// The record a single-file installer (a bundle) carries inside its own image: where the files it
// carries lie in its file and the SHA-256 of its bytes. The installer is built with a blank
// record (format 0: it carries nothing) that begins with magic; the publisher finds that one
// place in the program's bytes and fills the record in. Since the record lies in the program's
// loaded image, the running installer knows what it is meant to carry even when its file was cut
// off or changed after it: nothing of the file has to be trusted to tell.
//
// The bundle's file: the installer's bytes (the record among them), the package, the side files
// ("TS.ini", "service.ini", "TS.ico", libraries...), the index (JSON: the side files' names and
// places, the version) and zeros up to a multiple of 8 bytes, where a Windows signature's
// certificate table may follow. Little-endian fields, 160 bytes.
class BundleRecord
{
public:
    static constexpr int size = 160;
    static constexpr int magicSize = 16;
    // The blank record's first bytes, "HAVREL:BUNDLE:v1", which the publisher looks for: they
    // must stand in the installer's bytes once. Kept here with every bit flipped, so that the
    // constant itself (which debug information and other programs copy) is never that text.
    static constexpr char flippedMagic[magicSize + 1] = "\xb7\xbe\xa9\xad\xba\xb3\xc5\xbd\xaa\xb1\xbb\xb3\xba\xc5\x89\xce";
    static constexpr char magicByte(int i) { return char(~flippedMagic[i]); }
    static QByteArray magic();
    static constexpr quint32 currentFormat = 1;
    // Where the two hashes lie in the record; they count as zeros in the hash of the rest.
    static constexpr int hashesAt = 72;
    static constexpr int hashesSize = 64;

    quint32 format = 0; // 0: the installer carries nothing
    bool english = false; // the brand's language: what the installer says when it cannot read itself
    qint64 recordAt = 0; // the record's own place in the file
    qint64 packageAt = 0;
    qint64 packageSize = 0;
    qint64 indexAt = 0;
    qint64 indexSize = 0;
    qint64 end = 0; // the bundle's bytes end here; a certificate table may follow
    QByteArray restSha256;    // 32 bytes: every byte before end outside the package (see BundleLayout)
    QByteArray packageSha256; // 32 bytes: the package's bytes

    bool carries() const { return format != 0; }

    // The record as the 160 bytes the image holds; fromBytes reads them (nothing of them is
    // trusted: BundleLayout checks the places against the file).
    QByteArray toBytes() const;
    static BundleRecord fromBytes(const QByteArray &bytes);
};
