/*
 * Turns the spectrogram arrays left by the last build into CSV text held in one string. Both
 * exports open with the same heading, then walk the shared arrays directly, so the zoom passed in
 * must match the one they were built at.
 */
#include "main/SpectrogramValues.h"

#include "main/Spectrogram.h"
#include "main/TextFormat.h"

namespace {

// Ends without a newline, so each caller can finish the line in its own words.
std::string Heading(int32_t zoom, int64_t offset)
{
    std::string text = "# zoom ";
    AppendDecimal(text, zoom);
    text += ", offset ";
    AppendDecimal(text, offset);
    return text;
}

}  // namespace

std::string SpectrogramValuesCsv(int32_t zoom, int64_t offset)
{
    const int32_t rows = SpectrogramRows(zoom);
    std::string text = Heading(zoom, offset) + ": ";
    AppendDecimal(text, rows);
    text += " rows of ";
    AppendDecimal(text, SpectrogramColumns);
    text += " columns, highest frequency first\n";
    // Six characters a value leave room for five digits and a comma or newline, sparing repeated
    // growth of a text with up to millions of characters.
    text.reserve(text.size() + static_cast<std::size_t>(rows) * SpectrogramColumns * 6);
    for (int32_t row = rows - 1; row >= 0; --row) {
        for (int32_t column = 0; column < SpectrogramColumns; ++column) {
            if (column > 0)
                text += ',';
            // The array holds whole columns one after another, so a text line steps through it
            // `rows` values at a time.
            AppendDecimal(text, Spectrogram[column * rows + row]);
        }
        text += '\n';
    }
    return text;
}

std::string SpectrogramEnergiesCsv(int32_t zoom, int64_t offset)
{
    std::string text = Heading(zoom, offset) + ": column and row energies\nkind,index,energy\n";
    for (int32_t column = 0; column < SpectrogramColumns; ++column) {
        text += "column,";
        AppendDecimal(text, column);
        text += ',';
        AppendDecimal(text, ColumnEnergy[column]);
        text += '\n';
    }
    for (int32_t row = 0; row < SpectrogramRows(zoom); ++row) {
        text += "row,";
        AppendDecimal(text, row);
        text += ',';
        AppendDecimal(text, RowEnergy[row]);
        text += '\n';
    }
    return text;
}
