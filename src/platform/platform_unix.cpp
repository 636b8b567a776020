// The platform layer on Linux and other Unix systems: the registry lives in INI files, processes
// are read from /proc and stopped with SIGKILL.
#include "platform.h"

#include "inifile.h"
#include "inisettings.h"
#include "initext.h"
#include "lastingstep.h"
#include "logging.h"
#include "peresources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

QString runningProgramFile()
{
    return QStringLiteral("/proc/self/exe");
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

namespace {
// Top down: once a folder is its owner's alone, nobody else can swap what lies in it, so what is
// listed below it is what is changed.
bool keepTreeToOwner(const QString &folder, const QString &leaveAlone)
{
    bool ok = keepToOwner(folder);
    if (!ok)
        qCWarning(lcFiles).noquote() << "permissions: could not be set on" << folder;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || (!leaveAlone.isEmpty() && entry.fileName() == leaveAlone))
            continue;
        if (entry.isDir()) {
            ok = keepTreeToOwner(entry.filePath(), QString()) && ok;
        } else if (!keepToOwner(entry.filePath())) {
            qCWarning(lcFiles).noquote() << "permissions: could not be set on" << entry.filePath();
            ok = false;
        }
    }
    return ok;
}
} // namespace

bool applyAccess(const QString &folder, Access access, const QString &leaveAlone)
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
    return keepTreeToOwner(folder, leaveAlone);
}

bool isLink(const QString &path)
{
    return QFileInfo(path).isSymLink();
}

