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

} // namespace
