// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace pixsmooth::detail {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes)
// with huge pages when they are first touched. A big buffer filled by one
// thread then costs a few hundred page faults instead of tens of thousands.
// Only a hint: where the system does not take it, nothing changes.
void adviseHugePages(void* data, std::size_t bytes);

inline constexpr std::size_t hugePageBytes = std::size_t{1} << 21;
} // namespace pixsmooth::detail
