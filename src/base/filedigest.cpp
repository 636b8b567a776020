#include "filedigest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <memory>

namespace {
struct ContextFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// One megabyte a read: few calls per gigabyte, and still in the processor's cache.
constexpr qint64 chunkSize = 1024 * 1024;

Context begin(const EVP_MD *kind)
{
    Context context(EVP_MD_CTX_new());
    if (context && EVP_DigestInit_ex(context.get(), kind, nullptr) != 1)
        context.reset();
    return context;
}

QString finish(EVP_MD_CTX *context)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1)
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

QString digestOf(const EVP_MD *kind, const QByteArray &bytes)
{
    Context context = begin(kind);
    if (!context || EVP_DigestUpdate(context.get(), bytes.constData(), size_t(bytes.size())) != 1)
        return QString();
    return finish(context.get());
}
} // namespace

namespace {
// Reads file to its end through both digests; out, when given, receives every block.
FileDigest::Result digestFile(QFile &file, bool withSha256, QFile *out, const std::atomic<bool> *stop)
{
    FileDigest::Result result;
    Context sha1 = begin(EVP_sha1());
    Context sha256 = withSha256 ? begin(EVP_sha256()) : Context();
    if (!sha1 || (withSha256 && !sha256))
        return result;
    QByteArray buffer(int(chunkSize), Qt::Uninitialized);
    for (;;) {
        if (stop && stop->load()) {
            result.stopped = true;
            return result;
        }
        const qint64 read = file.read(buffer.data(), chunkSize);
        if (read < 0)
            return result;
        if (read == 0)
            break;
        if (EVP_DigestUpdate(sha1.get(), buffer.constData(), size_t(read)) != 1
            || (sha256 && EVP_DigestUpdate(sha256.get(), buffer.constData(), size_t(read)) != 1))
            return result;
        if (out && out->write(buffer.constData(), read) != read) {
            result.writeFailed = true;
            return result;
        }
    }
    result.sha1 = finish(sha1.get());
    if (sha256)
        result.sha256 = finish(sha256.get());
    result.ok = !result.sha1.isEmpty() && (!withSha256 || !result.sha256.isEmpty());
    return result;
}
} // namespace

FileDigest::Result FileDigest::of(const QString &path, bool withSha256, const std::atomic<bool> *stop)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result();
    return digestFile(file, withSha256, nullptr, stop);
}

FileDigest::Result FileDigest::copy(const QString &from, const QString &to, bool withSha256, const std::atomic<bool> *stop)
{
    QFile file(from);
    if (!file.open(QIODevice::ReadOnly))
        return Result();
    QFile out(to);
    if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        Result refused;
        refused.writeFailed = true;
        return refused;
    }
    Result result = digestFile(file, withSha256, &out, stop);
    out.close();
    if (out.error() != QFile::NoError) {
        result.ok = false;
        result.writeFailed = true;
    }
    // The copy carries the original's permissions, as a plain copy of it would, but never write
    // for group or others (an earlier version opened its files to everyone). Not a condition of
    // the copy: what the release names is the content, and that is checked.
    if (result.ok)
        out.setPermissions(file.permissions() & ~(QFile::WriteGroup | QFile::WriteOther));
    return result;
}

QString FileDigest::sha1(const QByteArray &bytes)
{
    return digestOf(EVP_sha1(), bytes);
}

QString FileDigest::sha256(const QByteArray &bytes)
{
    return digestOf(EVP_sha256(), bytes);
}
