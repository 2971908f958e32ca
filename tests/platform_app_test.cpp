// The application layer, driven headlessly through SDL's event queue: key and mouse
// translation, capture, the wheel, posted messages, the exception guard, activation, the
// loop's start and end, timers, and modal boxes.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Application.h"
#include "platform/Form.h"
#include "platform/MessageBox.h"
#include "platform/Timer.h"
#include "platform/WindowScale.h"
#include "shell/Clock.h"
#include "support/BoxRecorder.h"
#include "support/SdlEvents.h"

namespace {

// Which forms ran FormDestroy, in order, by caption (the forms are gone afterwards).
std::vector<std::string> DestroyLog;

// A form that records what the application layer delivers to it. Each handler stores its record or
// raises its counter before it calls the test's callback, so a callback already sees the current
// call counted: in the first key press, Keys.size() is 1. The callbacks are empty unless a test
// sets them, which is why they are tested before the call.
class ProbeForm : public Form {
public:
    explicit ProbeForm(int32_t width = 200, int32_t height = 100, const std::string& name = "probe")
    {
        SetCaption(name);
        SetClientSize(width, height);
    }

    // One button or move event as the form received it. All three kinds go into one list, so that
    // a test can check the order in which they arrived.
    struct MouseCall {
        char Kind;  // 'D'own, 'U'p, 'M'ove
        TMouseButton Button;
        TShiftState Shift;
        int32_t X, Y;
    };
    struct KeyCall {
        uint16_t Key;
        TShiftState Shift;
    };
    struct WheelCall {
        int32_t Delta;
        TPoint Position;
    };

    std::vector<KeyCall> Keys;
    std::vector<MouseCall> Mouse;
    std::vector<WheelCall> Wheels;
    std::vector<TMessage> Messages;
    int Creates = 0;
    int Activations = 0;
    int Paints = 0;
    std::vector<bool> DrawPasses;  // each pass of the loop's drawing: whether the queue was empty
    // While true, WMGetDlgCode asks for the Tab key as well. Tests may change it between events.
    bool WantTab = false;
    std::function<void()> OnKey;
    std::function<void()> OnActivate;
    std::function<void()> OnCreate;
    std::function<void(TMessage&)> OnMessage;

    void FormCreate() override
    {
        ++Creates;
        if (OnCreate)
            OnCreate();
    }
    void FormActivate() override
    {
        ++Activations;
        if (OnActivate)
            OnActivate();
    }
    // The caption goes into a list outside the form, since the form itself can't be asked
    // afterwards. A test that compares the order has to give its forms different captions.
    void FormDestroy() override { DestroyLog.push_back(Caption()); }
    void FormPaint() override { ++Paints; }
    void DrawPending(bool queueEmpty) override { DrawPasses.push_back(queueEmpty); }
    void FormKeyDown(uint16_t& key, TShiftState shift) override
    {
        Keys.push_back({ key, shift });
        if (OnKey)
            OnKey();
    }
    void FormMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override
    {
        Mouse.push_back({ 'D', button, shift, x, y });
    }
    void FormMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override
    {
        Mouse.push_back({ 'U', button, shift, x, y });
    }
    void FormMouseMove(TShiftState shift, int32_t x, int32_t y) override
    {
        // A move has no button of its own. The left button here just fills the field, and the held
        // buttons are in Shift.
        Mouse.push_back({ 'M', TMouseButton::mbLeft, shift, x, y });
    }
    void FormMouseWheel(TShiftState, int32_t wheelDelta, TPoint mousePos, bool&) override
    {
        Wheels.push_back({ wheelDelta, mousePos });
    }
    void WMGetDlgCode(TMessage& message) override
    {
        // The base class answers first and the Tab bit is added to its result, so whatever else
        // the form asks for stays in the answer.
        Form::WMGetDlgCode(message);
        if (WantTab)
            message.Result |= DLGC_WANTTAB;
    }
    void HandleMessage(TMessage& message) override
    {
        // The message is copied before the callback gets it by reference, so a change made by the
        // callback does not alter the record.
        Messages.push_back(message);
        if (OnMessage)
            OnMessage(message);
    }
};

// Queues one event. The assertion sits in a void helper, so a failed push marks the test as failed
// but leaves only this helper; the test itself goes on.
void Push(const SDL_Event& event)
{
    ASSERT_TRUE(PushEvent(event)) << SDL_GetError();
}

// A key pressed and released.
void PushKey(uint32_t window, SDL_Keycode key, uint16_t mod = 0, uint8_t repeat = 0)
{
    Push(KeyEvent(window, true, key, mod, repeat));
    Push(KeyEvent(window, false, key, mod, repeat));
}

// Passes of a box loop after which a test gives up waiting for what it expects.
constexpr int GiveUpPasses = 5000;

// The fixture for tests that use the one Application instance of the process. As that instance
// lives on from test to test, each test has to leave it without forms and without an observer.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_app.Initialize();
        // The log is a global, so the names left by the previous test's forms would otherwise show
        // up in this one.
        DestroyLog.clear();
    }
    void TearDown() override
    {
        // The observers set by the tests capture local variables by reference, and those are gone
        // by now. Removing the observer before the forms go keeps it from being called with them,
        // also when a failed assertion left the test early.
        SetMessageBoxObserver(nullptr);
        m_app.DestroyForms();
    }
    void Pump() { m_app.ProcessMessages(); }

    // A shown main form, its first activation done.
    ProbeForm* ShownMain(int32_t width = 200, int32_t height = 100)
    {
        // Called first in a test, this makes the main form, because the first form created becomes
        // that. On return the form has been activated once and painted once, and later checks
        // count from there: a test that causes one repaint expects Paints to be 2.
        ProbeForm* form = m_app.CreateForm<ProbeForm>(width, height, "main");
        form->Show();
        Pump();
        return form;
    }

    // A second form, shown, for the focus to move to.
    ProbeForm* ShownOther()
    {
        // The pump lets this form's activation finish, so the focus events that a test pushes
        // afterwards start from a known state.
        ProbeForm* form = m_app.CreateForm<ProbeForm>(100, 100, "other");
        form->Show();
        Pump();
        return form;
    }

    Application& m_app = Application::Instance();
};

// --- Keys --------------------------------------------------------------------------------

struct KeyCase {
    // An SDL key symbol with its modifiers, and the key code and shift state that the form must
    // receive for it.
    SDL_Keycode Sym;
    uint16_t Mod;
    uint16_t Key;
    TShiftState Shift;
};

// Letters arrive as their capitals whether or not Shift is held: SDLK_a is 97 and arrives as 65.
// Both Enter keys give 13, and the left and right modifier keys give the same flag, so KMOD_LCTRL
// and KMOD_RCTRL need no separate handling in a form.
TEST_F(AppTest, KeysArriveAsVirtualKeyCodesWithTheirModifiers)
{
    const KeyCase cases[] = {
        { SDLK_BACKSPACE, 0, 8, 0 },
        { SDLK_RETURN, 0, 13, 0 },
        { SDLK_KP_ENTER, 0, 13, 0 },
        { SDLK_ESCAPE, 0, 27, 0 },
        { SDLK_SPACE, 0, 32, 0 },
        { SDLK_LEFT, 0, 37, 0 },
        { SDLK_UP, 0, 38, 0 },
        { SDLK_RIGHT, 0, 39, 0 },
        { SDLK_DOWN, 0, 40, 0 },
        { SDLK_a, 0, 65, 0 },
        { SDLK_m, 0, 77, 0 },
        { SDLK_v, 0, 86, 0 },
        { SDLK_z, 0, 90, 0 },
        { SDLK_s, KMOD_LSHIFT, 83, ssShift },
        { SDLK_p, KMOD_RCTRL, 80, ssCtrl },
        { SDLK_r, KMOD_LALT | KMOD_RSHIFT, 82, ssAlt | ssShift },
        { SDLK_0, 0, 48, 0 },
        { SDLK_9, 0, 57, 0 },
        { SDLK_F1, 0, 112, 0 },
        { SDLK_F12, 0, 123, 0 },
    };
    ProbeForm* form = ShownMain();
    for (const KeyCase& c : cases) {
        form->Keys.clear();
        // This queues a press and a release, yet one entry is expected, since only the press
        // reaches FormKeyDown.
        PushKey(form->WindowId(), c.Sym, c.Mod);
        Pump();
        // An assertion and not an expectation, because the next lines read the first element.
        ASSERT_EQ(form->Keys.size(), 1u) << "SDL key " << c.Sym;
        EXPECT_EQ(form->Keys[0].Key, c.Key) << "SDL key " << c.Sym;
        EXPECT_EQ(form->Keys[0].Shift, c.Shift) << "SDL key " << c.Sym;
    }
}

