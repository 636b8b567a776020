// The search for approximate matches follows bsdiff's (Colin Percival, "Naive differences of
// executable code", 2003), written anew for this file's streams:
//   Copyright 2003-2005 Colin Percival. All rights reserved.
//   Redistribution and use in source and binary forms, with or without modification, are
//   permitted providing that the following conditions are met: 1. Redistributions of source code
//   must retain the above copyright notice, this list of conditions and the following disclaimer.
//   2. Redistributions in binary form must reproduce the above copyright notice, this list of
//   conditions and the following disclaimer in the documentation and/or other materials provided
//   with the distribution.
//   THIS SOFTWARE IS PROVIDED BY THE AUTHOR ``AS IS'' AND ANY EXPRESS OR IMPLIED WARRANTIES,
//   INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A
//   PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE AUTHOR BE LIABLE FOR ANY DIRECT,
//   INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED
//   TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS
//   INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT
//   LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF
//   THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.
// The suffix array is libdivsufsort's (MIT); the streams are compressed with libzstd.
#include "deltamaker.h"

#include "deltapatch.h"

#include <QFile>

#include <divsufsort.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct CCtxFree
{
    void operator()(ZSTD_CCtx *context) const { ZSTD_freeCCtx(context); }
};

bool failed(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

void appendVarint(std::vector<uchar> *out, quint64 value)
{
    while (value >= 0x80) {
        out->push_back(uchar(value | 0x80));
        value >>= 7;
    }
    out->push_back(uchar(value));
}

quint64 zigzag(qint64 value)
{
    return (quint64(value) << 1) ^ quint64(value >> 63);
}

// The frame of one stream, within the window the updater decodes with.
bool compress(const std::vector<uchar> &data, int level, QByteArray *frame, QString *error)
{
    const std::unique_ptr<ZSTD_CCtx, CCtxFree> context(ZSTD_createCCtx());
    if (!context)
        return failed(error, QStringLiteral("no memory for the compressor"));
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, DeltaPatch::maxWindowLog);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 1);
    frame->resize(int(ZSTD_compressBound(data.size())));
    const size_t written = ZSTD_compress2(context.get(), frame->data(), size_t(frame->size()), data.data(), data.size());
    if (ZSTD_isError(written))
        return failed(error, QStringLiteral("cannot compress: %1").arg(QString::fromLatin1(ZSTD_getErrorName(written))));
    frame->truncate(int(written));
    return true;
}

// memcmp's order of two spans, taken in blocks up to the first that differs: the sanitizers'
// memcmp checks the whole span it is given before it compares, which made the search quadratic
// in the sanitizer build; in blocks it reads no further than a plain memcmp would.
int order(const uchar *a, const uchar *b, qint64 size)
{
    constexpr qint64 block = 4096;
    for (qint64 done = 0; done < size; done += block) {
        const int result = std::memcmp(a + done, b + done, size_t(std::min(block, size - done)));
        if (result != 0)
            return result;
    }
    return 0;
}

// The longest common prefix of the new bytes at scan and the earlier file's suffixes, found by
// binary search in the suffix array; its length, and where it starts in the earlier file.
qint64 longestMatch(const std::vector<saidx_t> &suffixes, const uchar *earlier, qint64 earlierSize, const uchar *wanted,
                    qint64 wantedSize, qint64 *position)
{
    const auto common = [&](qint64 at) {
        const qint64 most = std::min(earlierSize - at, wantedSize);
        qint64 length = 0;
        while (length < most && earlier[at + length] == wanted[length])
            ++length;
        return length;
    };
    qint64 low = 0;
    qint64 high = qint64(suffixes.size()) - 1;
    while (high - low >= 2) {
        const qint64 middle = low + (high - low) / 2;
        const qint64 at = suffixes[size_t(middle)];
        const qint64 most = std::min(earlierSize - at, wantedSize);
        if (order(earlier + at, wanted, most) < 0)
            low = middle;
        else
            high = middle;
    }
    const qint64 lowLength = common(suffixes[size_t(low)]);
    const qint64 highLength = common(suffixes[size_t(high)]);
    if (lowLength > highLength) {
        *position = suffixes[size_t(low)];
        return lowLength;
    }
    *position = suffixes[size_t(high)];
    return highLength;
}

struct Streams
{
    std::vector<quint64> copied, added;
    std::vector<qint64> steps;
    std::vector<uchar> differences, additions;
};

