#include "main/PanelPainting.h"

#include <algorithm>
#include <thread>

#include "main/Spectrogram.h"
#include "main/WorkerPool.h"

namespace {

// A gain change writes the image and four bar panels, and one thread takes about twice a
// memory copy of the window for the image alone. Eight threads reach what the memory gives
// (a standalone loop over the image: 0.72 ms on one, 0.13 on eight) and leave the other
// cores to the rest of the machine.
constexpr int32_t MostThreads = 8;

// Pieces of about one image piece's pixels (16 lines of the image): small enough that the
// threads end together, large enough that taking one costs nothing beside its writing.
constexpr int32_t PixelsPerPiece = 16 * SpectrogramColumns;

} // namespace

// An area that finds no room, or comes after Finish, is painted at once by the caller.
void PanelPainting::Add(const PaintArea& area)
{
    if (area.Rect.Empty())
        return;
    if (m_count == MostAreas || m_finished) {
        area.Paint(area, area.Rect.Top, area.Rect.Bottom);
        return;
    }
    const auto index = static_cast<std::size_t>(m_count);
    const int32_t lines = std::max(area.Rect.Height(), 0);
    const int32_t linesPerPiece = std::max(1, PixelsPerPiece / std::max(area.Rect.Width(), 1));
    m_areas[index] = area;
    m_linesPerPiece[index] = linesPerPiece;
    m_pieceStart[index + 1] = m_pieceStart[index] + (lines + linesPerPiece - 1) / linesPerPiece;
    ++m_count;
    if (m_started)
        m_published.store(Pieces(), std::memory_order_release);
}

void PanelPainting::Start()
{
    if (m_started || m_finished || Pieces() == 0)
        return;
    m_started = true;
    m_published.store(Pieces(), std::memory_order_release);
    StartWorkers();
}

void PanelPainting::Finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_published.store(Pieces(), std::memory_order_release);
    m_closed.store(true, std::memory_order_release);
    if (!m_started && Pieces() == 0)
        return;
    if (!m_started)
        StartWorkers();
    SpectrogramPool().Finish();
}

void PanelPainting::StartWorkers()
{
    WorkerPool& pool = SpectrogramPool();
    pool.Start(std::min(pool.Capacity(), MostThreads), PaintPieces, this);
}

void PanelPainting::PaintPieces(void* context, int32_t /*participant*/)
{
    PanelPainting& painting = *static_cast<PanelPainting*>(context);
    for (int32_t piece = painting.TakePiece(); piece >= 0; piece = painting.TakePiece())
        painting.PaintPiece(piece);
}

// A thread that has taken every published piece waits for more: the caller is busy finding
// the next area's data and adds it in a moment, or finishes.
int32_t PanelPainting::TakePiece()
{
    int32_t piece = m_next.load(std::memory_order_relaxed);
    for (;;) {
        // Closed before published is read: once closed, the count read after it is the last.
        const bool closed = m_closed.load(std::memory_order_acquire);
        if (piece < m_published.load(std::memory_order_acquire)) {
            if (m_next.compare_exchange_weak(piece, piece + 1, std::memory_order_relaxed))
                return piece;
            continue;
        }
        if (closed)
            return -1;
        std::this_thread::yield();
        piece = m_next.load(std::memory_order_relaxed);
    }
}

// Only the areas up to the piece's own are read: those after it may still be being added.
void PanelPainting::PaintPiece(int32_t piece) const
{
    std::size_t a = 0;
    while (piece >= m_pieceStart[a + 1]) ++a;
    const PaintArea& area = m_areas[a];
    const int32_t top = area.Rect.Top + (piece - m_pieceStart[a]) * m_linesPerPiece[a];
    area.Paint(area, top, std::min(top + m_linesPerPiece[a], area.Rect.Bottom));
}
