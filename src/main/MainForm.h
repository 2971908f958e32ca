// TMainForm: the main window. Six framed panels (waveform, time energy, frequency energy,
// row history, spectrum, spectrogram) and a status line beneath. Five panels are drawn off
// screen into bitmaps and copied to the window; the spectrogram, the largest, is a view of
// its place in the window's own bitmap and is drawn there in place. Its handlers are spread over this folder by role:
//   MainForm.cpp        creation, activation, destruction, the default signal, command line
//   Layout.cpp          LayoutWindow, PaintPanel, captions, status line, WaveMessage, FormPaint
//   Waveform.cpp        DrawWaveform, WaveRowOf
//   EnergyPanels.cpp    DrawEnergyPanels, DrawCursorPanels (the bar panels)
//   SpectrogramImage.cpp DrawSpectrogramImage
//   Input.cpp          keys, mouse, wheel, drops, BuildSelectionImage
//   FileWindow.cpp     an opened sound file and the window's place in it
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "main/CharacterCell.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Form.h"

class SoundFile;

struct PanelPlace {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

// The corners a panel's captions stand in, counter-clockwise from the top right.
enum class CaptionCorner { TopRight, TopLeft, BottomLeft, BottomRight };

// A panel bitmap with its own canvas (in the panel font, CharacterCell.h).
struct PanelBitmap {
    Bitmap32 Bitmap;
    ::Canvas Canvas { Bitmap };
};


// Input state of the main window.
extern int32_t MouseX;
extern int32_t MouseY;
extern bool InSpectrogram;
extern bool DragActive;
extern int32_t DragStartColumn;
extern bool CommandLineFailed;

class TMainForm : public Form {
public:
    TMainForm(int argc = 0, char** argv = nullptr);
    ~TMainForm() override;

    // --- Start-up and shut-down (MainForm.cpp) ------------------------------------------
    void FormCreate() override;
    void FormActivate() override;
    void FormDestroy() override;
    void LoadDefaultSignal();
    // The window's operations on the signal; the signal store's functions of the same
    // names do the work, so that the analysis reaches them without a window.
    int32_t SampleAt(int32_t position) const;
    void CopySignalToPlayback();
    // A new signal in SignalBuffer (a recording's end, a file's window): the playback
    // buffers take it and the window is laid out again.
    void ShowNewSignal();
    // "Spectrum Display", then " - NAME" with a file open, then the serial-port settings.
    void UpdateCaption();

    // --- An opened sound file (FileWindow.cpp) ----------------------------------------------
    // Each shows an error box naming the file and the reason when it cannot be read, and
    // then leaves the signal, the WAV image and the window as they were.
    bool OpenSoundFile(const std::string& path);
    // The same with the window at any `offset` (0 <= offset), throwing ESoundFileError.
    void LoadSoundFile(const std::string& path, int64_t offset);
    bool SoundFileOpened() const { return m_soundFile != nullptr; }
    // Page Down / Page Up by half a window, Home, End; other keys do nothing.
    void MoveFileWindow(uint16_t key);
    int64_t FileWindowOffset() const { return m_fileOffset; }
    // The status line's text away from the spectrogram: where the window stands in the file.
    const std::string& FilePosition() const { return m_filePosition; }

    // --- Layout, frames, captions, status line (Layout.cpp) -------------------------------
    void CreatePanelBitmap(PanelBitmap& panel);
    void LayoutWindow();
    void PaintPanel(const Bitmap32& bitmap, int32_t left, int32_t top);
    void CopyChangedPanelRows(const Bitmap32& bitmap, int32_t left, int32_t top);
    void PaintFrame(const Bitmap32& bitmap, int32_t left, int32_t top);
    bool FrameShown(const Bitmap32& bitmap, int32_t left, int32_t top);
    void PaintWavePanel();
    void PaintEnergyPanels();
    void PaintSpectrogramPanel();
    void PaintCursorPanels();
    void DrawCaption(PanelBitmap& panel, CaptionCorner corner, const std::string& text);
    void SetStatusText(const std::string& text);
    void PaintStatusLine();
    void WaveMessage(const std::string& text);
    void FormPaint() override;
    std::span<const TRect> PaintedWhole() const override { return m_panelRects; }

