/*
 * Finds the product folder through ProductFolder, writes the clean-up script for a folder into a
 * freshly made folder of its own, and starts it. The script's path comes back, or an empty string
 * on any refusal. Each failure after the folder is made removes what was made, so nothing
 * half-written is left behind or started.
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

QString CleanupScript::writeAndStart(const QString &folder)
{
    // The folder is pasted into the script's text, where "%…%" would expand and a quote end it.
    if (folder.contains(QLatin1Char('%')) || folder.contains(QLatin1Char('"')) || folder.contains(QLatin1Char('\n'))
        || folder.contains(QLatin1Char('\r'))) {
        qCWarning(lcRemoval).noquote() << "no clean-up script for a folder whose name a script would misread:" << folder;
        return QString();
    }
    const QString scriptFolder = Platform::makeCleanupScriptFolder();
    if (scriptFolder.isEmpty()) {
        qCWarning(lcRemoval) << "no folder of its own for the clean-up script";
        return QString();
    }
    const QString path = QDir::toNativeSeparators(scriptFolder + QLatin1Char('/') + Platform::cleanupScriptName());
    QFile script(path);
    // The folder is new and this program's: a file already there is not to be written through.
    if (!script.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qCDebug(lcRemoval) << "cannot write the clean-up script" << path << script.errorString();
        QDir().rmdir(scriptFolder);
        return QString();
    }
    const QByteArray text = Platform::cleanupScriptText(QDir::toNativeSeparators(folder));
    // Counts as written only when every byte went out and the flush succeeded, so a short write
    // fails too.
    const bool written = script.write(text) == text.size() && script.flush();
    script.close();
    if (!written) {
        qCDebug(lcRemoval) << "cannot write the clean-up script" << path << script.errorString();
        // The partial file goes first, so that the folder is empty for the rmdir below, which
        // leaves a non-empty folder in place.
        script.remove();
        QDir().rmdir(scriptFolder);
        return QString();
    }
    Platform::startCleanupScript(path);
    return path;
}
