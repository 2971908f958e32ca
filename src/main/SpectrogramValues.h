// The spectrogram's exact values and energies as CSV text, for the renderer's --values and
// --energies. Both start with a comment line naming the zoom and the window's offset.
//
//   values:   "# zoom 3, offset 0: 512 rows of 1024 columns, highest frequency first"
//             then one line a row, the 1024 values separated by commas
//   energies: "# zoom 3, offset 0: column and row energies"
//             "kind,index,energy", then "column,C,E" for each column and "row,R,E" for
//             each row (row 0 the lowest frequency)
#pragma once
#include <cstdint>
#include <string>

// Both read the results of the last BuildSpectrogram, made at `zoom`.
std::string SpectrogramValuesCsv(int32_t zoom, int64_t offset);
std::string SpectrogramEnergiesCsv(int32_t zoom, int64_t offset);
