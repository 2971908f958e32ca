// Linked into every test program: windows and sound stay headless (the offscreen video
// driver and the disk audio driver writing nowhere) unless a test or its caller says otherwise.
#include <cstdlib>

namespace {

struct HeadlessEnvironment {
    HeadlessEnvironment()
    {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ::setenv("SDL_AUDIODRIVER", "disk", 0);
        ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
        ::setenv("SDL_DISKAUDIODELAY", "0", 0);
    }
};

const HeadlessEnvironment headlessEnvironment;

} // namespace
