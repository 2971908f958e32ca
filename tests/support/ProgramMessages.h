// The program's own texts that the tests look for in its boxes and its status line, as it
// shows them.
#pragma once
#include <string>

inline const std::string NoPlayer = "No sound-playing device present.";
inline const std::string NoRecorder = "No sound-recording device present.";
inline const std::string Saved = "TEST.WAV saved.";
inline const std::string PlayHint = "<Space> = Play";
inline const std::string RecordingBusy = "Recording in progress - please wait.";
