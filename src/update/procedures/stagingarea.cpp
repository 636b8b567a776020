#include "stagingarea.h"

#include "files.h"
#include "lastingstep.h"
#include "manifest.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

StagingArea::StagingArea(const QString &newDir)
    : m_newDir(newDir)
{
}

bool StagingArea::prepare(const QList<UpdateFile> &work, QString *why)
{
    // What earlier attempts left goes before anything is written, and the folders are made here,
    // one after the other: two threads making one folder at once can both fail (seen under wine).
    // A leftover is replaced, never trusted.
    QSet<QString> folders;
    for (const UpdateFile &file : work) {
        const QString target = Manifest::targetPath(m_newDir, file);
        if (!Files::clear(target)) {
            *why = QStringLiteral("cannot replace what lies at %1").arg(target);
            return false;
        }
        folders.insert(QFileInfo(target).absolutePath());
    }
    if (!Files::clear(folder())) {
        *why = QStringLiteral("cannot replace what lies at %1").arg(folder());
        return false;
    }
    folders.insert(folder());
    for (const QString &made : qAsConst(folders)) {
        if (!QDir().mkpath(made)) {
            *why = QStringLiteral("cannot make the folder %1").arg(made);
            return false;
        }
    }
    return true;
}

QString StagingArea::folder() const
{
    return m_newDir + QLatin1Char('/') + Manifest::stagingFolderName();
}

QString StagingArea::path(int index) const
{
    return folder() + QLatin1Char('/') + QString::number(index);
}

bool StagingArea::place(int index, const UpdateFile &file, QString *why)
{
    const QString target = Manifest::targetPath(m_newDir, file);
    // The target was cleared before anything was written, and only this entry places it.
    LastingStep::report(QStringLiteral("place"), target);
    // Only a file of the program's own becomes an installed file: never a link, never a file that
    // has a second name somewhere else, through which its owner could change it later.
    QString fault;
    if (!Platform::isOwnFile(path(index), &fault)) {
        *why = QStringLiteral("%1 is not a file of the update's own: %2").arg(path(index), fault);
        return false;
    }
    if (!Files::clear(target) || !QFile::rename(path(index), target)) {
        *why = QStringLiteral("cannot put %1 in its place").arg(target);
        return false;
    }
    return true;
}

bool StagingArea::finish(QString *why)
{
    if (!Files::clear(folder())) {
        *why = QStringLiteral("cannot remove %1").arg(folder());
        return false;
    }
    return true;
}
