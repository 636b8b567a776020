#pragma once

#include <QString>

// The folder in which the program looks for "TS.ini" and "service.ini": the application's folder,
// unless a test has put a sandbox in its place.
class ProgramFolder
{
public:
    static QString path();
    static void setForTesting(const QString &dir);
};
