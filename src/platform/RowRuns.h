// Changed rows of a picture gathered into runs, so that what is sent on (to the screen, as
// damage) is a few rectangles rather than a row each.
//
//   ForEachRunOfChangedRows(top, bottom,
//       [&](int32_t y) { return RowDiffers(y); },                 // may copy the row too
//       [&](int32_t runTop, int32_t runBottom) { Send(runTop, runBottom); });
#pragma once
#include <cstdint>

// Changed rows this far apart are two runs, not one that covers the rows between.
constexpr int32_t RowGapBetweenRuns = 16;

// Calls changed(y) for each row from top to bottom − 1, in order, and run(runTop, runBottom)
// for each run of the rows it was true for, in order, once the run is complete. A run takes
// in the unchanged rows between two changed ones closer than RowGapBetweenRuns.
template <class Changed, class Run>
void ForEachRunOfChangedRows(int32_t top, int32_t bottom, Changed&& changed, Run&& run)
{
    int32_t runTop = -1, runBottom = -1;
    for (int32_t y = top; y < bottom; ++y) {
        if (!changed(y))
            continue;
        if (runTop >= 0 && y - runBottom >= RowGapBetweenRuns) {
            run(runTop, runBottom);
            runTop = -1;
        }
        if (runTop < 0)
            runTop = y;
        runBottom = y + 1;
    }
    if (runTop >= 0)
        run(runTop, runBottom);
}
