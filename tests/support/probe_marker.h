#pragma once
// A probe that tests plant where a program must not take code from: when it is loaded or run, it
// leaves an empty file named after itself in the folder that PROBE_MARKERS names.
#include <cstdio>
#include <cstdlib>
#include <string>

inline void leaveProbeMarker(const std::string &probePath)
{
    const char *folder = std::getenv("PROBE_MARKERS");
    if (!folder || !*folder)
        return;
    const std::string::size_type slash = probePath.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? probePath : probePath.substr(slash + 1);
    if (std::FILE *marker = std::fopen((std::string(folder) + "/" + name).c_str(), "w"))
        std::fclose(marker);
}
