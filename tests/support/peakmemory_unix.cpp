/*
 * Measures a piece of work's peak memory on Linux by running it in a forked child. The child
 * resets its peak resident size through /proc/self/clear_refs, reads VmRSS, runs body, reads
 * VmHWM, and sends the difference and body's result through a pipe. The parent polls for the
 * child's end while still handling its own events, then reads the two numbers.
 */
#include "peakmemory.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when it is not there.
qint64 statusField(const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The value is in kB: "VmHWM:   10240 kB" gives 10240 * 1024 = 10485760 bytes.
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}
} // namespace

qint64 PeakMemory::of(const std::function<bool()> &body, bool *result, bool *available, QString *why)
{
    *available = true;
    *result = false;
    int channel[2];
    if (pipe(channel) != 0) {
        *available = false;
        *why = QStringLiteral("no pipe");
        return -1;
    }
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // -1 in the first slot tells the parent that no measurement was made, whether clear_refs
        // failed or a status field was missing.
        qint64 report[2] = {-1, 0};
        // "5" sets the peak back to the present size (Linux 4.0 and later).
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly) && clear.write("5") == 1 && clear.flush()) {
            clear.close();
            const qint64 before = statusField("VmRSS");
            const bool ok = body();
            const qint64 peak = statusField("VmHWM");
            if (before >= 0 && peak >= 0) {
                report[0] = peak - before;
                report[1] = ok ? 1 : 0;
            }
        }
        (void)!write(channel[1], report, sizeof(report));
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit ends the child without running the atexit handlers and static destructors it
        // shares with the parent.
        _exit(0);
    }
    // Closing the write end here means a child that dies without writing leaves read with a short
    // count instead of blocking.
    close(channel[1]);
    if (child < 0) {
        close(channel[0]);
        *available = false;
        *why = QStringLiteral("no child process");
        return -1;
    }
    int status = 0;
    // Polling with processEvents keeps the parent's event loop running while the child works.
    while (waitpid(child, &status, WNOHANG) == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        usleep(2000);
    }
    qint64 report[2] = {-1, 0};
    const bool read = ::read(channel[0], report, sizeof(report)) == sizeof(report);
    close(channel[0]);
    // A short read or a -1 report are both treated as a system that cannot reset the peak.
    if (!read || report[0] < 0) {
        *available = false;
        *why = QStringLiteral("the peak resident size cannot be set back here (/proc/self/clear_refs)");
        return -1;
    }
    *result = report[1] != 0;
    return report[0];
}
