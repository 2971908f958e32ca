#include "main/SpectrogramValues.h"

#include <charconv>

#include "main/Spectrogram.h"

namespace {

void AppendNumber(std::string& text, int64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

std::string Heading(int32_t zoom, int64_t offset)
{
    std::string text = "# zoom ";
    AppendNumber(text, zoom);
    text += ", offset ";
    AppendNumber(text, offset);
    return text;
}

}  // namespace

std::string SpectrogramValuesCsv(int32_t zoom, int64_t offset)
{
    const int32_t rows = SpectrogramRows(zoom);
    std::string text = Heading(zoom, offset) + ": ";
    AppendNumber(text, rows);
    text += " rows of ";
    AppendNumber(text, SpectrogramColumns);
    text += " columns, highest frequency first\n";
    text.reserve(text.size() + static_cast<std::size_t>(rows) * SpectrogramColumns * 6);
    for (int32_t row = rows - 1; row >= 0; --row) {
        for (int32_t column = 0; column < SpectrogramColumns; ++column) {
            if (column > 0)
                text += ',';
            AppendNumber(text, Spectrogram[column * rows + row]);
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
        AppendNumber(text, column);
        text += ',';
        AppendNumber(text, ColumnEnergy[column]);
        text += '\n';
    }
    for (int32_t row = 0; row < SpectrogramRows(zoom); ++row) {
        text += "row,";
        AppendNumber(text, row);
        text += ',';
        AppendNumber(text, RowEnergy[row]);
        text += '\n';
    }
    return text;
}
