// Playing, saving and recording the WaveImage (WaveImage.h).
//
//   PlayWaveImage();                       // returns at once; replaces a sound still playing
//   SaveWaveImage("test");                 // replaces test.wav whole (AtomicFile.h); throws
//                                          // EInOutError on failure, the old file untouched
//   StartRecording(1, SampleRate, 131072, form); // MM_WIM_DATA reaches the form when full
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include "audio/WaveImage.h"

// The run-time library's input/output error; its message is shown by the default handler.
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void PlayWaveImage();
void SaveWaveImage(const std::string& name);

class Form;

void StartRecording(int32_t channels, int32_t rate, int32_t frameCount, Form* notify);
// Called by the notified form's MM_WIM_DATA handler: closes the input and takes the samples
// into SignalBuffer.
void FinishRecording();
// True from a successful start until the completion has been handled. While it is true
// the data area of WaveImage belongs to the sound input and must not be rebuilt.
bool RecordingInProgress();
// For tests of what the watchdog does: each recording started from now on is ended after
// `ms` milliseconds without its buffer filled, instead of twice its length (0 gives twice
// its length again). Only code sets it; nothing in the environment of the installed program.
void SetRecordingWatchdogMs(uint32_t ms);

// Returns for result 0; otherwise shows "Sound-recording error - <step> - <name>" and
// raises the silent abort.
void CheckWaveResult(uint32_t result, const std::string& step);
// The name of a multimedia result code, or "Unknown Error : <code>".
std::string WaveResultName(uint32_t result);
