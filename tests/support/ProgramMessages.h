// The program's own texts that the sound tests look for in its boxes, as it shows them.
#pragma once
#include <string>

inline const std::string NoPlayer = "No sound-playing device present.";
inline const std::string NoRecorder = "No sound-recording device present.";
inline const std::string Saved = "TEST.WAV saved.";