namespace {
// Deeper than any installation goes; a walk that would hold more folders open stops there.
constexpr int removalDepth = 256;

bool removeAt(int parent, const QByteArray &name, const QString &shown, int depth);

// Everything in the open folder, through its descriptor: each name is looked at and removed
// relative to it, so a folder renamed or swapped for a link meanwhile cannot lead the walk
// elsewhere.
bool emptyFolder(int folder, const QString &shown, int depth)
{
    QList<QByteArray> names;
    const int listing = ::dup(folder);
    DIR *stream = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!stream) {
        if (listing >= 0)
            ::close(listing);
        qCWarning(lcFiles).noquote() << "remove: cannot list" << shown;
        return false;
    }
    while (const dirent *entry = ::readdir(stream)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(stream);
    bool ok = true;
    for (const QByteArray &name : qAsConst(names))
        ok = removeAt(folder, name, shown + QLatin1Char('/') + QFile::decodeName(name), depth + 1) && ok;
    return ok;
}

bool removeAt(int parent, const QByteArray &name, const QString &shown, int depth)
{
    LastingStep::report(QStringLiteral("remove"), shown);
    struct stat seen;
    if (::fstatat(parent, name.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(seen.st_mode)) {
        // A file, or a link as the entry it is: what it points at stays.
        if (::unlinkat(parent, name.constData(), 0) == 0 || errno == ENOENT)
            return true;
        qCWarning(lcFiles).noquote() << "remove: cannot remove" << shown << ::strerror(errno);
        return false;
    }
    if (depth >= removalDepth) {
        qCWarning(lcFiles).noquote() << "remove: too deep, left as it is:" << shown;
        return false;
    }
    const int folder = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        // Swapped for a link (or a file) since it was looked at: removed as the entry it is now.
        if ((errno == ELOOP || errno == ENOTDIR) && ::unlinkat(parent, name.constData(), 0) == 0)
            return true;
        qCWarning(lcFiles).noquote() << "remove: cannot open" << shown << ::strerror(errno);
        return false;
    }
    struct stat opened;
    if (::fstat(folder, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
        // Another folder was put under the name in between: not the one looked at, not entered.
        ::close(folder);
        qCWarning(lcFiles).noquote() << "remove: replaced while it was removed, left as it is:" << shown;
        return false;
    }
    // A folder without write for its owner cannot be emptied by anyone but root.
    if ((opened.st_mode & S_IWUSR) == 0 && opened.st_uid == ::geteuid())
        ::fchmod(folder, (opened.st_mode & 07777) | S_IRWXU);
    bool ok = emptyFolder(folder, shown, depth);
    ::close(folder);
    if (::unlinkat(parent, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        qCWarning(lcFiles).noquote() << "remove: cannot remove the folder" << shown << ::strerror(errno);
        ok = false;
    }
    return ok;
}
} // namespace

bool removeTree(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    struct stat status;
    if (::lstat(QFile::encodeName(clean).constData(), &status) != 0 && errno == ENOENT)
        return true;
    const QFileInfo info(clean);
    if (clean.isEmpty() || info.fileName().isEmpty() || QDir(clean).isRoot())
        return false;
    // The folder that holds it is the caller's to trust; from there on every step goes through
    // descriptors of what was opened.
    const int parent = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return false;
    removeAt(parent, QFile::encodeName(info.fileName()), clean, 0);
    const bool gone = ::fstatat(parent, QFile::encodeName(info.fileName()).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0
        && errno == ENOENT;
    ::close(parent);
    return gone;
}


namespace {
// Where the /proc link at path leads, empty when it cannot be read (another user's process).
QByteArray procLinkTarget(const QByteArray &path)
{
    char target[PATH_MAX];
    const ssize_t size = ::readlink(path.constData(), target, sizeof target);
    return size > 0 ? QByteArray(target, int(size)) : QByteArray();
}

// The file name a line of /proc/PID/maps ends with, after its five fields (address, permissions,
// offset, device, inode); empty for anonymous memory.
QByteArray mappedPath(const QByteArray &line)
{
    int at = 0;
    for (int field = 0; field < 5; ++field) {
        while (at < line.size() && line.at(at) != ' ')
            ++at;
        while (at < line.size() && line.at(at) == ' ')
            ++at;
    }
    return line.mid(at).trimmed();
}
} // namespace

bool inUse(const QString &folder, QString *what)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || info.isSymLink() || !info.isDir())
        return false;
    // The kernel names what a process uses by its path as it resolves it, links above folder
    // resolved.
    const QByteArray base = QFile::encodeName(canonical);
    const QByteArray prefix = base + '/';
    const auto inside = [&](const QByteArray &path) { return path == base || path.startsWith(prefix); };
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return false;
    QByteArray found;
    QByteArray user;
    while (const dirent *entry = ::readdir(proc)) {
        const QByteArray pid(entry->d_name);
        bool isPid = false;
        pid.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QByteArray dir = "/proc/" + pid;
        for (const char *link : {"/exe", "/cwd"}) {
            const QByteArray target = procLinkTarget(dir + link);
            if (inside(target))
                found = target;
        }
        if (found.isEmpty()) {
            // Libraries and other files mapped into it: a plug-in loaded from the folder.
            QFile maps(QFile::decodeName(dir + "/maps"));
            if (maps.open(QIODevice::ReadOnly)) {
                for (QByteArray line = maps.readLine(); !line.isEmpty() && found.isEmpty(); line = maps.readLine()) {
                    const QByteArray path = mappedPath(line);
                    if (inside(path))
                        found = path;
                }
            }
        }
        if (found.isEmpty()) {
            const QByteArray fds = dir + "/fd";
            if (DIR *open = ::opendir(fds.constData())) {
                while (const dirent *fd = ::readdir(open)) {
                    const QByteArray target = procLinkTarget(fds + '/' + fd->d_name);
                    if (fd->d_name[0] != '.' && inside(target)) {
                        found = target;
                        break;
                    }
                }
                ::closedir(open);
            }
        }
        if (!found.isEmpty()) {
            user = pid;
            break;
        }
    }
    ::closedir(proc);
    if (found.isEmpty())
        return false;
    if (what)
        *what = QStringLiteral("process %1 uses %2").arg(QString::fromLatin1(user), QFile::decodeName(found));
    return true;
}

void yieldProcessors()
{
    // Linux keeps a nice value per thread: this one only. (Its result is not read: a thread that
    // keeps its priority is merely slower to give way.)
    (void)::setpriority(PRIO_PROCESS, id_t(::gettid()), 19);
}

QString fileKey(const QString &path)
{
    return QDir::cleanPath(path);
}

bool flushTree(const QString &folder, const QSet<QString> &)
{
    // One syncfs() for the file system, after the writers began writing each file as it was
    // complete: the kernel writes the files and folders below folder with one journal commit
    // and one flush of the disk's cache. A flush per file (and per folder) waits for both each
    // time, even for a file that is on the disk already. It also writes what other programs
    // have written to that file system and not flushed, as "sync -f" would: for an
    // installation, seconds at most. (An error of writing any file of that file system since
    // this descriptor was opened fails it too: a failure, never a false success.)
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY);
    if (fd < 0) {
        qCWarning(lcFiles).noquote() << "flush: cannot open" << folder;
        return false;
    }
    const bool ok = ::syncfs(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (ok) {
        LastingStep::report(QStringLiteral("flushed all"), folder);
        return true;
    }
    // A failure of the disk fails; a system that will not do it (a sandbox's filter of calls)
    // leaves it to a flush of every entry.
    if (error == EIO || error == ENOSPC || error == EDQUOT) {
        qCWarning(lcFiles).noquote() << "flush: the disk did not take" << folder << std::strerror(error);
        return false;
    }
    // Every file: the writers here only began writing theirs.
    qCInfo(lcFiles).noquote() << "flush: the file system is not flushed at once here, entry by entry:" << std::strerror(error);
    return flushEntries(folder, {});
}

bool flushWritten(QFile &file)
{
    // Begins writing the file's data without waiting for it; flushTree() waits. An error of the
    // disk fails the file; a file system that cannot begin early (EINVAL) leaves it all to
    // flushTree().
    if (!file.flush())
        return false;
    if (::sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE) == 0 || errno == EINVAL || errno == ESPIPE)
        return true;
    qCWarning(lcFiles).noquote() << "flush: the disk did not take" << file.fileName() << std::strerror(errno);
    return false;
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

UserRights userRights(const QString &path)
{
    UserRights rights;
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return rights;
    rights.known = true;
    rights.link = S_ISLNK(status.st_mode);
    rights.foreignOwner = status.st_uid != 0 && status.st_uid != ::geteuid();
    // A group's or others' write: the group is not the administrators' here.
    rights.change = !rights.link && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // The sticky bit keeps what others own from those who may write the folder (/tmp).
    rights.removeChildren = S_ISDIR(status.st_mode) && rights.change && (status.st_mode & S_ISVTX) == 0;
    return rights;
}

namespace {
// The checks of an own file on its status; empty when it passes.
QString ownFileFault(const struct stat &status)
{
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("not a regular file");
    if (status.st_nlink != 1)
        return QStringLiteral("a file with %1 names").arg(status.st_nlink);
    if (status.st_uid != 0 && status.st_uid != ::geteuid())
        return QStringLiteral("owned by another user");
    return QString();
}
} // namespace

bool openOwnFile(QFile &file, QIODevice::OpenMode mode, QString *why)
{
    const bool writes = mode & (QIODevice::WriteOnly | QIODevice::Append);
    const int access = writes ? ((mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY) : O_RDONLY;
    // O_NONBLOCK: a fifo planted under the name must not block the open.
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), access | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK
                                                                               | ((mode & QIODevice::Append) ? O_APPEND : 0));
    if (fd < 0) {
        if (why)
            *why = errno == ELOOP ? QStringLiteral("a link") : QString::fromLocal8Bit(::strerror(errno));
        return false;
    }
    struct stat status;
    QString fault = ::fstat(fd, &status) == 0 ? ownFileFault(status) : QStringLiteral("cannot be looked at");
    if (fault.isEmpty()) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if ((mode & QIODevice::Truncate) && ::ftruncate(fd, 0) != 0)
            fault = QString::fromLocal8Bit(::strerror(errno));
    }
    if (fault.isEmpty() && file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        if (mode & QIODevice::Append)
            file.seek(file.size());
        return true;
    }
    ::close(fd);
    if (why)
        *why = fault.isEmpty() ? file.errorString() : fault;
    return false;
}

