#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

// The content hashes of files and bytes the suite checks, through OpenSSL's libcrypto (which
// uses the processor's SHA instructions where it has them). Lower-case hexadecimal.
class FileDigest
{
public:
    struct Result
    {
        bool ok = false; // the file was read to its end (and, for copy(), written whole)
        bool writeFailed = false; // copy(): the copy could not be written
        bool stopped = false; // stop was set before the end was reached
        QString sha1;
        QString sha256;
    };

    // SHA-1 and, when asked, SHA-256 of a file's content, both in one reading of it. stop, when
    // given, is looked at before every block: a file of gigabytes does not hold up the end of
    // the work that asked for it.
    static Result of(const QString &path, bool withSha256 = true, const std::atomic<bool> *stop = nullptr);
    // Copies from into to (its folder created) and hashes what it copies, in one reading: the
    // digest is that of the bytes written.
    static Result copy(const QString &from, const QString &to, bool withSha256 = true,
                       const std::atomic<bool> *stop = nullptr);
    static QString sha1(const QByteArray &bytes);
    static QString sha256(const QByteArray &bytes);
};
