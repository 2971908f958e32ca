#include "platform/DisplayEnvironment.h"

#include <cstdlib>
#include <cstring>

namespace {

// SDL tries X11 first, unless a driver is named; without DISPLAY it goes on to Wayland.
bool DisplayIsX11()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return driver == nullptr || *driver == '\0' || std::strncmp(driver, "x11", 3) == 0;
}

} // namespace

void LeaveOutComposeTable()
{
    // libX11 reads this variable for the compose file; an empty file gives an empty table.
    // Wayland's keyboard library reads it too, but cannot map an empty file and says so on
    // standard error, so it is set only for a session on X.
    if (DisplayIsX11())
        ::setenv("XCOMPOSEFILE", "/dev/null", 0);
}

void LeaveOutShaderCache()
{
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
}
