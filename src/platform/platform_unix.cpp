// The platform layer on Linux and other Unix systems: the registry lives in INI files, processes
// are read from /proc and stopped with SIGKILL.
#include "platform.h"

#include "inifile.h"
#include "inisettings.h"
#include "initext.h"
#include "logging.h"
#include "peresources.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

QString registryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Havrel/registry");
}

struct KeyPath
{
    QString hive;  // "HKEY_CURRENT_USER"
    QString group; // "Software/Havrel", empty for the hive itself
};

KeyPath splitKeyPath(const QString &keyPath)
{
    QString path = keyPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    return {parts.first(), parts.mid(1).join(QLatin1Char('/'))};
}

// The hive files lie in the user's own folder, where anyone who runs as that user can write.
// They are read by our own parser, never by QSettings' INI reader (IniSettings); before a handle
// opens one, values that QSettings would decode as serialized data are taken out of the file,
// and a file too large to read is set aside, so that no write through the handle replaces it
// with only the values written.
void screenHive(const QString &file)
{
    QFile hive(file);
    if (!hive.open(QIODevice::ReadOnly))
        return;
    if (hive.size() > IniFile::maxSize) {
        hive.close();
        const QString aside = file + QStringLiteral(".oversized");
        QFile::remove(aside);
        const bool moved = QFile::rename(file, aside);
        qCWarning(lcRegistry).noquote() << file << "larger than" << IniFile::maxSize << "bytes:"
                                        << (moved ? QStringLiteral("set aside as ") + aside : QStringLiteral("could not be set aside"));
        return;
    }
    const QByteArray text = hive.read(IniFile::maxSize + 1);
    hive.close();
    QStringList dropped;
    const QVariantMap values = IniText::read(text, nullptr, &dropped);
    if (dropped.isEmpty())
        return;
    qCWarning(lcRegistry).noquote() << file << "values removed (serialized data, not text):" << IniFile::namesForLog(dropped);
    const QByteArray safe = IniText::write(values);
    QSaveFile rewritten(file);
    if (!rewritten.open(QIODevice::WriteOnly) || rewritten.write(safe) != safe.size() || !rewritten.commit())
        qCWarning(lcRegistry).noquote() << file << "could not be rewritten";
}

QSettings *openHive(const KeyPath &key, QObject *parent)
{
    // A key path without a hive still gets a file of its own, so nothing lands in another hive.
    const QString hive = key.hive.isEmpty() ? QStringLiteral("INVALID") : key.hive;
    const QString file = registryFolder() + QLatin1Char('/') + hive + QStringLiteral(".ini");
    screenHive(file);
    auto *settings = new QSettings(file, IniSettings::format(), parent);
    if (!key.group.isEmpty())
        settings->beginGroup(key.group);
    return settings;
}

// The image name of a running process: the file name of its executable. When the link is not
// readable (another user's process), the first word of its command line or its short name.
QString imageName(const QString &procDir)
{
    const QString exe = QFile::symLinkTarget(procDir + QStringLiteral("/exe"));
    if (!exe.isEmpty()) {
        QString name = QFileInfo(exe).fileName();
        const QString deleted = QStringLiteral(" (deleted)");
        if (name.endsWith(deleted))
            name.chop(deleted.size());
        return name;
    }
    QFile cmdline(procDir + QStringLiteral("/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QByteArray argv0 = cmdline.readAll().split('\0').value(0);
        if (!argv0.isEmpty())
            return QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
    }
    QFile comm(procDir + QStringLiteral("/comm"));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(comm.readAll().trimmed());
    return QString();
}

struct RunningProcess
{
    qint64 pid;
    QString image;
};

QList<RunningProcess> runningProcesses()
{
    QList<RunningProcess> list;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString image = imageName(QStringLiteral("/proc/") + entry);
        if (!image.isEmpty())
            list.append({pid, image});
    }
    return list;
}

} // namespace

