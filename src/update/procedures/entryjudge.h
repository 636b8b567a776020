#pragma once

#include "updatefile.h"

#include <QList>
#include <QString>

// Judges a manifest's entries before any file is touched. One outside its folders, two entries
// with other contents for one file, or a file where another entry needs a folder, and the
// release is not taken. The same entry twice is placed once. (The files are placed at once, so
// two entries for one target would write them together.)
class EntryJudge
{
public:
    struct Verdict
    {
        // The entries to place, in the manifest's order, each target once; empty when refused.
        QList<UpdateFile> work;
        // Why the release is refused; empty when it is taken.
        QString refusal;
    };

    static Verdict judge(const QList<UpdateFile> &entries, const QString &currentDir, const QString &newDir);
};
