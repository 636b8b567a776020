#pragma once

#include <QString>

// The exit codes of the three programs, after the table of the common installer tools, so that
// deployment tools read them as they read those of any other installer. The code of a run is
// set as it goes: what a window's close ends with is the last one set.
class ExitCode
{
public:
    enum Code : int {
        Success = 0,
        NotInitialised = 1,   // another program of the suite runs, no installation to serve, no log
        CancelledBefore = 2,  // closed or answered "no" before any work was done
        PreparationFailed = 3, // the work could not start: the update's release could not be had
        WorkFailed = 4,       // the work failed and was taken back
        CancelledDuring = 5,  // closed while the work ran
        CannotProceed = 7,    // something stands in the way: 3ds Max runs, the general edition is installed
        CommandLine = 9,      // a switch or the updater's version not understood
    };

    static void set(int code, const QString &reason = QString());
    static int current();
    static QString reason();
    // The updater's attempt codes: -1 (the release) is a failed preparation, -2 to -5 (a file,
    // the rename, the icon, the registry) a failed work.
    static int forUpdateError(int err);
    // One line for the log: the code and what it means.
    static QString describe(int code);
    static void resetForTesting();
};
