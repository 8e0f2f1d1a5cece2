// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace pixsmooth::detail {

// A picture of at least this many pixels is worth threads of its own: its two
// files are written at the same time. Below it, writing a file costs little
// more than starting a thread.
inline constexpr std::size_t bigPicturePixels = std::size_t{1} << 20;

// WebAssembly without threads (the browser page): one thread does all, and
// the C++ library there has no std::jthread.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define PIXSMOOTH_ONE_THREAD 1
#endif

// The cores this process may run on: a container or taskset may allow fewer
// than the machine has, and threads beyond them only take turns.
unsigned usableCores();

#ifdef PIXSMOOTH_ONE_THREAD

template <typename Work> void runInParallel(std::size_t count, const Work& work) {
    for (std::size_t part = 0; part < count; ++part) {
        work(part);
    }
}

#else

// Starts a thread running `task`.
struct StartThread {
    template <typename Task> std::jthread operator()(Task task) const {
        return std::jthread(std::move(task));
    }
};

// Runs work(0) to work(count - 1), each on a thread of its own where one can
// be started; work(0) runs on the calling thread, and so does whatever no new
// thread could be started for. Returns when all are done. `start` is how a
// thread is started; the tests make it fail.
template <typename Work, typename Start = StartThread>
void runInParallel(std::size_t count, const Work& work, const Start& start = {}) {
    if (count == 0) {
        return;
    }
    std::vector<std::jthread> helpers;
    std::size_t next = 1;
    try {
        helpers.reserve(count - 1);
        for (; next < count; ++next) {
            helpers.push_back(start([&work, next] { work(next); }));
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

#endif
} // namespace pixsmooth::detail