namespace Platform {

QSettings *openKey(const QString &keyPath, QObject *parent)
{
    return openHive(splitKeyPath(keyPath), parent);
}

QVariant readUserValue(const QString &subKey, const QString &valueName)
{
    QSettings *hive = openHive(splitKeyPath(QStringLiteral("HKEY_CURRENT_USER\\") + subKey), nullptr);
    const QVariant value = hive->value(valueName);
    delete hive;
    if (value.isValid())
        return value;
    const QString shellFolders = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
    if (subKey.compare(shellFolders, Qt::CaseInsensitive) == 0 && valueName == QLatin1String("AppData"))
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QVariant();
}

QString readMachineValue64(const QString &subKey, const QString &valueName)
{
    QSettings *hive = openHive(splitKeyPath(QStringLiteral("HKEY_LOCAL_MACHINE\\") + subKey), nullptr);
    const QString value = hive->value(valueName).toString();
    delete hive;
    // The Windows read uses a 1024-byte buffer: 511 UTF-16 units and the terminating NUL fit,
    // anything longer fails there, so it reads as empty here too.
    QString result = value.size() > 511 ? QString() : value;
    const int nul = result.indexOf(QChar(0));
    if (nul >= 0)
        result.truncate(nul);
    qCDebug(lcRegistry) << 0;
    return result;
}

QString programFilesFolder()
{
    const QString variable = qEnvironmentVariable("PROGRAMFILES");
    if (!variable.isEmpty())
        return variable;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Programs");
}

bool makeRemovable(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return true;
    return QFile::setPermissions(path, info.permissions() | QFile::WriteOwner);
}

QByteArray processListing(const QString &imageName)
{
    // tasklist filters by name; here the whole listing is searched, which finds the same names.
    Q_UNUSED(imageName);
    QByteArray listing;
    for (const RunningProcess &process : runningProcesses())
        listing += process.image.toUtf8() + '\n';
    return listing;
}

QByteArray stopProcesses(const QString &imageName)
{
    if (actHook()) {
        actHook()(QStringLiteral("kill"), {QStringLiteral("-KILL"), imageName});
        return QByteArray();
    }
    QByteArray report;
    for (const RunningProcess &process : runningProcesses()) {
        if (process.image != imageName)
            continue;
        const bool stopped = ::kill(static_cast<pid_t>(process.pid), SIGKILL) == 0;
        report += (stopped ? "SUCCESS: The process \"" : "ERROR: The process \"") + imageName.toUtf8()
            + "\" with PID " + QByteArray::number(process.pid)
            + (stopped ? " has been terminated.\n" : " could not be terminated.\n");
    }
    if (report.isEmpty())
        report = "ERROR: The process \"" + imageName.toUtf8() + "\" not found.\n";
    return report;
}

bool processorDescription(QString *description)
{
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (!cpuinfo.open(QIODevice::ReadOnly))
        return false;
    QString name;
    QString cores;
    int processors = 0;
    const QList<QByteArray> lines = cpuinfo.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon).trimmed();
        const QString value = QString::fromUtf8(line.mid(colon + 1).trimmed());
        if (key == "processor")
            ++processors;
        else if (key == "model name")
            name = value; // the last processor listed decides, as with several WMI objects
        else if (key == "cpu cores" && cores.isEmpty())
            cores = value;
    }
    if (processors == 0)
        return false;
    // Some systems (virtual machines, other architectures) do not report cores per package.
    if (cores.isEmpty())
        cores = QString::number(processors);
    *description = QStringLiteral("[%1]").arg(cores) + name;
    return true;
}

bool writeIconResources(const QString &executable, const QList<QPair<int, QByteArray>> &images)
{
    QString error;
    if (PeResources::update(executable, 3, 1033, images, &error))
        return true;
    qCDebug(lcFiles) << "icon resources not written:" << executable << error;
    return false;
}

namespace {
const QFile::Permissions othersWrite = QFile::WriteGroup | QFile::WriteOther;

// One entry of the product's tree back to its owner's write only (and root's, when the program
// runs as root). Never called for a link.
bool keepToOwner(const QString &path)
{
    struct stat status;
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &status) != 0 || S_ISLNK(status.st_mode))
        return false;
    if (::geteuid() == 0 && status.st_uid != 0 && ::lchown(name.constData(), 0, gid_t(-1)) != 0)
        return false;
    const mode_t mode = status.st_mode & 07777;
    return (mode & (S_IWGRP | S_IWOTH)) == 0 || ::chmod(name.constData(), mode & ~mode_t(S_IWGRP | S_IWOTH)) == 0;
}
} // namespace

void hardenProcess()
{
    hardenLibraries();
    // Whatever the caller's mask: nothing the programs make is writable by group or others.
    const mode_t mask = ::umask(022);
    ::umask(mask | 022);
}

QString systemTool(const QString &name)
{
    return name;
}

bool applyAccess(const QString &folder, Access access)
{
    switch (access) {
    case Access::UsersModify:
        return QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                                 | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    case Access::AdministratorsOnly:
        return keepToOwner(folder);
    case Access::Inherited:
        break;
    }
    // Top down: once a folder is its owner's alone, nobody else can swap what lies in it.
    bool ok = keepToOwner(folder);
    QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString entry = entries.next();
        if (entries.fileInfo().isSymLink())
            continue;
        if (!keepToOwner(entry)) {
            qCWarning(lcFiles).noquote() << "permissions: could not be set on" << entry;
            ok = false;
        }
    }
    return ok;
}

bool isLink(const QString &path)
{
    return QFileInfo(path).isSymLink();
}

bool flushEntry(const QString &path, bool isFolder)
{
    // A descriptor opened for reading flushes the file's data as well; O_NOFOLLOW in case the
    // entry became a link since it was looked at.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (isFolder ? O_DIRECTORY : 0));
    if (fd < 0) {
        qCWarning(lcFiles).noquote() << "flush: cannot open" << path;
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    if (!ok)
        qCWarning(lcFiles).noquote() << "flush: the disk did not take" << path;
    return ok;
}

bool ownedByAdministrators(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    return status.st_uid == 0 || status.st_uid == ::geteuid();
}

void startClient(const QString &clientPath)
{
    startDetached(clientPath, {});
}

QString cleanupScriptName()
{
    return QStringLiteral("ClearQLV.sh");
}

QString makeCleanupScriptFolder()
{
    // mkdtemp: a new folder of a random name, for this user alone.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/ClearQLV-XXXXXX"));
    return ::mkdtemp(pattern.data()) ? QFile::decodeName(pattern) : QString();
}

QByteArray cleanupScriptText(const QString &folder)
{
    return shellScriptText(folder);
}

void startCleanupScript(const QString &scriptPath)
{
    startDetached(QStringLiteral("/bin/sh"), {scriptPath});
}

} // namespace Platform
