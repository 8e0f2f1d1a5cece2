// SPDX-License-Identifier: MIT
#include "extended/batch.hpp"

#include "extended/batch_planner.hpp"
#include "extended/batch_runner.hpp"

#include <filesystem>
#include <unistd.h>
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
    const int status = batch::Runner(options, planner.plan()).run();
    removeEmptyFolders(planner.createdSubfolders());
    return status;
}
