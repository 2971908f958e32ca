// What the program puts into its environment for the display libraries before any thread
// starts (setenv is not safe beside threads that read the environment).
//
//   LeaveOutComposeTable();   // first thing in main
#pragma once

// The X input method that SDL opens parses the locale's whole compose table (thousands of
// lines, about 15 ms) before the first window. The program takes keys, never typed text, so
// it asks libX11 for an empty table on X, unless the user names a compose file of their own.
void LeaveOutComposeTable();
