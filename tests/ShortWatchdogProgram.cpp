// Linked beside the program's own main (src/shell/Program.cpp): sets the recording
// watchdog short before main runs, from code, as no environment of the installed program can.
#include "audio/WAVUnit.h"
#include "support/ShortWatchdog.h"

namespace {

struct ShortWatchdog {
    ShortWatchdog() { SetRecordingWatchdogMs(ShortWatchdogMs); }
} SetShort;

}  // namespace
