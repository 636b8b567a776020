// The probe as a DLL: it leaves its marker the moment it is loaded.
#include "probe_marker.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH];
        const DWORD length = GetModuleFileNameA(instance, path, MAX_PATH);
        if (length > 0 && length < MAX_PATH)
            leaveProbeMarker(path);
    }
    return TRUE;
}
