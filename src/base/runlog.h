#pragma once

#include <QString>

// The log of a run that /LOG asked for: every message of the suite's diagnostics (each step of
// the procedures with its outcome and reason, the prompts and their answers), one line each with
// the time, written through as it goes so that a killed run still leaves what it did. It ends
// with the exit code.
class RunLog
{
public:
    // Starts the log in file, or, when file is empty, in a new file in the temporary folder
    // named after the program and the time. False when the file cannot be written.
    static bool open(const QString &file, const QString &program);
    static bool isOpen();
    static QString path();
    static void write(const QString &line);
    // The last line: the exit code and the reason for it. The log stays open for what the
    // process still says on its way out.
    static void end(int code, const QString &reason);
    static void closeForTesting();
};
