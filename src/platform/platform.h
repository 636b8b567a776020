#pragma once

// What differs between Windows and the other systems the suite is built on. Each system has one
// implementation file (platform_win.cpp, platform_unix.cpp), chosen in CMake; platform.cpp holds
// the pieces that are the same everywhere. Callers never test for the system themselves.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class QObject;
class QSettings;

namespace Platform {

// First thing in every program, before the application object exists: nothing beside the
// program or in the environment decides what code the elevated program runs. OpenSSL reads no
// configuration file (one can load a module); Qt looks for plug-ins nowhere but where it was
// built to (no plug-in path from the environment, no "qt.conf" beside the program on Windows);
// on Windows DLLs are searched in the system folder only and, where the system has it, the
// redirection guard is on; elsewhere files are made without write for others.
void hardenProcess();
// The part of hardenProcess() that is the same everywhere (OpenSSL, Qt's variables); each
// backend's hardenProcess() calls it first.
void hardenLibraries();

// A program of the system by its full path: Windows' system folder ("tasklist.exe",
// "taskkill.exe", "cmd.exe", "icacls.exe", "PING.EXE") or, for "explorer.exe", the Windows folder,
// so that a file of that name beside the program or on the search path is never what runs.
// Elsewhere the name as given.
QString systemTool(const QString &name);

// A settings handle on a full registry key path such as
// "HKEY_CURRENT_USER\Software\Havrel", owned by parent. Windows: the registry itself.
// Elsewhere: one INI file per hive in $XDG_CONFIG_HOME/Havrel/registry, the key path below the
// hive as group prefix.
QSettings *openKey(const QString &keyPath, QObject *parent);

// A value below HKEY_CURRENT_USER, an invalid variant when absent. Off Windows the value "AppData"
// of the "Shell Folders" key, unless stored, is the per-user data location.
QVariant readUserValue(const QString &subKey, const QString &valueName);

// A string value below HKEY_LOCAL_MACHINE in the 64-bit registry view. Values whose data does
// not fit 1024 bytes (511 characters and the terminating NUL) read as empty, as does anything
// missing. Writes the key's close status to the debug channel.
QString readMachineValue64(const QString &subKey, const QString &valueName);

// The text in which a running process's image name is searched for: the output of
// "tasklist.exe -fi "imagename eq NAME"" on Windows, the image names of all running processes
// elsewhere. Empty when the listing could not be had within 30000 ms.
QByteArray processListing(const QString &imageName);

// Forced stop of every process whose image name is exactly imageName; returns the stop tool's
// report, meant for the debug channel only.
QByteArray stopProcesses(const QString &imageName);

// The program-files folder, the default place of installations: on Windows the system's known
// folder (never the environment); elsewhere the variable "PROGRAMFILES", or where it is unset a
// folder in the user's data location.
QString programFilesFolder();

// The running program's own file, to read what it carries: elsewhere "/proc/self/exe", which
// stays the file that was started whatever is renamed or put at its path meanwhile; on Windows
// its path (a running program's file cannot be written, and while the installer holds it open
// it cannot be renamed either).
QString runningProgramFile();

// Makes the entry at path removable by this program, never touching what a link points at:
// Windows clears the read-only attribute of the file itself (a ".lnk" shortcut is a file there);
// elsewhere a file or folder gets the owner's write permission and a symbolic link is left as it
// is (removing a link needs no permission on it). False when path could not be changed.
bool makeRemovable(const QString &path);

// Removes path and, when it is a folder of its own, everything in it, read-only entries included.
// A link or junction is removed as the entry it is and never entered: the elevated programs
// must not delete what it leads to (Qt counts a junction as a folder). True when nothing is
// left at path.
bool removeTree(const QString &path);

// Whether something running uses what lies in folder, so that removing the folder now would pull
// it from under a program (a client, 3ds Max with a plug-in of it, a tool reading a file of it).
// Windows: an entry of it that the system would not let go (a file another program holds open
// without letting others delete it, a program or library mapped from it, a folder another
// process works in), found by opening each as the removal would and asking to write it besides.
// Elsewhere, where the files of a running program can be removed under it: a process whose
// executable, working folder, mapped file or open file lies in folder (from /proc; processes
// this program may not look at are not seen). Links are never entered. what (when given) names
// the entry or the process. False when nothing is found or folder cannot be looked at.
bool inUse(const QString &folder, QString *what = nullptr);

// Writes what the system still holds in memory of the files below folder (and, where the system
// has it, of the folders themselves) to the disk, so that a power cut after this leaves them as
// they are now. Links are neither entered nor flushed. True when every entry was.
// onDisk: files that flushWritten() took and that nothing changed since; where flushWritten()
// leaves a file on the disk for good (Windows), they are not flushed a second time.
// Windows: each file by FlushFileBuffers, several at once. Linux: the whole file system that
// holds folder at once (syncfs(), as "sync -f" does): one journal commit and one flush of the
// disk's cache for every file, where a flush per file waits for one of each.
bool flushTree(const QString &folder, const QSet<QString> &onDisk = {});
// One file or folder, already checked to be no link.
bool flushEntry(const QString &path, bool isFolder);
// flushTree() entry by entry: the files below folder (but those in onDisk) with flushEntry() on
// several threads at once, then the folders, deepest first. Each flush reported as "flushed".
bool flushEntries(const QString &folder, const QSet<QString> &onDisk);
// The name under which the names of one file compare equal: separators and "." cleaned, and
// on Windows, whose file names ignore case, the case folded.
QString fileKey(const QString &path);
// Lowers the calling thread's priority as far as it goes without leaving it idle: it runs on
// what time the processors have to spare, and still on some when they never have any (Linux:
// nice 19 for the thread; Windows: THREAD_PRIORITY_LOWEST).
void yieldProcessors();
// By the thread that wrote file, as soon as the file is complete, while it is still open: its
// data goes on its way to the disk while other files are still being written. Windows: on the
// disk when this returns (FlushFileBuffers on the file's handle). Linux: the writing begins
// (sync_file_range()), and flushTree() waits for its end. False when the disk refused.
bool flushWritten(QFile &file);


// The user's programs menu and desktop folders.
QString programsMenuFolder();
QString desktopFolder();

// The processor as "[" + cores + "]" + name (WMI's Win32_Processor on Windows, /proc/cpuinfo
// elsewhere). False when it could not be read; description is then left as it was.
bool processorDescription(QString *description);

// Writes icon images (RT_ICON, language 1033) into a Windows executable, keeping every other
// resource: images holds (id, image bytes) pairs. Windows: the system's resource update, whose
// failures go unnoticed. Elsewhere: a writer of the PE format, false when the file is no PE.
bool writeIconResources(const QString &executable, const QList<QPair<int, QByteArray>> &images);

// Who may write a folder of the product. The programs run with administrator rights: a folder
// that holds code or configuration must never be writable by the machine's other users.
enum class Access {
    // The users of the machine may create, change and remove files in it and below it, but not
    // change its permissions or owner: the one data folder, which holds no code. Windows: Users
    // (by SID) Modify, inherited, on the folder alone; elsewhere write for group and others.
    UsersModify,
    // An explicit, protected list: administrators and SYSTEM full control, users read and run,
    // owner administrators; for a product folder outside the program-files folder, which
    // inherits nothing trustworthy. Elsewhere: write for the owner only.
    AdministratorsOnly,
    // Back to what the folder above gives, for the folder and everything below it: explicit
    // entries removed, inheritance on, owner administrators; elsewhere no write for group and
    // others, owner root when the program runs as root. Repairs what earlier versions opened to
    // everyone. A link or junction is never entered nor changed: it would lead elsewhere.
    Inherited,
};
// Gives folder the access. leaveAlone names an entry directly in folder that Inherited neither
// changes nor walks: the data folder, whose content is the users' and which an elevated program
// never walks. With the act hook set, the hook receives "permissions" with the access's name and
// the folder instead. False when the system refused (the log says why).
bool setAccess(const QString &folder, Access access, const QString &leaveAlone = QString());
// Each backend's part of setAccess(), for a folder already checked to be one of its own.
bool applyAccess(const QString &folder, Access access, const QString &leaveAlone);
// The access's name in the act hook and the log: "users-modify", "administrators-only", "inherited".
QString accessName(Access access);
// The command lines of the system's "icacls.exe" (its arguments) that give one folder
// UsersModify or AdministratorsOnly on Windows; pure, so that the Windows form is tested on every
// system. Empty for Inherited, which walks the tree through the system's security calls.
QList<QStringList> icaclsArguments(Access access, const QString &folder);

// True when path is a symbolic link, or on Windows a junction or any other reparse point: a
// folder of that kind leads elsewhere and is never written through by a program of the suite.
bool isLink(const QString &path);
// True when path is owned by administrators, SYSTEM or the account this program runs as (an
// administrator's elevated programs own what they make); elsewhere by root or this program's
// user. False for a path that cannot be read.
bool ownedByAdministrators(const QString &path);

// What the machine's other users (anyone but administrators, SYSTEM, the system's installer
// service and the account this program runs as) may do to the entry at path, the entry itself,
// never what a link leads to.
struct UserRights
{
    bool known = false;        // false: path could not be looked at (every other field false)
    bool link = false;         // a symbolic link, or on Windows a junction or other reparse point
    bool foreignOwner = false; // owned by one of those users
    bool change = false;       // write a file, add to a folder, change the permissions or owner
    bool remove = false;       // remove or rename the entry itself (Windows' DELETE right)
    bool removeChildren = false; // remove or rename any entry of the folder (a folder elsewhere
                                 // writable by others without the sticky bit; DELETE_CHILD)
    // Anything of it but looking: a file or folder that users could have written.
    bool open() const { return !known || link || foreignOwner || change || remove || removeChildren; }
};
UserRights userRights(const QString &path);

// Opens the existing file at file.fileName() with mode, only when it is the programs' own: a
// regular file (never through a link: one at the path is not followed), with one name only (a
// hard link would let whoever holds the other name read or change it), owned by administrators,
// SYSTEM or this account. The checks are made on the opened file itself. False, file closed,
// otherwise; why (when given) says which check failed.
bool openOwnFile(QFile &file, QIODevice::OpenMode mode, QString *why = nullptr);
// The same checks on the entry at path, without keeping it open.
bool isOwnFile(const QString &path, QString *why = nullptr);

// One program of the suite at a time. claimInstance() takes the lock named name for this process
// until the returned holder goes (at the latest when the process ends). Windows: a named mutex
// in the session's namespace that only administrators and SYSTEM may open; elsewhere an
// exclusive lock on a file in this user's private runtime folder. Taken: another program of the
// suite holds it (a mutex or lock someone else made first does not count: the program runs
// then, with a line in the log). The holder is null unless claimed.
enum class InstanceClaim { Claimed, Taken, Unprotected };
std::shared_ptr<void> claimInstance(const QString &name, InstanceClaim *claim);
// The local endpoint the holder listens on for the others' starts: a pipe name on Windows, a
// path in the private runtime folder elsewhere (empty when there is none).
QString instanceEndpoint(const QString &name);
// Tells the holder that another start was refused. Windows: the pipe is opened for
// identification only (its server cannot act as this program's user) and only when its server
// is a program of the suite.
void pokeInstance(const QString &name);

// A root certificate that completes chain (DER, the server's certificate first), when the
// system trusts one it has not given out yet: Windows' chain engine builds the chain as the
// system would, fetching a root through its automatic update, and the root it ends in is
// returned (DER) only when it then stands in the system's root store. Elsewhere the system's
// roots are all known from the start: empty.
QByteArray systemRootFor(const QList<QByteArray> &chain);

// Starts a program detached. startClient starts the client through the desktop shell
// ("explorer" on Windows), so that it is not a child of the program that starts it.
void startDetached(const QString &program, const QStringList &arguments);
void startClient(const QString &clientPath);

// The uninstaller's clean-up script, which removes the product folder once the uninstaller has
// ended, then itself. Windows: "ClearQLV.bat", the batch form, run by the command interpreter
// after a pause of about three seconds, so that the uninstaller has ended and its file can go.
// Elsewhere: "ClearQLV.sh", the shell form, run by /bin/sh. It lies in a folder of its own, made
// fresh under a name nobody can take beforehand in the temporary folder, which only
// administrators and SYSTEM (elsewhere: this user) may write: a script anyone could rewrite
// between its writing and its run would run with the uninstaller's rights.
QString cleanupScriptName();
// Makes that folder; its path, empty when none could be made.
QString makeCleanupScriptFolder();
QByteArray cleanupScriptText(const QString &folder);
void startCleanupScript(const QString &scriptPath);
// The two forms, built the same on every system: a short pause, the removal of folder with
// everything in it, the removal of the script itself. The batch form is the exact text the
// Windows uninstaller writes: three lines in the local 8-bit encoding, CR LF between them, none
// after the last, the folder with "\" separators.
QByteArray batchScriptText(const QString &folder);
QByteArray shellScriptText(const QString &folder);

// Tests observe the acts that must not really happen in a test (starting programs detached,
// stopping processes by name) through this hook: when set, those acts call it with the program
// and its arguments instead of happening. Empty: the acts happen.
using ActHook = std::function<void(const QString &program, const QStringList &arguments)>;
void setActHookForTesting(const ActHook &hook);
// The hook, if any: platform backends consult it before acting.
const ActHook &actHook();

// Runs program with args and waits for it at most msecs. True when it ended in time; output,
// when given, receives its standard output. A program that outlives the wait is killed.
bool runTool(const QString &program, const QStringList &args, int msecs, QByteArray *output = nullptr);

} // namespace Platform