TEST_F(AppTest, RepeatedKeyDownsArriveAndUnknownKeysAreDropped)
{
    ProbeForm* form = ShownMain();
    // Both strokes carry the repeat mark and still count as presses. The two keys after them have
    // no virtual key code here, so two entries remain out of four strokes.
    PushKey(form->WindowId(), SDLK_UP, 0, 1);
    PushKey(form->WindowId(), SDLK_UP, 0, 1);
    PushKey(form->WindowId(), SDLK_MUTE);
    PushKey(form->WindowId(), SDLK_APPLICATION);
    Pump();
    ASSERT_EQ(form->Keys.size(), 2u);
    EXPECT_EQ(form->Keys[0].Key, VK_UP);
    EXPECT_EQ(form->Keys[1].Key, VK_UP);
}

TEST_F(AppTest, AKeyHeldWhileTheFocusMovesDoesNotPressAgainInTheNewWindow)
{
    // The filter is a setting of the shared application, so it is switched on here and off again
    // at the end of the test.
    m_app.Events().SetCarriedKeyFilter(true);
    ProbeForm* main = ShownMain();
    ProbeForm* other = ShownOther();
    // As X11 reports it: the key goes down in the main form, which opens the other one; the
    // focus moves, the held key is released in the old window and pressed in the new one.
    Push(KeyEvent(main->WindowId(), true, SDLK_r));
    Push(KeyEvent(main->WindowId(), false, SDLK_r));
    Push(WindowEvent(main->WindowId(), SDL_WINDOWEVENT_FOCUS_LOST));
    Push(WindowEvent(other->WindowId(), SDL_WINDOWEVENT_FOCUS_GAINED));
    Push(KeyEvent(other->WindowId(), true, SDLK_r));
    // A second press with no release in between, as a held key gives. It must be dropped like the
    // first; the release that follows is what ends the carrying over.
    Push(KeyEvent(other->WindowId(), true, SDLK_r));
    Push(KeyEvent(other->WindowId(), false, SDLK_r));
    Pump();
    ASSERT_EQ(main->Keys.size(), 1u);
    EXPECT_TRUE(other->Keys.empty()) << "the carried-over press reached the new window";

    // Once released there, the next stroke of the same key, and any other key, arrive.
    Push(KeyEvent(other->WindowId(), true, SDLK_r));
    // X was never held during the focus move, so it must pass without a release before it. R
    // passes because it was released in the new window.
    Push(KeyEvent(other->WindowId(), true, SDLK_x));
    Pump();
    ASSERT_EQ(other->Keys.size(), 2u);
    EXPECT_EQ(other->Keys[0].Key, 'R');
    EXPECT_EQ(other->Keys[1].Key, 'X');
    m_app.Events().SetCarriedKeyFilter(false);
}

// The counterpart of the test above: the same release and press, but with no focus events between
// them. The press in the second form is then a stroke of its own and must not be swallowed.
TEST_F(AppTest, AReleaseWithoutAFocusMoveLeavesTheNextPressAlone)
{
    m_app.Events().SetCarriedKeyFilter(true);
    ProbeForm* main = ShownMain();
    ProbeForm* other = ShownOther();
    Push(KeyEvent(main->WindowId(), true, SDLK_r));
    Push(KeyEvent(main->WindowId(), false, SDLK_r));
    Push(KeyEvent(other->WindowId(), true, SDLK_r));
    Pump();
    EXPECT_EQ(main->Keys.size(), 1u);
    EXPECT_EQ(other->Keys.size(), 1u);
    m_app.Events().SetCarriedKeyFilter(false);
}

// The same key is sent twice, and only the form's answer in WMGetDlgCode changes in between. The
// answer therefore has to be asked for at the time of the key and can't be remembered from the
// first one.
TEST_F(AppTest, TabReachesTheKeyHandlerOnlyWhenTheFormAsksForIt)
{
    ProbeForm* form = ShownMain();
    PushKey(form->WindowId(), SDLK_TAB);
    Pump();
    EXPECT_TRUE(form->Keys.empty());

    form->WantTab = true;
    PushKey(form->WindowId(), SDLK_TAB);
    Pump();
    ASSERT_EQ(form->Keys.size(), 1u);
    EXPECT_EQ(form->Keys[0].Key, VK_TAB);
}

TEST_F(AppTest, EventsForUnknownWindowsAreDropped)
{
    ProbeForm* form = ShownMain();
    // An id 1000 past the form's belongs to no window open here. Such events must not fall back to
    // the main form.
    PushKey(form->WindowId() + 1000, SDLK_a);
    Push(ButtonEvent(form->WindowId() + 1000, SDL_BUTTON_LEFT, true, 1, 1));
    Push(ButtonEvent(form->WindowId() + 1000, SDL_BUTTON_LEFT, false, 1, 1));
    Pump();
    EXPECT_TRUE(form->Keys.empty());
    EXPECT_TRUE(form->Mouse.empty());
}

// --- Mouse -------------------------------------------------------------------------------

TEST_F(AppTest, ButtonsArriveWithClientCoordinatesAndTheHeldButtons)
{
    // An SDL button, the button the form is told, and the flag that is set while it is held.
    struct Case {
        uint8_t Sdl;
        TMouseButton Button;
        TShiftState Held;
    };
    const Case cases[] = {
        { SDL_BUTTON_LEFT, TMouseButton::mbLeft, ssLeft },
        { SDL_BUTTON_RIGHT, TMouseButton::mbRight, ssRight },
        { SDL_BUTTON_MIDDLE, TMouseButton::mbMiddle, ssMiddle },
    };
    ProbeForm* form = ShownMain();
    for (const Case& c : cases) {
        form->Mouse.clear();
        Push(ButtonEvent(form->WindowId(), c.Sdl, true, 12, 34));
        Push(ButtonEvent(form->WindowId(), c.Sdl, false, 56, 78));
        Pump();
        ASSERT_EQ(form->Mouse.size(), 2u) << "button " << int(c.Sdl);
        const auto& down = form->Mouse[0];
        const auto& up = form->Mouse[1];
        EXPECT_EQ(down.Kind, 'D');
        EXPECT_EQ(down.Button, c.Button);
        // The shift state is the one after the event: a press already includes its own button, and
        // a release no longer does, which is why the release below expects 0.
        EXPECT_EQ(down.Shift, c.Held);
        EXPECT_EQ(down.X, 12);
        EXPECT_EQ(down.Y, 34);
        EXPECT_EQ(up.Kind, 'U');
        EXPECT_EQ(up.Button, c.Button);
        EXPECT_EQ(up.Shift, 0u);
        EXPECT_EQ(up.X, 56);
        EXPECT_EQ(up.Y, 78);
    }
    form->Mouse.clear();
    Push(ButtonEvent(form->WindowId(), SDL_BUTTON_X1, true, 1, 1));
    Push(ButtonEvent(form->WindowId(), SDL_BUTTON_X1, false, 1, 1));
    Pump();
    EXPECT_TRUE(form->Mouse.empty()) << "side buttons are not delivered";
}

TEST_F(AppTest, MovesArriveWithClientCoordinatesAndButtonState)
{
    ProbeForm* form = ShownMain();
    Push(MotionEvent(form->WindowId(), 0, 0));
    // The client is 200 by 100, so 199, 99 is its last pixel. Together with 0, 0 this checks that
    // neither corner is moved or cut off.
    Push(MotionEvent(form->WindowId(), 199, 99, SDL_BUTTON_LMASK | SDL_BUTTON_MMASK));
    Pump();
    ASSERT_EQ(form->Mouse.size(), 2u);
    EXPECT_EQ(form->Mouse[0].X, 0);
    EXPECT_EQ(form->Mouse[0].Y, 0);
    EXPECT_EQ(form->Mouse[0].Shift, 0u);
    EXPECT_EQ(form->Mouse[1].X, 199);
    EXPECT_EQ(form->Mouse[1].Y, 99);
    EXPECT_EQ(form->Mouse[1].Shift, ssLeft | ssMiddle);
}

