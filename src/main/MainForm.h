// TMainForm: the main window. Six framed panels (waveform, time energy, frequency energy,
// row history, spectrum, spectrogram) and a status line beneath. Five panels are drawn off
// screen into bitmaps and copied to the window; the spectrogram, the largest, is a view of
// its place in the window's own bitmap and is drawn there in place. Its handlers are spread
// over this folder by role:
//   MainForm.cpp         creation, activation, destruction, the default signal, command line
//   Layout.cpp           LayoutWindow, PaintPanel, captions, status line, WaveMessage, FormPaint
//   Redraw.cpp           DrawNow, DrawPending, RenderPanels and the Draw* calls: the deferred
//                        drawing
//   Waveform.cpp         RenderWaveform, WaveRowOf
//   EnergyPanels.cpp     RenderEnergyPanels, RenderCursorPanels (the bar panels)
//   SpectrogramImage.cpp RenderSpectrogramImage
//   Input.cpp            keys, mouse, wheel, drops, BuildSelectionImage
//   FileWindow.cpp       an opened sound file and the window's place in it
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "main/CharacterCell.h"
#include "main/Spectrogram.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Form.h"

class PanelPainting;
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


// What the renderers changed in a panel's bitmap since the window last took the panel, and
// whether the window holds the rest of it (and its frame) as it was taken then: true from a
// whole copy until something else draws over the panel's place.
struct PanelChange {
    TRect Changed;
    bool WindowHolds = false;

    void Add(const TRect& rect);
    // The window took the whole panel.
    void Shown()
    {
        Changed = {};
        WindowHolds = true;
    }
};

// A caption of a panel, as DrawCaption draws it.
struct PanelCaption {
    CaptionCorner Corner;
    const std::string& Text;
};
constexpr std::size_t MostCaptions = 4;  // one in each corner

