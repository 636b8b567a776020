#include "windowedfile.h"

namespace {
// A directory record or a local header and its name fit; a window costs one read.
constexpr qint64 windowSize = 4096;
} // namespace

WindowedFile::WindowedFile(const FileRange &range, QObject *parent)
    : QIODevice(parent)
    , m_file(range.path)
    , m_range(range)
{
}

bool WindowedFile::open(OpenMode mode)
{
    if ((mode & ReadWrite) != ReadOnly || !m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    for (Window &window : m_windows)
        window = Window();
    // The size is asked for at every read; a file's size is a system call each time.
    m_size = m_range.lengthIn(m_file.size());
    if (m_size < 0) {
        m_file.close();
        return false;
    }
    // Unbuffered: the windows are the buffer.
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void WindowedFile::close()
{
    QIODevice::close();
    m_file.close();
}

qint64 WindowedFile::size() const
{
    return m_size;
}

bool WindowedFile::fill(Window &window, qint64 at)
{
    window.at = -1;
    window.bytes.resize(int(qMin(windowSize, m_size - at)));
    if (window.bytes.isEmpty() || !m_file.seek(m_range.at + at) || m_file.read(window.bytes.data(), window.bytes.size()) != window.bytes.size())
        return false;
    window.at = at;
    return true;
}

qint64 WindowedFile::readData(char *data, qint64 maxSize)
{
    qint64 at = pos();
    maxSize = qMax<qint64>(0, qMin(maxSize, m_size - at));
    // Large reads (an entry's data) go straight to the file.
    if (maxSize > windowSize) {
        if (!m_file.seek(m_range.at + at))
            return -1;
        return m_file.read(data, maxSize);
    }
    qint64 done = 0;
    while (done < maxSize) {
        Window *window = nullptr;
        for (Window &candidate : m_windows) {
            if (candidate.at >= 0 && at >= candidate.at && at < candidate.at + candidate.bytes.size())
                window = &candidate;
        }
        if (!window) {
            window = m_windows[0].used <= m_windows[1].used ? &m_windows[0] : &m_windows[1];
            if (!fill(*window, at))
                return done > 0 ? done : -1;
        }
        window->used = ++m_reads;
        const qint64 count = qMin(maxSize - done, window->at + window->bytes.size() - at);
        memcpy(data + done, window->bytes.constData() + (at - window->at), size_t(count));
        done += count;
        at += count;
    }
    return done;
}
