/*
 * Reads the argument list in one pass, then runs the checks that need the whole line. The readers
 * share one convention: an empty string means success, any other text is the reason, and parsing
 * stops at the first one. Numbers are range-checked as 64-bit values before they are narrowed.
 * After a refusal the options keep whatever earlier arguments had set, so a caller has to drop
 * them.
 */
#include "shell/RenderOptions.h"

#include <charconv>
#include <filesystem>

#include "main/SignalStore.h"
#include "main/Spectrogram.h"

// The ranges here are typed by hand, while the parser takes its limits from MaxZoomLevel,
// MaxGainShift and SpectrogramColumns, so a change there must be repeated in this text.
const char* const RenderUsage =
    "Usage: spectrum-render [--zoom 0-4] [--gain 0-15] [--cursor COL,ROW] [--magnify] [--hex]\n"
    "                       [--offset SAMPLES] [-o OUT.png | --values OUT.csv | --energies OUT.csv]\n"
    "                       [FILE ...]\n"
    "\n"
    "Writes the main window of Spectrum Display, pixel for pixel, as a PNG: for FILE (the\n"
    "131072 samples from SAMPLES on, at 22050 Hz), or the built-in piece when no FILE is\n"
    "given. Defaults: zoom 3, gain 0, cursor 0,0, offset 0, OUT = FILE with .png, or\n"
    "spectrum.png. Several FILEs are rendered side by side, one picture each.\n"
    "\n"
    "  --values OUT.csv    the spectrogram's integer values instead (one line a row, highest\n"
    "                      frequency first, 1024 columns)\n"
    "  --energies OUT.csv  the column and row energies instead\n"
    "  --help, --version\n";

namespace {

// Succeeds only when the number uses up the whole text: "12x" stops at the x and is refused, as
// are "+3", " 3" and a number beyond 64 bits.
bool ReadInteger(const std::string& text, int64_t& value)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

std::string RangeError(const std::string& option, const std::string& text, int64_t low, int64_t high)
{
    return option + " takes " + std::to_string(low) + " to " + std::to_string(high) + ", not \"" + text + "\"";
}

// The target is written only on success, so a refused value leaves the default in place.
std::string ReadInRange(const std::string& option, const std::string& text, int64_t low, int64_t high, int32_t& value)
{
    int64_t number = 0;
    if (!ReadInteger(text, number) || number < low || number > high)
        return RangeError(option, text, low, high);
    value = static_cast<int32_t>(number);
    return {};
}

std::string ReadCursor(const std::string& text, WindowSettings& window, std::string& rowText)
{
    // Splits at the first comma, so "5,6,7" leaves "6,7" as the row, which is refused later as no
    // integer.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos)
        return "--cursor takes COL,ROW, not \"" + text + "\"";
    rowText = text.substr(comma + 1);
    return ReadInRange("--cursor's column", text.substr(0, comma), 0, SpectrogramColumns - 1, window.CursorColumn);
}

}  // namespace

std::string ParseRenderOptions(const std::vector<std::string>& args, RenderOptions& options)
{
    std::string rowText;
    bool cursorGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An option with a value must be listed here as well as in the chain below, or it would
        // get an empty value and its argument would be taken for a FILE.
        const bool takesValue = arg == "--zoom" || arg == "--gain" || arg == "--cursor" || arg == "--offset"
            || arg == "-o" || arg == "--values" || arg == "--energies";
        if (takesValue && i + 1 == args.size())
            return arg + " needs a value";
        // The next argument is taken whatever it looks like: "-o --hex" names the output "--hex".
        const std::string value = takesValue ? args[++i] : std::string();
        std::string error;
        if (arg == "--zoom")
            error = ReadInRange(arg, value, 0, MaxZoomLevel, options.Window.Zoom);
        else if (arg == "--gain")
            error = ReadInRange(arg, value, 0, MaxGainShift, options.Window.Gain);
        else if (arg == "--cursor") {
            error = ReadCursor(value, options.Window, rowText);
            cursorGiven = true;
        } else if (arg == "--offset") {
            if (!ReadInteger(value, options.Offset) || options.Offset < 0)
                error = "--offset takes a number of samples from 0 on, not \"" + value + "\"";
        } else if (arg == "-o")
            options.Output = value;
        else if (arg == "--values")
            options.Values = value;
        else if (arg == "--energies")
            options.Energies = value;
        else if (arg == "--magnify")
            options.Window.Magnify = true;
        else if (arg == "--hex")
            options.Window.Hex = true;
        else if (arg == "--help" || arg == "-h")
            options.Help = true;
        else if (arg == "--version")
            options.Version = true;
        else if (arg.size() > 1 && arg[0] == '-')
            error = "unknown option " + arg;
        else
            options.Files.push_back(arg);
        if (!error.empty())
            return error;
    }
    // The row's range depends on the zoom, which may come after the cursor.
    if (cursorGiven) {
        // With "--cursor 0,9 --zoom 2" the 9 is checked against the rows of zoom 2. Of several
        // cursors only the last row text is checked.
        if (std::string error = ReadInRange("--cursor's row at zoom " + std::to_string(options.Window.Zoom), rowText, 0,
                SpectrogramRows(options.Window.Zoom) - 1, options.Window.CursorRow);
            !error.empty())
            return error;
    }
    // An empty name counts as not given.
    const bool namedOutput = !options.Output.empty() || !options.Values.empty() || !options.Energies.empty();
    if (namedOutput && options.Files.size() > 1)
        return "-o, --values and --energies name the output of one FILE, not of " + std::to_string(options.Files.size());
    // An explicit "--offset 0" looks the same as the default and passes without a FILE.
    if (options.Offset > 0 && options.Files.empty())
        return "--offset needs a FILE";
    return {};
}

std::string PictureName(const RenderOptions& options, const std::string& file)
{
    if (!options.Output.empty())
        return options.Output;
    if (file.empty())
        return "spectrum.png";
    // Only the last extension changes and the directory stays: "a/take.1.wav" gives
    // "a/take.1.png".
    return std::filesystem::path(file).replace_extension(".png").string();
}
