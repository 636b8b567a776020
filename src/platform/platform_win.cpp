// The platform layer on Windows: the registry through the native settings format and the Win32
// registry calls, processes through the system's own "tasklist.exe" and "taskkill.exe".
#include "platform.h"

#include "lastingstep.h"
#include "logging.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QUuid>

#include <windows.h>
#include <winternl.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>
#include <wbemidl.h>
#include <wincrypt.h>

#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <io.h>
#include <vector>

namespace Platform {

QSettings *openKey(const QString &keyPath, QObject *parent)
{
    return new QSettings(keyPath, QSettings::NativeFormat, parent);
}

QVariant readUserValue(const QString &subKey, const QString &valueName)
{
    const QSettings key(QStringLiteral("HKEY_CURRENT_USER\\") + subKey, QSettings::NativeFormat);
    return key.value(valueName, QVariant());
}

QString readMachineValue64(const QString &subKey, const QString &valueName)
{
    HKEY key = nullptr;
    // The settings handles see the program's own registry view; 3ds Max registers itself in the
    // 64-bit view, so this read asks for that view explicitly.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(subKey.utf16()), 0,
                      KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return QString();

    wchar_t buffer[512];
    DWORD size = sizeof(buffer);
    QString result;
    if (RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(valueName.utf16()), nullptr, nullptr,
                         reinterpret_cast<LPBYTE>(buffer), &size) == ERROR_SUCCESS) {
        // The data need not end with a NUL; never read past what was written.
        const int units = static_cast<int>(qMin<DWORD>(size, sizeof(buffer)) / sizeof(wchar_t));
        int length = 0;
        while (length < units && buffer[length] != 0)
            ++length;
        result = QString::fromWCharArray(buffer, length);
    }
    qCDebug(lcRegistry) << RegCloseKey(key);
    return result;
}

QString programFilesFolder()
{
    // The system's own setting, never the environment: whoever starts the elevated program
    // chooses its variables, and with them where the installation would go and whether it is
    // taken for a folder that needs no closing to users.
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFiles, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path)
        folder = QString::fromWCharArray(path); // as the variable gave it: "\" separators
    CoTaskMemFree(path);
    return folder;
}

QString runningProgramFile()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return QString();
        if (length < path.size())
            return QString::fromWCharArray(path.data(), int(length));
        if (path.size() >= 32768)
            return QString();
        path.resize(path.size() * 2);
    }
}

