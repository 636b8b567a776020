/*
 * Reads a single-file installer's carried files straight out of its own file, without unpacking
 * them first. open() builds a Bundle whose fault records the first check that fails. entry()
 * refuses every lookup while a fault is set, so has(), read() and copyTo() see nothing of a
 * damaged bundle. read() and copyTo() share the one open m_file, and they take m_mutex around each
 * seek and read because its position is shared. packageIntact() opens a QFile of its own instead.
 */
#include "bundle.h"

#include "lastingstep.h"
#include "logging.h"

#include <QDir>

std::shared_ptr<const Bundle> Bundle::open(const QString &file, const BundleRecord &record)
{
    auto bundle = std::make_shared<Bundle>();
    bundle->m_path = file;
    bundle->m_record = record;
    bundle->m_file.setFileName(file);
    // fault refers into the bundle, so every assignment below records the reason on the returned
    // object; even a failed open returns the bundle, with intact() false.
    QString &fault = bundle->m_fault;
    if (!bundle->m_file.open(QIODevice::ReadOnly)) {
        fault = QStringLiteral("the installer cannot read its own file %1").arg(QDir::toNativeSeparators(file));
        return bundle;
    }
    const QByteArray head = bundle->m_file.read(BundleLayout::headSize);
    // Each later check runs only while fault is still empty, so fault names the first check that
    // failed.
    fault = BundleLayout::checkPlaces(record, head, bundle->m_file.size());
    if (fault.isEmpty()) {
        // The head as read is handed to zeroed(), and the digest over restSpans is compared with
        // the record's restSha256.
        const QByteArray rest = BundleLayout::digest(bundle->m_file, BundleLayout::restSpans(record), BundleLayout::zeroed(record, head));
        if (rest != record.restSha256)
            fault = QStringLiteral("the installer's bytes outside its package are not those it was made with");
    }
    if (fault.isEmpty() && bundle->m_file.seek(record.indexAt)) {
        bundle->m_contents = BundleLayout::readIndex(bundle->m_file.read(record.indexSize), record);
        fault = bundle->m_contents.fault;
    }
    if (fault.isEmpty())
        qCInfo(lcInstall).noquote() << "the installer carries version" << bundle->version() << "and"
                                    << bundle->m_contents.files.size() << "files beside its package";
    else
        qCWarning(lcInstall).noquote() << "the installer's own file is cut off or damaged:" << fault;
    return bundle;
}

FileRange Bundle::package() const
{
    return FileRange(m_path, m_record.packageAt, m_record.packageSize);
}

const BundleLayout::Entry *Bundle::entry(const QString &name) const
{
    if (!intact())
        return nullptr;
    // Folding both sides makes "TS.ini" and "ts.INI" the same name; with duplicate names the first
    // in index order is returned.
    const QString key = name.toCaseFolded();
    for (const BundleLayout::Entry &file : m_contents.files) {
        if (file.name.toCaseFolded() == key)
            return &file;
    }
    return nullptr;
}

bool Bundle::has(const QString &name) const
{
    return entry(name) != nullptr;
}

QByteArray Bundle::read(const QString &name, qint64 maxSize, bool *found) const
{
    if (found)
        *found = false;
    const BundleLayout::Entry *file = entry(name);
    // An entry larger than maxSize is refused before any byte is read, with found still false.
    if (!file || file->size > maxSize)
        return QByteArray();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_file.seek(file->at))
        return QByteArray();
    const QByteArray bytes = m_file.read(file->size);
    // A short read gives empty bytes, never a partial file.
    if (bytes.size() != file->size)
        return QByteArray();
    if (found)
        *found = true;
    return bytes;
}

bool Bundle::copyTo(const QString &name, const QString &target) const
{
    const BundleLayout::Entry *file = entry(name);
    if (!file)
        return false;
    LastingStep::report(QStringLiteral("copy"), target);
    QFile out(target);
    // NewOnly makes the open fail when target already exists, so an existing file is never
    // overwritten or removed below.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    bool written = m_file.seek(file->at);
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    // Reads in 1 MiB chunks: a 2.5 MiB entry takes reads of 1, 1 and 0.5 MiB, and a read of zero
    // or less ends the loop with written false.
    for (qint64 done = 0; written && done < file->size;) {
        const qint64 count = m_file.read(buffer.data(), qMin<qint64>(buffer.size(), file->size - done));
        written = count > 0 && out.write(buffer.constData(), count) == count;
        done += qMax<qint64>(count, 0);
    }
    written = written && out.flush();
    out.close();
    if (!written)
        out.remove();
    return written;
}

bool Bundle::packageIntact(const std::atomic<bool> *stop) const
{
    if (!intact())
        return false;
    // A reading of its own: the side files may be read at the same time.
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    // One span, packageSize bytes from packageAt, with nothing zeroed; an empty digest counts as
    // not intact.
    const QByteArray digest = BundleLayout::digest(file, {{m_record.packageAt, m_record.packageSize}}, {}, stop);
    const bool intact = !digest.isEmpty() && digest == m_record.packageSha256;
    // A reading ended by stop is not logged as damage.
    if (!intact && !(stop && stop->load()))
        qCWarning(lcInstall) << "the package inside the installer is not the one it was made with";
    return intact;
}

QString Bundle::incompleteMessage(bool chinese)
{
    return chinese ? QStringLiteral("下载不完整，请重新下载。") : QStringLiteral("The download is incomplete, download it again.");
}
