#pragma once

#include "filerange.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>

// A read-only file that keeps the last two small windows it read. The zip library reads an
// archive's directory and the entries' headers in many small reads, each after a seek, going
// back and forth between the directory and the header; a plain file would make two system calls
// and refill a 16 KB buffer for each, which cost more than the data's unpacking.
// It reads a range of its file as the whole (the package inside a single-file installer): the
// zip library's offsets count from the range's start and it sees nothing outside.
class WindowedFile : public QIODevice
{
    Q_OBJECT
public:
    explicit WindowedFile(const FileRange &range, QObject *parent = nullptr);

    bool open(OpenMode mode) override; // read-only
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    struct Window
    {
        qint64 at = -1;
        QByteArray bytes;
        quint64 used = 0; // when it was last read, to replace the one unused the longer
    };
    bool fill(Window &window, qint64 at);

    QFile m_file;
    FileRange m_range;
    qint64 m_size = 0;
    Window m_windows[2];
    quint64 m_reads = 0;
};
