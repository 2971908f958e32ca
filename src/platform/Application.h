// Application: the one event loop of the program. It owns the forms it creates, hands the
// platform's events to its EventAdapter (which calls the forms' handlers), ticks the timers,
// and catches what the handlers throw: the silent abort (EAbort) ends the current event with no message, any
// other exception's message is shown in an error box and the loop goes on.
//
//   auto& app = Application::Instance();
//   app.Initialize();                         // throws EPlatformError without a display
//   auto* main = app.CreateForm<TMainForm>(); // the first form created is the main form
//   app.Run();                                // until the main form closes
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/EventAdapter.h"
#include "platform/Form.h"

// The silent abort: ends the current event; nothing is shown.
class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};
[[noreturn]] void Abort();

// The platform cannot start (no display, no video driver).
class EPlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Application {
public:
    static Application& Instance();

    // Starts the video subsystem and the font library. Safe to call more than once.
    void Initialize();
    bool Initialized() const { return m_initialized; }

    // Creates a form, runs its FormCreate (an exception there is handled as in an event),
    // and keeps it until the application ends. The first form created is the main form.
    template <class T, class... Args> T* CreateForm(Args&&... args)
    {
        auto form = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = form.get();
        Adopt(std::move(form));
        return raw;
    }
    Form* MainForm() const { return m_mainForm; }

    // Shows the main form and dispatches events until it closes; then destroys every form
    // (FormDestroy runs) and returns.
    void Run();
    // Handles every event that is waiting and every timer that is due, without waiting.
    void ProcessMessages();
    // Has the display answer everything asked of the windows so far (their sizes, their
    // places) and takes its answers into the queue, where they are handled in turn. SDL
    // makes a window's surface again at each such answer: one made after them is kept.
    void TakeWindowAnswers(Form& form);
    // The first picture of the main form, once it is shown: the window events and pointer
    // moves the display sent meanwhile (the pointer already over the window, say) are
    // handled first, so that the one picture the forms then present shows them. Input that
    // acts on the program (a key, a button) and all behind it stay queued for the loop.
    void PresentFirstFrame();
    // Waits up to `timeoutMs` for one event or timer, and handles it. Returns false when
    // the main form has closed.
    bool HandleMessage(int32_t timeoutMs);

    // Makes the form the active one and runs its FormActivate, unless it is active already.
    // The event loop calls it when a form gains the focus; Show calls it on a first show.
    void Activate(Form& form);

    void Minimize();
    bool Terminated() const;

    // A request to end the program (a quit signal, the session ending, the main window's
    // close button); any thread may make it. The event loop acts on it before the next
    // event: every box closes and the main form closes. DestroyForms forgets it.
    void RequestQuit() { m_quitRequested.store(true); }
    bool QuitRequested() const { return m_quitRequested.load(); }

    // Destroys every form and forgets the main form, so a test can create a fresh program.
    void DestroyForms();

    // Runs `handler`, catching exceptions as the event loop does.
    void Guard(const std::function<void()>& handler);
    // The default exception handler: the message in an error box.
    void HandleException(const std::exception& error);

    // While a modal box is open, only the top modal form takes input.
    void PushModal(Form* form);
    void PopModal(Form* form);
    Form* TopModal() const { return m_modal.empty() ? nullptr : m_modal.back(); }
    const std::vector<Form*>& ModalForms() const { return m_modal; }

    // All forms, for the event adapter.
    const std::vector<std::unique_ptr<Form>>& Forms() const { return m_forms; }
    EventAdapter& Events() { return m_events; }

private:
    Application() = default;
    void Adopt(std::unique_ptr<Form> form);
    void PaintAndPresent(bool queueEmpty);
    void BetweenFrames();
    void ActOnQuitRequest();
    // A quit waiting anywhere in the queue behind other input (the main window's close
    // button, the session ending) becomes a quit request at once.
    void LookForQueuedQuit();
    bool QuitQueued() const;

    bool m_initialized = false;
    Form* m_mainForm = nullptr;
    std::vector<std::unique_ptr<Form>> m_forms;
    std::vector<Form*> m_modal;
    EventAdapter m_events { *this };
    const Form* m_active = nullptr;  // compared, never dereferenced
    // When the frame now being gathered began: the last present, or the first event after
    // the loop waited with nothing to do.
    uint64_t m_frameStartMs = 0;
    bool m_idle = false;  // the last present found the queue empty
    uint32_t m_eventsSinceQuitSearch = 0;
    std::atomic<bool> m_quitRequested { false };
};
