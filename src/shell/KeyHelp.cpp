/*
 * Keeps the keys of both windows as constant tables and builds the help text from them. The same
 * rows are handed out as spans and joined by KeyHelpText, so an edit to a row shows in both.
 */
#include "shell/KeyHelp.h"

namespace {

// The seconds are typed in, not computed: they agree with 22050 samples a second, as 131072 /
// 22050 = 5.94 and 65536 / 22050 = 2.97. A change of rate or length has to be made here too.
constexpr KeyHelpRow MainKeys[] = {
    { "Mouse over the spectrogram", "moves the cursor: the waveform, the cursor panels and the status line follow" },
    { "Left drag over the spectrogram", "plays the dragged columns when released (backwards for a leftward drag)" },
    { "Left click on the spectrogram", "plays that column's frame" },
    { "Right button", "plays the last sound again" },
    { "Middle button, M", "toggles the magnified waveform (scaled to its own range)" },
    { "Wheel, Up / Down", "display gain up / down (0 to 15 doublings); levels above full scale turn to heat colours" },
    { "V", "next analysis zoom (frames of 128, 256, 512, 1024, 2048 samples); the window height follows" },
    { "Tab", "toggles the captions between decimal and hexadecimal" },
    { "Space", "plays the whole signal" },
    { "P", "plays the last sound built (the whole piece after start)" },
    { "S", "saves the last sound built as test.wav in the current directory, replacing an earlier one" },
    { "E", "saves the picture of this window as test.png beside test.wav" },
    { "Enter", "records 131072 samples (5.94 s) from the default sound input in place of the signal" },
    { "Drop a sound file", "opens it in place of the signal (the first of several)" },
    { "Page Down / Page Up", "moves through an opened file by 65536 samples (2.97 s) forwards / backwards" },
    { "Home / End", "goes to the first / last 131072 samples of an opened file" },
    { "R", "shows the resonator window" },
    { "F1, ?", "shows this table of keys; Escape or Enter closes it" },
    { "Backspace", "minimises the program" },
    { "Escape, close button", "ends the program" },
};

// At 1 Hz FrequencyTenths is 10, and StepResonator advances the drive by 10 / 1000 = 0.01 turns a
// tick, the same as the resonator's own turn.
constexpr KeyHelpRow ResonatorKeys[] = {
    { "Mouse move", "sets the red phasor from the centre to the mouse" },
    { "Any button held", "drives the blue resonator with the green phasor (a tenth of the red one); shows the table of 24 semitones from 440 Hz" },
    { "Wheel", "drive frequency up / down in steps of 0.1 Hz (1 Hz turns with the resonator)" },
    { "Any key", "hides the window" },
};

// Adds to what text already holds. Each row becomes an indented line such as "  Space - plays the
// whole signal", and the last one ends in a newline too.
void AppendTable(std::string& text, const char* heading, std::span<const KeyHelpRow> rows)
{
    text += heading;
    text += '\n';
    for (const KeyHelpRow& row : rows) {
        text += "  ";
        text += row.Keys;
        text += " - ";
        text += row.Action;
        text += '\n';
    }
}

}  // namespace

// The spans view static arrays, so they stay valid for the whole run.
std::span<const KeyHelpRow> MainWindowKeys() { return MainKeys; }
std::span<const KeyHelpRow> ResonatorWindowKeys() { return ResonatorKeys; }

std::string KeyHelpText()
{
    std::string text;
    AppendTable(text, "In the main window:", MainKeys);
    // The first table has already ended its last line, so this one newline makes a blank line
    // between the two.
    text += '\n';
    AppendTable(text, "In the resonator window:", ResonatorKeys);
    return text;
}
