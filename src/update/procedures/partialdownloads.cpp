#include "partialdownloads.h"

#include "files.h"
#include "lastingstep.h"
#include "logging.h"
#include "manifest.h"
#include "platform.h"
#include "versionnumber.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

PartialDownloads::PartialDownloads(const QString &productFolder, const QString &version)
    : m_productFolder(productFolder)
    , m_version(version)
{
}

QString PartialDownloads::root() const
{
    return m_productFolder.isEmpty() ? QString() : m_productFolder + QLatin1Char('/') + Manifest::partialFolderName();
}

QString PartialDownloads::tagSuffix()
{
    return QStringLiteral(".tag");
}

void PartialDownloads::prepare()
{
    m_folder.clear();
    const QString root = this->root();
    if (root.isEmpty() || !VersionNumber::isPlain(m_version))
        return;
    const QFileInfo rootInfo(root);
    if (Platform::isLink(root) || rootInfo.isSymLink() || (rootInfo.exists() && !rootInfo.isDir())) {
        qCWarning(lcUpdate).noquote() << "no partial downloads kept: not a folder of ours," << root;
        return;
    }
    // Partial downloads of another version are of no use to this one.
    const QFileInfoList kept = QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : kept) {
        if (entry.fileName() != m_version && !Platform::removeTree(entry.filePath()))
            qCWarning(lcUpdate).noquote() << "partial downloads of another version not removed:" << entry.filePath();
    }
    const QString folder = root + QLatin1Char('/') + m_version;
    if (!QDir().mkpath(folder) || Platform::isLink(folder) || QFileInfo(folder).isSymLink()) {
        qCWarning(lcUpdate).noquote() << "no partial downloads kept: cannot make" << folder;
        return;
    }
    m_folder = folder;
}

QString PartialDownloads::path(const UpdateFile &file) const
{
    if (m_folder.isEmpty())
        return QString();
    // One name per file and content: bytes of another content of the file, or of another file,
    // are never continued.
    const QByteArray identity = (file.path + QLatin1Char('\n') + file.name + QLatin1Char('\n') + file.hashCode + QLatin1Char('\n') + file.sha256).toUtf8();
    return m_folder + QLatin1Char('/') + QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex());
}

bool PartialDownloads::take(const UpdateFile &file, const QString &staged, qint64 resumedAt, QString *why)
{
    const QString partial = path(file);
    if (partial.isEmpty())
        return true;
    if (resumedAt > 0)
        qCInfo(lcUpdate).noquote() << "download continued at byte" << resumedAt << "of" << file.path + file.name;
    // Complete, the file goes where it is checked; its tag is of no more use.
    LastingStep::report(QStringLiteral("downloaded"), staged);
    // What becomes an installed file is a file of the program's own, with no second name.
    QString fault;
    if (!Platform::isOwnFile(partial, &fault)) {
        *why = QStringLiteral("%1 is not the download's own file: %2").arg(partial, fault);
        QFile::remove(partial);
        return false;
    }
    if (!Files::clear(staged) || !QFile::rename(partial, staged)) {
        *why = QStringLiteral("cannot move %1 to %2").arg(partial, staged);
        return false;
    }
    // A tag left without its file is never used (nothing to continue) and goes with the folder
    // once the version's files are in place.
    QFile::remove(partial + tagSuffix());
    return true;
}

void PartialDownloads::keepForRetry()
{
    if (m_folder.isEmpty())
        return;
    // Without a tag a partial download cannot be continued. A folder left without any goes.
    const QFileInfoList partials = QDir(m_folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &partial : partials) {
        const QString path = partial.filePath();
        const bool tag = path.endsWith(tagSuffix());
        const QString other = tag ? path.chopped(tagSuffix().size()) : path + tagSuffix();
        // Best effort: an untagged file left is written over from its start next time.
        if (!QFileInfo(other).isFile())
            QFile::remove(path);
    }
    if (QDir().rmdir(m_folder))
        QDir().rmdir(root());
}

void PartialDownloads::dropIfOpened(const QString &productFolder)
{
    const QString root = productFolder + QLatin1Char('/') + Manifest::partialFolderName();
    const QFileInfo rootInfo(root);
    if (!rootInfo.exists() && !rootInfo.isSymLink())
        return;
    // The product folder, the partial downloads or a version's folder of them open to users: what
    // lies there may be theirs (links to files elsewhere, files with a second name).
    bool opened = Platform::userRights(productFolder).open() || Platform::userRights(root).open();
    if (!opened && rootInfo.isDir()) {
        const QFileInfoList versions = QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo &version : versions)
            opened = opened || Platform::userRights(version.filePath()).open();
    }
    if (!opened)
        return;
    if (Platform::removeTree(root))
        qCInfo(lcUpdate).noquote() << "partial downloads kept while users could write there removed:" << root;
    else
        qCWarning(lcUpdate).noquote() << "partial downloads kept while users could write there not removed:" << root;
}

void PartialDownloads::removeAll()
{
    if (!root().isEmpty() && !Platform::removeTree(root()))
        qCWarning(lcUpdate).noquote() << "partial downloads not removed:" << root();
}
