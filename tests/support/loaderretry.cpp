/*
 * Starts an ended process again when its exit code is the loader's failure, at most twice for each
 * object.
 */
#include "loaderretry.h"

#include <QProcess>

bool LoaderRetry::restarted(QProcess &process)
{
    const int loaderFailed = int(0xC0000142u);
    if (process.exitCode() != loaderFailed || m_restarts == 2)
        return false;
    ++m_restarts;
    process.start();
    return true;
}