bool makeRemovable(const QString &path)
{
    // The attributes of the entry itself: a ".lnk" shortcut is a plain file to the file system,
    // whatever Qt calls it, and a symbolic link's attributes are its own.
    const QString native = QDir::toNativeSeparators(path);
    const auto name = reinterpret_cast<LPCWSTR>(native.utf16());
    const DWORD attributes = GetFileAttributesW(name);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (!(attributes & FILE_ATTRIBUTE_READONLY))
        return true;
    return SetFileAttributesW(name, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
}

QByteArray processListing(const QString &imageName)
{
    QByteArray output;
    runTool(systemTool(QStringLiteral("tasklist.exe")),
            {QStringLiteral("-fi"), QStringLiteral("imagename eq %1").arg(imageName)}, 30000, &output);
    return output;
}

QByteArray stopProcesses(const QString &imageName)
{
    const QStringList arguments = {QStringLiteral("-F"), QStringLiteral("/IM"), imageName};
    if (actHook()) {
        actHook()(QStringLiteral("taskkill.exe"), arguments);
        return QByteArray();
    }
    QByteArray output;
    runTool(systemTool(QStringLiteral("taskkill.exe")), arguments, 30000, &output);
    return output;
}

bool processorDescription(QString *description)
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return false;
    const HRESULT security = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    if (FAILED(security) && security != RPC_E_TOO_LATE) {
        CoUninitialize();
        return false;
    }

    IWbemLocator *locator = nullptr;
    IWbemServices *services = nullptr;
    IEnumWbemClassObject *enumerator = nullptr;
    bool ran = false;
    QString result;
    BSTR space = SysAllocString(L"ROOT\\CIMV2");
    BSTR language = SysAllocString(L"WQL");
    BSTR query = SysAllocString(L"SELECT * FROM Win32_Processor");
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void **>(&locator)))
        && SUCCEEDED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services))
        && SUCCEEDED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                       RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE))
        && SUCCEEDED(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                         nullptr, &enumerator))) {
        for (;;) {
            IWbemClassObject *processor = nullptr;
            ULONG returned = 0;
            enumerator->Next(WBEM_INFINITE, 1, &processor, &returned);
            if (returned == 0 || !processor)
                break;
            // With several processors the last one listed decides.
            VARIANT value;
            VariantInit(&value);
            if (SUCCEEDED(processor->Get(L"Name", 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR)
                result = QString::fromWCharArray(value.bstrVal).trimmed();
            VariantClear(&value);
            if (SUCCEEDED(processor->Get(L"NumberOfCores", 0, &value, nullptr, nullptr))
                && SUCCEEDED(VariantChangeType(&value, &value, 0, VT_UI4)))
                result = QStringLiteral("[%1]").arg(value.ulVal) + result;
            VariantClear(&value);
            processor->Release();
        }
        ran = true;
    }
    if (enumerator)
        enumerator->Release();
    if (services)
        services->Release();
    if (locator)
        locator->Release();
    SysFreeString(query);
    SysFreeString(language);
    SysFreeString(space);
    CoUninitialize();
    if (ran)
        *description = result;
    return ran;
}

namespace {
// True when the executable already holds exactly these icon images: a client branded (and
// signed) at release time keeps its bytes, signature included.
bool holdsIconImages(const QString &executable, const QList<QPair<int, QByteArray>> &images)
{
    HMODULE module = LoadLibraryExW(reinterpret_cast<LPCWSTR>(executable.utf16()), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return false;
    bool same = true;
    for (const auto &image : images) {
        HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(image.first), 1033);
        HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
        const void *data = loaded ? LockResource(loaded) : nullptr;
        same = data && SizeofResource(module, found) == DWORD(image.second.size())
            && std::memcmp(data, image.second.constData(), size_t(image.second.size())) == 0;
        if (!same)
            break;
    }
    FreeLibrary(module);
    return same;
}
} // namespace

bool writeIconResources(const QString &executable, const QList<QPair<int, QByteArray>> &images)
{
    if (holdsIconImages(executable, images))
        return true;
    HANDLE update = BeginUpdateResourceW(reinterpret_cast<LPCWSTR>(executable.utf16()), FALSE);
    if (!update)
        return false;
    bool written = true;
    for (const auto &image : images) {
        written = written
            && UpdateResourceW(update, MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(image.first), 1033,
                               const_cast<char *>(image.second.constData()), DWORD(image.second.size()));
    }
    // A failed write discards the whole update, so the executable is never left half changed.
    return EndUpdateResourceW(update, written ? FALSE : TRUE) && written;
}

namespace {
QString systemFolder()
{
    wchar_t buffer[MAX_PATH];
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? QString::fromWCharArray(buffer, int(length)) : QString();
}

QString windowsFolder()
{
    wchar_t buffer[MAX_PATH];
    const UINT length = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? QString::fromWCharArray(buffer, int(length)) : QString();
}

// The system's own icacls, by its full path: a file of that name beside the program or on the
// search path is never what runs. True when it ran and reported success.
bool runIcacls(const QStringList &arguments)
{
    const QString tool = systemTool(QStringLiteral("icacls.exe"));
    if (!QFileInfo(tool).isAbsolute())
        return false;
    QProcess process;
    // A tool that did not start or finish in time (a loaded machine; wine's loader now and then)
    // gets one more go: the grant is the same whichever run makes it.
    for (int attempt = 1;; ++attempt) {
        process.start(tool, arguments);
        if (process.waitForFinished(30000))
            break;
        qCWarning(lcFiles).noquote() << "icacls" << arguments.join(QLatin1Char(' ')) << "did not finish:" << process.errorString();
        process.kill();
        process.waitForFinished(1000);
        if (attempt == 2)
            return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qCWarning(lcFiles).noquote() << "icacls" << arguments.join(QLatin1Char(' ')) << "ended with" << process.exitCode()
                                     << QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
        return false;
    }
    return true;
}

std::vector<BYTE> wellKnownSid(WELL_KNOWN_SID_TYPE type)
{
    DWORD size = SECURITY_MAX_SID_SIZE;
    std::vector<BYTE> sid(size);
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size))
        sid.clear();
    return sid;
}

// A SID of this program's token (TokenUser or TokenOwner).
std::vector<BYTE> tokenSid(TOKEN_INFORMATION_CLASS kind)
{
    std::vector<BYTE> sid;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return sid;
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<BYTE> information(size);
    if (size > 0 && GetTokenInformation(token, kind, information.data(), size, &size)) {
        const PSID found = kind == TokenUser ? reinterpret_cast<TOKEN_USER *>(information.data())->User.Sid
                                             : reinterpret_cast<TOKEN_OWNER *>(information.data())->Owner;
        sid.resize(GetLengthSid(found));
        CopySid(DWORD(sid.size()), sid.data(), found);
    }
    CloseHandle(token);
    return sid;
}

