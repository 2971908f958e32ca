// Linked into every test program: windows and sound stay headless (the offscreen video
// driver and the disk audio driver writing nowhere) unless a test or its caller says otherwise.
// Windows are shown at their own size, so that events name client pixels; the tests of
// scaled windows choose their scale themselves.
#include <cstdlib>

namespace {

struct HeadlessEnvironment {
    HeadlessEnvironment()
    {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ::setenv("SDL_AUDIODRIVER", "disk", 0);
        ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
        ::setenv("SDL_DISKAUDIODELAY", "0", 0);
        ::setenv("SPECTRUM_DISPLAY_SCALE", "1", 0);
    }
};

const HeadlessEnvironment Environment;

} // namespace
