#include "platform/Application.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include <SDL_syswm.h>

#include "platform/FormWindow.h"
#include "platform/MessageBox.h"
#include "platform/ProgramEnd.h"
#include "platform/Timer.h"
#include "platform/WindowExposures.h"
#include "shell/Clock.h"

namespace {

constexpr const char* NoDisplayMessage =
    "no display: set DISPLAY or WAYLAND_DISPLAY, or SDL_VIDEODRIVER=offscreen";

// While events keep coming, windows are still brought up to date this often.
constexpr uint64_t PresentIntervalMs = 16;

std::atomic<uint32_t> PostedMessageType { 0 };

// How many queued window events a search for the close button looks at.
constexpr int QueuedWindowEventsSearched = 64;
constexpr uint32_t EventsBetweenQuitSearches = 1024;

// Pointer moves and wheel turns queued and not yet handled. Beyond the threshold new ones
// are shed, so that a flood of them can never fill SDL's queue (SDL_MAX_QUEUED_EVENTS) and
// make it drop the keys, buttons, window events and messages behind them.
constexpr int32_t SheddingThreshold = 49152;
std::atomic<int32_t> QueuedSheddable { 0 };

bool Sheddable(uint32_t type)
{
    return type == SDL_MOUSEMOTION || type == SDL_MOUSEWHEEL;
}

// Quits and close buttons queued and not yet handled: the search behind a backlog walks the
// queue only when there is something to find. (An event SDL drops on a full queue stays
// counted, which costs a search, never a missed quit.)
std::atomic<int32_t> QueuedEndings { 0 };

bool MayEndTheProgram(const SDL_Event& event)
{
    return event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
}

// The first waiting event only: SDL_HasEvents counts the whole queue, which under a
// flood would make every event cost a walk over tens of thousands.
bool EventsWaiting()
{
    SDL_Event next;
    return SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

// SDL calls it for every event that is about to be queued, on the thread that queues it.
int ShedFloodedInput(void*, SDL_Event* event)
{
    if (ExposureAlreadyShown(*event))
        return 0;
    if (MayEndTheProgram(*event))
        QueuedEndings.fetch_add(1, std::memory_order_relaxed);
    if (!Sheddable(event->type))
        return 1;
    if (QueuedSheddable.load(std::memory_order_relaxed) >= SheddingThreshold)
        return 0;
    QueuedSheddable.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

// Every event taken from the queue passes here before it is handled.
void TakenFromQueue(const SDL_Event& event)
{
    if (Sheddable(event.type))
        QueuedSheddable.fetch_sub(1, std::memory_order_relaxed);
    else if (MayEndTheProgram(event))
        QueuedEndings.fetch_sub(1, std::memory_order_relaxed);
}

// SDL starts its headless drivers by itself when no display can be reached; a user who did
// not ask for one would get a program with no visible window.
bool IsHeadlessDriver(const char* driver)
{
    return SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0
        || SDL_strcasecmp(driver, "evdev") == 0;
}

bool DriverRequested(const char* driver)
{
    const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (hint == nullptr)
        return false;
    const std::string requested = hint;
    std::size_t start = 0;
    while (start <= requested.size()) {
        const std::size_t end = std::min(requested.find(',', start), requested.size());
        if (SDL_strcasecmp(requested.substr(start, end - start).c_str(), driver) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The waiting events the first picture shows: the window's own (its size, its exposure, the
// pointer entering it, the focus) and the pointer's moves. Keys, buttons, the wheel, drops,
// a close, a quit and posted messages act on the program, whose other forms are made after
// its first picture: they wait for the event loop.
bool ShownInTheFirstPicture(const SDL_Event& event)
{
    return event.type == SDL_MOUSEMOTION
        || (event.type == SDL_WINDOWEVENT && event.window.event != SDL_WINDOWEVENT_CLOSE);
}

// The program's forms, then the open boxes from the lowest up. Handlers may change the
// lists during the walk (a paint may open a box), so it goes by index.
template <class Visit> void ForEachForm(const Application& app, Visit visit)
{
    for (std::size_t i = 0; i < app.Forms().size(); ++i)
        visit(*app.Forms()[i]);
    for (std::size_t i = 0; i < app.ModalForms().size(); ++i)
        visit(*app.ModalForms()[i]);
}

} // namespace

uint32_t PostedMessageEventType()
{
    return PostedMessageType.load();
}

[[noreturn]] void Abort()
{
    throw EAbort();
}

Application& Application::Instance()
{
    static Application application;
    return application;
}

void Application::Initialize()
{
    if (m_initialized)
        return;
    // A desktop tool: leave the compositor and the screen saver alone.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Windows show software-drawn bitmaps: the X driver's own framebuffer does that without
    // loading a GPU driver behind a renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    constexpr uint32_t subsystems = SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS;
    if (SDL_Init(subsystems) != 0)
        throw EPlatformError(std::string(NoDisplayMessage) + " (" + SDL_GetError() + ")");
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || (IsHeadlessDriver(driver) && !DriverRequested(driver))) {
        SDL_QuitSubSystem(subsystems);
        throw EPlatformError(NoDisplayMessage);
    }
    // A Wayland window has no framebuffer of its own: SDL shows the bitmaps through a
    // renderer there, or the window would never get a picture and never appear.
    if (SDL_strcasecmp(driver, "wayland") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
    if (PostedMessageType.load() == 0) {
        const uint32_t type = SDL_RegisterEvents(1);
        if (type == static_cast<uint32_t>(-1)) {
            SDL_QuitSubSystem(subsystems);
            throw EPlatformError("cannot register the window message event");
        }
        PostedMessageType.store(type);
    }
    SDL_StopTextInput();
    SDL_SetEventFilter(ShedFloodedInput, nullptr);
    WatchDisplayConnection();
    const std::string driverName = driver;
    if (driverName == "x11" || driverName == "wayland")
        m_events.SetCarriedKeyFilter(true);
    // A resize or a map is then presented once, not again for the expose that follows it.
    if (driverName == "x11")
        WatchExposures();
    m_initialized = true;
}

void Application::Adopt(std::unique_ptr<Form> form)
{
    Form* raw = form.get();
    m_forms.push_back(std::move(form));
    if (m_mainForm == nullptr)
        m_mainForm = raw;
    Guard([raw] { raw->FormCreate(); });
}

void Application::Activate(Form& form)
{
    if (m_active == &form && form.ActivatedOnce())
        return;
    m_active = &form;
    form.MarkActivated();
    Guard([&form] { form.FormActivate(); });
}

void Application::Guard(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const EAbort&) {
        // The silent abort: the event simply ends.
    } catch (const std::exception& error) {
        HandleException(error);
    } catch (...) {
        ShowErrorBox("Unknown exception");
    }
}

void Application::HandleException(const std::exception& error)
{
    ShowErrorBox(error.what());
}

// The drawing the handlers left for later and pending repaints first, then what changed
// goes to the screen.
void Application::PaintAndPresent(bool queueEmpty)
{
    ForEachForm(*this, [this, queueEmpty](Form& form) {
        if (!form.Visible())
            return;
        Guard([&form, queueEmpty] { form.DrawPending(queueEmpty); });
        if (form.PaintPending())
            form.PaintNow();
        if (form.Window()->Dirty || form.ClientBitmap().HasDamage())
            form.Present();
    });
    m_frameStartMs = NowMs();
    m_idle = queueEmpty;
}

// The close button of the main form, or a quit from the terminal or the session, waiting
// behind other input.
bool Application::QuitQueued() const
{
    if (QueuedEndings.load(std::memory_order_relaxed) <= 0)
        return false;
    SDL_Event queued[QueuedWindowEventsSearched];
    if (SDL_PeepEvents(queued, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) {
        EndIfDisplayLost();
        return true;
    }
    if (m_mainForm == nullptr || TopModal() != nullptr)
        return false;
    const int count = SDL_PeepEvents(queued, QueuedWindowEventsSearched, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < count; ++i)
        if (queued[i].window.event == SDL_WINDOWEVENT_CLOSE && queued[i].window.windowID == m_mainForm->WindowId())
            return true;
    return false;
}

// A frame while events keep coming. SDL takes new input from the display only once its
// queue has been worked through, while each present reads everything the display sent
// into the display library's own queue, which nothing bounds: taking it into SDL's queue
// (at most SDL_MAX_QUEUED_EVENTS) every frame keeps the memory of any flood bounded.
void Application::BetweenFrames()
{
    PaintAndPresent(false);
    if (m_initialized && !Terminated())
        SDL_PumpEvents();
}

// Searching the queue costs a walk over it: once a frame while events keep coming, and
// after every run of events that the handlers work through faster than that.
void Application::LookForQueuedQuit()
{
    m_eventsSinceQuitSearch = 0;
    if (m_initialized && !Terminated() && QuitQueued())
        RequestQuit();
}

void Application::ProcessMessages()
{
    SDL_Event event;
    // Two passes: a wait that timed out can leave the end marker of SDL's previous pump in
    // the queue, and the first pass stops there before the events queued behind it.
    for (int pass = 0; pass < 2; ++pass) {
        while (m_initialized && !Terminated() && SDL_PollEvent(&event) == 1) {
            TakenFromQueue(event);
            m_events.Dispatch(event);
            const bool frameDue = NowMs() - m_frameStartMs >= PresentIntervalMs;
            if (frameDue || ++m_eventsSinceQuitSearch >= EventsBetweenQuitSearches)
                LookForQueuedQuit();
            ActOnQuitRequest();
            if (frameDue)
                BetweenFrames();
        }
    }
    Timer::TickDueTimers();
    PaintAndPresent(true);
}

bool Application::HandleMessage(int32_t timeoutMs)
{
    const int32_t toTimer = Timer::MillisecondsToNextTick();
    int32_t wait = timeoutMs;
    if (toTimer >= 0 && (wait < 0 || toTimer < wait))
        wait = toTimer;
    ActOnQuitRequest();
    if (m_initialized) {
        SDL_Event event;
        const int got = wait < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, wait);
        if (got == 1) {
            // The events that end a wait belong to one frame (a key's press and release, a
            // resize and the window's answer to it): it is not overdue for the time waited.
            if (m_idle) {
                m_frameStartMs = NowMs();
                m_idle = false;
            }
            TakenFromQueue(event);
            m_events.Dispatch(event);
        }
        ActOnQuitRequest();
    } else if (wait > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
    Timer::TickDueTimers();
    // As on a desktop, windows are repainted once the queue is empty, and regularly while
    // it is not.
    const bool queueEmpty = !m_initialized || !EventsWaiting();
    const bool frameDue = NowMs() - m_frameStartMs >= PresentIntervalMs;
    if (!queueEmpty && frameDue) {
        LookForQueuedQuit();
        ActOnQuitRequest();
        BetweenFrames();
    } else if (queueEmpty) {
        PaintAndPresent(true);
    }
    return !Terminated();
}

void Application::TakeWindowAnswers(Form& form)
{
    if (!m_initialized)
        return;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Window* window = form.Window()->Handle;
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
        XSync(info.info.x11.display, False);  // the round trip: every answer has been sent
#else
    (void)form;
#endif
    SDL_PumpEvents();
}

void Application::PresentFirstFrame()
{
    // Not a frame overdue since the program started: the events come first.
    m_frameStartMs = NowMs();
    if (m_initialized)
        SDL_PumpEvents();
    // In the order they came, up to the first one the picture does not show, which waits
    // with everything behind it; a flood waits for the loop's regular frames.
    SDL_Event event;
    while (m_initialized && !Terminated() && NowMs() - m_frameStartMs < PresentIntervalMs
        && SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1
        && ShownInTheFirstPicture(event)) {
        SDL_PeepEvents(&event, 1, SDL_GETEVENT, event.type, event.type);  // the one peeked at
        TakenFromQueue(event);
        m_events.Dispatch(event);
    }
    Timer::TickDueTimers();
    PaintAndPresent(true);  // drawn whole, input waiting or not: it is the first picture
}

void Application::Run()
{
    if (m_mainForm != nullptr && !m_mainForm->Closed()) {
        m_mainForm->Show();
        while (!Terminated())
            HandleMessage(-1);
    }
    DestroyForms();
}

// Any open box goes too, or its loop would keep the program from ending.
void Application::ActOnQuitRequest()
{
    if (!QuitRequested() || m_mainForm == nullptr || m_mainForm->Closed())
        return;
    for (Form* box : m_modal)
        box->Close();
    Form* main = m_mainForm;
    Guard([main] { main->Close(); });
}

void Application::Minimize()
{
    if (m_mainForm != nullptr && m_mainForm->Window()->Handle != nullptr)
        SDL_MinimizeWindow(m_mainForm->Window()->Handle);
}

bool Application::Terminated() const
{
    return m_mainForm == nullptr || m_mainForm->Closed();
}

void Application::DestroyForms()
{
    // Newest first, each one's FormDestroy just before it goes.
    while (!m_forms.empty()) {
        std::unique_ptr<Form> form = std::move(m_forms.back());
        m_forms.pop_back();
        Guard([&form] { form->FormDestroy(); });
        if (form.get() == m_mainForm)
            m_mainForm = nullptr;
        form.reset();
    }
    m_mainForm = nullptr;
    m_modal.clear();
    m_events.ReleaseCapture();
    m_active = nullptr;
    m_quitRequested.store(false);
    // Whatever is still queued was meant for the windows just destroyed.
    if (m_initialized)
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    QueuedSheddable.store(0);
    QueuedEndings.store(0);
}

void Application::PushModal(Form* form)
{
    // A box that opens takes the mouse away from whatever held it, as a desktop does.
    m_events.ReleaseCapture();
    m_modal.push_back(form);
}

void Application::PopModal(Form* form)
{
    m_modal.erase(std::remove(m_modal.begin(), m_modal.end(), form), m_modal.end());
}