// bsdiff's scan: a match is taken where it is longer by 8 bytes than what the current alignment
// of the two files already gives; between two matches, the run from the last one is stretched
// forward and the next one backward as far as half their bytes agree, and the rest is added.
void scan(const uchar *earlier, qint64 earlierSize, const uchar *wanted, qint64 wantedSize, Streams *out)
{
    std::vector<saidx_t> suffixes(size_t(std::max<qint64>(earlierSize, 1)));
    if (earlierSize > 0)
        divsufsort(earlier, suffixes.data(), saidx_t(earlierSize));
    const auto at = [&](qint64 i) { return i >= 0 && i < earlierSize; };
    qint64 position = 0, length = 0, lastScan = 0, lastPosition = 0, lastOffset = 0;
    qint64 here = 0;
    while (here < wantedSize) {
        qint64 alignedScore = 0;
        qint64 counted = here += length;
        for (; here < wantedSize; ++here) {
            length = earlierSize > 0 ? longestMatch(suffixes, earlier, earlierSize, wanted + here, wantedSize - here, &position) : 0;
            for (; counted < here + length; ++counted) {
                if (at(counted + lastOffset) && earlier[counted + lastOffset] == wanted[counted])
                    ++alignedScore;
            }
            if ((length == alignedScore && length != 0) || length > alignedScore + 8)
                break;
            if (at(here + lastOffset) && earlier[here + lastOffset] == wanted[here])
                --alignedScore;
        }
        if (length == alignedScore && here != wantedSize)
            continue;
        // Forward from the last match, as far as more than half agrees.
        qint64 forward = 0;
        for (qint64 i = 0, agree = 0, best = 0; lastScan + i < here && lastPosition + i < earlierSize;) {
            if (earlier[lastPosition + i] == wanted[lastScan + i])
                ++agree;
            ++i;
            if (agree * 2 - i > best * 2 - forward) {
                best = agree;
                forward = i;
            }
        }
        // Backward from the next match.
        qint64 backward = 0;
        if (here < wantedSize) {
            for (qint64 i = 1, agree = 0, best = 0; here >= lastScan + i && position >= i; ++i) {
                if (earlier[position - i] == wanted[here - i])
                    ++agree;
                if (agree * 2 - i > best * 2 - backward) {
                    best = agree;
                    backward = i;
                }
            }
        }
        // Where the two overlap, the split that agrees best.
        if (lastScan + forward > here - backward) {
            const qint64 overlap = (lastScan + forward) - (here - backward);
            qint64 split = 0;
            for (qint64 i = 0, score = 0, best = 0; i < overlap; ++i) {
                if (wanted[lastScan + forward - overlap + i] == earlier[lastPosition + forward - overlap + i])
                    ++score;
                if (wanted[here - backward + i] == earlier[position - backward + i])
                    --score;
                if (score > best) {
                    best = score;
                    split = i + 1;
                }
            }
            forward += split - overlap;
            backward -= split;
        }
        for (qint64 i = 0; i < forward; ++i)
            out->differences.push_back(uchar(wanted[lastScan + i] - earlier[lastPosition + i]));
        const qint64 added = (here - backward) - (lastScan + forward);
        out->additions.insert(out->additions.end(), wanted + lastScan + forward, wanted + lastScan + forward + added);
        out->copied.push_back(quint64(forward));
        out->added.push_back(quint64(added));
        out->steps.push_back((position - backward) - (lastPosition + forward));
        lastScan = here - backward;
        lastPosition = position - backward;
        lastOffset = position - here;
    }
}

} // namespace

bool DeltaMaker::create(const QString &base, const QString &file, const QString &patch, QString *error, int level)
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

    Streams streams;
    scan(reinterpret_cast<const uchar *>(before.constData()), before.size(), reinterpret_cast<const uchar *>(after.constData()),
         after.size(), &streams);
    // The last run ends at the end of the new file; its step is never taken, so it may lead anywhere.
    if (!streams.steps.empty())
        streams.steps.back() = 0;
    std::vector<uchar> controls;
    appendVarint(&controls, streams.copied.size());
    for (const quint64 value : streams.copied)
        appendVarint(&controls, value);
    for (const quint64 value : streams.added)
        appendVarint(&controls, value);
    for (const qint64 value : streams.steps)
        appendVarint(&controls, zigzag(value));
    if (qint64(controls.size()) > DeltaPatch::maxControlBytes)
        return failed(error, QStringLiteral("%1 differs from %2 in too many places for this kind").arg(file, base));

    QByteArray gaps, values;
    DeltaPatch::sparse(streams.differences.data(), qint64(streams.differences.size()), &gaps, &values);
    streams.differences = std::vector<uchar>();
    const auto bytesOf = [](const QByteArray &bytes) { return std::vector<uchar>(bytes.cbegin(), bytes.cend()); };
    QByteArray frames[4];
    if (!compress(controls, level, &frames[0], error) || !compress(bytesOf(gaps), level, &frames[1], error)
        || !compress(bytesOf(values), level, &frames[2], error) || !compress(streams.additions, level, &frames[3], error))
        return false;
    QFile result(patch);
    const QByteArray header = DeltaPatch::header(quint64(before.size()), quint64(after.size()), quint64(frames[0].size()),
                                                 quint64(frames[1].size()), quint64(frames[2].size()), quint64(frames[3].size()));
    bool written = result.open(QIODevice::WriteOnly | QIODevice::Truncate) && result.write(header) == header.size();
    for (const QByteArray &frame : frames)
        written = written && result.write(frame) == frame.size();
    if (!written || !result.flush()) {
        result.close();
        // A part that stays is no patch anyone lists; the publisher writes into its staging folder.
        QFile::remove(patch);
        return failed(error, QStringLiteral("cannot write %1").arg(patch));
    }
    return true;
}
