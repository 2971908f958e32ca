#include "platform/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/Application.h"
#include "platform/Form.h"
#include "platform/FormWindow.h"

namespace {

constexpr int32_t Margin = 16;
constexpr int32_t IconSize = 32;
constexpr int32_t IconGap = 12;
constexpr int32_t ButtonWidth = 75;
constexpr int32_t ButtonHeight = 23;
constexpr int32_t ButtonStripPadding = 11;
constexpr int32_t MinimumWidth = 200;
// How often an installed observer is asked again while nothing else happens.
constexpr int32_t ObserverPollMs = 10;
constexpr TColor IconRed = RGBColor(200, 32, 32);

MessageBoxObserver& Observer()
{
    static MessageBoxObserver observer;
    return observer;
}

// Line breaks are "\r\n", "\r" or "\n"; a break at the very end starts no further line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty() || lines.empty())
        lines.push_back(line);
    return lines;
}

std::string OneLine(const std::string& text)
{
    const std::vector<std::string> lines = SplitLines(text);
    std::string joined = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i)
        joined += " " + lines[i];
    return joined;
}

struct Rect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool Contains(int32_t x, int32_t y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
};

// A box window: icon, text lines and one OK button, all drawn on its own canvas.
class MessageBoxForm : public Form {
public:
    explicit MessageBoxForm(const MessageBoxInfo& info) : m_info(info), m_lines(SplitLines(info.Text))
    {
        SetCaption(info.Title);
        GetCanvas().Font.Name = "Sans";
        GetCanvas().Font.Size = 9;
        Layout();
    }

    bool Done() const { return m_okPressed || !Visible(); }

    void FormPaint() override;
    void FormKeyDown(uint16_t& key, TShiftState) override
    {
        if (key == VK_RETURN || key == VK_SPACE || key == VK_ESCAPE)
            m_okPressed = true;
    }
    void FormMouseDown(TMouseButton button, TShiftState, int32_t x, int32_t y) override
    {
        if (button == TMouseButton::mbLeft && m_button.Contains(x, y)) {
            m_buttonDown = true;
            Invalidate();
        }
    }
    void FormMouseUp(TMouseButton button, TShiftState, int32_t x, int32_t y) override
    {
        if (button != TMouseButton::mbLeft || !m_buttonDown)
            return;
        m_buttonDown = false;
        m_okPressed = m_button.Contains(x, y);
        Invalidate();
    }

private:
    int32_t MeasureWidth(const std::string& text);
    int32_t LineHeight();
    void Layout();
    void DrawIcon();
    void DrawText();
    void DrawButton();
    void DrawOutline(const Rect& r, TColor topLeft, TColor bottomRight);

    MessageBoxInfo m_info;
    std::vector<std::string> m_lines;
    int32_t m_lineHeight = 0;
    Rect m_icon;
    Rect m_text;
    Rect m_button;
    int32_t m_stripTop = 0;
    bool m_buttonDown = false;
    bool m_okPressed = false;
};

// A box must still come up when no font can be opened, so text sizes fall back to a guess.
int32_t MessageBoxForm::MeasureWidth(const std::string& text)
{
    try {
        return GetCanvas().TextWidth(text);
    } catch (const std::exception&) {
        return static_cast<int32_t>(text.size()) * 7;
    }
}

int32_t MessageBoxForm::LineHeight()
{
    try {
        return std::max(GetCanvas().TextHeight("X"), 1);
    } catch (const std::exception&) {
        return 15;
    }
}

void MessageBoxForm::Layout()
{
    m_lineHeight = LineHeight();
    int32_t textWidth = 0;
    for (const std::string& line : m_lines)
        textWidth = std::max(textWidth, MeasureWidth(line));
    const int32_t textHeight = static_cast<int32_t>(m_lines.size()) * m_lineHeight;
    const int32_t iconPart = m_info.IsError ? IconSize + IconGap : 0;
    const int32_t contentHeight = std::max(textHeight, m_info.IsError ? IconSize : 0);

    const int32_t width = std::max({ Margin + iconPart + textWidth + Margin, ButtonWidth + 2 * Margin, MinimumWidth });
    m_stripTop = Margin + contentHeight + Margin;
    const int32_t height = m_stripTop + ButtonHeight + 2 * ButtonStripPadding;

    m_icon = { Margin, Margin + (contentHeight - IconSize) / 2, Margin + IconSize, 0 };
    m_icon.Bottom = m_icon.Top + IconSize;
    m_text = { Margin + iconPart, Margin + (contentHeight - textHeight) / 2, width - Margin, 0 };
    m_text.Bottom = m_text.Top + textHeight;
    const int32_t buttonLeft = (width - ButtonWidth) / 2;
    const int32_t buttonTop = m_stripTop + ButtonStripPadding;
    m_button = { buttonLeft, buttonTop, buttonLeft + ButtonWidth, buttonTop + ButtonHeight };
    SetClientSize(width, height);
}

void MessageBoxForm::FormPaint()
{
    Canvas& canvas = GetCanvas();
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.Brush.Color = clWhite;
    canvas.FillRect(0, 0, ClientWidth(), m_stripTop);
    if (m_info.IsError)
        DrawIcon();
    DrawText();
    DrawButton();
}

