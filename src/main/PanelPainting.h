// The pixels of several panels written together by the build's threads: each area is cut
// into pieces of lines, and the threads take the pieces in turn until none are left. Areas
// added before Start are at work while the caller goes on to find what the others show;
// each added after it is taken up as soon as it is added. A Start that found nothing to
// paint wakes no thread: the areas added after it wait for Finish, where the threads take
// them up together (a mouse move's cursor panels, say, whose threads would only wait while
// the caller finds the bars).
//
//   PanelPainting painting;
//   painting.Add({ WriteImageLines, &bitmap, table, Whole(bitmap) });
//   painting.Start();                       // the image's lines are being written
//   painting.Add({ PaintBars, &panel, &bars, Whole(panel) });
//   painting.Finish();                      // every area's pixels are written
//
// The areas write disjoint pixels, and nothing else touches them until Finish returns.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "platform/Bitmap.h"
#include "platform/Types.h"

// Lines Rect.Top .. Rect.Bottom − 1 of a panel, painted by Paint(area, top, bottom) a piece
// of them at a time, from any thread.
struct PaintArea {
    void (*Paint)(const PaintArea& area, int32_t top, int32_t bottom);
    Bitmap32* Bitmap;
    const void* Data;  // what Paint reads, such as the bars or the colour table
    TRect Rect;
};

class PanelPainting {
public:
    PanelPainting() = default;
    PanelPainting(const PanelPainting&) = delete;
    PanelPainting& operator=(const PanelPainting&) = delete;
    // Painted whole, should the caller not have finished it.
    ~PanelPainting() { Finish(); }

    static constexpr int32_t MostAreas = 8;
    void Add(const PaintArea& area);
    // The threads set to work on the areas added so far, and on each added from now on;
    // with none added so far, nothing happens until Finish.
    void Start();
    // Returns once every area added is painted; the calling thread paints too.
    void Finish();

private:
    void StartWorkers();
    static void PaintPieces(void* context, int32_t participant);
    // The next piece that is published and not taken, or −1 once all are taken and no more
    // will come.
    int32_t TakePiece();
    void PaintPiece(int32_t piece) const;
    int32_t Pieces() const { return m_pieceStart[static_cast<std::size_t>(m_count)]; }

    std::array<PaintArea, MostAreas> m_areas {};
    // The first piece of each area, and after the last area the count of all.
    std::array<int32_t, MostAreas + 1> m_pieceStart {};
    std::array<int32_t, MostAreas> m_linesPerPiece {};
    int32_t m_count = 0;
    bool m_started = false;
    bool m_finished = false;
    std::atomic<int32_t> m_published { 0 };  // pieces 0 .. m_published − 1 may be taken
    std::atomic<bool> m_closed { false };    // no more will be published
    std::atomic<int32_t> m_next { 0 };
};
