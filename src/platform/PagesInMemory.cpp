/*
 * Asks mincore for one status byte per page spanned by the range and requires residency in each.
 */
#include "platform/PagesInMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

bool PagesInMemory(const void* start, std::size_t bytes, std::vector<unsigned char>& pages)
{
    const long pageSize = sysconf(_SC_PAGESIZE);
    // An empty range counts as resident; an unknown page size does not.
    if (pageSize <= 0 || bytes == 0)
        return bytes == 0;
    const auto page = static_cast<uintptr_t>(pageSize);
    const uintptr_t first = reinterpret_cast<uintptr_t>(start) / page * page;
    const uintptr_t end = reinterpret_cast<uintptr_t>(start) + bytes;
    const std::size_t length = end - first;
    // With 4096-byte pages, 100 bytes from page offset 4090 give length 4190, so 2 entries.
    pages.resize((length + page - 1) / page);
    // mincore wants the start of a page; the length need not be whole pages.
    if (mincore(reinterpret_cast<void*>(first), length, pages.data()) != 0)
        return false;
    return std::all_of(pages.begin(), pages.end(), [](unsigned char state) { return (state & 1) != 0; });
}
