#include "platform/DisplayEnvironment.h"

#include <cstdlib>

void LeaveOutComposeTable()
{
    // libX11 reads this variable for the compose file; an empty file gives an empty table.
    ::setenv("XCOMPOSEFILE", "/dev/null", 0);
}
