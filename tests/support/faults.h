#pragma once

#include <QString>

#include <functional>

// Faults injected into a test, as the machine would bring them: a full disk, a registry that
// refuses writes. Where a fault cannot be made (the Windows registry is the system's own), the
// call says why and the test skips.
class Faults
{
public:
    // Runs body in a child process whose files cannot grow beyond bytes, as on a full disk, and
    // returns its result. SIGXFSZ is ignored there, so a write past the limit fails as a write
    // to a full disk does instead of ending the process. This process handles its events while it
    // waits (a test server here answers the child). False in available, with why, where the
    // system has no such limit.
    static int runOnFullDisk(qint64 bytes, const std::function<int()> &body, bool *available, QString *why);

    // Runs body in a child process that may allocate no more than bytes of memory beyond what it
    // holds when it starts (RLIMIT_DATA: the heap and private writable mappings; mapped files
    // that are shared with the system do not count), as on a machine without memory to spare;
    // an allocation past it fails. Returns body's result, 125 when an exception left it (an
    // allocation that failed and threw). False in available, with why, where the system has no
    // such limit.
    static int runWithMemoryLimit(qint64 bytes, const std::function<int()> &body, bool *available, QString *why);

    // Runs body in a child process whose system refuses to flush a whole file system at once
    // (syncfs() fails with ENOSYS, as a sandbox's filter of system calls makes it), and returns
    // body's result. False in available, with why, where no such filter can be set.
    static int runWithoutFileSystemFlush(const std::function<int()> &body, bool *available, QString *why);

    // Runs body in a child process that is killed (SIGKILL, as a deployment tool's time-out or a
    // closed laptop ends it) when it reaches its step-th lasting step: a step reported to the
    // platform layer's step hook (a file placed, a folder removed, the registry written, ...).
    // Returns 128 + 9 when it was killed, body's result otherwise, with the steps it took in
    // steps; step 0 never kills. This process handles its events meanwhile. False in available,
    // with why, where a process cannot be copied.
    static int runEndedAtStep(int step, const std::function<int()> &body, int *steps, bool *available, QString *why);

    // Makes the registry store of a hive ("HKEY_CURRENT_USER") refuse every write from now on;
    // what it held reads as absent. False, with why, where that cannot be done.
    static bool refuseRegistryWrites(const QString &hive, QString *why);

    // Gives path to another user of the machine, as if that user had made it. False where this
    // process may not (only root gives files away; Windows tests run as the one wine user).
    static bool giveAway(const QString &path);

    // Gives the file target a second name, link (a hard link), as anyone who may write both
    // folders can. False where the file system has none.
    static bool hardLink(const QString &target, const QString &link);
};
