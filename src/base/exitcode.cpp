/*
 * Keeps the run's exit code and reason in one function-local State, which the static ExitCode
 * methods read and write. set() overwrites both fields, so the last call decides the exit.
 * describe() turns a code into text for the log.
 */
#include "exitcode.h"

namespace {
struct State
{
    int code = ExitCode::Success;
    QString reason;
};

State &state()
{
    static State current;
    return current;
}
} // namespace

void ExitCode::set(int code, const QString &reason)
{
    state().code = code;
    state().reason = reason;
}

int ExitCode::current()
{
    return state().code;
}

QString ExitCode::reason()
{
    return state().reason;
}

int ExitCode::forUpdateError(int err)
{
    // Only -1 maps to PreparationFailed (3); any other value, such as -3, maps to WorkFailed (4).
    return err == -1 ? PreparationFailed : WorkFailed;
}

QString ExitCode::describe(int code)
{
    switch (code) {
    case Success: return QStringLiteral("0 (success)");
    case NotInitialised: return QStringLiteral("1 (could not initialise)");
    case CancelledBefore: return QStringLiteral("2 (cancelled before the work started)");
    case PreparationFailed: return QStringLiteral("3 (a fatal error while preparing)");
    case WorkFailed: return QStringLiteral("4 (a fatal error during the work)");
    case CancelledDuring: return QStringLiteral("5 (cancelled during the work)");
    case CannotProceed: return QStringLiteral("7 (cannot proceed)");
    case CommandLine: return QStringLiteral("9 (the command line was not understood)");
    default: return QString::number(code);
    }
}

void ExitCode::resetForTesting()
{
    // Assigning a default State restores Success with an empty reason.
    state() = State();
}