// Every pixel of the bitmap.
inline TRect Whole(const Bitmap32& bitmap)
{
    return { 0, 0, bitmap.Width(), bitmap.Height() };
}
// `rect` within the bitmap.
TRect ClippedTo(const TRect& rect, const Bitmap32& bitmap);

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
    void PaintPanelInPlace(Bitmap32& bitmap, const PanelPlace& place);
    void CopyChangedPanelRows(const Bitmap32& bitmap, int32_t left, int32_t top);
    void PaintFrame(const Bitmap32& bitmap, int32_t left, int32_t top);
    bool FrameShown(const Bitmap32& bitmap, int32_t left, int32_t top);
    void PaintWavePanel();
    void PaintEnergyPanels();
    void PaintSpectrogramPanel();
    void PaintCursorPanels();
    // The parts of the panels their renderers changed, or the panels whole where the window
    // may not hold them (PanelChange).
    void PaintPanelChange(Bitmap32& bitmap, const PanelPlace& place, PanelChange& change);
    void PaintWaveChange();
    void PaintCursorChanges();
    void DrawCaption(PanelBitmap& panel, CaptionCorner corner, const std::string& text);
    // The pixels DrawCaption may touch.
    TRect CaptionBox(PanelBitmap& panel, CaptionCorner corner, const std::string& text);
    // Once `changed` of a panel is painted again from the picture beneath its captions (drawn
    // in the order given), the captions over it are drawn again: their cells painted from
    // the picture with `paint(rect)` first, and so on for the captions over those cells.
    // What they cover joins `change`.
    template <class PaintArea>
    void RedrawCaptions(PanelBitmap& panel, std::span<const PanelCaption> captions, const TRect& changed,
        PanelChange& change, PaintArea paint)
    {
        std::array<TRect, MostCaptions> boxes;
        const uint32_t redraw = CaptionsTouching(panel, captions, changed, boxes);
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if ((redraw >> i & 1) != 0 && !Covers(changed, boxes[i])) {
                paint(boxes[i]);
                change.Add(boxes[i]);
            }
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if ((redraw >> i & 1) != 0)
                DrawCaption(panel, captions[i].Corner, captions[i].Text);
    }
    // Bit i set for each caption to draw again over `changed` (RedrawCaptions); `boxes`
    // receives their cells.
    uint32_t CaptionsTouching(PanelBitmap& panel, std::span<const PanelCaption> captions, const TRect& changed,
        std::array<TRect, MostCaptions>& boxes);
    void SetStatusText(const std::string& text);
    void PaintStatusLine();
    // The status line's text painted where it differs from the last (PaintStatusChange).
    void PaintStatusChange();
    void WaveMessage(const std::string& text);
    void FormPaint() override;
    std::span<const TRect> PaintedWhole() const override { return m_panelRects; }

    // --- Panels (Waveform.cpp, EnergyPanels.cpp, SpectrogramImage.cpp) -------------------
    // Render* draws a panel's bitmap; Draw* renders it afresh and copies it to the window.
    // The waveform and the cursor panels redraw only the pixels that differ from their last
    // drawing, unless their scale or captions changed, a layout came between, or they are
    // asked to draw afresh; the pixels are always those of a drawing afresh.
    // RenderSpectrogramImage and RenderCursorPanels read the row copy the build made;
    // DrawSpectrogramImage and DrawCursorPanels first remake it from Spectrogram as it stands.
    void RenderWaveform();
    TRect TraceWaveform(int32_t start, int32_t top, int32_t bottom);
    void RenderEnergyPanels();
    void RenderCursorPanels();
    void RenderSpectrogramImage();
    // The same with the panels' pixels left to `painting` (PanelPainting.h), which other
    // panels' share: once it is finished, Draw*Captions draws their captions over them.
    void RenderEnergyPanels(PanelPainting& painting);
    void RenderCursorPanels(PanelPainting& painting);
    void RenderSpectrogramImage(PanelPainting& painting);
    void DrawEnergyCaptions();
    void DrawCursorCaptions();
    void DrawImageCaptions();
    void DrawWaveform();
    void DrawEnergyPanels();
    void DrawCursorPanels();
    void DrawSpectrogramImage();

    // --- Deferred drawing (Redraw.cpp) ----------------------------------------------------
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
    // The next rendering of these parts draws their panels whole.
    void RedrawAfresh(uint32_t parts) { m_afresh |= parts; }
    // LayoutWindow's changes to the geometry and the state, with its drawing left for later.
    void ScheduleLayout();
    void PlaceWindow(int32_t zoom);
    // SetStatusText with the drawing left for later.
    void ShowStatus(const std::string& text);
    // Builds the spectrogram for ZoomLevel where a layout left that for later.
    // `aside` runs beside the build (BuildSpectrogram).
    void EnsureSpectrogram(const std::function<void()>& aside = nullptr);
    // Draws what the handlers left for later, at once.
    void DrawNow();
    // The pending repaint, done beside a build; a failure is thrown, the repaint left pending.
    void PaintAside();
    // The energy, cursor and image parts of `parts`, their pixels written together.
    void RenderPanels(uint32_t parts);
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
    // Every panel's bitmap but the waveform's is a view of its place in ClientBitmap() from
    // the first layout on (PlaceWindow), drawn in place; WavePanel holds its own pixels, so
    // that what is drawn over it on the window alone (WaveMessage) goes at its next copy.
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
    // Parts whose bitmaps may not hold their last rendering (RedrawAfresh).
    uint32_t m_afresh = RedrawPanels;
    PanelChange m_waveChange, m_rowHistoryChange, m_spectrumChange;
    // What RenderCursorPanels painted of the row history whose captions are still to draw.
    TRect m_historyCaptionsDue;
    // The status line where it was last painted whole, and the columns its text covers.
    struct StatusShown {
        TRect Line;
        TRect Text;
    } m_statusShown;
    // Where the status text stands, centred on the line: where it starts, and the columns of
    // the line it may cover.
    struct StatusPlacement {
        int32_t X;
        TRect Reach;
    };
    StatusPlacement PlaceStatusText();
    void PaintStatusText(const TRect& area, const StatusPlacement& text);
    // Whether part `part` is to be drawn whole, and from now on not.
    bool TakeAfresh(uint32_t part);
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
// The waveform, the time panels and the spectrogram: a pixel column per spectrogram column.
constexpr int32_t PanelWidth = SpectrogramColumns;
// Row of a sample value in the waveform panel.
int32_t WaveRowOf(int32_t value, int32_t top, int32_t bottom);
// The same for the full 16-bit range (top 32767, bottom −32768), without a division.
int32_t FullScaleWaveRow(int32_t value);
