#include "deltapatch.h"

#include "binarypatch.h"

#include <QFile>
#include <QtEndian>

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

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

// One LEB128 varint from [at, end); false when it runs past the end or past 64 bits.
bool readVarint(const uchar *&at, const uchar *end, quint64 *value)
{
    quint64 result = 0;
    for (int shift = 0; shift < 64 && at < end; shift += 7) {
        const uchar byte = *at++;
        result |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            // The tenth byte may carry one bit only.
            if (shift == 63 && byte > 1)
                return false;
            *value = result;
            return true;
        }
    }
    return false;
}

// Steps back in the earlier file are negative: zigzag keeps small ones short.
qint64 unzigzag(quint64 value)
{
    return qint64(value >> 1) ^ -qint64(value & 1);
}

// One of the two byte streams: a zstd frame read into the caller's blocks with a bounded window.
class Stream
{
public:
    Stream(const uchar *frame, size_t size)
        : m_context(ZSTD_createDCtx())
        , m_in{frame, size, 0}
    {
        if (m_context)
            ZSTD_DCtx_setParameter(m_context.get(), ZSTD_d_windowLogMax, DeltaPatch::maxWindowLog);
    }
    bool valid() const { return bool(m_context); }

    // Exactly size bytes into out; false with a reason when the frame is damaged or ends before.
    bool read(uchar *out, size_t size, QString *why)
    {
        ZSTD_outBuffer buffer{out, size, 0};
        // One frame only: what follows an ended one is never read as more of the stream.
        if (m_ended && size > 0) {
            *why = QStringLiteral("a stream gives less than the records take");
            return false;
        }
        while (buffer.pos < buffer.size) {
            const size_t inBefore = m_in.pos;
            const size_t outBefore = buffer.pos;
            const size_t hint = ZSTD_decompressStream(m_context.get(), &buffer, &m_in);
            if (ZSTD_isError(hint)) {
                *why = QStringLiteral("damaged: %1").arg(QString::fromLatin1(ZSTD_getErrorName(hint)));
                return false;
            }
            // 0: the frame ended with this call (a next call would begin another frame).
            m_ended = hint == 0;
            if (buffer.pos < buffer.size && (m_ended || (m_in.pos == inBefore && buffer.pos == outBefore))) {
                *why = QStringLiteral("a stream gives less than the records take");
                return false;
            }
        }
        return true;
    }

    // Up to capacity bytes into out, at least one unless the frame ended (got 0 then).
    bool readSome(uchar *out, size_t capacity, size_t *got, QString *why)
    {
        ZSTD_outBuffer buffer{out, capacity, 0};
        while (buffer.pos == 0 && !m_ended) {
            const size_t inBefore = m_in.pos;
            const size_t hint = ZSTD_decompressStream(m_context.get(), &buffer, &m_in);
            if (ZSTD_isError(hint)) {
                *why = QStringLiteral("damaged: %1").arg(QString::fromLatin1(ZSTD_getErrorName(hint)));
                return false;
            }
            m_ended = hint == 0;
            if (!m_ended && buffer.pos == 0 && m_in.pos == inBefore) {
                *why = QStringLiteral("a stream is cut off");
                return false;
            }
        }
        *got = buffer.pos;
        return true;
    }

    // The frame ends here (its checksum read and right) and nothing follows it.
    bool finish(QString *why)
    {
        // Room for one byte: the decoder reads the frame's end only where it could write, and
        // a byte that comes out is one more than the records take.
        uchar extra = 0;
        while (!m_ended) {
            ZSTD_outBuffer buffer{&extra, 1, 0};
            const size_t inBefore = m_in.pos;
            const size_t hint = ZSTD_decompressStream(m_context.get(), &buffer, &m_in);
            if (ZSTD_isError(hint)) {
                *why = QStringLiteral("damaged: %1").arg(QString::fromLatin1(ZSTD_getErrorName(hint)));
                return false;
            }
            if (buffer.pos > 0) {
                *why = QStringLiteral("a stream gives more than the records take");
                return false;
            }
            m_ended = hint == 0;
            if (!m_ended && m_in.pos == inBefore) {
                *why = QStringLiteral("a stream is cut off");
                return false;
            }
        }
        if (m_in.pos != m_in.size) {
            *why = QStringLiteral("a stream goes on after its frame");
            return false;
        }
        return true;
    }

private:
    std::unique_ptr<ZSTD_DCtx, DCtxFree> m_context;
    ZSTD_inBuffer m_in;
    bool m_ended = false;
};

