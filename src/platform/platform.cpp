#include "platform.h"

#include "logging.h"

#include "lastingstep.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <openssl/crypto.h>

#include <atomic>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>


namespace {
// Flushes waiting for the disk at once; more than a disk's queue takes gain nothing.
constexpr int flushThreads = 8;

Platform::ActHook &hookSlot()
{
    static Platform::ActHook hook;
    return hook;
}
} // namespace

namespace Platform {

bool flushEntries(const QString &folder, const QSet<QString> &onDisk)
{
    // The files first, by several threads at once: a flush waits for the disk, and flushes
    // under way together let it write them in one go; one after the other, each waited for the
    // disk on its own. Then the folders, deepest first: a folder's entries then name files that
    // are on the disk. A file that its writer flushed, and nothing changed since, is on the disk.
    QSet<QString> skipped;
    for (const QString &path : onDisk)
        skipped.insert(fileKey(path));
    QStringList files;
    QStringList folders; // each after what lies in it
    std::function<void(const QString &)> collect = [&](const QString &path) {
        const QFileInfo info(path);
        if (isLink(path) || info.isSymLink())
            return;
        if (!info.isDir()) {
            if (!skipped.contains(fileKey(path)))
                files.append(path);
            return;
        }
        const QFileInfoList entries =
            QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo &entry : entries)
            collect(entry.filePath());
        folders.append(path);
    };
    collect(folder);

    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    auto flushFiles = [&] {
        for (int index = next++; index < files.size(); index = next++) {
            if (!flushEntry(files.at(index), false))
                ok = false;
            else
                LastingStep::report(QStringLiteral("flushed"), files.at(index));
        }
    };
    std::vector<std::thread> threads;
    const int wanted = qBound(1, files.size() / 16, flushThreads);
    for (int i = 1; i < wanted; ++i) {
        try {
            threads.emplace_back(flushFiles);
        } catch (const std::system_error &) {
            break; // the threads there are flush the rest
        }
    }
    flushFiles();
    for (std::thread &thread : threads)
        thread.join();
    bool done = ok;
    for (const QString &path : qAsConst(folders)) {
        done = flushEntry(path, true) && done;
        LastingStep::report(QStringLiteral("flushed"), path);
    }
    return done;
}


void setActHookForTesting(const ActHook &hook)
{
    hookSlot() = hook;
}

const ActHook &actHook()
{
    return hookSlot();
}

void hardenLibraries()
{
    // The first initialisation decides for the process: later ones (Qt's TLS among them) ask for
    // the configuration file in vain.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    for (const char *variable : {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE",
                                 "QT_QPA_GENERIC_PLUGINS", "OPENSSL_CONF", "OPENSSL_MODULES", "OPENSSL_ENGINES"})
        qunsetenv(variable);
}

void startDetached(const QString &program, const QStringList &arguments)
{
    if (actHook()) {
        actHook()(program, arguments);
        return;
    }
    QProcess::startDetached(program, arguments);
}

QString programsMenuFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
}

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QByteArray batchScriptText(const QString &folder)
{
    QString path = folder;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString text = QStringLiteral("ping -n 1 127.0.0.1>nul\r\n") + QStringLiteral("rd \"%1\" /s /q\r\n").arg(path)
        + QStringLiteral("del %0");
    return text.toLocal8Bit();
}

QByteArray shellScriptText(const QString &folder)
{
    // Single quotes take every character literally except the quote itself.
    QString quoted = folder;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    const QString text = QStringLiteral("sleep 1\n") + QStringLiteral("rm -rf -- '%1'\n").arg(quoted)
        + QStringLiteral("rm -f -- \"$0\"\n");
    return text.toLocal8Bit();
}

bool setAccess(const QString &folder, Access access, const QString &leaveAlone)
{
    if (actHook()) {
        actHook()(QStringLiteral("permissions"), {accessName(access), folder});
        return true;
    }
    qCInfo(lcFiles).noquote() << "permissions:" << accessName(access) << QDir::toNativeSeparators(folder);
    // Never a whole drive or file system, whatever a caller got wrong.
    if (QDir::isRelativePath(folder) || QDir(folder).isRoot() || isLink(folder) || !QFileInfo(folder).isDir()) {
        qCWarning(lcFiles).noquote() << "permissions: not a folder of its own:" << folder;
        return false;
    }
    return applyAccess(folder, access, leaveAlone);
}

QString accessName(Access access)
{
    switch (access) {
    case Access::UsersModify: return QStringLiteral("users-modify");
    case Access::AdministratorsOnly: return QStringLiteral("administrators-only");
    case Access::Inherited: return QStringLiteral("inherited");
    }
    return QString();
}

QList<QStringList> icaclsArguments(Access access, const QString &folder)
{
    // Well-known SIDs, not names: the names are translated on localised systems.
    const QString users = QStringLiteral("*S-1-5-32-545");
    const QString administrators = QStringLiteral("*S-1-5-32-544");
    const QString system = QStringLiteral("*S-1-5-18");
    QString path = folder;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    switch (access) {
    case Access::UsersModify:
        // Modify: read, write, run and delete; neither permissions nor owner. No /t: what lies
        // below inherits it, and nothing else is touched.
        return {{path, QStringLiteral("/grant"), users + QStringLiteral(":(OI)(CI)M"), QStringLiteral("/q")}};
    case Access::AdministratorsOnly:
        return {{path, QStringLiteral("/inheritance:r"), QStringLiteral("/grant:r"),
                 administrators + QStringLiteral(":(OI)(CI)F"), system + QStringLiteral(":(OI)(CI)F"),
                 users + QStringLiteral(":(OI)(CI)RX"), QStringLiteral("/q")},
                {path, QStringLiteral("/setowner"), administrators, QStringLiteral("/q")}};
    case Access::Inherited:
        break;
    }
    return {};
}

bool runTool(const QString &program, const QStringList &args, int msecs, QByteArray *output)
{
    QProcess process;
    process.start(program, args, QIODevice::ReadWrite);
    if (!process.waitForFinished(msecs)) {
        // Either it never started or it hangs; a hanging tool must not outlive the wait.
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

} // namespace Platform
