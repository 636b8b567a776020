#include "binarypatch.h"

#include "deltapatch.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

// The stable output buffer (the decoder writes into the mapped result and keeps no window) is
// among the parameters zstd still calls experimental.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace {

struct CCtxFree
{
    void operator()(ZSTD_CCtx *context) const { ZSTD_freeCCtx(context); }
};
struct DCtxFree
{
    void operator()(ZSTD_DCtx *context) const { ZSTD_freeDCtx(context); }
};

bool failed(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

QString zstdError(size_t code)
{
    return QString::fromLatin1(ZSTD_getErrorName(code));
}

// The smallest window that reaches from the end of the larger file back to the start of the
// earlier one: twice the larger size, as a power of two.
int windowLogFor(qint64 largest)
{
    int log = 10; // zstd's smallest window
    while ((qint64(1) << log) < 2 * largest)
        ++log;
    return log;
}

} // namespace

bool BinaryPatch::create(const QString &base, const QString &file, const QString &patch, QString *error, int level)
{
    QFile baseFile(base);
    QFile newFile(file);
    if (!baseFile.open(QIODevice::ReadOnly))
        return failed(error, QStringLiteral("cannot read %1").arg(base));
    if (!newFile.open(QIODevice::ReadOnly))
        return failed(error, QStringLiteral("cannot read %1").arg(file));
    if (baseFile.size() > maxFileSize || newFile.size() > maxFileSize)
        return failed(error, QStringLiteral("larger than %1 bytes").arg(maxFileSize));
    const QByteArray before = baseFile.readAll();
    const QByteArray after = newFile.readAll();
    if (before.size() != baseFile.size() || after.size() != newFile.size())
        return failed(error, QStringLiteral("cannot read %1 or %2 to the end").arg(base, file));

    const std::unique_ptr<ZSTD_CCtx, CCtxFree> context(ZSTD_createCCtx());
    if (!context)
        return failed(error, QStringLiteral("no memory for the compressor"));
    std::vector<char> best;
    const std::vector<int> levels = level == bestOfLevels ? std::vector<int>(std::begin(triedLevels), std::end(triedLevels))
                                                          : std::vector<int>{level};
    for (const int tried : levels) {
        ZSTD_CCtx_reset(context.get(), ZSTD_reset_session_and_parameters);
        // Long-distance matching finds what a rebuild only moved; the checksum lets the updater tell
        // a damaged patch from a good one before the file's own hash is computed.
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, tried);
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1);
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, windowLogFor(std::max(before.size(), after.size())));
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 1);
        if (!before.isEmpty())
            ZSTD_CCtx_refPrefix(context.get(), before.constData(), size_t(before.size()));
        std::vector<char> out(ZSTD_compressBound(size_t(after.size())));
        const size_t written = ZSTD_compress2(context.get(), out.data(), out.size(), after.constData(), size_t(after.size()));
        if (ZSTD_isError(written))
            return failed(error, QStringLiteral("cannot compress %1: %2").arg(file, zstdError(written)));
        out.resize(written);
        if (best.empty() || out.size() < best.size())
            best.swap(out);
    }
    const size_t written = best.size();
    const std::vector<char> &out = best;

    QFile result(patch);
    if (!result.open(QIODevice::WriteOnly | QIODevice::Truncate) || result.write(out.data(), qint64(written)) != qint64(written)
        || !result.flush()) {
        result.close();
        // A part that stays is no patch anyone lists; the publisher writes into its staging folder.
        QFile::remove(patch);
        return failed(error, QStringLiteral("cannot write %1").arg(patch));
    }
    return true;
}

