// SPDX-License-Identifier: MIT
#include "util/parallel.hpp"

#include <algorithm>

#ifdef __linux__
#include <sched.h>

#endif

namespace pixsmooth::detail {

// Counts the cores in the Linux affinity mask, or asks the C++ library when that fails; std::max
// covers its answer of 0 for "unknown".
unsigned usableCores() {
#ifdef PIXSMOOTH_ONE_THREAD
    return 1;
#elif defined(__linux__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}
} // namespace pixsmooth::detail
