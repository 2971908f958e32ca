// The real program's windows on a display too small for them (the offscreen driver's is
// 1024 × 768) and at the scales a user can ask for: the picture stays the same, its size on
// screen follows the display, and the mouse names the client pixel it is over.
#include <gtest/gtest.h>

#include <unistd.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/WaveImage.h"
#include "main/MainForm.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "platform/Sound.h"
#include "platform/WindowScale.h"
#include "resonator/ResonatorForm.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

namespace {

// The size on screen as SDL reports it. The tests set it against ClientWidth and ClientHeight,
// which measure the unscaled picture.
TSize WindowSize(Form& form)
{
    int width = 0, height = 0;
    SDL_GetWindowSize(SDL_GetWindowFromID(form.WindowId()), &width, &height);
    return { width, height };
}

// What the window shows at (x, y), as 0x00RRGGBB.
uint32_t Shown(Form& form, int32_t x, int32_t y)
{
    SDL_Surface* surface = SDL_GetWindowSurface(SDL_GetWindowFromID(form.WindowId()));
    // The pitch counts bytes, so the row is found through a byte pointer, and only then indexed as
    // 32-bit pixels.
    const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
    uint8_t r = 0, g = 0, b = 0;
    // Going through the surface's own format makes the result independent of the display's channel
    // order.
    SDL_GetRGB(reinterpret_cast<const uint32_t*>(row)[x], surface->format, &r, &g, &b);
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

// The client pixel under the centre of window pixel `position`.
int32_t Logical(int32_t position, int32_t logical, int32_t screen)
{
    // The centre is position + 1/2; doubling both sides keeps the sum in integers. With 500 client
    // pixels on 1000 window pixels, position 3 gives 7 * 500 / 2000 = 1. Positions from 0 to
    // screen - 1 land in 0 to logical - 1, and the 64-bit product cannot overflow on the way.
    // `screen` must not be zero.
    return static_cast<int32_t>((2 * int64_t { position } + 1) * logical / (2 * int64_t { screen }));
}

// Every pixel of the window is the client pixel it covers at a whole scale.
std::string BlockMismatch(Form& form, int32_t scale)
{
    const Bitmap32& client = form.ClientBitmap();
    // Stops at the first difference and returns its place, so a failed comparison with "" prints
    // where it was. At scale 2, window columns 6 and 7 are both compared with client column 3.
    for (int32_t y = 0; y < client.Height() * scale; ++y)
        for (int32_t x = 0; x < client.Width() * scale; ++x)
            if (Shown(form, x, y) != client.Pixel(x / scale, y / scale))
                return form.Caption() + " at " + std::to_string(x) + ", " + std::to_string(y);
    return "";
}

// SetUp prepares only the sound driver and a scratch directory; each test starts the program
// itself through StartAt, at the scale it needs.
class ScaledWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SDL's disk driver writes sound to a file, here discarded, so the drags need no sound
        // card. The sound layer is shut down below because SDL picks its driver when audio is
        // initialised.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        ShutdownSound();
        // The process id keeps test processes running side by side out of each other's directory.
        m_directory = std::filesystem::temp_directory_path() / ("sd-scale-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_directory);
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_directory);
    }

