#pragma once

#include <QByteArray>
#include <QString>

// The content hashes of files and bytes the suite checks, through OpenSSL's libcrypto (which
// uses the processor's SHA instructions where it has them). Lower-case hexadecimal.
class FileDigest
{
public:
    struct Result
    {
        bool ok = false; // the file was read to its end (and, for copy(), written whole)
        bool writeFailed = false; // copy(): the copy could not be written
        QString sha1;
        QString sha256;
    };

    // SHA-1 and, when asked, SHA-256 of a file's content, both in one reading of it.
    static Result of(const QString &path, bool withSha256 = true);
    // Copies from into to (its folder created) and hashes what it copies, in one reading: the
    // digest is that of the bytes written.
    static Result copy(const QString &from, const QString &to, bool withSha256 = true);
    static QString sha1(const QByteArray &bytes);
    static QString sha256(const QByteArray &bytes);
};
