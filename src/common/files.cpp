#include "files.h"

#include "lastingstep.h"
#include "logging.h"
#include "platform.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <limits>

bool Files::veryDel(const QString &path)
{
    if (path.isEmpty())
        return true;
    qCDebug(lcFiles) << path;

    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isSymLink() || info.isFile()) {
        // The entry itself, never what a link points at: on Windows a read-only ".lnk" loses its
        // attribute, elsewhere a link is removed as it is.
        Platform::makeRemovable(path);
        LastingStep::report(QStringLiteral("remove"), path);
        return QFile::remove(path);
    }
    // Links and junctions inside are removed as the entries they are, never entered.
    const bool removed = Platform::removeTree(path);
    qCDebug(lcFiles) << "dir:" << removed;
    // An emptied parent goes too, as far up as the folders are empty (a programs-menu folder
    // left with nothing in it).
    if (removed)
        QDir().rmpath(QFileInfo(path).absolutePath());
    const QFileInfo after(path);
    return !after.exists() && !after.isSymLink();
}

bool Files::clear(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    // The removals' own results are not the question: whether anything still lies there is.
    if (info.isDir() && !info.isSymLink()) {
        Platform::removeTree(path);
    } else {
        Platform::makeRemovable(path);
        QFile::remove(path);
    }
    const QFileInfo after(path);
    return !after.exists() && !after.isSymLink();
}

QString Files::inFolder(const QString &folder, const QString &name)
{
    return folder + QDir::separator() + name;
}

int Files::sizeInKiB(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        bytes += files.fileInfo().size();
    }
    return int(qMin<qint64>((bytes + 1023) / 1024, std::numeric_limits<int>::max()));
}
