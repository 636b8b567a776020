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
    // device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with any extension). "/" and "\"
    // separate the parts; "." and ".." are left to the checks of where a path leads.
    static bool portable(const QString &path);
};
