// A window on a private X server: the expose the server sends after a resize (and after the
// map) is painted over by the whole present the program makes anyway, so it does not make the
// window present a second time; an expose the server sends after that present does.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>

#include "platform/Application.h"
#include "platform/Form.h"
#include "platform/FormWindow.h"
#include "support/DisplayRequests.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

namespace {

// Enough passes for the server's answers to a show or a resize to be read and handled.
constexpr int SettlePasses = 20;
constexpr int ExposeWaitPasses = 2000;

class Exposures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Display = std::make_unique<PrivateDisplay>();
        if (!Display->Available())
            return;
        ::setenv("DISPLAY", Display->Name().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        Application::Instance().Initialize();
    }
    static void TearDownTestSuite()
    {
        Application::Instance().DestroyForms();
        SDL_Quit();
        Display.reset();
    }
    void SetUp() override
    {
        if (!Display->Available())
            GTEST_SKIP() << "Xvfb is not installed or would not start (Debian package xvfb)";
        m_form = m_app.CreateForm<Form>();
        m_form->SetClientSize(200, 100);
        m_form->Show();
        Settle();
    }
    void TearDown() override { m_app.DestroyForms(); }

    // Every event the server sent is handled and every present it asked for is made.
    void Settle()
    {
        for (int i = 0; i < SettlePasses; ++i) {
            SyncWithDisplay(Window());
            m_app.ProcessMessages();
        }
    }
    SDL_Window* Window() const { return m_form->Window()->Handle; }

    // Window events queued for the form that say its screen was lost or resized.
    int QueuedScreenLosses() const
    {
        SyncWithDisplay(Window());
        SDL_PumpEvents();
        SDL_Event events[256];
        const int count = SDL_PeepEvents(events, 256, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
        int losses = 0;
        for (int i = 0; i < count; ++i) {
            const SDL_WindowEvent& event = events[i].window;
            if (event.windowID == m_form->WindowId()
                && (event.event == SDL_WINDOWEVENT_EXPOSED || event.event == SDL_WINDOWEVENT_SIZE_CHANGED))
                ++losses;
        }
        return losses;
    }

    static inline std::unique_ptr<PrivateDisplay> Display;
    Application& m_app = Application::Instance();
    Form* m_form = nullptr;
};

TEST_F(Exposures, AShownWindowsMapAndResizeArePresentedOnce)
{
    // After the show: the map's expose came before the first present.
    EXPECT_EQ(QueuedScreenLosses(), 0);
    EXPECT_FALSE(m_form->Window()->Dirty);
    for (const auto& [width, height] : { std::pair { 400, 300 }, std::pair { 150, 80 } }) {
        m_form->SetClientSize(width, height);
        m_form->Update();
        EXPECT_FALSE(m_form->Window()->Dirty) << width << " x " << height;
        EXPECT_EQ(QueuedScreenLosses(), 0) << width << " x " << height;
        m_app.ProcessMessages();
        EXPECT_FALSE(m_form->Window()->Dirty) << width << " x " << height;
    }
}

struct SizeChanges {
    uint32_t WindowId;
    int Count = 0;
};

int CountSizeChange(void* context, SDL_Event* event)
{
    auto& changes = *static_cast<SizeChanges*>(context);
    if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED
        && event->window.windowID == changes.WindowId)
        ++changes.Count;
    return 0;
}

// SDL makes a window's surface again at each answer of the display to a size asked of the
// window that differs from its latest: a surface made after the answers were taken (as the
// main form makes its own while the piece is sung) is the one the first present finds.
// Without TakeWindowAnswers the answer to the first of two sizes comes in at the show, and
// the surface goes.
TEST_F(Exposures, ASurfaceMadeAfterTheWindowsAnswersLastsThroughTheShow)
{
    Form* form = m_app.CreateForm<Form>();
    form->SetClientSize(200, 150);
    form->SetClientSize(320, 240);
    m_app.TakeWindowAnswers(*form);
    SizeChanges changes { form->WindowId() };
    SDL_AddEventWatch(CountSizeChange, &changes);
    form->PrepareSurface();
    form->Show();
    SyncWithDisplay(form->Window()->Handle);
    m_app.ProcessMessages();
    SDL_DelEventWatch(CountSizeChange, &changes);
    EXPECT_EQ(changes.Count, 0);
}

