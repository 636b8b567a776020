#pragma once

#include <QFile>
#include <QString>

#include <functional>

// The log of a run that /LOG asked for: every message of the suite's diagnostics (each step of
// the procedures with its outcome and reason, the prompts and their answers), one line each with
// the time, written through as it goes so that a killed run still leaves what it did. It ends
// with the exit code.
class RunLog
{
public:
    // Opens an existing file for appending only when it may be written into (the programs run
    // elevated: the path may name another user's file, or a link): false, with why, otherwise.
    using Guard = std::function<bool(QFile &file, QIODevice::OpenMode mode, QString *why)>;

    // Starts the log in file, or, when file is empty, in a new file in the temporary folder
    // named after the program and the time. A file that is not there yet is made new; one that is
    // is appended to when guard lets it be opened (without a guard, always), and otherwise the
    // log goes to a new file beside it, of a fresh name, and says so in its first line. False
    // when no file can be written.
    static bool open(const QString &file, const QString &program, const Guard &guard = Guard());
    static bool isOpen();
    static QString path();
    static void write(const QString &line);
    // The last line: the exit code and the reason for it. The log stays open for what the
    // process still says on its way out.
    static void end(int code, const QString &reason);
    static void closeForTesting();
};