// A stream's bytes one at a time, decoded a block ahead.
class ByteReader
{
public:
    explicit ByteReader(Stream *stream)
        : m_stream(stream)
    {
    }
    bool next(uchar *out, QString *why)
    {
        if (m_at == m_size) {
            m_at = 0;
            if (!m_stream->readSome(m_buffer, sizeof m_buffer, &m_size, why))
                return false;
            if (m_size == 0) {
                *why = QStringLiteral("a stream gives less than the records take");
                return false;
            }
        }
        *out = m_buffer[m_at++];
        return true;
    }
    // Every byte decoded was taken, the frame ends and nothing follows it.
    bool finish(QString *why)
    {
        if (m_at != m_size) {
            *why = QStringLiteral("a stream gives more than the records take");
            return false;
        }
        return m_stream->finish(why);
    }

private:
    Stream *m_stream;
    uchar m_buffer[16 * 1024];
    size_t m_size = 0;
    size_t m_at = 0;
};

// The differences from their gaps and values: total bytes in all, handed out block by block.
class Differences
{
public:
    Differences(ByteReader *gaps, ByteReader *values, quint64 total)
        : m_gaps(gaps)
        , m_values(values)
        , m_total(total)
    {
    }
    // The first run; there is always one, if only of no zeros.
    bool start(QString *why) { return readGap(why); }
    bool read(uchar *out, size_t size, QString *why)
    {
        size_t done = 0;
        while (done < size) {
            if (m_zeros > 0) {
                const size_t now = size_t(std::min<quint64>(m_zeros, size - done));
                std::fill_n(out + done, now, uchar(0));
                done += now;
                m_zeros -= now;
                m_given += now;
                continue;
            }
            // The zeros are done: a value, then the run before the next one.
            if (!m_values->next(out + done, why))
                return false;
            ++done;
            ++m_given;
            if (!readGap(why))
                return false;
        }
        return true;
    }
    bool finish(QString *why)
    {
        if (m_zeros > 0) {
            *why = QStringLiteral("a stream gives more than the records take");
            return false;
        }
        return m_gaps->finish(why) && m_values->finish(why);
    }

private:
    bool readGap(QString *why)
    {
        quint64 run = 0;
        uchar byte = 255;
        while (byte == 255) {
            if (!m_gaps->next(&byte, why))
                return false;
            run += byte;
            // No run past the records' bytes: a stream of 255s ends here, not at its end.
            if (run > m_total - m_given) {
                *why = QStringLiteral("a stream gives more than the records take");
                return false;
            }
        }
        m_zeros = run;
        return true;
    }

    ByteReader *m_gaps;
    ByteReader *m_values;
    quint64 m_total;
    quint64 m_given = 0;
    quint64 m_zeros = 0;
};

} // namespace

const QByteArray &DeltaPatch::magic()
{
    static const QByteArray bytes("HVDELTA\x02", 8);
    return bytes;
}

bool DeltaPatch::isDeltaPatch(const QByteArray &start)
{
    return start.startsWith(magic());
}

QByteArray DeltaPatch::header(quint64 baseSize, quint64 resultSize, quint64 controls, quint64 gaps, quint64 values,
                              quint64 additions)
{
    QByteArray bytes = magic();
    for (const quint64 value : {baseSize, resultSize, controls, gaps, values, additions}) {
        char field[8];
        qToLittleEndian(value, field);
        bytes.append(field, 8);
    }
    return bytes;
}

void DeltaPatch::sparse(const uchar *differences, qint64 size, QByteArray *gaps, QByteArray *values)
{
    const auto run = [gaps](qint64 zeros) {
        for (; zeros >= 255; zeros -= 255)
            gaps->append(char(255));
        gaps->append(char(zeros));
    };
    qint64 last = 0;
    for (qint64 i = 0; i < size; ++i) {
        if (differences[i] != 0) {
            run(i - last);
            values->append(char(differences[i]));
            last = i + 1;
        }
    }
    run(size - last);
}

