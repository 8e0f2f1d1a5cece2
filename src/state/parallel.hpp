#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// The cores this process may run on: a container or taskset may allow fewer
// than the machine has, and threads beyond them only take turns.
unsigned usableCores();

// Runs work(0) to work(count - 1), each on a thread of its own where one can
// be started; work(0) runs on the calling thread, and so does whatever no new
// thread could be started for. Returns when all are done.
template <typename Work> void runInParallel(std::size_t count, const Work& work) {
    if (count == 0) {
        return;
    }
    std::vector<std::jthread> helpers;
    std::size_t next = 1;
    for (; next < count; ++next) {
        try {
            helpers.emplace_back([&work, next] { work(next); });
        } catch (const std::system_error&) {
            break;
        }
    }
    work(0);
    for (; next < count; ++next) {
        work(next);
    }
}