TEST_F(AppTest, APressCapturesTheMouseUntilTheLastButtonIsReleased)
{
    // The two sizes differ so that the centred windows start at different points. With equal
    // origins, a coordinate that was never converted between the windows would look right.
    ProbeForm* first = ShownMain(300, 200);
    ProbeForm* second = m_app.CreateForm<ProbeForm>(100, 50, "second");
    second->Show();
    Pump();
    int firstX = 0, firstY = 0, secondX = 0, secondY = 0;
    SDL_GetWindowPosition(SDL_GetWindowFromID(first->WindowId()), &firstX, &firstY);
    SDL_GetWindowPosition(SDL_GetWindowFromID(second->WindowId()), &secondX, &secondY);
    ASSERT_NE(firstX, secondX) << "centred windows of different sizes must not overlap exactly";

    // The left press gives the mouse to the first form, and the next four events are sent to the
    // second window but must arrive at the first. Releasing the left button does not end this, as
    // the right one is still down. Only the last move, with no button held, goes to the second
    // form.
    Push(ButtonEvent(first->WindowId(), SDL_BUTTON_LEFT, true, 10, 10));
    Push(ButtonEvent(second->WindowId(), SDL_BUTTON_RIGHT, true, 1, 2));
    Push(MotionEvent(second->WindowId(), 5, 6, SDL_BUTTON_LMASK | SDL_BUTTON_RMASK));
    Push(ButtonEvent(second->WindowId(), SDL_BUTTON_LEFT, false, 7, 8));
    Push(ButtonEvent(second->WindowId(), SDL_BUTTON_RIGHT, false, 9, 9));
    Push(MotionEvent(second->WindowId(), 3, 4));
    Pump();

    // A point in the second window is turned into the first one's coordinates by adding the
    // distance between their origins. On a desktop larger than both, dx is (300 - 100) / 2 = 100
    // and dy is (200 - 50) / 2 = 75, so the move to 5, 6 arrives as 105, 81.
    const int dx = secondX - firstX, dy = secondY - firstY;
    ASSERT_EQ(first->Mouse.size(), 5u);
    EXPECT_EQ(first->Mouse[1].Kind, 'D');
    EXPECT_EQ(first->Mouse[1].Button, TMouseButton::mbRight);
    EXPECT_EQ(first->Mouse[1].Shift, ssLeft | ssRight);
    EXPECT_EQ(first->Mouse[2].Kind, 'M');
    EXPECT_EQ(first->Mouse[2].X, 5 + dx);
    EXPECT_EQ(first->Mouse[2].Y, 6 + dy);
    EXPECT_EQ(first->Mouse[3].Kind, 'U');
    EXPECT_EQ(first->Mouse[3].X, 7 + dx);
    EXPECT_EQ(first->Mouse[4].Kind, 'U');
    EXPECT_EQ(first->Mouse[4].Button, TMouseButton::mbRight);
    EXPECT_EQ(first->Mouse[4].Y, 9 + dy);
    ASSERT_EQ(second->Mouse.size(), 1u) << "after the release the mouse is free again";
    EXPECT_EQ(second->Mouse[0].Kind, 'M');
    EXPECT_EQ(second->Mouse[0].X, 3);
    EXPECT_EQ(second->Mouse[0].Y, 4);
}

// Each notch counts 120, and the flipped direction turns the sign round: -2 notches flipped give
// -2 * -120 = 240. Several notches in one event arrive as one call with the sum, not as several
// calls.
TEST_F(AppTest, WheelNotchesGiveDeltasOf120AtTheMousePosition)
{
    struct Case {
        int32_t Notches;
        uint32_t Direction;
        int32_t Delta;
    };
    const Case cases[] = {
        { 1, SDL_MOUSEWHEEL_NORMAL, 120 },
        { -1, SDL_MOUSEWHEEL_NORMAL, -120 },
        { 3, SDL_MOUSEWHEEL_NORMAL, 360 },
        { 1, SDL_MOUSEWHEEL_FLIPPED, -120 },
        { -2, SDL_MOUSEWHEEL_FLIPPED, 240 },
    };
    ProbeForm* form = ShownMain();
    for (const Case& c : cases) {
        form->Wheels.clear();
        Push(WheelEvent(form->WindowId(), c.Notches, 17, 23, c.Direction));
        Pump();
        ASSERT_EQ(form->Wheels.size(), 1u) << c.Notches << " notches";
        EXPECT_EQ(form->Wheels[0].Delta, c.Delta) << c.Notches << " notches";
        EXPECT_EQ(form->Wheels[0].Position.X, 17);
        EXPECT_EQ(form->Wheels[0].Position.Y, 23);
    }
    form->Wheels.clear();
    // The vertical amount is 0, as when the wheel is only tilted. A call with a delta of 0 would
    // still be a call, so the list must stay empty.
    Push(WheelEvent(form->WindowId(), 0, 1, 1, SDL_MOUSEWHEEL_NORMAL));
    Pump();
    EXPECT_TRUE(form->Wheels.empty()) << "a sideways scroll is no notch";
}

// --- Posted messages and the guard ---------------------------------------------------------

TEST_F(AppTest, AMessagePostedFromAnotherThreadReachesHandleMessage)
{
    ProbeForm* form = ShownMain();
    std::thread poster([form] { form->PostMessage(MM_WIM_DATA, 0x1234, -7); });
    // Waiting for the thread makes sure that the message is in the queue before the pump. Without
    // it the pump could find nothing and return.
    poster.join();
    Pump();
    ASSERT_EQ(form->Messages.size(), 1u);
    EXPECT_EQ(form->Messages[0].Msg, MM_WIM_DATA);
    EXPECT_EQ(form->Messages[0].WParam, 0x1234u);
    EXPECT_EQ(form->Messages[0].LParam, -7);
}

TEST_F(AppTest, AMessageForAFormThatIsGoneIsDropped)
{
    ProbeForm* form = ShownMain();
    {
        // This form is gone at the end of the block, while its message is still queued. The
        // message must be recognised as belonging to no form and not be delivered through a
        // dangling pointer.
        ProbeForm shortLived;
        shortLived.PostMessage(MM_WIM_DATA, 1, 2);
    }
    // Queued behind the orphaned message, so its arrival shows that the loop went on past that
    // one.
    form->PostMessage(MM_WIM_CLOSE);
    Pump();
    ASSERT_EQ(form->Messages.size(), 1u);
    EXPECT_EQ(form->Messages[0].Msg, MM_WIM_CLOSE);
}

TEST_F(AppTest, AbortIsSilentWhileOtherExceptionsShowAnErrorBoxAndTheLoopGoesOn)
{
    ProbeForm* form = ShownMain();
    BoxRecorder recorder;
    int calls = 0;
    // The first key aborts, the second throws and the third returns normally. Three calls and one
    // box therefore show that both kinds of exception were caught around each event, and that the
    // abort added no box.
    form->OnKey = [&] {
        ++calls;
        if (calls == 1)
            Abort();
        if (calls == 2)
            throw std::runtime_error("Disk full");
    };
    PushKey(form->WindowId(), SDLK_a);
    PushKey(form->WindowId(), SDLK_b);
    PushKey(form->WindowId(), SDLK_c);
    Pump();
    EXPECT_EQ(calls, 3) << "every event after a failed one is still handled";
    ASSERT_EQ(recorder.Boxes.size(), 1u);
    EXPECT_TRUE(recorder.Boxes[0].IsError);
    EXPECT_EQ(recorder.Boxes[0].Title, "Error");
    EXPECT_EQ(recorder.Boxes[0].Text, "Disk full");
}

// --- Activation, Run, closing ------------------------------------------------------------------

