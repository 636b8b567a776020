#pragma once

#include "updatefile.h"

#include <QList>
#include <QString>

// The new installation folder as an attempt fills it: every file is written under a name of its
// own in a staging folder inside it and takes its place only once its content is the one the
// manifest names, so that unchecked bytes never stand under a file's name.
class StagingArea
{
public:
    explicit StagingArea(const QString &newDir);

    // Clears what earlier attempts left at the targets and in the staging folder, and makes the
    // folders, before anything is written. False with the reason when something cannot go.
    bool prepare(const QList<UpdateFile> &work, QString *why);
    QString folder() const;
    // Where entry index is written and checked.
    QString path(int index) const;
    // Moves the checked entry to its target. False with the reason.
    bool place(int index, const UpdateFile &file, QString *why);
    // Every file has taken its place: the staging folder goes, no part of the release.
    bool finish(QString *why);

private:
    QString m_newDir;
};
