#pragma once

#include <QString>

#include <memory>

class Bundle;
class Session;
class Switches;
class Widget;

// The entry function of the install program.
class InstallerEntry
{
public:
    static int run(int &argc, char **argv);

    // The installer's own start-up after the shared one: the guard checks and their prompts,
    // the overwrite question, the stop of a running client. Returns the window to show, already
    // installing when an earlier installation is overwritten, or null when the installer ends
    // here (with the exit code ExitCode holds).
    static std::unique_ptr<Widget> checks(const Session &session);

    // The install root /DIR names, validated as the browse dialog's choice would be: true when
    // there is none or it is usable; otherwise the run ends with exit code 9, said in a notice
    // in the language given.
    static bool rootUsable(const Switches &switches, bool chinese);

    // The root an earlier installation was made under: two folders above its versioned folder,
    // each step up taken only when that folder exists.
    static QString installRootOf(const QString &installDir);

    // The end of a run whose own file, a single-file installer's, was cut off or changed: the
    // message in the brand's language, exit code 4, nothing read or made.
    static int incompleteDownload(const Bundle &bundle, bool english);
};
