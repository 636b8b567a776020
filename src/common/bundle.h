#pragma once

#include "bundlelayout.h"
#include "bundlerecord.h"
#include "filerange.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

// The files a single-file installer carries inside itself, read from its own file in place:
// nothing is unpacked anywhere first. Opening it checks everything but the package (its places,
// the hash of the rest, the index); the package's hash is checked by packageIntact(), along the
// extraction, which reads the package where it lies. The file stays open while the bundle lives,
// so that on Windows it cannot be renamed and replaced in the meantime.
class Bundle
{
public:
    // The bundle the record describes in file; check intact() before anything else.
    static std::shared_ptr<const Bundle> open(const QString &file, const BundleRecord &record);

    // False when the file was cut off or changed after it was made (the places, the hash of all
    // but the package, or the index do not hold): nothing of it may be read then.
    bool intact() const { return m_fault.isEmpty(); }
    QString fault() const { return m_fault; }
    // The language of the brand it was made for.
    bool english() const { return m_record.english; }
    // The version of the client its package holds.
    QString version() const { return m_contents.version; }
    FileRange package() const;

    // The side files by name, as they lay beside the installer; names compare as Windows
    // compares them, without regard to case.
    bool has(const QString &name) const;
    // The file's bytes; empty (found false) when it is not carried or holds more than maxSize.
    QByteArray read(const QString &name, qint64 maxSize, bool *found = nullptr) const;
    // Writes the file to target, which must not exist yet. False when it is not carried or the
    // copy cannot be written (what was written is removed).
    bool copyTo(const QString &name, const QString &target) const;

    // Whether the package's bytes are those the bundle was made with. Reads the package once;
    // stop, when set meanwhile, ends the reading (false).
    bool packageIntact(const std::atomic<bool> *stop = nullptr) const;

    // What the installer says of a bundle that was cut off or damaged, in the language given.
    static QString incompleteMessage(bool chinese);

private:
    const BundleLayout::Entry *entry(const QString &name) const;

    QString m_path;
    BundleRecord m_record;
    BundleLayout::Contents m_contents;
    QString m_fault;
    mutable std::mutex m_mutex; // m_file is read from more than one thread
    mutable QFile m_file;
};
