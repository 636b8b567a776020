#pragma once

#include "session.h"
#include "switches.h"

#include <QStringList>

#include <functional>
#include <optional>

class SingleApp;

// The start-up that every program of the suite runs before its own checks.
class Startup
{
public:
    // Refuses a second program of the suite, sets the application font, loads the product and
    // decides the language. Returns what it learned, or nothing when another program of the
    // suite runs or the product is unknown (neither "TS.ini" beside the program nor an
    // installation recorded): this one must end with exit code 1, which ExitCode holds.
    // beforeReading runs once this program holds the lock, before anything beside the program
    // is read (the updater repairs its folder there).
    // authorities: when the servers' authorities are read (ServerAddress::trustConfiguredCa(),
    // some 100 ms: the system's list is long). AtStart, before anything can ask a server; Later,
    // for a program whose first request waits for longer work, which then reads them itself
    // meanwhile, before that request.
    enum class Authorities { AtStart, Later };
    static std::optional<Session> run(SingleApp &app, const std::function<void()> &beforeReading = {},
                                      Authorities authorities = Authorities::AtStart);
    // The font every window's text starts from; part of run().
    static void setApplicationFont();

    // Reads the switches of the run and makes them the active ones, and starts the log when
    // /LOG asks for one; first of all, so that the log holds every end. False when the log cannot
    // be written: the run ends with exit code 1.
    static bool readSwitches(const QStringList &arguments, Switches::Program program, const QString &name);
    // After run(), when the language is known: a switch that was not understood is said in a
    // notice (unless /SUPPRESSMSGBOXES) and the run ends with exit code 9. True when all were.
    static bool switchesUnderstood(bool chinese);
    // The start every entry shares, after the application object: readSwitches, run and
    // switchesUnderstood in this order. Returns what start-up learned, or nothing when the run
    // ends here with the exit code ExitCode holds.
    static std::optional<Session> begin(SingleApp &app, const QStringList &arguments, Switches::Program program,
                                        const QString &name, const std::function<void()> &beforeReading = {},
                                        Authorities authorities = Authorities::AtStart);
    // The end of a run: the exit code and its reason go to the log; returns code.
    static int finish(int code);
};
