// AudioSandbox: a scratch directory of a test's own, with SDL's disk audio driver pointed
// at files in it. The sound layer is shut down and its test switches cleared when the
// driver is pointed and again on Close, so no device, fault or directory outlives a test.
//
//   sandbox.Open("sd-sound", AudioSandbox::Naming::PerTest, AudioSandbox::Enter::Yes);
//   sandbox.PointDiskAudio({ .Played = "played.raw", .Recorded = "recorded.raw", .Delay = "1" });
//   ...
//   sandbox.Close();   // driver back to the headless defaults, old directory, files gone
#pragma once
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/Sound.h"
#include "platform/SoundFaults.h"

// Where the disk driver plays to and records from: names of files in the sandbox.
struct DiskAudioFiles {
    std::string Played;      // empty: /dev/null
    std::string Recorded;    // empty: no input file
    const char* Delay = "0"; // milliseconds per device buffer; nullptr: real time
};

class AudioSandbox {
public:
    // PerTest: <temp>/<prefix>-<pid>-<test name>, emptied first. Unique: /tmp/<prefix>-XXXXXX.
    enum class Naming { PerTest, Unique };
    // Yes: the test runs inside the directory, so relative saves land there.
    enum class Enter { No, Yes };

    // False when the directory cannot be made.
    [[nodiscard]] bool Open(const std::string& prefix, Naming naming, Enter enter);
    void PointDiskAudio(const DiskAudioFiles& files);
    void Close();

    const std::filesystem::path& Directory() const { return m_directory; }

private:
    std::filesystem::path m_directory;
    std::filesystem::path m_previous;
    bool m_entered = false;
};


namespace AudioSandboxDetail {

// A parameterised test's name holds a '/', which would make a parent directory left behind.
inline std::string CurrentTestName()
{
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

} // namespace AudioSandboxDetail

inline bool AudioSandbox::Open(const std::string& prefix, Naming naming, Enter enter)
{
    if (naming == Naming::PerTest) {
        m_directory = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + AudioSandboxDetail::CurrentTestName());
        std::error_code failed;
        std::filesystem::remove_all(m_directory, failed);
        std::filesystem::create_directories(m_directory, failed);
        if (failed)
            return false;
    } else {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return false;
        m_directory = pattern;
    }
    m_entered = enter == Enter::Yes;
    if (m_entered) {
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_directory);
    }
    return true;
}

inline void AudioSandbox::PointDiskAudio(const DiskAudioFiles& files)
{
    ShutdownSound();
    ClearSoundFaults();
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", files.Played.empty() ? "/dev/null" : (m_directory / files.Played).c_str(), 1);
    if (files.Recorded.empty())
        ::unsetenv("SDL_DISKAUDIOFILEIN");
    else
        ::setenv("SDL_DISKAUDIOFILEIN", (m_directory / files.Recorded).c_str(), 1);
    if (files.Delay)
        ::setenv("SDL_DISKAUDIODELAY", files.Delay, 1);
    else
        ::unsetenv("SDL_DISKAUDIODELAY");
}

inline void AudioSandbox::Close()
{
    ShutdownSound();
    ClearSoundFaults();
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    ::setenv("SDL_DISKAUDIODELAY", "0", 1);
    ::unsetenv("SDL_DISKAUDIOFILEIN");
    if (m_entered)
        std::filesystem::current_path(m_previous);
    m_entered = false;
    std::error_code ignored;
    // A test may have taken the owner's rights away to make a save fail.
    std::filesystem::permissions(m_directory, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_directory, ignored);
}
