#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The images of a Windows icon file that become a partner client's icon. The file comes from a
// partner's download folder: every part of it is looked at within its bounds.
class IconFile
{
public:
    // The largest icon file read; a real one is a few hundred kilobytes.
    static constexpr qint64 maxFileSize = 64 * 1024 * 1024;

    // The icon images 7 down to 1 as (id, image bytes): the file's first seven 32-bit images,
    // the last of them under id 7; with fewer, the first fills the lower ids. A header or
    // directory entry cut off by the end of the file reads as zeros there. Empty, with the
    // reason, when the file holds no 32-bit image or a chosen image does not lie inside it.
    static QList<QPair<int, QByteArray>> iconImages(const QByteArray &file, QString *error = nullptr);
};