// Administrators may take over what a user owns, and write any list; the privileges exist in
// an elevated token but are off until asked for.
void enablePrivilege(const wchar_t *name)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid))
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
}

LPWSTR nativeName(const QString &native)
{
    return reinterpret_cast<LPWSTR>(const_cast<ushort *>(native.utf16()));
}

// One entry back to its parent's permissions: owner administrators (first: an entry a user owns
// may deny administrators the change of its list), no explicit entries, inheritance on.
bool resetEntry(const QString &path, PSID administrators)
{
    const QString native = QDir::toNativeSeparators(path);
    ACL empty;
    if (!InitializeAcl(&empty, sizeof(ACL), ACL_REVISION))
        return false;
    DWORD result = SetNamedSecurityInfoW(nativeName(native), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, administrators,
                                         nullptr, nullptr, nullptr);
    if (result == ERROR_SUCCESS)
        result = SetNamedSecurityInfoW(nativeName(native), SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                       &empty, nullptr);
    if (result != ERROR_SUCCESS)
        qCWarning(lcFiles).noquote() << "permissions: could not be reset on" << native << "error" << result;
    return result == ERROR_SUCCESS;
}

// Top down, so that a folder is the administrators' before what lies in it is looked at; links
// and junctions are neither entered nor changed.
bool resetTree(const QString &folder, PSID administrators, const QString &leaveAlone)
{
    bool ok = resetEntry(folder, administrators);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (isLink(entry.filePath()) || (!leaveAlone.isEmpty() && entry.fileName().compare(leaveAlone, Qt::CaseInsensitive) == 0))
            continue;
        ok = (entry.isDir() ? resetTree(entry.filePath(), administrators, QString()) : resetEntry(entry.filePath(), administrators)) && ok;
    }
    return ok;
}
} // namespace

void hardenProcess()
{
    hardenLibraries();
    // DLLs loaded from now on come from the system folder, never from beside the program or the
    // search path. (The ones the executable imports are resolved before this runs.)
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Windows 11 22H2 and later: junctions and links that another user made are not followed by
    // this process. Earlier systems refuse the policy, which changes nothing.
    struct
    {
        DWORD flags;
    } redirectionTrust = {1}; // EnforceRedirectionTrust
    constexpr auto processRedirectionTrustPolicy = PROCESS_MITIGATION_POLICY(16);
    SetProcessMitigationPolicy(processRedirectionTrustPolicy, &redirectionTrust, sizeof(redirectionTrust));
}

QString systemTool(const QString &name)
{
    const QString folder = name.compare(QLatin1String("explorer.exe"), Qt::CaseInsensitive) == 0 ? windowsFolder() : systemFolder();
    return folder.isEmpty() ? name : folder + QLatin1Char('\\') + name;
}

bool applyAccess(const QString &folder, Access access, const QString &leaveAlone)
{
    if (access != Access::Inherited) {
        for (const QStringList &arguments : icaclsArguments(access, folder)) {
            if (!runIcacls(arguments))
                return false;
        }
        return true;
    }
    std::vector<BYTE> administrators = wellKnownSid(WinBuiltinAdministratorsSid);
    if (administrators.empty())
        return false;
    enablePrivilege(L"SeTakeOwnershipPrivilege");
    enablePrivilege(L"SeRestorePrivilege");
    return resetTree(folder, administrators.data(), leaveAlone);
}

