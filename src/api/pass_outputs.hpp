// SPDX-License-Identifier: MIT
#pragma once

#include "output/output_file.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <system_error>

namespace pixsmooth::detail {

// The two files of smoothFileInPasses(), whichever the format: each pending
// until every pass is done, or why it cannot be written.
struct PassOutput {
    bool wanted = false;
    std::optional<PendingFile> file;
    std::error_code error;
    bool written = false;
    std::uint64_t bytes = 0;

    PendingFile* sinkFile() { return file ? &*file : nullptr; }
    // As save() tells why: the system's reason, else a buffer not had.
    void fail();
    void wrote(bool whole, std::uint64_t count) {
        written = whole;
        bytes = count;
    }
};

// Opens the file for `path` (empty: not wanted), with `reservedBytes` set
// aside as save() does where its size is known up front.
PassOutput openPassOutput(const std::string& path, TemporaryNames* names,
                          std::optional<std::uint64_t> reservedBytes = std::nullopt);

// The file's save as save() gives it.
Result<std::uint64_t> saveOutcome(const PassOutput& output);

// The one place the files are given their names: together, each written
// whole by its pass, with one wait for the disk, the loaded picture's first.
void commitPassOutputs(std::array<PassOutput, 2>& outputs);

// The threads for a picture of `width` x `height` pixels given `threads`
// as SmoothOptions takes it.
unsigned passThreadsFor(int width, int height, unsigned threads);

// A run the passes took that failed.
Result<PassesOutcome> failedPasses(Failure failure, std::string detail = {},
                                   FailureCause cause = {});
} // namespace pixsmooth::detail