bool DeltaPatch::apply(const QString &base, const QString &patch, const QString &target, QString *error, qint64 expectedSize)
{
    QFile baseFile(base);
    QFile patchFile(patch);
    if (!baseFile.open(QIODevice::ReadOnly))
        return failed(error, QStringLiteral("cannot read %1").arg(base));
    if (!patchFile.open(QIODevice::ReadOnly))
        return failed(error, QStringLiteral("cannot read %1").arg(patch));
    const qint64 patchSize = patchFile.size();
    if (patchSize < headerSize)
        return failed(error, QStringLiteral("%1 is not a patch").arg(patch));
    // The patch is mapped: the three frames are read side by side from their places in it.
    const uchar *bytes = patchFile.map(0, patchSize);
    if (!bytes)
        return failed(error, QStringLiteral("cannot map %1: %2").arg(patch, patchFile.errorString()));
    if (!isDeltaPatch(QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), headerSize)))
        return failed(error, QStringLiteral("%1 is not a patch").arg(patch));
    quint64 field[6];
    for (int i = 0; i < 6; ++i)
        field[i] = qFromLittleEndian<quint64>(bytes + 8 + 8 * i);
    const quint64 baseSize = field[0];
    const quint64 resultSize = field[1];
    const quint64 frames[4] = {field[2], field[3], field[4], field[5]};
    if (baseSize != quint64(baseFile.size()))
        return failed(error, QStringLiteral("%1 was made for a file of %2 bytes, not for %3").arg(patch).arg(baseSize).arg(base));
    if (resultSize > quint64(BinaryPatch::maxFileSize))
        return failed(error, QStringLiteral("%1 does not declare a result the updater takes").arg(patch));
    if (expectedSize >= 0 && resultSize != quint64(expectedSize))
        return failed(error, QStringLiteral("%1 declares a result of %2 bytes, not the %3 expected").arg(patch).arg(resultSize).arg(expectedSize));
    // The frames fill the rest of the file exactly: nothing before, between or after them is read.
    quint64 left = quint64(patchSize - headerSize);
    for (const quint64 frame : frames) {
        if (frame > left)
            return failed(error, QStringLiteral("%1 is cut off").arg(patch));
        left -= frame;
    }
    if (left != 0)
        return failed(error, QStringLiteral("%1 goes on after its frames").arg(patch));
    const uchar *controlFrame = bytes + headerSize;
    const uchar *gapFrame = controlFrame + frames[0];
    const uchar *valueFrame = gapFrame + frames[1];
    const uchar *additionFrame = valueFrame + frames[2];

    // The controls, read whole within their bound.
    const unsigned long long controlSize = ZSTD_getFrameContentSize(controlFrame, size_t(frames[0]));
    if (controlSize == ZSTD_CONTENTSIZE_ERROR || controlSize == ZSTD_CONTENTSIZE_UNKNOWN
        || controlSize > quint64(maxControlBytes) || ZSTD_findFrameCompressedSize(controlFrame, size_t(frames[0])) != frames[0])
        return failed(error, QStringLiteral("%1 is damaged: its controls").arg(patch));
    std::vector<uchar> controls(std::max<size_t>(size_t(controlSize), 1));
    const size_t controlRead = ZSTD_decompress(controls.data(), size_t(controlSize), controlFrame, size_t(frames[0]));
    if (ZSTD_isError(controlRead) || controlRead != controlSize)
        return failed(error, QStringLiteral("%1 is damaged: its controls").arg(patch));
    // Three cursors, one per column; each column is found by walking the one before.
    const uchar *end = controls.data() + controlSize;
    const uchar *column[3] = {controls.data(), nullptr, nullptr};
    quint64 records = 0;
    if (!readVarint(column[0], end, &records) || records > quint64(controlSize))
        return failed(error, QStringLiteral("%1 is damaged: its controls").arg(patch));
    const uchar *columnEnd[3] = {nullptr, nullptr, end};
    quint64 copiedInAll = 0; // the bytes the differences give, which the first column adds up to
    for (int c = 1; c < 3; ++c) {
        column[c] = column[c - 1];
        quint64 value = 0;
        for (quint64 r = 0; r < records; ++r) {
            if (!readVarint(column[c], end, &value))
                return failed(error, QStringLiteral("%1 is damaged: its controls").arg(patch));
            if (c == 1) {
                if (value > resultSize - copiedInAll)
                    return failed(error, QStringLiteral("%1 names a run outside the files").arg(patch));
                copiedInAll += value;
            }
        }
        columnEnd[c - 1] = column[c];
    }

    const uchar *earlier = nullptr;
    if (baseSize > 0) {
        earlier = baseFile.map(0, qint64(baseSize));
        if (!earlier)
            return failed(error, QStringLiteral("cannot map %1: %2").arg(base, baseFile.errorString()));
    }
    Stream gapStream(gapFrame, size_t(frames[1]));
    Stream valueStream(valueFrame, size_t(frames[2]));
    Stream additions(additionFrame, size_t(frames[3]));
    if (!gapStream.valid() || !valueStream.valid() || !additions.valid())
        return failed(error, QStringLiteral("no memory for the decoder"));
    ByteReader gaps(&gapStream);
    ByteReader values(&valueStream);
    Differences differences(&gaps, &values, copiedInAll);

    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failed(error, QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
    // A refused patch leaves no output: whatever it wrote is no file anyone should find.
    const auto refuse = [&](const QString &why) {
        out.close();
        QFile::remove(target);
        return failed(error, why);
    };
    std::vector<uchar> block(128 * 1024);
    {
        QString why;
        if (!differences.start(&why))
            return refuse(QStringLiteral("%1: %2").arg(patch, why));
    }
    quint64 written = 0;
    quint64 from = 0; // where the next copied run begins in the earlier file
    for (quint64 r = 0; r < records; ++r) {
        quint64 copied = 0, added = 0, stepCode = 0;
        if (!readVarint(column[0], columnEnd[0], &copied) || !readVarint(column[1], columnEnd[1], &added)
            || !readVarint(column[2], columnEnd[2], &stepCode))
            return refuse(QStringLiteral("%1 is damaged: its controls").arg(patch));
        // Every run within both files, checked before a byte of it is written.
        if (copied > resultSize - written || added > resultSize - written - copied || copied > baseSize - from)
            return refuse(QStringLiteral("%1 names a run outside the files").arg(patch));
        QString why;
        for (quint64 done = 0; done < copied;) {
            const size_t now = size_t(std::min<quint64>(block.size(), copied - done));
            if (!differences.read(block.data(), now, &why))
                return refuse(QStringLiteral("%1: %2").arg(patch, why));
            const uchar *source = earlier + from + done;
            for (size_t i = 0; i < now; ++i)
                block[i] = uchar(block[i] + source[i]);
            if (out.write(reinterpret_cast<const char *>(block.data()), qint64(now)) != qint64(now))
                return refuse(QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
            done += now;
        }
        for (quint64 done = 0; done < added;) {
            const size_t now = size_t(std::min<quint64>(block.size(), added - done));
            if (!additions.read(block.data(), now, &why))
                return refuse(QStringLiteral("%1: %2").arg(patch, why));
            if (out.write(reinterpret_cast<const char *>(block.data()), qint64(now)) != qint64(now))
                return refuse(QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
            done += now;
        }
        written += copied + added;
        // The step may lead anywhere within the earlier file, its end included, and nowhere else.
        const qint64 step = unzigzag(stepCode);
        const quint64 next = from + copied;
        if ((step < 0 && quint64(-(step + 1)) + 1 > next) || (step > 0 && quint64(step) > baseSize - next))
            return refuse(QStringLiteral("%1 names a run outside the files").arg(patch));
        from = next + quint64(step);
    }
    QString why;
    if (column[2] != end)
        return refuse(QStringLiteral("%1 is damaged: its controls").arg(patch));
    if (written != resultSize)
        return refuse(QStringLiteral("%1 gives %2 bytes, not the %3 it declares").arg(patch).arg(written).arg(resultSize));
    if (!differences.finish(&why) || !additions.finish(&why))
        return refuse(QStringLiteral("%1: %2").arg(patch, why));
    if (!out.flush())
        return refuse(QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
    out.close();
    if (out.error() != QFile::NoError)
        return refuse(QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
    return true;
}
