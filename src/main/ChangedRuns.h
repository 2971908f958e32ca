// Which of a panel's strokes or bars changed since its last drawing, and how far along them
// the pixels differ, so that a redraw repaints only that rectangle.
//
//   ChangedRuns changes;
//   changes.Add(length != oldLength, i, std::min(length, oldLength), std::max(length, oldLength));
#pragma once
#include <algorithm>
#include <climits>
#include <cstdint>

struct ChangedRuns {
    int32_t First = INT32_MAX;  // the first run that changed
    int32_t Last = -1;          // the last
    int32_t From = INT32_MAX;   // the first pixel along them that differs in any of them
    int32_t End = INT32_MIN;    // one past the last

    bool Empty() const { return Last < 0; }

    // Run `index`, added in increasing order, whose pixels [from, end) differ when it changed.
    // Written without branches: nearly every stroke of a new stretch changes and the bars'
    // changes follow no pattern, so a branch would be mispredicted at random.
    void Add(bool changed, int32_t index, int32_t from, int32_t end)
    {
        First = changed ? std::min(First, index) : First;
        Last = changed ? index : Last;
        From = changed ? std::min(From, from) : From;
        End = changed ? std::max(End, end) : End;
    }
};