TEST_F(Exposures, AnExposeAfterTheWholePresentIsQueued)
{
    m_form->SetClientSize(300, 200);
    m_form->Update();
    Settle();
    ASSERT_EQ(QueuedScreenLosses(), 0);
    AskDisplayToExpose(Window());
    int passes = 0;
    while (QueuedScreenLosses() == 0 && ++passes < ExposeWaitPasses)
        SDL_Delay(1);
    EXPECT_GT(QueuedScreenLosses(), 0);
}

// At its own size the window's client is drawn straight into the window's surface: what the
// server shows is the client after a present, a present sends the server just what was drawn
// (the rest of its pixels, written over here, stay as they are), and an expose sends all of it.
TEST_F(Exposures, DrawnInPlaceThePresentSendsWhatWasDrawnAndAnExposeSendsAll)
{
    constexpr uint32_t Cover = 0x000000FF;
    Bitmap32& client = m_form->ClientBitmap();
    SDL_Surface* surface = SDL_GetWindowSurface(Window());
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(client.ExternalStorage(), surface->pixels) << "the client is not drawn in place";
    EXPECT_EQ(PixelsOnDisplay(Window(), 200, 100), PixelsOf(client));

    PaintOnDisplay(Window(), { 0, 0, 200, 100 }, Cover);
    Canvas& canvas = m_form->GetCanvas();
    canvas.Brush.Color = clRed;
    canvas.FillRect(10, 20, 30, 40);
    canvas.FillRect(150, 90, 260, 140);  // reaches past the client's corner
    m_form->Present();
    std::vector<uint32_t> expected(200 * 100, Cover);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x)
            if ((x >= 10 && x < 30 && y >= 20 && y < 40) || (x >= 150 && y >= 90))
                expected[static_cast<std::size_t>(y) * 200 + x] = 0xFF0000;
    EXPECT_EQ(PixelsOnDisplay(Window(), 200, 100), expected);

    PaintOnDisplay(Window(), { 0, 0, 200, 100 }, Cover);
    AskDisplayToExpose(Window());
    Settle();
    EXPECT_EQ(PixelsOnDisplay(Window(), 200, 100), PixelsOf(client));
}

// A resize from outside (a window manager's) makes SDL free the surface the client lives in and
// make another: the client keeps every pixel, lives in the new surface once that has its size,
// and the display shows it. Run also under AddressSanitizer.
TEST_F(Exposures, ASurfaceRemadeUnderTheClientLosesNothing)
{
    Bitmap32& client = m_form->ClientBitmap();
    for (int32_t y = 0; y < client.Height(); ++y)
        for (int32_t x = 0; x < client.Width(); ++x)
            client.ScanLine(y)[x] = static_cast<uint32_t>(x * 0x010203 + y * 0x030201) & 0x00FFFFFF;
    client.AddDamage({ 0, 0, client.Width(), client.Height() });
    m_form->Present();
    const std::vector<uint32_t> drawn = PixelsOf(client);
    const struct {
        const char* What;
        TSize Away;
        bool PresentAway;
    } cases[] = {
        { "larger, shown, and back", { 300, 200 }, true },
        { "smaller, shown, and back", { 120, 60 }, true },
        { "larger and back before a present", { 260, 130 }, false },
    };
    for (const auto& c : cases) {
        SDL_SetWindowSize(Window(), c.Away.Width, c.Away.Height);
        if (c.PresentAway) {
            Settle();
            ASSERT_EQ(PixelsOf(client), drawn) << c.What;
            const TSize shown { std::min(c.Away.Width, 200), std::min(c.Away.Height, 100) };
            Bitmap32 corner;
            corner.SetSize(shown.Width, shown.Height);
            for (int32_t y = 0; y < shown.Height; ++y)
                for (int32_t x = 0; x < shown.Width; ++x)
                    corner.ScanLine(y)[x] = client.Pixel(x, y);
            EXPECT_EQ(PixelsOnDisplay(Window(), shown.Width, shown.Height), PixelsOf(corner)) << c.What;
        }
        SDL_SetWindowSize(Window(), 200, 100);
        Settle();
        ASSERT_EQ(PixelsOf(client), drawn) << c.What;
        SDL_Surface* surface = SDL_GetWindowSurface(Window());
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(client.ExternalStorage(), surface->pixels) << c.What;
        EXPECT_EQ(PixelsOnDisplay(Window(), 200, 100), drawn) << c.What;
    }
}

} // namespace
