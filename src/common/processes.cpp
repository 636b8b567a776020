/*
 * Looks up and stops running processes by image name through Platform.
 */
#include "processes.h"

#include "logging.h"
#include "platform.h"

bool Processes::existProcess(QString name)
{
    // "notepad" becomes "notepad.exe" before the listing is searched for its UTF-8 bytes.
    if (!name.endsWith(QStringLiteral(".exe")))
        name += QStringLiteral(".exe");
    return Platform::processListing(name).contains(name.toUtf8());
}

void Processes::killProcess(const QString &name)
{
    qCDebug(lcProcess) << Platform::stopProcesses(name);
}