TEST_F(AppTest, FormActivateRunsOnceWhenRunShowsTheMainForm)
{
    ProbeForm* main = m_app.CreateForm<ProbeForm>(200, 100, "main");
    ProbeForm* other = m_app.CreateForm<ProbeForm>(100, 100, "other");
    // FormCreate has run by the time CreateForm returns, before any form is shown.
    EXPECT_EQ(main->Creates, 1);
    EXPECT_EQ(other->Creates, 1);
    EXPECT_EQ(m_app.MainForm(), main);
    // The value -1 tells a callback that never ran from one that found no activation.
    int mainActivations = -1, otherActivations = -1;
    main->OnActivate = [&] {
        // The platform's own focus report for the form just activated changes nothing.
        Push(WindowEvent(main->WindowId(), SDL_WINDOWEVENT_FOCUS_GAINED));
        // Posted behind the focus event, so by the time OnMessage runs the focus event has been
        // handled and an extra activation would already be counted.
        main->PostMessage(WM_GETDLGCODE);
    };
    main->OnMessage = [&](TMessage&) {
        // The counts are copied here because Run destroys the forms before it returns; reading
        // them through the pointers afterwards would touch freed memory.
        mainActivations = main->Activations;
        otherActivations = other->Activations;
        main->Close();
    };
    m_app.Run();
    EXPECT_EQ(mainActivations, 1);
    EXPECT_EQ(otherActivations, 0) << "a hidden form is not activated";
    EXPECT_TRUE(m_app.Forms().empty());
    EXPECT_EQ(m_app.MainForm(), nullptr);
    EXPECT_TRUE(m_app.Terminated());
}

TEST_F(AppTest, FocusMovingBetweenFormsActivatesEachInTurn)
{
    ProbeForm* main = ShownMain();
    ProbeForm* other = ShownOther();
    EXPECT_EQ(main->Activations, 1);
    EXPECT_EQ(other->Activations, 1);
    Push(WindowEvent(main->WindowId(), SDL_WINDOWEVENT_FOCUS_GAINED));
    // The same report a second time. Only a change of the active form counts, so the main form
    // goes from 1 activation to 2 and not to 3.
    Push(WindowEvent(main->WindowId(), SDL_WINDOWEVENT_FOCUS_GAINED));
    Pump();
    EXPECT_EQ(main->Activations, 2);
    other->Hide();
    other->Show();
    EXPECT_EQ(other->Activations, 1) << "only a first show activates by itself";
}

TEST_F(AppTest, ClosingTheMainFormEndsRunAndDestroysEveryFormNewestFirst)
{
    ProbeForm* main = m_app.CreateForm<ProbeForm>(200, 100, "main");
    ProbeForm* other = m_app.CreateForm<ProbeForm>(100, 100, "other");
    // The order of these steps drives the test. The close event for the other form is queued
    // before the message to the main form, so OnMessage runs when the other form has been closed
    // but still exists. Only then is the main form's own close event queued, which ends the loop.
    main->OnActivate = [&] {
        other->Show();
        Push(WindowEvent(other->WindowId(), SDL_WINDOWEVENT_CLOSE));
        main->PostMessage(1);
    };
    bool otherHiddenButAlive = false;
    main->OnMessage = [&](TMessage&) {
        otherHiddenButAlive = !other->Visible() && !m_app.Terminated();
        Push(WindowEvent(main->WindowId(), SDL_WINDOWEVENT_CLOSE));
    };
    m_app.Run();
    EXPECT_TRUE(otherHiddenButAlive) << "closing another form only hides it";
    // The log is all that can be checked now, as both forms are destroyed. The one created last
    // goes first.
    EXPECT_EQ(DestroyLog, (std::vector<std::string> { "other", "main" }));
    EXPECT_TRUE(m_app.Forms().empty());
}

TEST_F(AppTest, RunEndsAtOnceWhenTheFirstActivationClosesTheMainForm)
{
    ProbeForm* main = m_app.CreateForm<ProbeForm>(200, 100, "main");
    // The close happens while Run is still showing the form, before the loop has waited for
    // anything. Run has to notice this and return; no further event would come to wake it.
    main->OnActivate = [&] { main->Close(); };
    m_app.Run();
    EXPECT_EQ(DestroyLog, (std::vector<std::string> { "main" }));
}

// --- Windows -------------------------------------------------------------------------------

TEST_F(AppTest, AFormIsAHiddenFixedCentredWindowOfItsClientSize)
{
    ProbeForm* form = m_app.CreateForm<ProbeForm>(321, 123, "Spectrum Display");
    SDL_Window* window = SDL_GetWindowFromID(form->WindowId());
    ASSERT_NE(window, nullptr);
    const uint32_t flags = SDL_GetWindowFlags(window);
    EXPECT_TRUE(flags & SDL_WINDOW_HIDDEN);
    EXPECT_FALSE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Spectrum Display");
    // The usable area leaves out panels and docks and may not start at 0, 0. That is why its own x
    // and y are added to the expected position below.
    SDL_Rect desktop;
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &desktop), 0);

    struct Case {
        int32_t Width, Height;
    };
    // Every new size must centre the window again. The last case is larger than the desktop: with
    // 200 pixels too many in width the formula gives -100, and the limit of 0 keeps the left edge,
    // and likewise the top edge, on the desktop.
    for (const Case c : { Case { 321, 123 }, Case { 500, 40 }, Case { desktop.w + 200, desktop.h + 100 } }) {
        form->SetClientSize(c.Width, c.Height);
        int w = 0, h = 0, x = 0, y = 0;
        SDL_GetWindowSize(window, &w, &h);
        SDL_GetWindowPosition(window, &x, &y);
        EXPECT_EQ(w, c.Width);
        EXPECT_EQ(h, c.Height);
        // The client bitmap follows the window's size. Window and bitmap agree here, which holds
        // for a window shown at its own scale.
        EXPECT_EQ(form->ClientBitmap().Width(), c.Width);
        EXPECT_EQ(form->ClientBitmap().Height(), c.Height);
        EXPECT_EQ(x, desktop.x + std::max(0, (desktop.w - c.Width) / 2)) << c.Width << " wide";
        EXPECT_EQ(y, desktop.y + std::max(0, (desktop.h - c.Height) / 2)) << c.Height << " high";
    }
}

TEST_F(AppTest, AnInvalidatedFormIsErasedInItsColourPaintedAndShownOnScreen)
{
    ProbeForm* form = ShownMain(40, 30);
    EXPECT_EQ(form->Paints, 1) << "showing a form paints it";
    form->SetColor(clRed);
    // This pixel is drawn before the repaint, so that it turning red proves the erase. The form's
    // own FormPaint draws nothing.
    form->ClientBitmap().SetPixel(3, 4, 0x123456);
    form->Invalidate();
    EXPECT_EQ(form->Paints, 1) << "the paint waits for the loop";
    Pump();
    EXPECT_EQ(form->Paints, 2);
    EXPECT_EQ(form->ClientBitmap().Pixel(3, 4), ColorToPixel(clRed));

    // Drawn straight into the bitmap with no Invalidate. It has to reach the screen through the
    // present that follows the event below, without an erase that would wipe it out.
    form->ClientBitmap().SetPixel(39, 29, 0x00ABCDEF);
    Push(MotionEvent(form->WindowId(), 1, 1));
    Pump();
    SDL_Surface* surface = SDL_GetWindowSurface(SDL_GetWindowFromID(form->WindowId()));
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->format->BytesPerPixel, 4);
    // Reads one pixel through the surface's own format, so the check does not depend on the
    // channel order of the display. The pitch is in bytes, hence the row is found on a byte
    // pointer before it is read as 32-bit pixels.
    auto screenPixel = [&](int x, int y) {
        uint8_t r = 0, g = 0, b = 0;
        const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
        SDL_GetRGB(reinterpret_cast<const uint32_t*>(row)[x], surface->format, &r, &g, &b);
        return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    };
    EXPECT_EQ(screenPixel(0, 0), 0xFF0000u);
    EXPECT_EQ(screenPixel(39, 29), 0xABCDEFu);
}

