// Holds back what is written to standard error for a while, so that the program's own
// line can come before what the libraries under it printed meanwhile. Opening a display,
// SDL probes each video driver in turn, and the ones that fail write their own lines
// (libwayland-client's "XDG_RUNTIME_DIR is invalid ...") before the program can say that
// there is no display at all.
//
//   ErrorOutputHold hold;                // standard error now goes to a memory file
//   if (!OpenDisplay()) {
//       const std::string probed = hold.Take();
//       std::fprintf(stderr, "no display\n");
//       std::fputs(probed.c_str(), stderr);
//   }                                    // otherwise the destructor writes what was held
//
// Where no memory file can be made, nothing is held and everything goes straight through.
#pragma once
#include <string>

class ErrorOutputHold {
public:
    ErrorOutputHold();
    // Writes what is still held.
    ~ErrorOutputHold();
    ErrorOutputHold(const ErrorOutputHold&) = delete;
    ErrorOutputHold& operator=(const ErrorOutputHold&) = delete;

    // Standard error goes where it went before; returns what was held (empty the second time).
    std::string Take();
    // Standard error goes where it went before, and what was held is written to it.
    void Release();

private:
    int m_saved = -1;  // the descriptor standard error had; -1 while nothing is held
    int m_memory = -1;
};
