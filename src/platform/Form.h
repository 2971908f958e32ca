// Form: one top-level window with a fixed border, centred on the desktop, whose client area
// is a Bitmap32 drawn through Canvas(). Subclasses override the event handlers they need;
// the application's event loop (Application.h) calls them on the user-interface thread.
//
//   class MyForm : public Form {
//       void FormKeyDown(uint16_t& key, TShiftState shift) override { if (key == VK_ESCAPE) Close(); }
//   };
//   MyForm* form = Application::Instance().CreateForm<MyForm>();
//
// Closing the application's main form ends the event loop; closing any other form hides it.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Types.h"

struct FormWindow;  // the platform's window behind a form (defined in Form.cpp)

class Form {
public:
    Form();
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    void SetCaption(const std::string& caption);
    const std::string& Caption() const { return m_caption; }

    // The client area in pixels; setting it resizes the client bitmap and the window.
    void SetClientSize(int32_t width, int32_t height);
    void SetClientWidth(int32_t width) { SetClientSize(width, m_clientHeight); }
    void SetClientHeight(int32_t height) { SetClientSize(m_clientWidth, height); }
    int32_t ClientWidth() const { return m_clientWidth; }
    int32_t ClientHeight() const { return m_clientHeight; }

    // The colour the platform erases the client area with before FormPaint.
    void SetColor(TColor color) { m_color = color; }
    TColor Color() const { return m_color; }

    void SetCursor(TCursor cursor);
    TCursor Cursor() const { return m_cursor; }

    void Show();
    void Hide();
    bool Visible() const { return m_visible; }
    // Main form: ends the event loop (FormDestroy runs when the form is destroyed).
    // Any other form: hides it.
    void Close();
    bool Closed() const { return m_closed; }

    Canvas& GetCanvas() { return m_canvas; }
    Bitmap32& ClientBitmap() { return m_client; }

    // Marks the whole client area for repainting: the next pass of the event loop erases it
    // in Color() and calls FormPaint. Update() does that at once if a repaint is pending,
    // and shows the client area on screen.
    void Invalidate();
    // The window's screen content is gone (an expose, a resize): the next pass of the event
    // loop shows the whole client bitmap again, without a repaint.
    void ScreenLost();
    void Update();
    // Shows the client bitmap on screen as it is (called by the loop after every event).
    void Present();
    // Makes the window's surface at its size, if it has to be made (first, after a resize),
    // and writes its memory once, so that the present that follows only copies into it, or
    // nothing where the client bitmap can live in it: the hidden window's at start-up, a
    // resized one's while the spectrogram builds. While a repaint is pending the client's
    // pixels need not survive this: the repaint erases every one before any is shown.
    void PrepareSurface();

    // Sends a message to the form's HandleMessage from any thread, through the event loop.
    // False when the message could not be queued (the event queue is full).
    bool PostMessage(uint32_t msg, uintptr_t wparam = 0, intptr_t lparam = 0);

    // The platform's window id (0 before the window exists); used to route events.
    uint32_t WindowId() const;

    // --- Event handlers, called by the event loop. -----------------------------------------
    virtual void FormCreate() { }
    virtual void FormActivate() { }
    // The form has just become visible (Show on a hidden form), before its first repaint.
    virtual void FormShow() { }
    virtual void FormDestroy() { }
    virtual void FormPaint() { }
    // Rectangles FormPaint writes in full whatever the client held, which a repaint therefore
    // need not erase first.
    virtual std::span<const TRect> PaintedWhole() const { return {}; }
    // Drawing that the handlers left for later, done by the event loop before it presents a
    // visible form: once the queue is empty, and once a frame while events keep coming
    // (`queueEmpty` false), so that a run of queued events is drawn once.
    virtual void DrawPending(bool queueEmpty) { (void)queueEmpty; }
    virtual void FormKeyDown(uint16_t& key, TShiftState shift) { (void)key; (void)shift; }
    virtual void FormMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
    {
        (void)button; (void)shift; (void)x; (void)y;
    }
    virtual void FormMouseMove(TShiftState shift, int32_t x, int32_t y) { (void)shift; (void)x; (void)y; }
    virtual void FormMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
    {
        (void)button; (void)shift; (void)x; (void)y;
    }
    // WheelDelta is +120 a notch away from the user, -120 towards; MousePos in client pixels.
    virtual void FormMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos, bool& handled)
    {
        (void)shift; (void)wheelDelta; (void)mousePos; (void)handled;
    }
    // WM_GETDLGCODE: the default answer is 0 (the form wants no special keys); Tab reaches
    // FormKeyDown only when the answer includes DLGC_WANTTAB.
    virtual void WMGetDlgCode(TMessage& message) { message.Result = 0; }
    // A file dropped on the window (the first of several dropped together).
    virtual void FormDropFile(const std::string& path) { (void)path; }
    // Messages posted with PostMessage.
    virtual void HandleMessage(TMessage& message) { (void)message; }

    // Used by the application's event adapter.
    FormWindow* Window() { return m_window.get(); }
    void MarkActivated() { m_activatedOnce = true; }
    bool ActivatedOnce() const { return m_activatedOnce; }
    bool PaintPending() const { return m_paintPending; }
    void PaintNow();  // erase in Color(), FormPaint, clear the pending flag
    // PaintNow without the error box: what FormPaint throws reaches the caller, for a paint
    // done where a box's event loop must not run (beside a build on other threads).
    void PaintOrThrow();

private:
    std::string m_caption;
    int32_t m_clientWidth = 0;
    int32_t m_clientHeight = 0;
    TColor m_color = clBtnFace;
    TCursor m_cursor = TCursor::crDefault;
    bool m_visible = false;
    bool m_closed = false;
    bool m_paintPending = false;
    bool m_activatedOnce = false;
    Bitmap32 m_client;
    Canvas m_canvas { m_client };
    std::unique_ptr<FormWindow> m_window;
};
