// SPDX-License-Identifier: MIT
#include "extended/batch.hpp"

#include "extended/batch_planner.hpp"
#include "extended/batch_runner.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// All threads allocate from one heap. The C library's default gives each
// thread a heap of its own, which keeps the memory of the pictures done on
// it and reserves 64 MiB of address space: 15 pictures of 2048 x 2048 and
// 200 small ones on 8 threads took 0.66 s and 270 MB at the peak, against
// 0.50 s and 200 MB with one heap, and under a limit of address space that
// one job handles, a picture tried again alone still ran out of memory.
void shareOneHeap() {
#if defined(__GLIBC__)
    ::mallopt(M_ARENA_MAX, 1);
#endif
}

// Removes those of the run's `created` folders that stayed empty, every
// picture of theirs having failed: inner ones first, so that a folder whose
// subfolders all go goes too. Only empty folders can be removed, and a
// folder something else put a file in stays.
void removeEmptyFolders(const std::vector<std::filesystem::path>& created) {
    for (auto folder = created.rbegin(); folder != created.rend(); ++folder) {
        ::rmdir(folder->c_str());
    }
}

} // namespace

int runBatch(const BatchOptions& options, const ClosedStreams& closed) {
    shareOneHeap();
    batch::Planner planner(options, closed);
    std::vector<batch::Job> jobs = planner.plan();
    for (const std::string& notice : planner.notices()) {
        std::fputs(notice.c_str(), stderr);
    }
    // Only folders without a picture were given: nothing was done.
    const bool nothingToRead = jobs.empty();
    const int status = batch::Runner(options, std::move(jobs)).run();
    removeEmptyFolders(planner.createdSubfolders());
    return nothingToRead ? 1 : status;
}