// Shown doubled, the window's surface holds the presenter's own picture of the client, which
// a lost screen is written over here. (At scale 1 the client's pixels are the surface's own:
// exposure_test checks what the display shows then.)
TEST_F(AppTest, UpdatePaintsAPendingRepaintAtOnceAndAnExposeShowsTheBitmapAgainWithoutOne)
{
    // The text is copied into a string because the setenv call below may invalidate the pointer
    // that getenv returned.
    const std::string scale = std::getenv(ScaleVariable) != nullptr ? std::getenv(ScaleVariable) : "";
    // The scale has to be set while the form is made and shown. Once it is restored the window
    // stays doubled, and forms made by later tests are not affected.
    setenv(ScaleVariable, "2", 1);
    ProbeForm* form = ShownMain(20, 20);
    setenv(ScaleVariable, scale.c_str(), 1);
    form->Invalidate();
    // The first paint came from showing the form, so this one makes it 2. It has to happen inside
    // the call, since nothing is pumped in between.
    form->Update();
    EXPECT_EQ(form->Paints, 2);
    EXPECT_FALSE(form->PaintPending());
    form->Update();
    EXPECT_EQ(form->Paints, 2) << "nothing pending, nothing painted";
    SDL_Surface* surface = SDL_GetWindowSurface(SDL_GetWindowFromID(form->WindowId()));
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->format->BytesPerPixel, 4);
    ASSERT_EQ(surface->w, 40) << "shown doubled";
    // The last pixel of the doubled surface: 20 * 2 - 1 = 39 in both directions, showing the
    // client's pixel 19, 19. It is a reference into the surface, so writing to it changes the
    // screen's copy and reading it later sees what was put back.
    auto& corner = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + 39 * surface->pitch)[39];
    const uint32_t shown = corner;
    for (const SDL_WindowEventID lost : { SDL_WINDOWEVENT_EXPOSED, SDL_WINDOWEVENT_SIZE_CHANGED }) {
        // Inverting every bit makes sure that the value differs from the right one, whatever
        // colour was shown.
        corner = ~shown;  // what the screen lost
        Push(WindowEvent(form->WindowId(), lost));
        Pump();
        EXPECT_EQ(corner, shown) << "window event " << int(lost);
    }
    EXPECT_EQ(form->Paints, 2);
    form->Hide();
    form->Invalidate();
    Pump();
    EXPECT_EQ(form->Paints, 2) << "a hidden form is not painted";
}

// At its own size the form's client lives in the window's surface. SDL frees that surface and
// makes another after a resize (here from outside, as a window manager's, and back): the
// client keeps every pixel and lives in the new surface. Shown at another scale, it holds its
// own pixels again. Run also under AddressSanitizer: the client must never read a freed surface.
TEST_F(AppTest, AtItsOwnSizeTheClientLivesInTheSurfaceAndLosesNothingWhenSDLMakesItAgain)
{
    ProbeForm* form = ShownMain(40, 30);
    SDL_Window* window = SDL_GetWindowFromID(form->WindowId());
    Bitmap32& client = form->ClientBitmap();
    // ExternalStorage gives the memory the bitmap uses when it does not own its pixels. Equality
    // with the surface's pixels means that drawing goes straight to the surface with no copy
    // between.
    ASSERT_EQ(client.ExternalStorage(), SDL_GetWindowSurface(window)->pixels);
    // Reads the whole client through the bitmap itself, so it works wherever the pixels live at
    // that moment. Each call takes a fresh copy to compare with.
    const auto pixels = [&client] {
        std::vector<uint32_t> all;
        for (int32_t y = 0; y < client.Height(); ++y)
            for (int32_t x = 0; x < client.Width(); ++x)
                all.push_back(client.Pixel(x, y));
        return all;
    };
    // Gives each pixel a colour of its own, so that a shifted or swapped row would be noticed. The
    // three channels are x + 3y, 2x + 2y and 3x + y. At 39, 29 they reach 126, 136 and 146, so
    // none overflows into the next.
    for (int32_t y = 0; y < client.Height(); ++y)
        for (int32_t x = 0; x < client.Width(); ++x)
            client.SetPixel(x, y, static_cast<uint32_t>(x * 0x010203 + y * 0x030201));
    Pump();
    const std::vector<uint32_t> drawn = pixels();
    // Back at its size the client moves into the new surface at the next present, or at once
    // when the surface is prepared.
    for (const auto& [away, prepared] : { std::pair { TSize { 60, 50 }, false }, std::pair { TSize { 20, 10 }, true } }) {
        // Resizing through SDL goes round the form, as a window manager would. The pixels are
        // compared before any pump, so the client has to be moved out of the old surface during
        // the resize itself. One size is larger than the client and one smaller, since a smaller
        // surface could not hold all of it.
        SDL_SetWindowSize(window, away.Width, away.Height);
        ASSERT_EQ(pixels(), drawn) << away.Width << " x " << away.Height;
        Pump();
        SDL_SetWindowSize(window, 40, 30);
        // Only the second round prepares the surface. The first leaves the move back to the
        // present in the pump below.
        if (prepared) {
            form->PrepareSurface();
            EXPECT_EQ(client.ExternalStorage(), SDL_GetWindowSurface(window)->pixels) << "prepared";
            EXPECT_EQ(pixels(), drawn) << "prepared";
        }
        Pump();
        EXPECT_EQ(pixels(), drawn) << away.Width << " x " << away.Height;
        EXPECT_EQ(client.ExternalStorage(), SDL_GetWindowSurface(window)->pixels);
    }
    const std::string scale = std::getenv(ScaleVariable) != nullptr ? std::getenv(ScaleVariable) : "";
    setenv(ScaleVariable, "2", 1);
    // Setting the same size again is enough to take up the new scale. The pixels must survive it,
    // although the client now leaves the surface for storage of its own.
    form->SetClientSize(40, 30);
    setenv(ScaleVariable, scale.c_str(), 1);
    EXPECT_EQ(client.ExternalStorage(), nullptr) << "shown doubled";
    EXPECT_EQ(pixels(), drawn);

    // Resized, the form has a repaint pending, which erases every pixel: its prepared surface
    // takes the client in without a copy, and the repaint draws it whole.
    form->SetClientSize(50, 40);
    form->PrepareSurface();
    EXPECT_EQ(client.ExternalStorage(), SDL_GetWindowSurface(window)->pixels) << "prepared for a repaint";
    Pump();
    // All 50 * 40 = 2000 pixels have the form's colour, because the erase covers the whole client
    // and this form's FormPaint adds nothing.
    EXPECT_EQ(pixels(), std::vector<uint32_t>(50 * 40, ColorToPixel(form->Color())));
    EXPECT_EQ(client.ExternalStorage(), SDL_GetWindowSurface(window)->pixels);
}

// While events keep coming the windows are brought up to date once a frame, counted from the
// first event after the loop was idle: the press and release of a key after a pause are
// handled and then drawn once, unless their handling takes longer than a frame.
TEST_F(AppTest, EventsAfterAPauseAreDrawnOnceUnlessTheyTakeLongerThanAFrame)
{
    ProbeForm* form = ShownMain();
    // Two handler times below a frame of 16 ms and one above it. The handler moves the program's
    // clock forward instead of sleeping, so the result does not depend on how fast the machine is.
    for (const uint64_t handlerMs : { 0, 3, 20 }) {
        SCOPED_TRACE("handler takes " + std::to_string(handlerMs) + " ms");
        form->OnKey = [handlerMs] { AdvanceClock(handlerMs); };
        // Lets the loop run dry first. The 500 ms that follow are then a pause, and the frame must
        // be counted from the key event and not from before the pause.
        m_app.HandleMessage(0);
        AdvanceClock(500);
        form->DrawPasses.clear();
        PushKey(form->WindowId(), SDLK_a);
        for (int i = 0; i < 2; ++i)
            m_app.HandleMessage(0);
        const std::vector<bool> once { true }, betweenAndAfter { false, true };
        // With 20 ms, a frame is over after the press while the release still waits, so one pass
        // comes with a filled queue (false) and another after the release (true). With 0 or 3 ms
        // both events fit in one frame and there is a single pass, with the queue empty.
        EXPECT_EQ(form->DrawPasses, handlerMs >= 16 ? betweenAndAfter : once);
    }
}