namespace {
// Deeper than any installation goes; a walk that would hold more folders open stops there.
constexpr int removalDepth = 256;

// A handle that closes itself.
class OwnHandle
{
public:
    explicit OwnHandle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~OwnHandle()
    {
        if (isValid())
            CloseHandle(m_handle);
    }
    OwnHandle(const OwnHandle &) = delete;
    OwnHandle &operator=(const OwnHandle &) = delete;
    bool isValid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE get() const { return m_handle; }
    void reset(HANDLE handle)
    {
        if (isValid())
            CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle;
};

constexpr ULONG shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK removalAccess = DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;

// name in the folder the handle holds, opened as itself: a junction, a symbolic link or any
// other reparse point is the entry, never what it leads to. Relative to the handle, so a folder
// above it renamed or swapped meanwhile changes nothing.
HANDLE openInFolder(HANDLE folder, const QString &name, ACCESS_MASK access)
{
    UNICODE_STRING unicode;
    unicode.Buffer = reinterpret_cast<PWSTR>(const_cast<ushort *>(name.utf16()));
    unicode.Length = USHORT(name.size() * sizeof(wchar_t));
    unicode.MaximumLength = unicode.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status;
    HANDLE handle = INVALID_HANDLE_VALUE;
    const NTSTATUS result = NtOpenFile(&handle, access, &attributes, &status, shareAll,
                                       FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT);
    if (result < 0) {
        SetLastError(RtlNtStatusToDosError(result));
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// Marks the open entry for deletion: it goes when its last handle closes (at once where the
// system has POSIX semantics). Read-only entries included.
bool deleteThrough(HANDLE handle, DWORD attributes)
{
    FILE_DISPOSITION_INFO_EX posix = {FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS
                                      | FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
    // FileDispositionInfoEx, which the headers declare for Windows 10 targets only.
    constexpr auto dispositionInfoEx = FILE_INFO_BY_HANDLE_CLASS(21);
    if (SetFileInformationByHandle(handle, dispositionInfoEx, &posix, sizeof(posix)))
        return true;
    // Systems before Windows 10 1809 (and wine): the read-only attribute first, then the
    // classic disposition.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = (attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) ? (attributes & ~DWORD(FILE_ATTRIBUTE_READONLY))
                                                                             : FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof(basic));
    }
    FILE_DISPOSITION_INFO classic = {TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &classic, sizeof(classic));
}

bool removeOpened(HANDLE handle, const QString &shown, int depth);

// The names in the open folder, "." and ".." left out. False when it could not be listed.
bool listFolder(HANDLE folder, const QString &shown, QStringList *names)
{
    std::vector<char> buffer(64 * 1024);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(folder, kind, buffer.data(), DWORD(buffer.size()))) {
            if (GetLastError() == ERROR_NO_MORE_FILES)
                return true;
            qCWarning(lcFiles).noquote() << "cannot list" << QDir::toNativeSeparators(shown) << "error" << GetLastError();
            return false;
        }
        kind = FileIdBothDirectoryInfo;
        for (size_t offset = 0;;) {
            const auto *entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(buffer.data() + offset);
            const QString name = QString::fromWCharArray(entry->FileName, int(entry->FileNameLength / sizeof(wchar_t)));
            if (name != QLatin1String(".") && name != QLatin1String(".."))
                names->append(name);
            if (entry->NextEntryOffset == 0)
                break;
            offset += entry->NextEntryOffset;
        }
    }
}

// Every entry of the open folder, each opened relative to it.
bool emptyFolder(HANDLE folder, const QString &shown, int depth)
{
    QStringList names;
    if (!listFolder(folder, shown, &names))
        return false;
    bool ok = true;
    for (const QString &name : qAsConst(names)) {
        const QString path = shown + QLatin1Char('/') + name;
        LastingStep::report(QStringLiteral("remove"), path);
        OwnHandle entry(openInFolder(folder, name, removalAccess | FILE_LIST_DIRECTORY));
        if (!entry.isValid() && (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_SHARING_VIOLATION))
            entry.reset(openInFolder(folder, name, removalAccess));
        if (!entry.isValid()) {
            if (GetLastError() != ERROR_FILE_NOT_FOUND) {
                qCWarning(lcFiles).noquote() << "remove: cannot open" << QDir::toNativeSeparators(path) << "error" << GetLastError();
                ok = false;
            }
            continue;
        }
        ok = removeOpened(entry.get(), path, depth + 1) && ok;
    }
    return ok;
}

// The entry the handle holds: a file or a reparse point goes as it is; a folder is emptied
// through its handle first.
bool removeOpened(HANDLE handle, const QString &shown, int depth)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information))
        return false;
    const DWORD attributes = information.dwFileAttributes;
    bool ok = true;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (depth >= removalDepth) {
            qCWarning(lcFiles).noquote() << "remove: too deep, left as it is:" << QDir::toNativeSeparators(shown);
            return false;
        }
        ok = emptyFolder(handle, shown, depth);
    }
    if (!deleteThrough(handle, attributes)) {
        qCWarning(lcFiles).noquote() << "remove: cannot remove" << QDir::toNativeSeparators(shown) << "error" << GetLastError();
        return false;
    }
    return ok;
}
} // namespace

