// Makes sure standard input, output and error are open before anything else opens a file.
// A program started with one of them closed (`spectrum-display 2>&-`) would otherwise hand
// that number to the next file it opens, such as the display connection, and text meant
// for standard error would go into it.
//
//   int main() { OpenStandardDescriptors(); ... }   // the very first call
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed.
void OpenStandardDescriptors();
