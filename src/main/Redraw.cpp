// The deferred drawing: handlers name the parts of the window their change shows, and the
// parts are drawn once the event queue is empty (DrawPending), the spectrogram built first
// where a layout left it stale; and the Draw* calls that draw a panel at once.
#include "main/MainForm.h"

#include "main/PanelPainting.h"
#include "main/Spectrogram.h"

void TMainForm::EnsureSpectrogram(const std::function<void()>& aside)
{
    if (!m_spectrogramStale)
        return;
    BuildSpectrogram(aside);
    m_spectrogramStale = false;
}

void TMainForm::DrawPending(bool queueEmpty)
{
    if (queueEmpty || !m_spectrogramStale)
        DrawNow();
}

void TMainForm::DrawNow()
{
    const uint32_t parts = m_redraw;
    m_redraw = 0;
    // The window's surface (made again after a resize) and the waveform read none of the
    // values: they are made while the other threads build them. So is a repaint that every
    // panel is rendered after: it writes only around the panels (the erase, the frames, the
    // status line) and the waveform's copy, and the renders only inside them.
    const bool wave = (parts & RedrawWave) != 0;
    bool painted = false;
    if ((parts & RedrawPanels) != 0 && m_spectrogramStale) {
        const bool paintAside = (parts & RedrawPanels) == RedrawPanels && PaintPending();
        EnsureSpectrogram([this, wave, paintAside, &painted] {
            PrepareSurface();
            if (wave)
                RenderWaveform();
            if (paintAside) {
                PaintAside();
                painted = true;
            }
        });
    } else if (wave) {
        RenderWaveform();
    }
    RenderPanels(parts);
    if ((parts & RedrawPanels) == RedrawPanels)
        m_panelsUndrawn = false;
    if (PaintPending()) {
        PaintNow();
        return;
    }
    if (painted) {
        // The repaint took the cursor panels whole before their renders recorded changes.
        PaintCursorChanges();
        return;
    }
    if ((parts & RedrawWave) != 0)
        PaintWaveChange();
    if ((parts & RedrawEnergy) != 0)
        PaintEnergyPanels();
    if ((parts & RedrawCursor) != 0)
        PaintCursorChanges();
    if ((parts & RedrawImage) != 0)
        PaintSpectrogramPanel();
    if ((parts & RedrawStatus) != 0)
        PaintStatusChange();
}

// The repaint beside the build, while other threads build: a failure is not shown here (a
// box's event loop would draw, and build, inside this build) but thrown again once the build
// is over, where the box is safe; the repaint is left pending, its panels white, for then.
void TMainForm::PaintAside()
{
    m_panelsUndrawn = false;
    try {
        PaintOrThrow();
    } catch (...) {
        m_panelsUndrawn = true;
        Invalidate();
        throw;
    }
}

// The image's lines are at work on the other threads while this one finds the bars, and
// then every thread paints what is left of the image and the bars; the captions come last,
// over the finished pixels.
void TMainForm::RenderPanels(uint32_t parts)
{
    PanelPainting painting;
    if ((parts & RedrawImage) != 0)
        RenderSpectrogramImage(painting);
    painting.Start();
    if ((parts & RedrawEnergy) != 0)
        RenderEnergyPanels(painting);
    if ((parts & RedrawCursor) != 0)
        RenderCursorPanels(painting);
    painting.Finish();
    if ((parts & RedrawEnergy) != 0)
        DrawEnergyCaptions();
    if ((parts & RedrawCursor) != 0)
        DrawCursorCaptions();
    if ((parts & RedrawImage) != 0)
        DrawImageCaptions();
}

void TMainForm::RenderEnergyPanels()
{
    RenderPanels(RedrawEnergy);
}

void TMainForm::RenderCursorPanels()
{
    RenderPanels(RedrawCursor);
}

void TMainForm::RenderSpectrogramImage()
{
    RenderPanels(RedrawImage);
}

bool TMainForm::TakeAfresh(uint32_t part)
{
    const bool afresh = (m_afresh & part) != 0;
    m_afresh &= ~part;
    return afresh;
}

void TMainForm::DrawWaveform()
{
    RedrawAfresh(RedrawWave);
    RenderWaveform();
    PaintWavePanel();
}

void TMainForm::DrawEnergyPanels()
{
    RenderEnergyPanels();
    PaintEnergyPanels();
}

void TMainForm::DrawCursorPanels()
{
    CopySpectrogramByRow(SpectrogramRows(ZoomLevel));
    RedrawAfresh(RedrawCursor);
    RenderCursorPanels();
    PaintCursorPanels();
}

void TMainForm::DrawSpectrogramImage()
{
    CopySpectrogramByRow(SpectrogramRows(ZoomLevel));
    RenderSpectrogramImage();
    PaintSpectrogramPanel();
}
