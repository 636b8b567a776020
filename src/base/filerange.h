#pragma once

#include <QString>

// A part of a file read as a file of its own: the package inside a bundle, or a whole file.
// Offsets read through it count from at; nothing before at or after at + size is read.
class FileRange
{
public:
    QString path;
    qint64 at = 0;
    qint64 size = -1; // -1: up to the file's end

    FileRange() = default;
    FileRange(const QString &file, qint64 start = 0, qint64 length = -1)
        : path(file)
        , at(start)
        , size(length)
    {
    }
    // The range's length in a file of fileSize bytes; -1 when the range does not lie inside it.
    qint64 lengthIn(qint64 fileSize) const
    {
        if (at < 0 || at > fileSize)
            return -1;
        if (size < 0)
            return fileSize - at;
        return size <= fileSize - at ? size : -1;
    }
};
