/*
 * Replaces an executable's icon images with those of an icon file. The file is size-checked and
 * parsed by IconFile, and only when it yields images is the step reported and the executable
 * written.
 */
#include "clienticon.h"

#include "iconfile.h"
#include "lastingstep.h"
#include "logging.h"
#include "platform.h"

#include <QFile>

bool ClientIcon::change(const QString &iconFile, const QString &exeFile)
{
    QFile icon(iconFile);
    if (!icon.exists() || !icon.open(QIODevice::ReadOnly) || icon.size() > IconFile::maxFileSize)
        return false;
    QString why;
    const QList<QPair<int, QByteArray>> images = IconFile::iconImages(icon.readAll(), &why);
    if (images.isEmpty()) {
        qCDebug(lcFiles) << "icon file refused:" << iconFile << why;
        return false;
    }
    LastingStep::report(QStringLiteral("icon"), exeFile);
    return Platform::writeIconResources(exeFile, images);
}