// However long the start took, the first frame handles what came meanwhile (the pointer
// over the new window) before it paints and presents, once.
// The pointer's move before a key is in the first picture; the key, and the move behind it,
// wait for the loop, by when the forms the program makes after its first picture exist.
TEST_F(AppTest, TheFirstFrameHandlesTheWaitingEventsItShowsBeforeItsOnePresentAndLeavesKeysForTheLoop)
{
    ProbeForm* form = m_app.CreateForm<ProbeForm>(200, 100, "main");
    // Shown but not pumped, so the events below are still waiting when the first frame is made.
    // The clock jump stands for a slow start: a frame limit counted from the beginning would
    // already have run out and cause an extra present.
    form->Show();
    AdvanceClock(500);
    Push(MotionEvent(form->WindowId(), 20, 30));
    PushKey(form->WindowId(), SDLK_a);
    Push(MotionEvent(form->WindowId(), 40, 50));
    ProbeForm* later = nullptr;
    bool laterFormMade = false;
    std::size_t movesBeforeTheKey = 0;
    // Runs when the key is handled and notes what was there at that moment: whether the later form
    // existed, and how many moves had arrived. Checking after the pump could not tell the order.
    form->OnKey = [&] {
        laterFormMade = later != nullptr;
        movesBeforeTheKey = form->Mouse.size();
    };
    m_app.PresentFirstFrame();
    // Only the move in front of the key is handled. The one behind it must wait too, or the
    // pointer would overtake the key.
    EXPECT_EQ(form->Mouse.size(), 1u);
    EXPECT_TRUE(form->Keys.empty()) << "the key was handled before the program made its forms";
    EXPECT_EQ(form->DrawPasses, std::vector<bool> { true }) << "a frame was presented between the events";
    EXPECT_EQ(form->Paints, 1);

    later = m_app.CreateForm<ProbeForm>(100, 100, "made after the first picture");
    m_app.ProcessMessages();
    ASSERT_EQ(form->Keys.size(), 1u) << "the key was lost";
    EXPECT_TRUE(laterFormMade);
    EXPECT_EQ(movesBeforeTheKey, 1u) << "the events were not handled in the order they came";
    EXPECT_EQ(form->Mouse.size(), 2u);
}

TEST_F(AppTest, APresentSendsOnlyWhatWasDrawnAndAWindowNobodyDrewOnIsLeftAlone)
{
    ProbeForm* form = ShownMain(40, 30);
    SDL_Surface* surface = SDL_GetWindowSurface(SDL_GetWindowFromID(form->WindowId()));
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->format->BytesPerPixel, 4);
    auto screen = [&](int x, int y) -> uint32_t& {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch)[x];
    };
    // Marks on the screen that only a present of their pixels would wipe out.
    const uint32_t mark = SDL_MapRGB(surface->format, 1, 2, 3);
    screen(1, 1) = mark;
    screen(30, 20) = mark;
    Push(MotionEvent(form->WindowId(), 5, 5));
    Timer tick(1, [] { });
    // Makes the 1 ms timer due, so the pump runs a mouse handler and a timer callback, neither of
    // which draws.
    AdvanceClock(5);
    Pump();
    EXPECT_EQ(screen(1, 1), mark) << "handlers and timers that drew nothing presented the window";
    EXPECT_EQ(screen(30, 20), mark);

    form->GetCanvas().Brush.Color = clRed;
    // The rectangle runs from 25, 15 to 35, 25. It covers the pixel at 30, 20 and stays clear of
    // the one at 1, 1.
    form->GetCanvas().FillRect(25, 15, 35, 25);
    Pump();
    EXPECT_EQ(screen(30, 20), SDL_MapRGB(surface->format, 255, 0, 0)) << "what was drawn is shown";
    EXPECT_EQ(screen(1, 1), mark) << "what was not drawn was sent again";
}

// --- Timers --------------------------------------------------------------------------------

TEST_F(AppTest, ALateTimerTicksOnceAndADisabledOneNever)
{
    int ticks = 0, disabledTicks = 0;
    Timer timer(1, [&] { ++ticks; });
    Timer disabled(1, [&] { ++disabledTicks; }, false);
    // Thirty intervals of the 1 ms timer pass at once. They must give one tick and not thirty in a
    // row.
    AdvanceClock(30);
    Timer::TickDueTimers();
    EXPECT_EQ(ticks, 1) << "missed ticks coalesce";
    EXPECT_EQ(disabledTicks, 0);
    EXPECT_GE(Timer::MillisecondsToNextTick(), 0);
    timer.SetEnabled(false);
    // With both timers disabled there is no next tick, and -1 says so. A loop must treat it as "no
    // limit" and not as a time already past.
    EXPECT_EQ(Timer::MillisecondsToNextTick(), -1);
}

TEST_F(AppTest, TimersDestroyedDuringATickDoNoHarm)
{
    int selfTicks = 0, victimTicks = 0;
    std::unique_ptr<Timer> victim;
    std::unique_ptr<Timer> self;
    // Created first, so it ticks first and takes the victim (later in the list) with it.
    self = std::make_unique<Timer>(1, [&] {
        ++selfTicks;
        // Both timers are due, so the victim would have ticked next. The walk over the due timers
        // has to cope with an entry ahead of it vanishing.
        victim.reset();
        // Destroys the timer whose callback is running. It is the last statement because the
        // captured references may not be used once the callback is gone.
        self.reset();
    });
    victim = std::make_unique<Timer>(1, [&] { ++victimTicks; });
    AdvanceClock(5);
    Timer::TickDueTimers();
    EXPECT_EQ(selfTicks, 1);
    EXPECT_EQ(victimTicks, 0);
    EXPECT_EQ(self, nullptr);
    EXPECT_EQ(victim, nullptr);
}

TEST_F(AppTest, AnExceptionInATickIsShownAndTheTimerKeepsRunning)
{
    BoxRecorder recorder;
    int ticks = 0;
    Timer timer(1, [&] {
        // Only the first tick throws. The second one, in the next round of the loop below, shows
        // that the timer was neither removed nor left marked as ticking.
        if (++ticks == 1)
            throw std::runtime_error("Tick failed");
    });
    for (int i = 0; i < 2; ++i) {
        AdvanceClock(3);
        Timer::TickDueTimers();
    }
    EXPECT_EQ(ticks, 2);
    ASSERT_EQ(recorder.Boxes.size(), 1u);
    EXPECT_EQ(recorder.Boxes[0].Text, "Tick failed");
}

TEST_F(AppTest, ABoxOpenedInATickLetsOtherTimersTickButNotTheOneInsideIt)
{
    ShownMain();
    int openerTicks = 0, otherTicks = 0, openerTicksDuringBox = -1, passes = 0;
    // The opener stays inside its first tick for as long as the box is open. Its 1 ms interval
    // passes many times meanwhile, but a second tick inside the first must not start.
    Timer opener(1, [&] {
        if (++openerTicks == 1)
            ShowMessage("From a tick");
    });
    Timer other(1, [&] { ++otherTicks; });
    SetMessageBoxObserver([&](const MessageBoxInfo&, bool& pressOk) {
        // The observer is called on each pass of the box's loop, and setting pressOk closes the
        // box. It waits for three ticks of the other timer; the pass count only keeps a failure
        // from hanging the test.
        pressOk = otherTicks >= 3 || ++passes > GiveUpPasses;
        if (pressOk)
            openerTicksDuringBox = openerTicks;
    });
    // ShowMessage blocks inside this call until the observer presses OK, so the loop ends with the
    // box already closed.
    while (openerTicks == 0)
        m_app.HandleMessage(5);
    SetMessageBoxObserver(nullptr);
    EXPECT_GE(otherTicks, 3);
    EXPECT_EQ(openerTicksDuringBox, 1);
}

// --- Message boxes -------------------------------------------------------------------------

TEST_F(AppTest, BoxesCarryTheirTitleKindAndTextAndGoToStandardError)
{
    // Logged is the text as one line on standard error. Each line break becomes a space, with CR
    // LF counting as one break: in the last case "\r\r" gives two spaces and "\r\n" gives one. A
    // break at the very end leaves no space behind.
    struct Case {
        bool Error;
        std::string Text;
        std::string Logged;
    };
    const Case cases[] = {
        { true, "Invalid number specified in command line.", "Invalid number specified in command line." },
        { false, "TEST.WAV saved.", "TEST.WAV saved." },
        { false, "A = 440\rA# = 466.1637615184\r", "A = 440 A# = 466.1637615184" },
        { true, "one\r\ntwo\nthree\r\rfive", "one two three  five" },
    };
    ShownMain();
    for (const Case& c : cases) {
        // Made anew for each case, so the count of 1 below covers this box alone.
        BoxRecorder recorder;
        ::testing::internal::CaptureStderr();
        if (c.Error)
            ShowErrorBox(c.Text);
        else
            ShowMessage(c.Text);
        const std::string logged = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(recorder.Boxes.size(), 1u);
        EXPECT_EQ(recorder.Boxes[0].IsError, c.Error);
        EXPECT_EQ(recorder.Boxes[0].Title, c.Error ? "Error" : ProgramTitle);
        EXPECT_EQ(recorder.Boxes[0].Text, c.Text);
        EXPECT_EQ(logged, "spectrum-display: " + c.Logged + "\n");
    }
}

