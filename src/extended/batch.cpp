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

namespace {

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
