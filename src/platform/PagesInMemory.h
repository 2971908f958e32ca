// Whether memory's pages are already in memory, told by the kernel (mincore), so that work
// meant only to take a fresh mapping's page faults up front can be passed over.
//
//   std::vector<unsigned char> pages;              // kept between calls: no allocation
//   if (!PagesInMemory(pixels, bytes, pages))
//       TouchEveryPage(pixels, bytes);
#pragma once
#include <cstddef>
#include <vector>

// Whether every page of the `bytes` from `start` is resident (false when that cannot be
// told). Resident is not written: a page that was only read maps the shared zero page and
// reports resident, yet its first write still faults. So passing over memory for which this
// is true relies on its maker having written every page, not merely read it: SDL's offscreen
// driver fills each new surface, and a fresh X11 shared-memory segment is not resident.
bool PagesInMemory(const void* start, std::size_t bytes, std::vector<unsigned char>& pages);
