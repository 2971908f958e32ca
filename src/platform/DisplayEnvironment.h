// What the program puts into its environment for the display libraries before any thread
// starts (setenv is not safe beside threads that read the environment).
//
//   LeaveOutComposeTable();   // first thing in main
//   LeaveOutShaderCache();
#pragma once

// The X input method that SDL opens parses the locale's whole compose table (thousands of
// lines, about 15 ms) before the first window. The program takes keys, never typed text, so
// it asks libX11 for an empty table on X, unless the user names a compose file of their own.
void LeaveOutComposeTable();

// Under Wayland SDL draws the window through Mesa, whose shader cache writes from a thread
// that Mesa sets to the lowest priority (SCHED_BATCH, nice 19), which an ordinary process
// cannot raise again. A process ends only once every thread has run its own exit, so on a
// busy machine the end waited seconds for that thread's turn after the last line was
// printed. The renderer's few shaders compile in a moment; the program asks Mesa for no
// cache, unless the user says otherwise.
void LeaveOutShaderCache();
