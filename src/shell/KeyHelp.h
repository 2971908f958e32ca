// The keys and mouse actions of both windows, as one table that the help box (F1), the
// command line's --help and the README show alike.
//
//   for (const KeyHelpRow& row : MainWindowKeys()) ...   // { "V", "next analysis zoom ..." }
//   ShowMessage(KeyHelpText());
#pragma once
#include <span>
#include <string>

struct KeyHelpRow {
    const char* Keys;
    const char* Action;
};

std::span<const KeyHelpRow> MainWindowKeys();
std::span<const KeyHelpRow> ResonatorWindowKeys();

// Both tables as lines of text, each under its heading: "  KEYS - ACTION".
std::string KeyHelpText();