bool removeTree(const QString &path)
{
    const QString native = QDir::toNativeSeparators(QDir::cleanPath(path));
    const auto name = reinterpret_cast<LPCWSTR>(native.utf16());
    if (GetFileAttributesW(name) == INVALID_FILE_ATTRIBUTES
        && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND))
        return true;
    if (QFileInfo(native).fileName().isEmpty() || QDir(native).isRoot())
        return false;
    LastingStep::report(QStringLiteral("remove"), QDir::cleanPath(path));
    {
        // The entry itself, a link or junction as the link it is; what lies below is reached
        // through this handle only.
        const auto open = [name](DWORD access) {
            return CreateFileW(name, access, shareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        };
        OwnHandle entry(open(removalAccess | FILE_LIST_DIRECTORY));
        if (!entry.isValid())
            entry.reset(open(removalAccess));
        // Whether all of it went is what the caller asks; the log names what stayed.
        if (entry.isValid())
            removeOpened(entry.get(), QDir::cleanPath(path), 0);
    }
    return GetFileAttributesW(name) == INVALID_FILE_ATTRIBUTES;
}

namespace {
// What the removal asks of an entry, and the right to write it besides: the system refuses that
// for a program or library mapped from the file, as it refuses to delete it, and an entry held
// open without sharing deletion (or writing, or reading) is refused either way. Nothing is
// written: the handle only shows what would be refused.
constexpr ACCESS_MASK inUseProbe = removalAccess | FILE_READ_DATA | FILE_WRITE_DATA;
// For an entry that may not be written (read-only, or the system's list says so): what the
// removal asks alone.
constexpr ACCESS_MASK inUseFallback = removalAccess | FILE_READ_DATA;

// An entry below the open folder that something holds, in what; links are not entered.
bool heldBelow(HANDLE folder, const QString &shown, int depth, QString *what)
{
    QStringList names;
    if (!listFolder(folder, shown, &names))
        return false;
    for (const QString &name : qAsConst(names)) {
        const QString path = shown + QLatin1Char('/') + name;
        OwnHandle entry(openInFolder(folder, name, inUseProbe));
        if (!entry.isValid() && GetLastError() == ERROR_ACCESS_DENIED)
            entry.reset(openInFolder(folder, name, inUseFallback));
        if (!entry.isValid()) {
            if (GetLastError() == ERROR_SHARING_VIOLATION) {
                *what = QDir::toNativeSeparators(path) + QStringLiteral(" is held by another program");
                return true;
            }
            continue;
        }
        BY_HANDLE_FILE_INFORMATION information;
        if (!GetFileInformationByHandle(entry.get(), &information))
            continue;
        const DWORD attributes = information.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && depth < removalDepth
            && heldBelow(entry.get(), path, depth + 1, what))
            return true;
    }
    return false;
}
} // namespace

bool inUse(const QString &folder, QString *what)
{
    const QString native = QDir::toNativeSeparators(QDir::cleanPath(folder));
    const auto name = reinterpret_cast<LPCWSTR>(native.utf16());
    const auto open = [name](DWORD access) {
        return CreateFileW(name, access, shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    };
    QString held;
    OwnHandle root(open(inUseProbe));
    if (!root.isValid() && GetLastError() == ERROR_ACCESS_DENIED)
        root.reset(open(inUseFallback));
    if (!root.isValid()) {
        // The folder itself held: a process working in it.
        if (GetLastError() != ERROR_SHARING_VIOLATION)
            return false;
        held = native + QStringLiteral(" is held by another program");
    } else {
        BY_HANDLE_FILE_INFORMATION information;
        if (!GetFileInformationByHandle(root.get(), &information) || (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            || !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !heldBelow(root.get(), QDir::cleanPath(folder), 0, &held))
            return false;
    }
    if (what)
        *what = held;
    return true;
}

bool isLink(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(native.utf16()));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

void yieldProcessors()
{
    (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
}

QString fileKey(const QString &path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path)).toCaseFolded();
}

bool flushTree(const QString &folder, const QSet<QString> &onDisk)
{
    return flushEntries(folder, onDisk);
}

bool flushWritten(QFile &file)
{
    // Qt hands out a C runtime descriptor of its handle. Without one, the file is opened again
    // by its name, as flushTree() would.
    const int descriptor = file.handle();
    const auto handle = descriptor >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)) : INVALID_HANDLE_VALUE;
    bool ok = false;
    if (handle != INVALID_HANDLE_VALUE) {
        ok = FlushFileBuffers(handle) != 0;
        if (!ok)
            qCWarning(lcFiles).noquote() << "flush: the disk did not take" << QDir::toNativeSeparators(file.fileName()) << "error"
                                         << GetLastError();
    } else {
        ok = file.flush() && flushEntry(file.fileName(), false);
    }
    if (ok)
        LastingStep::report(QStringLiteral("flushed"), file.fileName());
    return ok;
}

