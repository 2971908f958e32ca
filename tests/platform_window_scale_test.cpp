// How large a window is shown, and how its presenter draws the client bitmap at that size:
// pixel for pixel, as 2 × 2 blocks, or shrunk by area averaging (checked against a plain
// floating-point reference), with changed parts giving exactly what a whole redraw gives,
// and window positions mapped back to the client pixels they show.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/PagesInMemory.h"
#include "platform/WindowPresenter.h"
#include "platform/WindowScale.h"

namespace {

// --- The choice of size -------------------------------------------------------------------

struct SizeCase {
    const char* What;
    // The window's own size in client pixels, before any scaling.
    TSize Logical;
    // The room the display offers. Zero by zero stands for an unknown area, and then Automatic
    // shows the window at its own size.
    TSize Usable;
    bool HighDensity;
    ScaleSetting Setting;
    TSize Expected;
};

TEST(WindowScale, TheWindowIsShownAtItsSizeDoubledOrShrunkToFitAsTheDisplayAndTheUserAsk)
{
    using enum ScaleSetting;
    // A shrunk side is cut down to a whole pixel, not rounded: 1188 × 1349 in a height of 740
    // gives a width of 1188 × 740 / 1349 = 651.7, expected as 651. A side that would come to 0 is
    // held at 1, as when a height of 2 is quartered to 0.5. One and Two ignore the usable area,
    // and Fit never enlarges, even on a dense display.
    const SizeCase cases[] = {
        { "fits", { 1188, 837 }, { 1920, 1050 }, false, Automatic, { 1188, 837 } },
        { "fits exactly", { 1188, 837 }, { 1188, 837 }, false, Automatic, { 1188, 837 } },
        { "too high: width follows", { 1188, 837 }, { 1366, 740 }, false, Automatic, { 1050, 740 } },
        { "too wide: height follows", { 1188, 837 }, { 1024, 768 }, false, Automatic, { 1024, 721 } },
        { "dense, doubled fits", { 1188, 837 }, { 3840, 2100 }, true, Automatic, { 2376, 1674 } },
        { "dense, only once fits", { 1188, 837 }, { 2000, 1200 }, true, Automatic, { 1188, 837 } },
        { "dense, nothing fits", { 1188, 1349 }, { 1366, 740 }, true, Automatic, { 651, 740 } },
        { "asked for 1", { 1188, 837 }, { 1024, 768 }, false, One, { 1188, 837 } },
        { "asked for 2", { 1188, 837 }, { 1024, 768 }, false, Two, { 2376, 1674 } },
        { "asked to fit, fits", { 400, 300 }, { 3840, 2100 }, true, Fit, { 400, 300 } },
        { "asked to fit", { 1188, 1349 }, { 1920, 1050 }, true, Fit, { 924, 1050 } },
        { "usable area unknown", { 1188, 837 }, { 0, 0 }, false, Automatic, { 1188, 837 } },
        { "empty window", { 0, 0 }, { 1024, 768 }, true, Two, { 0, 0 } },
        { "a sliver keeps a pixel", { 4000, 2 }, { 1000, 800 }, false, Automatic, { 1000, 1 } },
    };
    for (const SizeCase& c : cases) {
        const TSize size = ScreenSizeFor(c.Logical, c.Usable, c.HighDensity, c.Setting);
        EXPECT_EQ(size.Width, c.Expected.Width) << c.What;
        EXPECT_EQ(size.Height, c.Expected.Height) << c.What;
    }
}

TEST(WindowScale, TheUserSettingIsOneTwoOrFit)
{
    // A null and an empty setting both mean Automatic, while text that is not understood gives no
    // value at all, so a caller can tell "not set" from "set wrongly".
    EXPECT_EQ(ParseScaleSetting(nullptr), ScaleSetting::Automatic);
    EXPECT_EQ(ParseScaleSetting(""), ScaleSetting::Automatic);
    EXPECT_EQ(ParseScaleSetting("1"), ScaleSetting::One);
    EXPECT_EQ(ParseScaleSetting("2"), ScaleSetting::Two);
    EXPECT_EQ(ParseScaleSetting("fit"), ScaleSetting::Fit);
    // The whole text must match: case, a leading blank and trailing characters each make it
    // invalid.
    for (const char* wrong : { "3", "1.5", "FIT", " 2", "2x", "0" })
        EXPECT_EQ(ParseScaleSetting(wrong), std::nullopt) << wrong;
}

TEST(WindowScale, TheDesktopDpiIsReadFromTheXResources)
{
    struct Case {
        const char* Resources;
        float Dpi;
    };
    // Zero means that no usable DPI was found, which covers text and negative values as well as a
    // missing entry. The entry may stand on any line and may lack its newline, but its name must
    // match in full: neither "*.dpi" nor the longer "Xft.dpis" counts. The results can be compared
    // exactly because 96, 144.5 and 192 have exact float values.
    const Case cases[] = {
        { "Xft.dpi:\t192\n", 192 },
        { "Xcursor.size:\t48\nXft.antialias:\t1\nXft.dpi:\t144.5\nXft.hinting:\t1\n", 144.5f },
        { "Xft.dpi: 96", 96 },
        { "Xft.dpi:\tlarge\n", 0 },
        { "Xft.dpi:\t-192\n", 0 },
        { "*.dpi:\t192\nXft.dpis:\t192\n", 0 },
        { "", 0 },
        { nullptr, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopDpiOfResources(c.Resources), c.Dpi) << (c.Resources ? c.Resources : "none");
}

// --- The presenter on real windows --------------------------------------------------------

Bitmap32 RandomPicture(int32_t width, int32_t height, uint32_t seed)
{
    // The standard fixes the sequence of this generator for a given seed, so a failure shows up
    // again with the same picture.
    std::mt19937 random(seed);
    Bitmap32 picture(width, height);
    // The mask keeps the top byte zero, so that a picture's pixel can be compared directly with
    // the 0x00RRGGBB value that Shown returns.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            picture.SetPixel(x, y, random() & 0x00FFFFFFu);
    return picture;
}

// The average of the client pixels under screen pixel (x, y), each weighed by the area of
// it that the screen pixel covers.
uint32_t AreaAverage(const Bitmap32& picture, TSize screen, int32_t x, int32_t y)
{
    // Client pixels per screen pixel. With 119 shown on 102 this is 1.1667, so screen pixel 1
    // spans 1.1667 to 2.3333: it takes 0.8333 of client pixel 1 and 0.3333 of client pixel 2.
    const double scaleX = double(picture.Width()) / screen.Width;
    const double scaleY = double(picture.Height()) / screen.Height;
    const double left = x * scaleX, right = (x + 1) * scaleX, top = y * scaleY, bottom = (y + 1) * scaleY;
    double sums[3] = {};
    // The cast rounds down because positions here are not negative. The check against the height
    // stops a bottom edge that floating-point error pushed just past the picture from reading a
    // row that does not exist.
    for (int32_t sy = int32_t(top); sy < bottom && sy < picture.Height(); ++sy) {
        // The part of client row sy that lies between top and bottom; it is below 1 only where an
        // edge cuts through the row or the span is itself smaller than a row.
        const double height = std::min<double>(sy + 1, bottom) - std::max<double>(sy, top);
        for (int32_t sx = int32_t(left); sx < right && sx < picture.Width(); ++sx) {
            const double area = height * (std::min<double>(sx + 1, right) - std::max<double>(sx, left));
            const uint32_t pixel = picture.Pixel(sx, sy);
            for (int channel = 0; channel < 3; ++channel)
                sums[channel] += area * ((pixel >> (8 * channel)) & 0xFF);
        }
    }
    uint32_t average = 0;
    // The weights add up to the area of one screen pixel in client pixels, so dividing by that
    // area turns each sum into an average from 0 to 255.
    for (int channel = 0; channel < 3; ++channel)
        average |= uint32_t(std::lround(sums[channel] / (scaleX * scaleY))) << (8 * channel);
    return average;
}

// The largest difference in any one channel. Comparing the packed values instead would make a step
// of one in the highest channel look like 65536. The channels become int before the subtraction,
// since an unsigned difference would wrap.
int ChannelDistance(uint32_t a, uint32_t b)
{
    int distance = 0;
    for (int channel = 0; channel < 3; ++channel)
        distance = std::max(distance, std::abs(int((a >> (8 * channel)) & 0xFF) - int((b >> (8 * channel)) & 0xFF)));
    return distance;
}

class Presenter : public ::testing::Test {
protected:
    // Windows as the program makes them: a plain framebuffer for a surface, as the
    // application sets it up.
    static void SetUpTestSuite()
    {
        // The hint has to be in place before the first window surface is made; this runs once,
        // ahead of every test of the fixture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    void TearDown() override
    {
        // Runs after the test body, also when an ASSERT has left it early. The presenters are
        // locals of the body, so they are gone before their windows are destroyed.
        for (SDL_Window* window : m_windows)
            SDL_DestroyWindow(window);
    }

    // The fixture keeps ownership of the window; a test must not destroy it itself.
    SDL_Window* Window(TSize size)
    {
        SDL_Window* window = SDL_CreateWindow("", 0, 0, size.Width, size.Height, 0);
        EXPECT_NE(window, nullptr) << SDL_GetError();
        m_windows.push_back(window);
        return window;
    }

    // One rectangle over the whole picture, with right and bottom exclusive, which makes Present
    // redraw everything.
    static std::vector<TRect> All(const Bitmap32& picture) { return { { 0, 0, picture.Width(), picture.Height() } }; }

    // What the window's surface shows, as 0x00RRGGBB.
    static uint32_t Shown(SDL_Window* window, int32_t x, int32_t y)
    {
        // The surface is asked for anew on each call, because SDL replaces it when the window
        // changes size and an old pointer would then be stale.
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        // The pitch counts bytes and may exceed the width times the pixel size, so the row is
        // found in bytes first and only then indexed as pixels. That indexing needs a surface of
        // four bytes per pixel; SDL_GetRGB takes care of the channel order.
        const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
        uint8_t r = 0, g = 0, b = 0;
        SDL_GetRGB(reinterpret_cast<const uint32_t*>(row)[x], surface->format, &r, &g, &b);
        return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    }

    // The windows made by the current test, destroyed in TearDown.
    std::vector<SDL_Window*> m_windows;
};

TEST_F(Presenter, AtTheSameSizeOrTwiceEachClientPixelIsCopiedOrShownAsATwoByTwoBlock)
{
    const Bitmap32 picture = RandomPicture(37, 23, 1);
    // Integer division finds the source pixel: at scale 2, screen columns 6 and 7 both show client
    // column 3.
    for (const int32_t scale : { 1, 2 }) {
        const TSize screen { picture.Width() * scale, picture.Height() * scale };
        SDL_Window* window = Window(screen);
        WindowPresenter presenter;
        presenter.SetScreenSize({ picture.Width(), picture.Height() }, screen);
        ASSERT_TRUE(presenter.Present(window, picture, All(picture), 0));
        for (int32_t y = 0; y < screen.Height; ++y)
            for (int32_t x = 0; x < screen.Width; ++x)
                ASSERT_EQ(Shown(window, x, y), picture.Pixel(x / scale, y / scale))
                    << "scale " << scale << " at " << x << ", " << y;
    }
}

TEST_F(Presenter, AShrunkPictureAveragesTheClientPixelsUnderEachScreenPixelByArea)
{
    const Bitmap32 picture = RandomPicture(119, 84, 2);
    // A thin line of one pixel still darkens every screen pixel it crosses.
    Bitmap32 lineBitmap(120, 90);
    // White with one black column. On a screen 60 wide, pixel 30 covers client columns 60 and 61,
    // so it must come out at about half brightness; a method that merely picked pixels could lose
    // the line or show it fully black.
    lineBitmap.Fill(0x00FFFFFF);
    for (int32_t y = 0; y < lineBitmap.Height(); ++y)
        lineBitmap.SetPixel(61, y, 0);
    // Both entries of the braced list below must have the same pointer type, and lineBitmap itself
    // is not const.
    const Bitmap32& line = lineBitmap;
    for (const Bitmap32* shown : { &picture, &line }) {
        // The two directions scale independently: 37 × 90 shrinks the width to about a third while
        // the height of 84 grows slightly and that of 90 stays as it is.
        for (const TSize screen : { TSize { 102, 72 }, TSize { 60, 43 }, TSize { 37, 90 } }) {
            SDL_Window* window = Window(screen);
            WindowPresenter presenter;
            presenter.SetScreenSize({ shown->Width(), shown->Height() }, screen);
            ASSERT_TRUE(presenter.Present(window, *shown, All(*shown), 0));
            // A difference of one step per channel is allowed, since the presenter's rounding need
            // not agree with the floating-point reference.
            for (int32_t y = 0; y < screen.Height; ++y)
                for (int32_t x = 0; x < screen.Width; ++x)
                    ASSERT_LE(ChannelDistance(Shown(window, x, y), AreaAverage(*shown, screen, x, y)), 1)
                        << screen.Width << " × " << screen.Height << " at " << x << ", " << y;
        }
    }
}

// Changes presented by their rectangles alone leave the window as a whole redraw of the
// final picture would, at every scale: no seams at the edges of a shrunk change.
TEST_F(Presenter, PresentingOnlyTheChangedRectanglesGivesWhatAWholeRedrawGives)
{
    const TSize logical { 150, 101 };
    std::mt19937 random(3);
    // At the shrunk sizes the edges of a change fall inside screen pixels. With 150 shown on 113,
    // client column 10 spans 7.53 to 8.29 on the screen, so both columns 7 and 8 must be averaged
    // again, including their unchanged neighbours.
    for (const TSize screen : { logical, TSize { 300, 202 }, TSize { 113, 76 }, TSize { 61, 40 } }) {
        Bitmap32 picture = RandomPicture(logical.Width, logical.Height, 4);
        SDL_Window* window = Window(screen);
        WindowPresenter presenter;
        presenter.SetScreenSize(logical, screen);
        ASSERT_TRUE(presenter.Present(window, picture, All(picture), 0));
        for (int change = 0; change < 20; ++change) {
            // The corner lies inside the picture, but the rectangle may run up to 39 columns and
            // 29 rows beyond it. Painting is clipped below, while the presenter is handed the
            // rectangle unclipped and has to cope with it.
            const int32_t left = int32_t(random() % logical.Width), top = int32_t(random() % logical.Height);
            const TRect rect { left, top, left + 1 + int32_t(random() % 40), top + 1 + int32_t(random() % 30) };
            for (int32_t y = rect.Top; y < std::min(rect.Bottom, logical.Height); ++y)
                for (int32_t x = rect.Left; x < std::min(rect.Right, logical.Width); ++x)
                    picture.SetPixel(x, y, random() & 0x00FFFFFFu);
            // The second rectangle ends at 0 and its right and bottom are exclusive, so nothing of
            // it remains within the picture.
            const TRect changed[] { rect, { -5, -5, 0, 0 } };  // one reaches outside, one is empty
            ASSERT_TRUE(presenter.Present(window, picture, changed, 0));
        }
        // A separate window and presenter, so that nothing left over from the partial updates can
        // reach the reference.
        SDL_Window* whole = Window(screen);
        WindowPresenter fresh;
        fresh.SetScreenSize(logical, screen);
        ASSERT_TRUE(fresh.Present(whole, picture, All(picture), 0));
        // Equality is exact here, without the tolerance used against AreaAverage: both sides come
        // from the presenter, and a difference of one step would already be a seam.
        for (int32_t y = 0; y < screen.Height; ++y)
            for (int32_t x = 0; x < screen.Width; ++x)
                ASSERT_EQ(Shown(window, x, y), Shown(whole, x, y))
                    << screen.Width << " × " << screen.Height << " at " << x << ", " << y;
    }
}

TEST_F(Presenter, AWindowLargerThanThePictureShowsTheBackgroundAroundIt)
{
    const Bitmap32 picture = RandomPicture(20, 10, 5);
    SDL_Window* window = Window({ 50, 30 });
    WindowPresenter presenter;
    // The picture takes 40 × 20 of the 50 × 30 window, leaving a strip of ten pixels at the right
    // and one at the bottom.
    presenter.SetScreenSize({ 20, 10 }, { 40, 20 });
    // The background has red in its lowest byte, the reverse of the pixel layout: 0x00332211 must
    // show as 0x112233.
    ASSERT_TRUE(presenter.Present(window, picture, All(picture), 0x00332211));
    // The last doubled pixel, (39, 19), still belongs to client pixel (19, 9); column 40 and row
    // 20 are the first of the background.
    EXPECT_EQ(Shown(window, 39, 19), picture.Pixel(19, 9));
    EXPECT_EQ(Shown(window, 40, 5), 0x112233u);
    EXPECT_EQ(Shown(window, 5, 20), 0x112233u);
}

// A presenter that goes while its window stays takes its size watch with it: a later resize
// must not reach it (run also under AddressSanitizer). One given the client back leaves the
// client with every pixel in its own storage, and a surface it cannot hold gets no client.
TEST_F(Presenter, APresenterThatGoesLeavesNoWatchBehindAndAGivenBackClientKeepsItsPixels)
{
    const Bitmap32 picture = RandomPicture(30, 20, 6);
    Bitmap32 client = picture;
    SDL_Window* window = Window({ 30, 20 });
    {
        // The inner scope ends the presenter's life before the resize below, while the window
        // lives on.
        WindowPresenter presenter;
        // Once taken in, the client has the surface's own memory as its storage, so it must be
        // given back before that surface goes away.
        ASSERT_TRUE(presenter.TakeIn(window, client));
        EXPECT_EQ(client.ExternalStorage(), SDL_GetWindowSurface(window)->pixels);
        presenter.GiveBack();
        EXPECT_EQ(client.ExternalStorage(), nullptr);
    }
    // The resize gives any watch left behind something to react to, and pumping the events lets it
    // be delivered.
    SDL_SetWindowSize(window, 40, 25);
    SDL_PumpEvents();
    for (int32_t y = 0; y < picture.Height(); ++y)
        for (int32_t x = 0; x < picture.Width(); ++x)
            ASSERT_EQ(client.Pixel(x, y), picture.Pixel(x, y)) << x << ", " << y;
    // The surface is now 40 × 25 and the client 30 × 20, so the client cannot live in it. A
    // refusal must leave the client on its own storage.
    WindowPresenter other;
    EXPECT_FALSE(other.TakeIn(window, client)) << "a surface of another size";
    EXPECT_EQ(client.ExternalStorage(), nullptr);
}

// A window pixel stands for the client pixel under its centre.
TEST(PresenterMapping, EveryWindowPixelNamesTheClientPixelUnderItsCentre)
{
    const TSize logical { 1188, 837 };
    for (const TSize screen : { logical, TSize { 2376, 1674 }, TSize { 1024, 721 }, TSize { 651, 740 } }) {
        WindowPresenter presenter;
        presenter.SetScreenSize(logical, screen);
        // Positions just outside the window are mapped too and are not clamped. At double size, x
        // = 5 gives 5.5 / 2 = 2.75, client pixel 2, and x = -3 gives -1.25, which must go down to
        // -2; plain truncation would give -1.
        for (int32_t x = -3; x < screen.Width + 3; ++x) {
            const auto expected = int32_t(std::floor((x + 0.5) * logical.Width / screen.Width));
            ASSERT_EQ(presenter.ToClient(x, 0).X, expected) << screen.Width << " wide, x " << x;
        }
        for (int32_t y = -3; y < screen.Height + 3; ++y) {
            const auto expected = int32_t(std::floor((y + 0.5) * logical.Height / screen.Height));
            ASSERT_EQ(presenter.ToClient(0, y).Y, expected) << screen.Height << " high, y " << y;
        }
    }
}

// A page is in memory once written; fresh memory is not, whole or in part, so a prepare still
// writes a fresh surface's pages once and passes over those its driver has written.
TEST(PagesInMemory, FreshPagesAreNotInMemoryUntilEachIsWritten)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    constexpr std::size_t Pages = 8;
    constexpr std::size_t Unwritten = 5;
    // An anonymous private mapping starts on a page boundary and gets its memory only as pages are
    // touched, which provides the fresh state the test needs.
    void* map = mmap(nullptr, Pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(map);
    // The same vector goes into every call, so an answer must not depend on what an earlier call
    // left in it.
    std::vector<unsigned char> pages;
    EXPECT_FALSE(PagesInMemory(bytes, Pages * page, pages)) << "fresh";
    // A single byte, not at the start of the page, is enough to bring the whole page into memory.
    for (std::size_t i = 0; i < Pages; ++i)
        if (i != Unwritten)
            bytes[i * page + 7] = 1;
    EXPECT_FALSE(PagesInMemory(bytes, Pages * page, pages)) << "one page unwritten";
    // Starts in page 0 and ends ten bytes before the end of page 4, so the range touches written
    // pages only, though neither end is aligned.
    EXPECT_TRUE(PagesInMemory(bytes + 10, Unwritten * page - 20, pages)) << "written pages, from and to mid-page";
    EXPECT_FALSE(PagesInMemory(bytes + page + 1, Unwritten * page, pages)) << "ending inside the unwritten page";
    // Two bytes across a boundary: the last of page 5 and the first of page 6. One byte in an
    // unwritten page is enough for a no.
    EXPECT_FALSE(PagesInMemory(bytes + Unwritten * page + page - 1, 2, pages)) << "starting at its last byte";
    bytes[Unwritten * page] = 1;
    EXPECT_TRUE(PagesInMemory(bytes, Pages * page, pages)) << "every page written";
    // An empty range has no page that could be absent, so the answer is yes.
    EXPECT_TRUE(PagesInMemory(bytes, 0, pages)) << "no bytes";
    // The checks after the mapping use EXPECT, so a failed one still reaches this release.
    munmap(map, Pages * page);
}

} // namespace
