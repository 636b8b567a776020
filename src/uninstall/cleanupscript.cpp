/*
 * Writes the clean-up script for a folder at the path Platform gives and starts it, with the
 * product folder found through ProductFolder. False when the script cannot be opened or fully
 * written, and nothing is started then.
 */
#include "cleanupscript.h"

#include "logging.h"
#include "platform.h"
#include "productfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString CleanupScript::productFolderOf(const QString &installDir, const QString &productKey)
{
    return ProductFolder::of(installDir, productKey);
}

bool CleanupScript::writeAndStart(const QString &folder)
{
    const QString path = Platform::cleanupScriptPath();
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCDebug(lcRemoval) << "cannot write the clean-up script" << path << script.errorString();
        return false;
    }
    const QByteArray text = Platform::cleanupScriptText(QDir::toNativeSeparators(folder));
    // Counts as written only when every byte went out and the flush succeeded.
    const bool written = script.write(text) == text.size() && script.flush();
    script.close();
    if (!written) {
        qCDebug(lcRemoval) << "cannot write the clean-up script" << path << script.errorString();
        script.remove();
        return false;
    }
    Platform::startCleanupScript(path);
    return true;
}
