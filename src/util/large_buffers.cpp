// SPDX-License-Identifier: MIT
#include "util/large_buffers.hpp"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>

#endif

namespace pixsmooth::detail {

void adviseHugePages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // The whole huge pages inside the buffer, found as offsets from its start
    // so that no pointer is made from an integer.
    constexpr std::uintptr_t hugePage = hugePageBytes;
    auto* const bytesStart = static_cast<std::uint8_t*>(data);
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t last = (start + bytes) & ~(hugePage - 1);
    if (first < last) {
        madvise(bytesStart + (first - start), last - first, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}
} // namespace pixsmooth::detail
