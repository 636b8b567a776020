#pragma once

#include <QString>

// Relative file paths that come from outside (package entries, manifest entries) and become paths
// on the user's disk.
class FileName
{
public:
    // True when every part of a relative path can be a file name on every system the suite
    // writes to (it is made for Windows, and must mean the same everywhere): no NUL or other
    // control character (the system would read the name only up to a NUL), none of
    // < > : " | ? *, no part that Windows changes (a trailing dot or blank) or takes for a
    // device. Windows compares the part before the first dot, its trailing blanks dropped,
    // without regard to case, with CON, PRN, AUX, NUL, CONIN$, CONOUT$, and COM or LPT followed
    // by one digit 0 to 9 or a superscript ¹ ² ³ ("CON .txt", "lpt³.log" and "conout$" are
    // devices). "/" and "\" separate the parts; "." and ".." are left to the checks of where a
    // path leads.
    static bool portable(const QString &path);
};
