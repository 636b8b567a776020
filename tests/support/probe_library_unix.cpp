// The probe as a shared object: it leaves its marker the moment it is loaded.
#include "probe_marker.h"

#include <dlfcn.h>

namespace {
__attribute__((constructor)) void loaded()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&loaded), &info) && info.dli_fname)
        leaveProbeMarker(info.dli_fname);
}
} // namespace
