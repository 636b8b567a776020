#pragma once

#include <QString>

// Running programs, by image name.
class Processes
{
public:
    // True when a process of that image name runs (".exe" added when missing).
    static bool existProcess(QString name);
    // Forced stop of every process of exactly that image name.
    static void killProcess(const QString &name);
};