// A red disc with a white cross, three pixels thick.
void MessageBoxForm::DrawIcon()
{
    Canvas& canvas = GetCanvas();
    canvas.Pen.Color = IconRed;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.Brush.Color = IconRed;
    canvas.Ellipse(m_icon.Left, m_icon.Top, m_icon.Right, m_icon.Bottom);
    canvas.Pen.Color = clWhite;
    const int32_t near = 10, far = IconSize - 10;
    for (int32_t d = -1; d <= 1; ++d) {
        canvas.MoveTo(m_icon.Left + near + d, m_icon.Top + near);
        canvas.LineTo(m_icon.Left + far + d, m_icon.Top + far);
        canvas.MoveTo(m_icon.Left + far - 1 + d, m_icon.Top + near);
        canvas.LineTo(m_icon.Left + near - 1 + d, m_icon.Top + far);
    }
}

void MessageBoxForm::DrawText()
{
    Canvas& canvas = GetCanvas();
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.Font.Color = clWindowText;
    try {
        for (std::size_t i = 0; i < m_lines.size(); ++i)
            canvas.TextOut(m_text.Left, m_text.Top + static_cast<int32_t>(i) * m_lineHeight, m_lines[i]);
    } catch (const std::exception&) {
        // No usable font: the text has gone to standard error already.
    }
}

void MessageBoxForm::DrawOutline(const Rect& r, TColor topLeft, TColor bottomRight)
{
    Canvas& canvas = GetCanvas();
    canvas.Pen.Color = topLeft;
    canvas.MoveTo(r.Left, r.Bottom - 1);
    canvas.LineTo(r.Left, r.Top);
    canvas.LineTo(r.Right - 1, r.Top);
    canvas.Pen.Color = bottomRight;
    canvas.LineTo(r.Right - 1, r.Bottom - 1);
    canvas.LineTo(r.Left, r.Bottom - 1);
}

// The default button: a black ring round a raised (or, while held, sunken) face.
void MessageBoxForm::DrawButton()
{
    Canvas& canvas = GetCanvas();
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.Brush.Color = clBtnFace;
    canvas.FillRect(m_button.Left, m_button.Top, m_button.Right, m_button.Bottom);
    DrawOutline(m_button, clBlack, clBlack);
    const Rect face { m_button.Left + 1, m_button.Top + 1, m_button.Right - 1, m_button.Bottom - 1 };
    if (m_buttonDown)
        DrawOutline(face, clBtnShadow, clBtnShadow);
    else
        DrawOutline(face, clBtnHighlight, clBtnShadow);
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.Font.Color = clBtnText;
    const int32_t shift = m_buttonDown ? 1 : 0;
    try {
        const int32_t x = m_button.Left + (ButtonWidth - canvas.TextWidth("OK")) / 2 + shift;
        const int32_t y = m_button.Top + (ButtonHeight - canvas.TextHeight("OK")) / 2 + shift;
        canvas.TextOut(x, y, "OK");
    } catch (const std::exception&) {
        // No usable font: an unlabelled button still closes the box.
    }
}

// Keeps the modal stack right however the box's loop is left.
class ModalScope {
public:
    explicit ModalScope(Form& box) : m_box(box) { Application::Instance().PushModal(&m_box); }
    ~ModalScope() { Application::Instance().PopModal(&m_box); }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    Form& m_box;
};

bool OnRealDisplay()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && SDL_strcasecmp(driver, "offscreen") != 0 && SDL_strcasecmp(driver, "dummy") != 0;
}

// Returns true when the observer pressed OK.
bool AskObserver(const MessageBoxInfo& info)
{
    const MessageBoxObserver observer = Observer();
    if (!observer)
        return false;
    bool pressOk = false;
    observer(info, pressOk);
    return pressOk;
}

void RunModal(MessageBoxForm& box, const MessageBoxInfo& info)
{
    Application& app = Application::Instance();
    SDL_Window* focused = SDL_GetKeyboardFocus();
    const uint32_t focusedId = focused != nullptr ? SDL_GetWindowID(focused) : 0;
    ModalScope modal(box);
    if (Form* owner = app.MainForm(); owner != nullptr && owner->Visible())
        SDL_SetWindowModalFor(box.Window()->Handle, owner->Window()->Handle);
    box.Show();
    box.Update();
    while (!box.Done()) {
        if (AskObserver(info))
            break;
        app.HandleMessage(Observer() ? ObserverPollMs : -1);
    }
    box.Hide();
    RefocusWindow(focusedId);
}

void ShowBox(const MessageBoxInfo& info)
{
    std::fprintf(stderr, "spectrum-display: %s\n", OneLine(info.Text).c_str());
    std::fflush(stderr);
    if (!Application::Instance().Initialized()) {
        AskObserver(info);
        return;
    }
    // Where no one can see the box (a headless driver, as scripts use), it is answered with
    // OK at once: its text is on standard error already. An observer still gets the box.
    if (!Observer() && !OnRealDisplay())
        return;
    // The program is ending: no one will answer a box now.
    if (Application::Instance().QuitRequested())
        return;
    MessageBoxForm box(info);
    if (box.WindowId() == 0) {
        AskObserver(info);
        return;
    }
    // A box takes no part in activation: the form behind it stays the active one.
    box.MarkActivated();
    RunModal(box, info);
}

} // namespace

void ShowErrorBox(const std::string& text)
{
    ShowBox({ true, "Error", text });
}

void ShowMessage(const std::string& text)
{
    ShowBox({ false, ProgramTitle, text });
}

void SetMessageBoxObserver(MessageBoxObserver observer)
{
    Observer() = std::move(observer);
}
