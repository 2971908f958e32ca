// The installed program as a separate process, and a private X server to show it on, for
// tests of how the program ends: signals, a display that goes away, closed descriptors.
// Both clean up after themselves: a process or server still running when its object goes
// is killed and reaped.
//
//   PrivateDisplay display;                      // Xvfb on a free display number
//   ProgramProcess program({ .Environment = { "DISPLAY=" + display.Name() } });
//   const unsigned long window = display.WaitForWindow("Spectrum Display", 20s);
//   display.Key(window, "space");
//   program.Signal(SIGTERM);
//   ASSERT_TRUE(program.WaitForEnd(1s));         // program.ExitStatus() == 143
//
//   const ProgramRun run = RunProgram({ .Args = { "x", "9600" } });   // to its end
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// How soon a program told to end, or one whose display went away, must have ended, and the
// processor time it may use meanwhile.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::chrono::milliseconds EndBound { 4000 };  // the sanitizers' own work at exit comes on top
#else
inline constexpr std::chrono::milliseconds EndBound { 1000 };
#endif
inline constexpr double EndCpuBound = 1.0;

struct ProgramOptions {
    std::vector<std::string> Args {};
    std::vector<std::string> Environment {};  // "NAME=value", replacing the test's own
    std::vector<std::string> Unset {};        // names taken out of the test's environment
    std::vector<int> ClosedDescriptors {};    // of 0, 1 and 2; standard error is read otherwise
    std::string Program = SD_PROGRAM_PATH;    // the installed program, or a test's build of it
};

class ProgramProcess {
public:
    explicit ProgramProcess(const ProgramOptions& options);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    void Signal(int number) const;
    // Reads standard error until the program has ended, for at most `limit`.
    bool WaitForEnd(std::chrono::milliseconds limit);
    // Reads standard error until `text` is in it, for at most `limit`.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit);
    bool Ended() const { return m_ended; }
    int ExitStatus() const { return m_exitStatus; }  // -1 unless it exited
    int KilledBy() const { return m_killedBy; }      // the signal that killed it, or 0
    // Processor time used so far, user and system.
    double CpuSeconds() const;
    // The program's threads that are scheduled below the ordinary (SCHED_BATCH, SCHED_IDLE or
    // a positive nice), by name. A process ends only once each of its threads has run its
    // own exit, and on a busy machine such a thread may wait seconds for that turn.
    std::vector<std::string> ThreadsBelowOrdinaryPriority() const;
    const std::string& Stderr() const { return m_stderr; }

private:
    bool ReadFor(std::chrono::milliseconds limit, const std::string& awaited);
    void Reap(bool wait);

    pid_t m_pid = -1;
    int m_stderrPipe = -1;
    bool m_ended = false;
    int m_exitStatus = -1;
    int m_killedBy = 0;
    double m_cpuAtEnd = 0;
    std::string m_stderr;
};

// One run as a user's shell starts it.
struct ProgramRun {
    bool EndedByItself = false;
    bool Signalled = false;  // also when the run was killed for taking too long
    int ExitStatus = -1;     // when it exited by itself
    std::string Stderr;
};

// Runs the program until it ends, or until its standard error holds `awaited` when that is
// given; a run still going then, or after `limit`, is killed and reported as not ending.
ProgramRun RunProgram(const ProgramOptions& options, const std::string& awaited = "",
    std::chrono::milliseconds limit = std::chrono::seconds(60));

class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // False where Xvfb is missing or would not start.
    bool Available() const { return !m_name.empty(); }
    const std::string& Name() const { return m_name; }
    // The server ends at once, as one that crashed.
    void Kill();

    // The first visible window titled exactly `title`, or 0 after `limit`.
    unsigned long WaitForWindow(const std::string& title, std::chrono::milliseconds limit) const;
    // An X key name (space, Return, r, Escape) sent to the window; with window 0, typed
    // into whichever window has the focus.
    void Key(unsigned long window, const std::string& key) const;
    // The window that has the keyboard focus, or 0.
    unsigned long FocusedWindow() const;
    // True once `window` has the keyboard focus, false after `limit`. A key sent to a window
    // before the program has given it the focus is read as typed into the window that had
    // it: a box's Return sent the moment the box is mapped, or a key for the main window sent
    // before the box that was closed has handed the focus back, would be lost.
    bool WaitForFocus(unsigned long window, std::chrono::milliseconds limit) const;

private:
    std::string Xdotool(const std::vector<std::string>& args) const;

    pid_t m_server = -1;
    std::string m_name;
};