bool flushEntry(const QString &path, bool isFolder)
{
    // NTFS keeps its folders in its journal: only files have buffers to flush.
    if (isFolder)
        return true;
    const QString native = QDir::toNativeSeparators(path);
    // FlushFileBuffers needs write access; sharing everything leaves other readers undisturbed.
    // FILE_FLAG_OPEN_REPARSE_POINT: an entry that became a link since is not followed.
    const auto name = reinterpret_cast<LPCWSTR>(native.utf16());
    const auto open = [name] {
        return CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    HANDLE file = open();
    // A read-only file (a package may carry one) opens for writing only without the attribute,
    // which it gets back at once.
    const DWORD attributes = GetFileAttributesW(name);
    if (file == INVALID_HANDLE_VALUE && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)
        && SetFileAttributesW(name, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY))) {
        file = open();
        SetFileAttributesW(name, attributes);
    }
    if (file == INVALID_HANDLE_VALUE) {
        qCWarning(lcFiles).noquote() << "flush: cannot open" << native << "error" << GetLastError();
        return false;
    }
    const bool ok = FlushFileBuffers(file) != 0;
    if (!ok)
        qCWarning(lcFiles).noquote() << "flush: the disk did not take" << native << "error" << GetLastError();
    CloseHandle(file);
    return ok;
}

bool ownedByAdministrators(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(nativeName(native), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor)
        != ERROR_SUCCESS)
        return false;
    bool trusted = false;
    for (const std::vector<BYTE> &sid : {wellKnownSid(WinBuiltinAdministratorsSid), wellKnownSid(WinLocalSystemSid),
                                         tokenSid(TokenUser), tokenSid(TokenOwner)}) {
        if (!sid.empty() && owner && EqualSid(owner, const_cast<BYTE *>(sid.data())))
            trusted = true;
    }
    LocalFree(descriptor);
    return trusted;
}

namespace {
// The accounts whose rights on a file are not other users': administrators, SYSTEM, the system's
// installer service and this program's own account.
bool trustedAccount(PSID sid)
{
    static const std::vector<std::vector<BYTE>> trusted = [] {
        std::vector<std::vector<BYTE>> sids = {wellKnownSid(WinBuiltinAdministratorsSid), wellKnownSid(WinLocalSystemSid),
                                               tokenSid(TokenUser), tokenSid(TokenOwner)};
        PSID installer = nullptr;
        if (ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &installer)) {
            const auto *bytes = static_cast<const BYTE *>(installer);
            sids.emplace_back(bytes, bytes + GetLengthSid(installer));
            LocalFree(installer);
        }
        return sids;
    }();
    for (const std::vector<BYTE> &known : trusted) {
        if (!known.empty() && sid && EqualSid(sid, const_cast<BYTE *>(known.data())))
            return true;
    }
    return false;
}
} // namespace

UserRights userRights(const QString &path)
{
    UserRights rights;
    const QString native = QDir::toNativeSeparators(path);
    const auto name = reinterpret_cast<LPCWSTR>(native.utf16());
    const DWORD attributes = GetFileAttributesW(name);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return rights;
    // The entry itself: a junction's own list, not its target's.
    OwnHandle entry(CreateFileW(name, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!entry.isValid()
        || GetSecurityInfo(entry.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                           nullptr, &dacl, nullptr, &descriptor)
            != ERROR_SUCCESS)
        return rights;
    rights.known = true;
    rights.link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
    rights.foreignOwner = !trustedAccount(owner);
    const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    const auto grant = [&](ACCESS_MASK mask) {
        if (mask & GENERIC_ALL)
            mask |= FILE_ALL_ACCESS;
        if (mask & GENERIC_WRITE)
            mask |= FILE_GENERIC_WRITE;
        rights.change = rights.change || (mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER));
        rights.remove = rights.remove || (mask & DELETE);
        rights.removeChildren = rights.removeChildren || (folder && (mask & FILE_DELETE_CHILD));
    };
    if (!dacl) {
        // No list at all: everyone may do everything.
        grant(GENERIC_ALL);
    } else {
        for (DWORD index = 0; index < dacl->AceCount; ++index) {
            ACE_HEADER *header = nullptr;
            if (!GetAce(dacl, index, reinterpret_cast<LPVOID *>(&header)) || (header->AceFlags & INHERIT_ONLY_ACE))
                continue;
            // Denials only take away; an allowance of any kind to anyone else counts.
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
                continue;
            auto *allowed = reinterpret_cast<ACCESS_ALLOWED_ACE *>(header);
            const PSID sid = &allowed->SidStart;
            // The owner's entries (CREATOR OWNER, OWNER RIGHTS) are the owner's, judged above.
            const bool ownerEntry = IsWellKnownSid(sid, WinCreatorOwnerSid) || IsWellKnownSid(sid, WinCreatorOwnerRightsSid);
            if (!trustedAccount(sid) && !(ownerEntry && !rights.foreignOwner))
                grant(allowed->Mask);
        }
    }
    LocalFree(descriptor);
    return rights;
}

