#pragma once

#include <QString>

// The client executable's icon.
class ClientIcon
{
public:
    // Writes the 32-bit images of the icon file into the executable as its icon images 7 to 1.
    // False when the icon file cannot be read, holds no 32-bit image or the executable cannot be
    // updated; then the executable is unchanged.
    static bool change(const QString &iconFile, const QString &exeFile);
};
