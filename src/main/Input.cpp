// The main window's keys, mouse and wheel, and the column range that becomes the WAV image.
//
// While a recording runs, the data area of WaveImage belongs to the sound input: every
// command that would build, play or save the image is refused and the status line says so.
#include <algorithm>
#include <cstdlib>

#include "audio/WAVUnit.h"
#include "audio/WaveImage.h"
#include "main/MainForm.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "main/TextFormat.h"
#include "main/WindowSettings.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "resonator/ResonatorForm.h"
#include "shell/GlobalUnit.h"
#include "shell/KeyHelp.h"
#include "shell/WrapAround.h"

namespace {

constexpr uint16_t KeyMagnify = 'M';
constexpr uint16_t KeyPlay = 'P';
constexpr uint16_t KeyResonator = 'R';
constexpr uint16_t KeySave = 'S';
constexpr uint16_t KeySavePicture = 'E';
constexpr uint16_t KeyZoom = 'V';
constexpr uint16_t KeyHelp = VK_OEM_2;  // "?" with Shift on most layouts, "/" without

const std::string PlayHint = "<Space> = Play";
const std::string RecordingBusy = "Recording in progress - please wait.";

// The cursor read-out is rebuilt on every mouse move; it reuses this string's storage so
// that moving the mouse allocates nothing.
std::string CursorText = [] {
    std::string text;
    text.reserve(64);
    return text;
}();

bool Contains(const PanelPlace& place, int32_t x, int32_t y)
{
    return place.Left <= x && x < place.Left + place.Width && place.Top <= y && y < place.Top + place.Height;
}

bool RefusedWhileRecording(TMainForm& form)
{
    if (!RecordingInProgress())
        return false;
    form.ShowStatus(RecordingBusy);
    return true;
}

void RecordKey(TMainForm& form)
{
    if (RefusedWhileRecording(form))
        return;
    form.WaveMessage("Recording...");
    StartRecording(1, SampleFormat.SampleRate, BufferLength, &form);
}

void PlayWholeSignal(TMainForm& form)
{
    if (RefusedWhileRecording(form))
        return;
    form.BuildSelectionImage(2, 0, SpectrogramColumns - 1);
    PlayWaveImage();
}

void SaveKey(TMainForm& form)
{
    if (RefusedWhileRecording(form))
        return;
    SaveWaveImage("test");
    ShowMessage("TEST.WAV saved.");
}

// The picture on screen now, captions and status line included, beside test.wav.
void SavePictureKey(TMainForm& form)
{
    SaveWindowPicture(form, "test.png");
    ShowMessage("TEST.PNG saved.");
}

// The cursor panels are drawn whole: a new gain rescales every bar, at the bounds too.
void RedrawForGain(TMainForm& form)
{
    form.Redraw(TMainForm::RedrawEnergy | TMainForm::RedrawCursor | TMainForm::RedrawImage);
    form.RedrawAfresh(TMainForm::RedrawCursor);
}

// The keys stop at the bounds without redrawing.
void StepGain(TMainForm& form, int32_t step)
{
    const int32_t gain = GainShift + step;
    if (gain < 0 || gain > MaxGainShift)
        return;
    GainShift = gain;
    RedrawForGain(form);
}

// Moves through an opened file; refused like the other rebuilding commands while a
// recording runs.
void FileWindowKey(TMainForm& form, uint16_t key)
{
    if (!form.SoundFileOpened() || RefusedWhileRecording(form))
        return;
    form.MoveFileWindow(key);
}

void ToggleMagnifyWave(TMainForm& form)
{
    MagnifyWave = !MagnifyWave;
    form.Redraw(TMainForm::RedrawWave);
}

}  // namespace

// --- Keys ----------------------------------------------------------------------------------

// Only the key code counts: letters act with or without Shift or Ctrl.
void TMainForm::FormKeyDown(uint16_t& key, TShiftState shift)
{
    (void)shift;
    switch (key) {
    case VK_BACK:
        Application::Instance().Minimize();
        break;
    case VK_TAB:
        HexDisplay = !HexDisplay;
        Redraw(RedrawWave | RedrawCursor);
        break;
    case VK_RETURN:
        RecordKey(*this);
        break;
    case VK_ESCAPE:
        Close();
        break;
    case VK_SPACE:
        PlayWholeSignal(*this);
        break;
    case VK_UP:
        StepGain(*this, +1);
        break;
    case VK_DOWN:
        StepGain(*this, -1);
        break;
    case KeyMagnify:
        ToggleMagnifyWave(*this);
        break;
    case VK_F1:
    case KeyHelp:
        ShowMessage(KeyHelpText());
        break;
    case VK_NEXT:
    case VK_PRIOR:
    case VK_HOME:
    case VK_END:
        FileWindowKey(*this, key);
        break;
    case KeyPlay:
        if (!RefusedWhileRecording(*this))
            PlayWaveImage();
        break;
    case KeyResonator:
        if (ResonatorForm != nullptr)
            ResonatorForm->Show();
        break;
    case KeySave:
        SaveKey(*this);
        break;
    case KeySavePicture:
        SavePictureKey(*this);
        break;
    case KeyZoom:
        ZoomLevel = ZoomLevel == MaxZoomLevel ? 0 : ZoomLevel + 1;
        ScheduleLayout();
        break;
    default:
        break;
    }
}