// What an open box looks like, taken from inside its loop.
struct BoxShape {
    // The size of the box's client area and two rough counts of its pixels by colour, enough to
    // tell whether an icon and text were drawn without comparing a picture.
    int32_t Width = 0;
    int32_t Height = 0;
    int RedPixels = 0;
    int DarkPixels = 0;
};

// Opens a real box and measures it from the observer, which then presses OK. The box is modal, so
// the call returns only after the measuring is done.
BoxShape ShapeOf(bool error, const std::string& text)
{
    BoxShape shape;
    SetMessageBoxObserver([&](const MessageBoxInfo&, bool& pressOk) {
        // While no box is on top, the observer returns without pressing OK and measures on a later
        // pass instead.
        Form* box = Application::Instance().TopModal();
        if (box == nullptr)
            return;
        shape.Width = box->ClientWidth();
        shape.Height = box->ClientHeight();
        const Bitmap32& pixels = box->ClientBitmap();
        for (int32_t y = 0; y < pixels.Height(); ++y)
            for (int32_t x = 0; x < pixels.Width(); ++x) {
                const uint32_t p = pixels.Pixel(x, y);
                const uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
                // The comparison adds 0 or 1. Red needs a strong red channel and two weak ones, so
                // black text counts as dark and never as red, and a grey or white background
                // counts as neither.
                shape.RedPixels += r > 150 && g < 80 && b < 80;
                shape.DarkPixels += r < 100 && g < 100 && b < 100;
            }
        pressOk = true;
    });
    if (error)
        ShowErrorBox(text);
    else
        ShowMessage(text);
    SetMessageBoxObserver(nullptr);
    return shape;
}

TEST_F(AppTest, ABoxIsSizedToItsLinesAndAnErrorBoxHasItsIcon)
{
    ShownMain();
    const BoxShape one = ShapeOf(false, "Line");
    const BoxShape two = ShapeOf(false, "Line\rLine");
    const BoxShape three = ShapeOf(false, "Line\nLine\r\nLine");
    ASSERT_GT(two.Height, one.Height);
    // Compares differences and not heights, so the fixed margins and the button strip cancel out
    // and the font's line height need not be known.
    EXPECT_EQ(three.Height - two.Height, two.Height - one.Height) << "every line break adds one line";
    EXPECT_EQ(ShapeOf(false, "Line\r").Height, one.Height) << "a final break adds no line";
    EXPECT_EQ(ShapeOf(false, "Line\r\nLine").Height, two.Height) << "CR LF is one break";
    EXPECT_GT(ShapeOf(false, std::string(120, 'W')).Width, one.Width) << "wide text widens the box";
    EXPECT_GT(one.DarkPixels, 0) << "text and button are drawn";

    const std::string wide(60, 'W');
    // Both boxes show the same text, so the difference in width can only come from the icon.
    const BoxShape error = ShapeOf(true, wide);
    const BoxShape plain = ShapeOf(false, wide);
    EXPECT_GT(error.RedPixels, 100) << "the error icon";
    EXPECT_EQ(plain.RedPixels, 0);
    EXPECT_GT(error.Width, plain.Width) << "the icon stands left of the text";
}

TEST_F(AppTest, ABoxKeepsTimersTickingAndOtherFormsRepaintingButDropsTheirInput)
{
    ProbeForm* main = ShownMain();
    int ticks = 0;
    Timer timer(2, [&] {
        ++ticks;
        // Each tick asks for a repaint, so the count of paints shows that the form behind the box
        // is still being drawn.
        main->Invalidate();
    });
    const int paintsBefore = main->Paints;
    int passes = 0;
    SetMessageBoxObserver([&](const MessageBoxInfo&, bool& pressOk) {
        // The input is pushed from inside the box's loop, on its first pass, because the box has
        // to be open already when the events are handled.
        if (++passes == 1) {
            PushKey(main->WindowId(), SDLK_a);
            Push(ButtonEvent(main->WindowId(), SDL_BUTTON_LEFT, true, 5, 5));
            Push(ButtonEvent(main->WindowId(), SDL_BUTTON_LEFT, false, 5, 5));
            Push(MotionEvent(main->WindowId(), 6, 6));
            Push(WheelEvent(main->WindowId(), 1, 6, 6, SDL_MOUSEWHEEL_NORMAL));
            Push(WindowEvent(main->WindowId(), SDL_WINDOWEVENT_CLOSE));
            return;
        }
        // True once no key, mouse or window event is left in the queue. The box must stay open
        // until then; closed sooner, it would leave the events to be delivered to the main form as
        // normal input.
        const bool inputHandled = SDL_HasEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL) == SDL_FALSE
            && SDL_HasEvent(SDL_WINDOWEVENT) == SDL_FALSE;
        pressOk = (inputHandled && ticks >= 3 && main->Paints >= paintsBefore + 3) || passes > GiveUpPasses;
    });
    ShowMessage("Busy");
    SetMessageBoxObserver(nullptr);
    // Tells a box that closed because all conditions were met from one that the pass limit closed.
    EXPECT_LE(passes, GiveUpPasses) << "ticks " << ticks << ", paints " << main->Paints - paintsBefore;
    EXPECT_TRUE(main->Keys.empty());
    EXPECT_TRUE(main->Mouse.empty());
    EXPECT_TRUE(main->Wheels.empty());
    EXPECT_FALSE(m_app.Terminated()) << "the close button of a form behind a box does nothing";

    PushKey(main->WindowId(), SDLK_a);
    Pump();
    EXPECT_EQ(main->Keys.size(), 1u) << "input flows again once the box is closed";
}

// Opens a box and sends `keys` (then, if still open, Enter) to it; returns how many of the
// keys had been sent when it closed, or -1 if it never closed.
int KeysUntilBoxCloses(const std::vector<SDL_Keycode>& keys)
{
    // Counts the keys handed to the box so far. It is raised as each key is pushed, so when the
    // box closes it includes the key that did it.
    std::size_t sent = 0;
    int passes = 0;
    bool giveUp = false;
    SetMessageBoxObserver([&](const MessageBoxInfo&, bool& pressOk) {
        Form* box = Application::Instance().TopModal();
        if (++passes > GiveUpPasses) {
            giveUp = true;
            pressOk = true;
        } else if (box != nullptr && SDL_HasEvent(SDL_KEYDOWN) == SDL_FALSE && sent < keys.size()) {
            // The next key is pushed only when no key press is left in the queue. Sending all at
            // once would make the count reach the full number even if the first key had closed the
            // box.
            PushKey(box->WindowId(), keys[sent++]);
        }
    });
    ShowMessage("Press a key");
    SetMessageBoxObserver(nullptr);
    return giveUp ? -1 : static_cast<int>(sent);
}

TEST_F(AppTest, EnterSpaceOrEscapeClosesABoxAndOtherKeysDoNot)
{
    ShownMain();
    EXPECT_EQ(KeysUntilBoxCloses({ SDLK_RETURN }), 1);
    EXPECT_EQ(KeysUntilBoxCloses({ SDLK_KP_ENTER }), 1);
    EXPECT_EQ(KeysUntilBoxCloses({ SDLK_SPACE }), 1);
    EXPECT_EQ(KeysUntilBoxCloses({ SDLK_ESCAPE }), 1);
    // The letter, Tab and Up must leave the box open, so Escape is the fourth key sent. A result
    // of 2 would mean that the letter had closed it.
    EXPECT_EQ(KeysUntilBoxCloses({ SDLK_a, SDLK_TAB, SDLK_UP, SDLK_ESCAPE }), 4);
}

// Opens a box and, on its first pass, lets `act` push events to the box's window.
bool BoxClosesAfter(const std::function<void(Form& box)>& act)
{
    int passes = 0;
    bool closedByItself = true;
    SetMessageBoxObserver([&](const MessageBoxInfo&, bool& pressOk) {
        Form* box = Application::Instance().TopModal();
        if (++passes == 1 && box != nullptr)
            act(*box);
        // A box still open after 30 passes is closed by the observer and reported as false. The
        // limit is low because some callers expect the box to stay open and wait for it each time.
        if (passes > 30) {
            closedByItself = false;
            pressOk = true;
        }
    });
    ShowMessage("Click OK");
    SetMessageBoxObserver(nullptr);
    return closedByItself;
}