    // --- Panels (Waveform.cpp, EnergyPanels.cpp, SpectrogramImage.cpp) -------------------
    // Render* draws a panel's bitmap; Draw* renders it and copies it to the window.
    // RenderSpectrogramImage and RenderCursorPanels read the row copy the build made;
    // DrawSpectrogramImage and DrawCursorPanels first remake it from Spectrogram as it stands.
    void RenderWaveform();
    void RenderEnergyPanels();
    void RenderCursorPanels();
    void RenderSpectrogramImage();
    void DrawWaveform();
    void DrawEnergyPanels();
    void DrawCursorPanels();
    void DrawSpectrogramImage();

    // --- Deferred drawing (Layout.cpp) ----------------------------------------------------
    // Handlers change the state at once, event by event, and name the parts of the window
    // that show it; DrawPending draws those parts once the event queue is empty, or once a
    // frame while events keep coming. The pixels are those of drawing after every event.
    enum RedrawPart : uint32_t {
        RedrawWave = 1u << 0,
        RedrawEnergy = 1u << 1,
        RedrawCursor = 1u << 2,
        RedrawImage = 1u << 3,
        RedrawStatus = 1u << 4,
        RedrawPanels = RedrawWave | RedrawEnergy | RedrawCursor | RedrawImage,
    };
    void Redraw(uint32_t parts) { m_redraw |= parts; }
    // LayoutWindow's changes to the geometry and the state, with its drawing left for later.
    void ScheduleLayout();
    void PlaceWindow(int32_t zoom);
    // SetStatusText with the drawing left for later.
    void ShowStatus(const std::string& text);
    // Builds the spectrogram for ZoomLevel where a layout left that for later.
    void EnsureSpectrogram();
    // Draws what the handlers left for later, at once.
    void DrawNow();
    // The event loop's call: a layout's build waits for the queue to empty, so that a run of
    // zoom changes builds and draws only the zoom shown last.
    void DrawPending(bool queueEmpty) override;

    // --- Input (Input.cpp) ----------------------------------------------------------------
    void FormKeyDown(uint16_t& key, TShiftState shift) override;
    void FormMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void FormMouseMove(TShiftState shift, int32_t x, int32_t y) override;
    void FormMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void FormMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos, bool& handled) override;
    void WMGetDlgCode(TMessage& message) override;
    void FormDropFile(const std::string& path) override;
    void BuildSelectionImage(int32_t channels, int32_t fromColumn, int32_t toColumn);

    // --- Recording completion (MainForm.cpp routes MM_WIM_DATA here; WAVUnit.cpp) ----------
    void HandleMessage(TMessage& message) override;
    void MMWIMData(TMessage& message);

    // --- State read by the drawing routines and by tests ----------------------------------
    // SpectrogramPanel's bitmap is a view of SpectrogramPlace in ClientBitmap() from the
    // first layout on (PlaceWindow); the others hold their own pixels, so that what is drawn
    // over them on the window alone (WaveMessage) goes at their next copy.
    PanelBitmap WavePanel, TimeEnergyPanel, FreqEnergyPanel, RowHistoryPanel, SpectrumPanel,
        SpectrogramPanel;
    PanelPlace WavePlace, TimeEnergyPlace, FreqEnergyPlace, RowHistoryPlace, SpectrumPlace,
        SpectrogramPlace, StatusLine;
    std::string StatusText;

private:
    static constexpr std::size_t PanelCount = 6;
    // The six panels, and their places in the same order.
    std::array<PanelBitmap*, PanelCount> Panels();
    std::array<const PanelPlace*, PanelCount> PanelPlaces() const;

    void ParseCommandLine();
    void ShowFileWindow(int64_t clipped);
    std::unique_ptr<SoundFile> m_soundFile;
    int64_t m_fileOffset = 0;
    std::string m_filePosition;
    uint32_t m_redraw = 0;
    bool m_spectrogramStale = false;
    // Set by a relayout, whose panels are sized without being filled: their renderers write
    // every pixel. A repaint before that (events still queued) shows them white.
    bool m_panelsUndrawn = false;
    // The six panels' places in the window: FormPaint copies each whole.
    std::array<TRect, PanelCount> m_panelRects {};
    int m_argc;
    char** m_argv;
};

// The program's main window, set when it is created.
extern TMainForm* MainForm;

constexpr int32_t WaveHeight = 129;  // rows of the waveform panel
// Row of a sample value in the waveform panel.
int32_t WaveRowOf(int32_t value, int32_t top, int32_t bottom);