bool BinaryPatch::apply(const QString &base, const QString &patch, const QString &target, QString *error, qint64 expectedSize)
{
    {
        // The other kind the manifest lists tells itself by its magic.
        QFile probe(patch);
        if (probe.open(QIODevice::ReadOnly) && DeltaPatch::isDeltaPatch(probe.read(DeltaPatch::magic().size())))
            return DeltaPatch::apply(base, patch, target, error, expectedSize);
    }
    QFile baseFile(base);
    QFile patchFile(patch);
    if (!baseFile.open(QIODevice::ReadOnly))
        return failed(error, QStringLiteral("cannot read %1").arg(base));
    if (baseFile.size() > maxFileSize)
        return failed(error, QStringLiteral("%1 is larger than any file a patch is made for").arg(base));
    if (!patchFile.open(QIODevice::ReadOnly))
        return failed(error, QStringLiteral("cannot read %1").arg(patch));

    // Exactly one frame of zstd's current format: a skippable frame gives nothing, and the old
    // formats a library may still decode carry no content size to hold the result to.
    const QByteArray header = patchFile.peek(18); // the longest frame header
    if (header.size() < 4 || qFromLittleEndian<quint32>(header.constData()) != ZSTD_MAGICNUMBER)
        return failed(error, QStringLiteral("%1 is not a patch").arg(patch));
    // The header must declare the result's size, and the result is held to it: a hostile patch
    // cannot fill the disk.
    const unsigned long long declared = ZSTD_getFrameContentSize(header.constData(), size_t(header.size()));
    if (declared == ZSTD_CONTENTSIZE_ERROR)
        return failed(error, QStringLiteral("%1 is not a patch").arg(patch));
    if (declared == ZSTD_CONTENTSIZE_UNKNOWN || declared > quint64(maxFileSize))
        return failed(error, QStringLiteral("%1 does not declare a result the updater takes").arg(patch));
    // Where the release names the file's size, a result of any other is not the file: nothing
    // is written for it (a few bytes of patch could otherwise fill a gigabyte first).
    if (expectedSize >= 0 && declared != quint64(expectedSize))
        return failed(error, QStringLiteral("%1 declares %2 bytes, the file has %3").arg(patch).arg(declared).arg(expectedSize));

    // Neither the earlier file nor the result is held in memory the program allocates: both are
    // mapped, and the decoder writes the result straight into the target's mapping and reaches
    // back into it and into the earlier file, so it keeps no window of its own (a stable output
    // buffer). The patch is read in blocks. What is allocated does not grow with the files; the
    // pages are the files' own, which the system writes and drops as it needs to.
    const uchar *prefix = nullptr;
    if (baseFile.size() > 0) {
        prefix = baseFile.map(0, baseFile.size());
        if (!prefix)
            return failed(error, QStringLiteral("cannot map %1: %2").arg(base, baseFile.errorString()));
    }
    const std::unique_ptr<ZSTD_DCtx, DCtxFree> context(ZSTD_createDCtx());
    if (!context)
        return failed(error, QStringLiteral("no memory for the decoder"));
    ZSTD_DCtx_setParameter(context.get(), ZSTD_d_stableOutBuffer, 1);
    // The window a patch may reach back over, though none is allocated: the decoder refuses a
    // frame that asks for more than its limit, which is below what a file of 1 GiB needs.
    ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, maxWindowLog);
    if (prefix)
        ZSTD_DCtx_refPrefix(context.get(), prefix, size_t(baseFile.size()));

    QFile out(target);
    if (!out.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered))
        return failed(error, QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
    uchar *result = nullptr;
    // A refused patch leaves no output: whatever it wrote is no file anyone should find.
    const auto refuse = [&](const QString &why) {
        if (result)
            out.unmap(result);
        out.close();
        QFile::remove(target);
        return failed(error, why);
    };
    // The result's blocks are written before the mapping is: a disk that is full (or a size
    // limit) fails a write here, where a page of a mapping that finds no room on the disk would
    // end the program.
    const std::vector<char> zeros(1024 * 1024, '\0');
    for (quint64 reserved = 0; reserved < declared;) {
        const qint64 block = qint64(std::min<quint64>(zeros.size(), declared - reserved));
        if (out.write(zeros.data(), block) != block)
            return refuse(QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
        reserved += quint64(block);
    }
    char empty = 0;
    if (declared > 0) {
        result = out.map(0, qint64(declared));
        if (!result)
            return refuse(QStringLiteral("cannot map %1: %2").arg(target, out.errorString()));
    }
    // Never more than the declared result: the output ends there, and a frame that goes on is
    // stopped at the first byte too many.
    ZSTD_outBuffer written{result ? static_cast<void *>(result) : &empty, size_t(declared), 0};
    std::vector<char> inBlock(ZSTD_DStreamInSize());
    ZSTD_inBuffer in{inBlock.data(), 0, 0};
    bool atEnd = false;
    size_t pending = 1; // zstd's hint: more of the frame is to come
    while (pending != 0) {
        if (in.pos == in.size && !atEnd) {
            const qint64 read = patchFile.read(inBlock.data(), qint64(inBlock.size()));
            if (read < 0)
                return refuse(QStringLiteral("cannot read %1").arg(patch));
            atEnd = read == 0;
            in = ZSTD_inBuffer{inBlock.data(), size_t(read), 0};
        }
        const size_t before = written.pos;
        pending = ZSTD_decompressStream(context.get(), &written, &in);
        if (ZSTD_isError(pending)) {
            const bool longer = ZSTD_getErrorCode(pending) == ZSTD_error_dstSize_tooSmall;
            return refuse(longer ? QStringLiteral("%1 gives more than the %2 bytes it declares").arg(patch).arg(declared)
                                 : QStringLiteral("%1 is damaged: %2").arg(patch, zstdError(pending)));
        }
        // Everything read and nothing more coming out: the frame was cut off.
        if (pending != 0 && atEnd && in.pos == in.size && written.pos == before)
            return refuse(QStringLiteral("%1 is cut off").arg(patch));
    }
    if (written.pos != declared)
        return refuse(QStringLiteral("%1 gives %2 bytes, not the %3 it declares").arg(patch).arg(written.pos).arg(declared));
    // One frame only: the prefix applies to the first, and nothing may follow it.
    char more = 0;
    if (in.pos < in.size || patchFile.read(&more, 1) != 0)
        return refuse(QStringLiteral("%1 goes on after its frame").arg(patch));
    if (result) {
        out.unmap(result);
        result = nullptr;
    }
    out.close();
    if (out.error() != QFile::NoError)
        return refuse(QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
    return true;
}