TEST_F(AppTest, ClickingOkOrTheCloseButtonClosesABox)
{
    ShownMain();
    // The OK button sits centred in the strip along the bottom of the box.
    auto clickAt = [](int dxFromCentre, int dyFromBottom) {
        // The two distances are captured by value, since the returned function runs after clickAt
        // has ended and its parameters are gone.
        return [=](Form& box) {
            // A distance of 22 from the bottom lands on the button. With -5, y becomes the height
            // plus 5, which is outside the client.
            const int x = box.ClientWidth() / 2 + dxFromCentre, y = box.ClientHeight() - dyFromBottom;
            Push(ButtonEvent(box.WindowId(), SDL_BUTTON_LEFT, true, x, y));
            Push(ButtonEvent(box.WindowId(), SDL_BUTTON_LEFT, false, x, y));
        };
    };
    EXPECT_TRUE(BoxClosesAfter(clickAt(0, 22)));
    EXPECT_FALSE(BoxClosesAfter(clickAt(0, -5))) << "a click below the window";
    EXPECT_FALSE(BoxClosesAfter([](Form& box) {
        Push(ButtonEvent(box.WindowId(), SDL_BUTTON_LEFT, true, 2, 2));
        Push(ButtonEvent(box.WindowId(), SDL_BUTTON_LEFT, false, 2, 2));
    })) << "a click on the text area";
    EXPECT_FALSE(BoxClosesAfter([](Form& box) {
        // The same point that closes the box with a left click, so the button is the only
        // difference.
        const int x = box.ClientWidth() / 2, y = box.ClientHeight() - 22;
        Push(ButtonEvent(box.WindowId(), SDL_BUTTON_RIGHT, true, x, y));
        Push(ButtonEvent(box.WindowId(), SDL_BUTTON_RIGHT, false, x, y));
    })) << "the right button does not press OK";
    EXPECT_TRUE(BoxClosesAfter([](Form& box) { Push(WindowEvent(box.WindowId(), SDL_WINDOWEVENT_CLOSE)); }));
}

TEST_F(AppTest, ABoxCanBeShownBeforeAnyWindowAndFromFormCreate)
{
    {
        // Limited to this block, so that the boxes shown later are counted by a recorder of their
        // own.
        BoxRecorder recorder;
        ShowErrorBox("No window yet");
        ASSERT_EQ(recorder.Boxes.size(), 1u);
        EXPECT_EQ(recorder.Boxes[0].Text, "No window yet");
    }
    BoxRecorder recorder;
    bool afterAbort = false;
    ProbeForm* main = nullptr;
    auto onCreate = [&] {
        // The box is shown while the form is still being created, then the abort leaves
        // FormCreate. The assignment after it must not be reached.
        ShowErrorBox("Invalid number specified in command line.");
        Abort();
        afterAbort = true;
    };
    // The handler must be in place before FormCreate runs, so it goes in through a subclass.
    struct FailingForm : ProbeForm {
        explicit FailingForm(std::function<void()> create) { OnCreate = std::move(create); }
    };
    // The abort ends only the handler. CreateForm still returns the form, which exists but is
    // hidden, so the caller gets a usable pointer.
    main = m_app.CreateForm<FailingForm>(onCreate);
    EXPECT_EQ(main->Creates, 1);
    EXPECT_FALSE(afterAbort);
    ASSERT_EQ(recorder.Boxes.size(), 1u) << "the abort adds no box of its own";
    EXPECT_EQ(recorder.Boxes[0].Text, "Invalid number specified in command line.");
    EXPECT_FALSE(main->Visible());
}

// With no observer, a box on the headless driver is its line on standard error and nothing
// more. Were it to wait, the interrupt queued for later would close it and the main form.
TEST_F(AppTest, OnAHeadlessDriverABoxNoOneCouldAnswerIsAnsweredAtOnce)
{
    ShownMain();
    // An SDL timer runs on a thread of its own, so it could fire even while the box blocks this
    // one. Returning 0 makes it fire once at most.
    const SDL_TimerID interrupt = SDL_AddTimer(
        2000,
        [](uint32_t, void*) -> uint32_t {
            PushEvent(QuitEvent());
            return 0;
        },
        nullptr);
    ::testing::internal::CaptureStderr();
    ShowErrorBox("Scripted\nrun");
    const std::string written = ::testing::internal::GetCapturedStderr();
    // Removed as soon as the box has returned, so that the quit event does not reach a later test.
    SDL_RemoveTimer(interrupt);
    EXPECT_EQ(written, "spectrum-display: Scripted run\n");
    EXPECT_FALSE(m_app.Terminated()) << "the box waited for an answer";
    EXPECT_TRUE(m_app.ModalForms().empty());
}

TEST_F(AppTest, AnInterruptClosesTheMainFormAndAnyOpenBox)
{
    ShownMain();
    const SDL_Event quit = QuitEvent();
    Push(quit);
    Pump();
    EXPECT_TRUE(m_app.Terminated());

    // The second half starts with a new main form, since the first one was closed by the
    // interrupt.
    m_app.DestroyForms();
    ShownMain();
    int passes = 0;
    SetMessageBoxObserver([&](const MessageBoxInfo&, bool& pressOk) {
        if (++passes == 1)
            Push(quit);
        // The observer presses OK only as a last resort. A pass count within the limit therefore
        // proves that the quit event closed the box.
        pressOk = passes > GiveUpPasses;
    });
    ShowMessage("Interrupted");
    SetMessageBoxObserver(nullptr);
    EXPECT_LE(passes, GiveUpPasses) << "the box stayed open";
    EXPECT_TRUE(m_app.Terminated());
}

TEST_F(AppTest, ABoxOpenedByAPressTakesTheMouseFromTheFormThatHadIt)
{
    ProbeForm* first = ShownMain(300, 200);
    ProbeForm* second = m_app.CreateForm<ProbeForm>(100, 50, "second");
    second->Show();
    Pump();
    BoxRecorder recorder;
    // The key opens the box while the left button is still held, so the first form has the mouse
    // at that moment. The recorder answers the box, and no release is ever sent.
    first->OnKey = [] { ShowMessage("Pressed"); };
    Push(ButtonEvent(first->WindowId(), SDL_BUTTON_LEFT, true, 1, 1));
    PushKey(first->WindowId(), SDLK_a);
    Pump();
    ASSERT_EQ(recorder.Boxes.size(), 1u);
    // If the first form still had the mouse, this move would be converted and sent there, and the
    // second form would get nothing.
    Push(MotionEvent(second->WindowId(), 4, 4));
    Pump();
    EXPECT_EQ(second->Mouse.size(), 1u) << "the capture ended when the box opened";
}

} // namespace

// These start from a process of their own, so the platform is not initialised yet.
TEST(PlatformStartDeathTest, WithoutADisplayInitializeFailsWithAClearMessage)
{
    // In this style the child process starts the test program again and runs only this test, so
    // nothing set up by earlier tests is carried into it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            try {
                // Expected to throw. The message is printed and the child ends with 0, and the
                // test then checks both the exit status and the printed text.
                Application::Instance().Initialize();
            } catch (const EPlatformError& error) {
                std::fprintf(stderr, "%s\n", error.what());
                std::exit(0);
            }
            // Only a real display (the console's, say) may have started.
            const char* driver = SDL_GetCurrentVideoDriver();
            const bool headless = std::string(driver) == "offscreen" || std::string(driver) == "dummy";
            std::fprintf(stderr, "started on %s\n", driver);
            std::exit(headless ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "no display: set DISPLAY or WAYLAND_DISPLAY, or SDL_VIDEODRIVER=offscreen|started on");
}

TEST(PlatformStartDeathTest, ABoxWithoutThePlatformOnlyWritesToStandardError)
{
    // The child exits with 0 only if the application is still not initialised after both boxes, so
    // showing a box must not start the platform by itself. The two lines must appear in the order
    // of the calls.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ShowErrorBox("Nothing to show it on");
            ShowMessage("Nor this");
            std::exit(Application::Instance().Initialized() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "spectrum-display: Nothing to show it on\nspectrum-display: Nor this\n");
}