namespace {
// The checks of an own file on an open handle; empty when it passes.
QString ownFileFault(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information))
        return QStringLiteral("cannot be looked at");
    if (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return QStringLiteral("not a regular file");
    if (information.nNumberOfLinks != 1)
        return QStringLiteral("a file with %1 names").arg(information.nNumberOfLinks);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return QStringLiteral("its owner cannot be read");
    const bool trusted = trustedAccount(owner);
    LocalFree(descriptor);
    return trusted ? QString() : QStringLiteral("owned by another user");
}
} // namespace

bool openOwnFile(QFile &file, QIODevice::OpenMode mode, QString *why)
{
    const bool writes = mode & (QIODevice::WriteOnly | QIODevice::Append);
    const QString native = QDir::toNativeSeparators(file.fileName());
    // FILE_FLAG_OPEN_REPARSE_POINT: a link under the name is opened as itself, and refused below.
    HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(native.utf16()),
                                GENERIC_READ | READ_CONTROL | (writes ? GENERIC_WRITE : 0), FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (why)
            *why = QStringLiteral("error %1").arg(GetLastError());
        return false;
    }
    QString fault = ownFileFault(handle);
    if (fault.isEmpty() && (mode & QIODevice::Truncate) && !SetEndOfFile(handle))
        fault = QStringLiteral("error %1").arg(GetLastError());
    const int fd = fault.isEmpty() ? _open_osfhandle(intptr_t(handle), writes ? 0 : _O_RDONLY) : -1;
    if (fd < 0) {
        CloseHandle(handle);
        if (why)
            *why = fault.isEmpty() ? QStringLiteral("no descriptor") : fault;
        return false;
    }
    // The descriptor owns the handle from here on.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        if (why)
            *why = file.errorString();
        return false;
    }
    if (mode & QIODevice::Append)
        file.seek(file.size());
    return true;
}

bool isOwnFile(const QString &path, QString *why)
{
    const QString native = QDir::toNativeSeparators(path);
    OwnHandle entry(CreateFileW(reinterpret_cast<LPCWSTR>(native.utf16()), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const QString fault = entry.isValid() ? ownFileFault(entry.get()) : QStringLiteral("error %1").arg(GetLastError());
    if (why)
        *why = fault;
    return fault.isEmpty();
}

std::shared_ptr<void> claimInstance(const QString &name, InstanceClaim *claim)
{
    *claim = InstanceClaim::Unprotected;
    // Administrators and SYSTEM alone may open it; the owner is the creator's default, which is
    // the administrators for an elevated program.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;GA;;;BA)(A;;GA;;;SY)", SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    const QString object = QStringLiteral("Local\\") + name;
    HANDLE mutex = CreateMutexW(&attributes, FALSE, reinterpret_cast<LPCWSTR>(object.utf16()));
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (!mutex) {
        // Made by someone who keeps administrators out: not a program of the suite.
        qCWarning(lcProcess).noquote() << "the instance lock" << object << "cannot be opened, error" << error
                                       << "- someone else made it; running without it";
        return nullptr;
    }
    if (error == ERROR_ALREADY_EXISTS) {
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR existing = nullptr;
        const bool ours = GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                                          &existing)
                == ERROR_SUCCESS
            && trustedAccount(owner);
        LocalFree(existing);
        CloseHandle(mutex);
        if (ours) {
            *claim = InstanceClaim::Taken;
        } else {
            qCWarning(lcProcess).noquote() << "the instance lock" << object << "was made by another user; running without it";
        }
        return nullptr;
    }
    *claim = InstanceClaim::Claimed;
    return std::shared_ptr<void>(mutex, [](void *held) { CloseHandle(static_cast<HANDLE>(held)); });
}

QString instanceEndpoint(const QString &name)
{
    return name;
}

void pokeInstance(const QString &name)
{
    const QString pipe = QStringLiteral("\\\\.\\pipe\\") + name;
    // Identification only: whoever serves the pipe learns who connected and can do nothing as them.
    HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(pipe.utf16()), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    ULONG server = 0;
    QString image;
    if (GetNamedPipeServerProcessId(handle, &server)) {
        OwnHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server));
        wchar_t buffer[MAX_PATH * 2];
        DWORD size = DWORD(std::size(buffer));
        if (process.isValid() && QueryFullProcessImageNameW(process.get(), 0, buffer, &size))
            image = QFileInfo(QString::fromWCharArray(buffer, int(size))).fileName();
    }
    const QStringList suite = {QStringLiteral("install.exe"), QStringLiteral("uninstall.exe"), QStringLiteral("update.exe")};
    if (!suite.contains(image, Qt::CaseInsensitive)) {
        qCWarning(lcProcess).noquote() << "the pipe" << pipe << "is served by" << (image.isEmpty() ? QStringLiteral("an unknown program") : image)
                                       << "- not a program of the suite";
        CloseHandle(handle);
        return;
    }
    // The connection is the whole message; it stays open until this process ends.
}

