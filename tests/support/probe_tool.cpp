// The probe as a program, copied under the names of the system's tools: it leaves its marker and
// ends successfully, so a program that ran it instead of the real tool would go on unaware.
#include "probe_marker.h"

int main(int argc, char *argv[])
{
    if (argc > 0)
        leaveProbeMarker(argv[0]);
    return 0;
}
