// A private PulseAudio server for one test, and the helpers that listen to its output and
// speak into its input. The server has a stereo null sink "out" at 22050 Hz as the default
// output, a mono null sink "feed" that the test plays into, and "mic", a source remapped
// from the feed's monitor, as the default input (SDL lists no monitor sources). While it
// lives, this process talks to that server only (PULSE_SERVER and the client settings are
// pointed at it), so SDL's pulseaudio driver plays into "out" and records from "mic".
//
//   PulseServer server;
//   ASSERT_TRUE(server.Start()) << server.Log();
//   PulseProcess listener = server.RecordOutput();     // what "out" plays, from now on
//   ... play ...
//   std::vector<uint8_t> heard = listener.Finish();    // raw s16le stereo frames
//
// The server and every helper run in process groups of their own and die with this
// process; the destructor kills whatever is still running and removes the directory.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A helper program (parec or pacat) talking to the private server.
class PulseProcess {
public:
    PulseProcess() = default;
    PulseProcess(pid_t pid, std::filesystem::path output, std::filesystem::path log);
    ~PulseProcess();
    PulseProcess(PulseProcess&& other) noexcept;
    PulseProcess& operator=(PulseProcess&& other) noexcept;
    PulseProcess(const PulseProcess&) = delete;
    PulseProcess& operator=(const PulseProcess&) = delete;

    // Waits until its stream is connected to the server; false if it ended or took too long.
    bool WaitUntilStreaming();
    // Stops it and returns what it wrote to its output (empty for a player).
    std::vector<uint8_t> Finish();

private:
    pid_t m_pid = -1;
    std::filesystem::path m_output, m_log;
};

class PulseServer {
public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Starts the server and waits until its socket answers; false if it never does.
    bool Start();
    // Kills the server at once, as a crash would, and waits for it to be gone.
    void Kill();
    // What the server wrote about itself, for failure messages.
    std::string Log() const;

    // Records what the default output plays, as raw signed 16-bit stereo at 22050 Hz.
    PulseProcess RecordOutput();
    // Plays the mono samples into the feed sink, where the default input hears them.
    PulseProcess Feed(const std::vector<int16_t>& samples);

private:
    bool KeepOutputRunning();

    std::filesystem::path m_dir;
    pid_t m_pid = -1;
    PulseProcess m_silence;
    int m_helpers = 0;
    std::vector<std::string> m_savedEnvironment;
};