    void TearDown() override
    {
        // The program stops before its directory goes, and the working directory is restored
        // before the scratch one is removed.
        StopProgram();
        ShutdownSound();
        setenv(ScaleVariable, "1", 1);
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_directory);
    }

    // Starts the program with SPECTRUM_DISPLAY_SCALE set to `scale`, or unset for nullptr.
    void StartAt(const char* scale)
    {
        // A test may start the program twice, so the earlier run ends before the variable changes.
        StopProgram();
        if (scale != nullptr)
            setenv(ScaleVariable, scale, 1);
        else
            unsetenv(ScaleVariable);
        StartProgram();
        ASSERT_NE(MainForm, nullptr);
    }

    TMainForm& Main() { return *MainForm; }

    void ZoomTo(int32_t zoom)
    {
        // `zoom` must be a level that V reaches, or the loop does not end.
        while (ZoomLevel != zoom)
            SendKey(Main(), SDLK_v);
    }

    // The window pixels whose centres fall in [first, end) of the client area, along one axis.
    static std::vector<int32_t> WindowPixelsOver(int32_t first, int32_t end, int32_t logical, int32_t screen)
    {
        // Each position is tried with Logical instead of inverting its rounding. The result
        // ascends, so front and back are the edges: client pixels 2 and 3 of 10, shown on 20, give
        // 4, 5, 6, 7.
        std::vector<int32_t> pixels;
        for (int32_t position = 0; position < screen; ++position) {
            const int32_t client = Logical(position, logical, screen);
            if (client >= first && client < end)
                pixels.push_back(position);
        }
        return pixels;
    }

    // A drag from one window position to another, saved: the bytes of test.wav.
    std::vector<uint8_t> SavedDrag(TPoint from, TPoint to)
    {
        // Space builds the image from the whole buffer, so a frame count other than BufferLength
        // after the drag shows that the drag replaced it.
        SendKey(Main(), SDLK_SPACE);
        SendMouseMove(Main(), from.X, from.Y);
        SendMouseButton(Main(), SDL_BUTTON_LEFT, true, from.X, from.Y);
        SendMouseMove(Main(), to.X, to.Y);
        SendMouseButton(Main(), SDL_BUTTON_LEFT, false, to.X, to.Y);
        EXPECT_NE(WaveFrameCount, BufferLength) << "the drag selected some columns";
        // The file lands in the working directory, which SetUp made the scratch one; a second save
        // replaces the first.
        SendKey(Main(), SDLK_s);
        return ReadFile(m_directory / "test.wav");
    }

    BoxRecorder m_boxes;
    std::filesystem::path m_directory;
    std::filesystem::path m_previous;
};

TEST_F(ScaledWindows, AWindowTooLargeForTheDisplayShrinksToFitItAtEveryZoom)
{
    StartAt(nullptr);
    SDL_Rect desktop;
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &desktop), 0);
    for (const int32_t zoom : { 3, 4, 0 }) {
        ZoomTo(zoom);
        const TSize client { Main().ClientWidth(), Main().ClientHeight() };
        const TSize shown = WindowSize(Main());
        EXPECT_LT(shown.Width, client.Width) << "zoom " << zoom;
        EXPECT_LE(shown.Width, desktop.w) << "zoom " << zoom;
        EXPECT_LE(shown.Height, desktop.h) << "zoom " << zoom;
        // One side must touch the display's edge, otherwise a larger scale would still fit.
        EXPECT_TRUE(shown.Width == desktop.w || shown.Height == desktop.h) << "as large as fits, zoom " << zoom;
        // The aspect is kept to within the rounding of one pixel.
        EXPECT_LT(std::abs(int64_t { shown.Width } * client.Height - int64_t { shown.Height } * client.Width),
            std::max(client.Width, client.Height))
            << "zoom " << zoom;
    }
}

