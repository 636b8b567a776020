/*
 * Windows side of the faults: the four that run body in a child report themselves unavailable,
 * give their reason in why and return -1 without running body, so the test skips. The registry
 * refusal likewise fails with a reason, giving a file away always fails, and only hard links are
 * really made.
 */
#include "faults.h"

#include <QDir>

#include <windows.h>

int Faults::runOnFullDisk(qint64, const std::function<int()> &, bool *available, QString *why)
{
    *available = false;
    *why = QStringLiteral("no file-size limit for a child process on Windows");
    return -1;
}

int Faults::runWithMemoryLimit(qint64, const std::function<int()> &, bool *available, QString *why)
{
    *available = false;
    *why = QStringLiteral("no limit on a child process's memory here");
    return -1;
}

int Faults::runWithoutFileSystemFlush(const std::function<int()> &, bool *available, QString *why)
{
    *available = false;
    *why = QStringLiteral("Windows flushes file by file: there is no flush of a whole file system to refuse");
    return -1;
}

int Faults::runEndedAtStep(int, const std::function<int()> &, int *, bool *available, QString *why)
{
    *available = false;
    *why = QStringLiteral("no copy of a running process on Windows");
    return -1;
}

bool Faults::refuseRegistryWrites(const QString &, QString *why)
{
    *why = QStringLiteral("the registry is the system's own and takes every write of an administrator");
    return false;
}

bool Faults::giveAway(const QString &)
{
    // There is no other user here to give path to, so this always fails.
    return false;
}

bool Faults::hardLink(const QString &target, const QString &link)
{
    const QString from = QDir::toNativeSeparators(link);
    const QString to = QDir::toNativeSeparators(target);
    // CreateHardLinkW takes the new name first and the existing file second, hence link before
    // target; its nonzero result becomes true.
    return CreateHardLinkW(reinterpret_cast<LPCWSTR>(from.utf16()), reinterpret_cast<LPCWSTR>(to.utf16()), nullptr);
}