bool isOwnFile(const QString &path, QString *why)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        if (why)
            *why = QString::fromLocal8Bit(::strerror(errno));
        return false;
    }
    const QString fault = ownFileFault(status);
    if (why)
        *why = fault;
    return fault.isEmpty();
}

namespace {
// This user's runtime folder, when nobody else may write it: the lock and the endpoint lie there,
// where no other user can make them first.
QString privateRuntimeFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return QString();
    const UserRights rights = userRights(folder);
    if (!rights.known || rights.link || rights.foreignOwner || rights.change) {
        qCWarning(lcProcess).noquote() << "the runtime folder is not private:" << folder;
        return QString();
    }
    return folder;
}
} // namespace

std::shared_ptr<void> claimInstance(const QString &name, InstanceClaim *claim)
{
    *claim = InstanceClaim::Unprotected;
    const QString folder = privateRuntimeFolder();
    if (folder.isEmpty())
        return nullptr;
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name + QStringLiteral(".lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        if (fd >= 0)
            ::close(fd);
        qCWarning(lcProcess).noquote() << "no lock can be taken in" << folder;
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        *claim = InstanceClaim::Taken;
        return nullptr;
    }
    *claim = InstanceClaim::Claimed;
    // The lock lasts as long as the descriptor.
    return std::shared_ptr<void>(new int(fd), [](void *held) {
        ::close(*static_cast<int *>(held));
        delete static_cast<int *>(held);
    });
}

QString instanceEndpoint(const QString &name)
{
    const QString folder = privateRuntimeFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

void pokeInstance(const QString &name)
{
    const QByteArray path = QFile::encodeName(instanceEndpoint(name));
    sockaddr_un address = {};
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
        return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The connection is the whole message; it stays open until this process ends.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
        ::close(fd);
}

QByteArray systemRootFor(const QList<QByteArray> &)
{
    return QByteArray();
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