QByteArray systemRootFor(const QList<QByteArray> &chain)
{
    if (chain.isEmpty())
        return QByteArray();
    const QByteArray &leafBytes = chain.first();
    PCCERT_CONTEXT leaf = CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                       reinterpret_cast<const BYTE *>(leafBytes.constData()), DWORD(leafBytes.size()));
    if (!leaf)
        return QByteArray();
    // What the server sent besides: the intermediates the engine may need.
    HCERTSTORE sent = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    for (int i = 1; sent && i < chain.size(); ++i)
        CertAddEncodedCertificateToStore(sent, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                         reinterpret_cast<const BYTE *>(chain.at(i).constData()), DWORD(chain.at(i).size()),
                                         CERT_STORE_ADD_ALWAYS, nullptr);
    CERT_CHAIN_PARA parameters = {};
    parameters.cbSize = sizeof(parameters);
    PCCERT_CHAIN_CONTEXT built = nullptr;
    QByteArray root;
    if (CertGetCertificateChain(nullptr, leaf, nullptr, sent, &parameters, 0, nullptr, &built) && built && built->cChain > 0
        && built->rgpChain[0]->cElement > 0) {
        const PCERT_SIMPLE_CHAIN simple = built->rgpChain[0];
        PCCERT_CONTEXT last = simple->rgpElement[simple->cElement - 1]->pCertContext;
        // Only a root the system trusts: the engine also ends a chain at whatever self-signed
        // certificate the server handed over.
        HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
        PCCERT_CONTEXT trusted = roots ? CertFindCertificateInStore(roots, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                                    CERT_FIND_EXISTING, last, nullptr)
                                       : nullptr;
        if (trusted) {
            root = QByteArray(reinterpret_cast<const char *>(last->pbCertEncoded), int(last->cbCertEncoded));
            CertFreeCertificateContext(trusted);
        }
        if (roots)
            CertCloseStore(roots, 0);
    }
    if (built)
        CertFreeCertificateChain(built);
    if (sent)
        CertCloseStore(sent, 0);
    CertFreeCertificateContext(leaf);
    return root;
}

void startClient(const QString &clientPath)
{
    startDetached(systemTool(QStringLiteral("explorer.exe")), {clientPath});
}

QString cleanupScriptName()
{
    return QStringLiteral("ClearQLV.bat");
}

QString makeCleanupScriptFolder()
{
    // Administrators and SYSTEM alone, nothing inherited; made where nothing stood, or not at all.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return QString();
    SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    const QString folder = QDir::toNativeSeparators(QDir::tempPath() + QStringLiteral("/ClearQLV-")
                                                    + QUuid::createUuid().toString(QUuid::WithoutBraces));
    const bool made = CreateDirectoryW(reinterpret_cast<LPCWSTR>(folder.utf16()), &attributes);
    LocalFree(descriptor);
    return made ? folder : QString();
}

QByteArray cleanupScriptText(const QString &folder)
{
    return batchScriptText(folder);
}

void startCleanupScript(const QString &scriptPath)
{
    // CreateProcess documents batch files as run through the command interpreter, so it is
    // named. The script's own pause, one loopback echo, is over at once: started directly, it
    // raced the uninstaller's end and could not remove the still running uninstall.exe, nor the
    // product folder with it. So the interpreter first waits about three seconds (ping sends its
    // echoes a second apart), then runs the script by its path, its text unchanged. The line is
    // handed over as it stands: the command interpreter does not read the backslash-escaped
    // quotes of the usual argument rules, and the script's path may hold blanks.
    const QString interpreter = systemTool(QStringLiteral("cmd.exe"));
    const QString line = QStringLiteral("/c %1 -n 4 127.0.0.1>nul & \"%2\"").arg(systemTool(QStringLiteral("PING.EXE")), scriptPath);
    if (actHook()) {
        actHook()(interpreter, {line});
        return;
    }
    QProcess process;
    process.setProgram(interpreter);
    process.setNativeArguments(line);
    process.startDetached();
}

} // namespace Platform