// Tab would otherwise move the focus and never reach FormKeyDown.
void TMainForm::WMGetDlgCode(TMessage& message)
{
    Form::WMGetDlgCode(message);
    message.Result |= DLGC_WANTTAB;
}

// --- Dropped files ---------------------------------------------------------------------------

void TMainForm::FormDropFile(const std::string& path)
{
    if (!RefusedWhileRecording(*this))
        OpenSoundFile(path);
}

// --- Mouse ---------------------------------------------------------------------------------

void TMainForm::FormMouseMove(TShiftState shift, int32_t x, int32_t y)
{
    (void)shift;
    MouseX = x;
    MouseY = y;
    if (!Contains(SpectrogramPlace, x, y)) {
        InSpectrogram = false;
        ShowStatus(SoundFileOpened() ? FilePosition() : PlayHint);
        SetCursor(TCursor::crDefault);
        return;
    }
    InSpectrogram = true;
    CursorColumn = x - SpectrogramPlace.Left;
    CursorRow = SpectrogramPlace.Top + SpectrogramPlace.Height - 1 - y;

    // The energy panels do not depend on the cursor: drawn again they would come out the
    // same, so a move leaves them as they are. The waveform follows the column, the row
    // history the row and the spectrum the column; each redraws only what differs.
    Redraw(RedrawWave | RedrawCursor);

    EnsureSpectrogram();
    const uint32_t value = Spectrogram[CursorColumn * SpectrogramRows(ZoomLevel) + CursorRow];
    CursorStatusText(CursorText, CursorRow, CursorColumn, ZoomLevel, SampleFormat.SampleRate, value);
    ShowStatus(CursorText);
    SetCursor(TCursor::crCross);
}

// Press and release act on the state of the last move, not on their own coordinates.
void TMainForm::FormMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    (void)shift;
    (void)x;
    (void)y;
    switch (button) {
    case TMouseButton::mbLeft:
        if (InSpectrogram) {
            DragActive = true;
            DragStartColumn = CursorColumn;
        }
        break;
    case TMouseButton::mbRight:
        if (!RefusedWhileRecording(*this))
            PlayWaveImage();
        break;
    case TMouseButton::mbMiddle:
        ToggleMagnifyWave(*this);
        break;
    }
}

// The release of any button ends a drag; only a left release over the spectrogram plays it,
// backwards when it ran leftwards.
void TMainForm::FormMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    (void)shift;
    (void)x;
    (void)y;
    const bool wasDragging = DragActive;
    DragActive = false;
    if (button != TMouseButton::mbLeft || !wasDragging || !InSpectrogram)
        return;
    if (RefusedWhileRecording(*this))
        return;
    BuildSelectionImage(2, DragStartColumn, CursorColumn);
    PlayWaveImage();
}

// One gain step per wheel event whatever its size; it redraws even at the bounds.
void TMainForm::FormMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos, bool& handled)
{
    (void)shift;
    (void)mousePos;
    (void)handled;
    GainShift += SignOf(wheelDelta);
    ClampTo(GainShift, 0, MaxGainShift);
    RedrawForGain(*this);
}

// --- Selection -----------------------------------------------------------------------------

// From the first sample of the lower column's frame to the last sample of the higher
// column's frame, capped at the end of the buffers.
void TMainForm::BuildSelectionImage(int32_t channels, int32_t fromColumn, int32_t toColumn)
{
    const int32_t frameLength = ColumnStep << ZoomLevel;
    const int32_t first = std::min(fromColumn, toColumn) * ColumnStep;
    int32_t count = frameLength + std::abs(toColumn - fromColumn) * ColumnStep;
    if (first + count > BufferLength)
        count = BufferLength - first;
    BuildWaveImage(channels, SampleFormat.SampleRate, count, LeftBuffer + first, RightBuffer + first,
        fromColumn > toColumn);
}