TEST_F(ScaledWindows, TheMouseAtAScaledPositionReadsOutTheClientColumnAndRowUnderIt)
{
    // The cast gives both entries one type, which the braced list needs. Unset covers shrinking to
    // fit, "2" covers enlarging.
    for (const char* scale : { static_cast<const char*>(nullptr), "2" }) {
        StartAt(scale);
        ZoomTo(3);
        const PanelPlace place = Main().SpectrogramPlace;
        const TSize client { Main().ClientWidth(), Main().ClientHeight() };
        const TSize shown = WindowSize(Main());
        // With equal sizes the conversion would change nothing and the checks below would prove
        // nothing.
        ASSERT_NE(shown, client);
        const std::vector<int32_t> xs = WindowPixelsOver(place.Left, place.Left + place.Width, client.Width, shown.Width);
        const std::vector<int32_t> ys = WindowPixelsOver(place.Top, place.Top + place.Height, client.Height, shown.Height);
        ASSERT_FALSE(xs.empty() || ys.empty());
        // The first, a middle and the last window pixel over the spectrogram, each way.
        for (const int32_t x : { xs.front(), xs[xs.size() / 3], xs.back() }) {
            for (const int32_t y : { ys.front(), ys[ys.size() / 2], ys.back() }) {
                const int32_t logicalX = Logical(x, client.Width, shown.Width);
                const int32_t logicalY = Logical(y, client.Height, shown.Height);
                // Rows count up from the panel's bottom: with Top 10 and Height 100, client y 109
                // is row 0 and y 10 is row 99.
                const int32_t column = logicalX - place.Left, row = place.Top + place.Height - 1 - logicalY;
                // Cells lie column after column. This one is filled before the move, so both
                // readouts below find the same value there.
                Spectrogram[column * SpectrogramRows(3) + row] = static_cast<uint16_t>(column * 7 + row);
                SendMouseMove(Main(), x, y);
                // Copied, because the direct call below sets the status text again.
                const std::string scaled = Main().StatusText;
                EXPECT_EQ(CursorColumn, column) << (scale ? scale : "fit") << " at " << x << ", " << y;
                EXPECT_EQ(CursorRow, row) << (scale ? scale : "fit") << " at " << x << ", " << y;
                // The handler is called directly with client coordinates, bypassing the window's
                // conversion, to give the text to expect.
                Main().FormMouseMove(0, logicalX, logicalY);
                EXPECT_EQ(scaled, Main().StatusText) << (scale ? scale : "fit") << " at " << x << ", " << y;
            }
        }
    }
}

TEST_F(ScaledWindows, ADragAtScaledPositionsSavesWhatTheSameDragSavesAtScaleOne)
{
    StartAt(nullptr);
    ZoomTo(3);
    const PanelPlace place = Main().SpectrogramPlace;
    const TSize client { Main().ClientWidth(), Main().ClientHeight() };
    const TSize shown = WindowSize(Main());
    ASSERT_NE(shown, client);
    const std::vector<int32_t> xs = WindowPixelsOver(place.Left, place.Left + place.Width, client.Width, shown.Width);
    const std::vector<int32_t> ys = WindowPixelsOver(place.Top, place.Top + place.Height, client.Height, shown.Height);
    // With at least 101 entries the drag starts at index 51 or later, right of its end at index
    // 37.
    ASSERT_GT(xs.size(), 100u);
    // Backwards, from a column in the middle to one near the start.
    const TPoint from { xs[xs.size() / 2 + 1], ys[ys.size() / 2] }, to { xs[37], ys[ys.size() / 3] };
    const std::vector<uint8_t> scaled = SavedDrag(from, to);
    ASSERT_FALSE(scaled.empty());

    StartAt("1");
    ZoomTo(3);
    // The sizes are copies from the first run, so they still describe its window after the
    // restart.
    const auto toClient = [&](TPoint point) {
        return TPoint { Logical(point.X, client.Width, shown.Width), Logical(point.Y, client.Height, shown.Height) };
    };
    // The whole files are compared, header included, so the frames and their order must both
    // agree.
    EXPECT_EQ(SavedDrag(toClient(from), toClient(to)), scaled);
    for (const MessageBoxInfo& box : m_boxes.Boxes)
        EXPECT_EQ(box.Text, "TEST.WAV saved.");
}

TEST_F(ScaledWindows, AtScaleOneTheWindowsShowTheirPicturesPixelForPixel)
{
    StartAt("1");
    EXPECT_EQ(WindowSize(Main()), (TSize { Main().ClientWidth(), Main().ClientHeight() }));
    EXPECT_EQ(BlockMismatch(Main(), 1), "");
}

TEST_F(ScaledWindows, AtScaleTwoEveryClientPixelOfBothWindowsIsATwoByTwoBlock)
{
    StartAt("2");
    ZoomTo(0);
    // R opens the resonator, whose window must be showing before it is measured and read.
    SendKey(Main(), SDLK_r);
    ASSERT_TRUE(ResonatorForm->Visible());
    for (Form* form : { static_cast<Form*>(MainForm), static_cast<Form*>(ResonatorForm) }) {
        EXPECT_EQ(WindowSize(*form), (TSize { 2 * form->ClientWidth(), 2 * form->ClientHeight() })) << form->Caption();
        EXPECT_EQ(BlockMismatch(*form, 2), "");
    }
}

} // namespace
