#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Writes resources into a Windows executable (PE32 or PE32+) on any system, as the Windows
// resource update does: the named resources are added or replaced, every other resource stays,
// and the file remains a valid executable. The new resource section takes the place of the old
// one when that is the file's last section; otherwise it is added as a new last section.
//
// The executable is bytes this program did not make. Its whole layout is checked before anything
// is written (headers inside the file and of the sizes they declare, alignments the format
// allows, sections inside the file and apart from each other and the headers, a resource tree
// bounded in entries, depth and bytes, counts that fit their fields); what is not understood is
// refused. The result is read back with the same checks and compared with what was meant: every
// section and every resource but the replaced ones unchanged, the new ones there.
class PeResources
{
public:
    // items: (id, data) pairs of the given numeric type and language. The new file is written
    // beside the old one, read back and checked, and only then put in its place. False, with
    // the file byte for byte as it was, when it is not a PE file this writer understands, a
    // check fails or it cannot be written. A file that already holds exactly these resources is
    // left untouched (a signature over it stays valid).
    static bool update(const QString &file, quint16 type, quint16 language,
                       const QList<QPair<int, QByteArray>> &items, QString *error = nullptr);

    // The same on an executable's bytes: out receives the new executable, already checked.
    static bool updateImage(const QByteArray &image, quint16 type, quint16 language,
                            const QList<QPair<int, QByteArray>> &items, QByteArray *out, QString *error = nullptr);

    // The largest executable this writer takes.
    static constexpr qint64 maxFileSize = 512 * 1024 * 1024;
};
