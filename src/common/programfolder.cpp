#include "programfolder.h"

#include <QCoreApplication>

namespace {
QString &overridden()
{
    static QString dir;
    return dir;
}
} // namespace

QString ProgramFolder::path()
{
    const QString &dir = overridden();
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

void ProgramFolder::setForTesting(const QString &dir)
{
    overridden() = dir;
}
