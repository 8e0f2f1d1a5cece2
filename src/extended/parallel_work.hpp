// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace batch {

// A picture of at least this many pixels is worth threads of its own: it is
// smoothed on all the jobs' threads and its two files are written at the
// same time. Below it, writing a file costs little more than starting a
// thread.
inline constexpr std::size_t bigPicturePixels = std::size_t{1} << 20;

// Runs work(0) to work(count - 1), each on a thread of its own where one can
// be started; work(0) runs on the calling thread, and so does whatever no new
// thread could be started for, so that a system short of threads still
// finishes the batch. Returns when all are done.
template <typename Work> void runInParallel(std::size_t count, const Work& work) {
    if (count == 0) {
        return;
    }
    std::vector<std::jthread> helpers;
    std::size_t next = 1;
    try {
        helpers.reserve(count - 1);
        for (; next < count; ++next) {
            helpers.emplace_back([&work, next] { work(next); });
        }
    } catch (const std::system_error&) {
        // No more threads: the rest is done here.
    } catch (const std::bad_alloc&) {
    }
    work(0);
    for (; next < count; ++next) {
        work(next);
    }
}
} // namespace batch
