#include "faults.h"

#include "lastingstep.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Waits for the child to end, handling this process's events meanwhile (a test server here may
// be answering the child). Its exit code, or 128 + the signal that ended it.
int waitServing(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        usleep(2000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs body in a child process after limit has set its limits; what body returned, -1 when no
// child could be made.
int inLimitedChild(const std::function<void()> &limit, const std::function<int()> &body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        limit();
        // An exception that leaves body (std::bad_alloc past a memory limit) ends the child: caught
        // by the test framework, it would run the rest of the test as a copy of this process and
        // then wait for ever on the framework's threads, which the child does not have.
        int result = 125;
        try {
            result = body();
        } catch (...) {
        }
        std::fflush(stdout);
        std::fflush(stderr);
        // No destructors of the parent's objects: they belong to the parent.
        _exit(result);
    }
    return child < 0 ? -1 : waitServing(child);
}
} // namespace

int Faults::runOnFullDisk(qint64 bytes, const std::function<int()> &body, bool *available, QString *)
{
    *available = true;
    return inLimitedChild([bytes] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &limit);
    }, body);
}

int Faults::runWithMemoryLimit(qint64 bytes, const std::function<int()> &body, bool *available, QString *why)
{
    *available = true;
    // The limit counts the heap and private mappings since Linux 4.7; the present size is read
    // from the process's status ("VmData", in KiB).
    QFile proc(QStringLiteral("/proc/self/status"));
    qint64 data = -1;
    if (proc.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : proc.readAll().split('\n')) {
            if (line.startsWith("VmData:"))
                data = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    if (data < 0) {
        *available = false;
        *why = QStringLiteral("the process's data size cannot be read");
        return -1;
    }
    return inLimitedChild([data, bytes] {
        struct rlimit limit;
        getrlimit(RLIMIT_DATA, &limit);
        limit.rlim_cur = rlim_t(data + bytes);
        setrlimit(RLIMIT_DATA, &limit);
    }, body);
}

int Faults::runWithoutFileSystemFlush(const std::function<int()> &body, bool *available, QString *why)
{
    const auto refuseSyncfs = [] {
        struct sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_syncfs, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        struct sock_fprog program = {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
        // Without it an unprivileged process may set no filter; it changes nothing else here.
        ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
    };
    // Tried in a child first: a machine that lets no process set a filter skips.
    *available = inLimitedChild(refuseSyncfs, [] {
        const int fd = ::open("/", O_RDONLY | O_DIRECTORY);
        return fd >= 0 && ::syncfs(fd) != 0 && errno == ENOSYS ? 0 : 1;
    }) == 0;
    if (!*available) {
        *why = QStringLiteral("no filter of system calls here");
        return -1;
    }
    return inLimitedChild(refuseSyncfs, body);
}

int Faults::runEndedAtStep(int step, const std::function<int()> &body, int *steps, bool *available, QString *)
{
    *available = true;
    *steps = 0;
    int channel[2];
    if (pipe(channel) != 0)
        return -1;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        ::close(channel[0]);
        static std::atomic<int> taken{0};
        taken = 0;
        LastingStep::setHookForTesting([step](const QString &, const QString &) {
            if (++taken == step) {
                std::fflush(stdout);
                std::fflush(stderr);
                ::kill(getpid(), SIGKILL);
            }
        });
        const int result = body();
        LastingStep::setHookForTesting({});
        const int count = taken;
        (void)!::write(channel[1], &count, sizeof count);
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(result);
    }
    ::close(channel[1]);
    if (child < 0) {
        ::close(channel[0]);
        return -1;
    }
    const int result = waitServing(child);
    int count = 0;
    if (::read(channel[0], &count, sizeof count) == sizeof count)
        *steps = count;
    ::close(channel[0]);
    return result;
}

bool Faults::refuseRegistryWrites(const QString &hive, QString *)
{
    // The store is one INI file per hive; a folder in its place can be neither read nor
    // written, whoever the user is (root included).
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Havrel/registry/") + hive + QStringLiteral(".ini");
    QFile::remove(file);
    return QDir().mkpath(file);
}

bool Faults::giveAway(const QString &path)
{
    // "nobody" by its usual number: the test needs a user other than root, not a particular one.
    return geteuid() == 0 && chown(QFile::encodeName(path).constData(), 65534, gid_t(-1)) == 0;
}

bool Faults::hardLink(const QString &target, const QString &link)
{
    return ::link(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}
