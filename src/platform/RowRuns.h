// Changed rows of a picture gathered into runs, so that what is sent on (to the screen, as
// damage) is a few rectangles rather than a row each.
//
//   ForEachRunOfChangedRows(top, bottom,
//       [&](int32_t y) { return RowDiffers(y); },                 // may copy the row too
//       [&](int32_t runTop, int32_t runBottom) { Send(runTop, runBottom); });
#pragma once
#include <cstdint>

// Two changed rows with this many unchanged rows between them are in two runs; with fewer
// between, one run covers them and the rows between.
constexpr int32_t RowGapBetweenRuns = 16;

// Calls changed(y) for each row from top to bottom − 1, in order, and run(runTop, runBottom)
// for each run of the rows it was true for, in order, once the run is complete. A run takes
// in the unchanged rows between two changed ones when fewer than RowGapBetweenRuns are.
template <class Changed, class Run>
void ForEachRunOfChangedRows(int32_t top, int32_t bottom, Changed&& changed, Run&& run)
{
    bool inRun = false;
    int32_t runTop = 0, runBottom = 0;
    for (int32_t y = top; y < bottom; ++y) {
        if (!changed(y))
            continue;
        if (inRun && y - runBottom >= RowGapBetweenRuns) {
            run(runTop, runBottom);
            inRun = false;
        }
        if (!inRun) {
            runTop = y;
            inRun = true;
        }
        runBottom = y + 1;
    }
    if (inRun)
        run(runTop, runBottom);
}
