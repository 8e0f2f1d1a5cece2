// SPDX-License-Identifier: MIT
#include "api/pass_outputs.hpp"

#include "filter/filter_pass.hpp"
#include "util/parallel.hpp"

#include <new>
#include <utility>
#include <vector>

namespace pixsmooth::detail {

namespace {

// Used wherever an allocation fails or no better reason is known; saveOutcome() turns this code
// into Failure::NotEnoughMemory rather than CannotWrite.
const std::error_code noMemory = std::make_error_code(std::errc::not_enough_memory);

} // namespace

void PassOutput::fail() {
    // The file's own error wins, then one recorded earlier, then noMemory. It is read before the
    // reset below, which destroys the file and its error with it.
    error = file && file->error() ? file->error() : (error ? error : noMemory);
    file.reset();
}

PassOutput openPassOutput(const std::string& path, TemporaryNames* names,
                          std::optional<std::uint64_t> reservedBytes) {
    PassOutput output;
    output.wanted = !path.empty();
    output.bytes = reservedBytes.value_or(0);
    if (!output.wanted) {
        return output;
    }
    try {
        output.file = PendingFile::create(path, names, output.error);
        if (!output.file) {
            // saveOutcome() judges by the error alone, so a file that could not be created must
            // leave one even when create() gave none.
            output.error = output.error ? output.error : std::make_error_code(std::errc::io_error);
        } else if (reservedBytes && !output.file->reserve(*reservedBytes)) {
            output.fail();
        }
    } catch (const std::bad_alloc&) {
        output.file.reset();
        output.error = noMemory;
    }
    return output;
}

// An output that was not wanted counts as a success of 0 bytes. The answer is final only after
// commitPassOutputs(), which can still record an error.
Result<std::uint64_t> saveOutcome(const PassOutput& output) {
    if (!output.wanted) {
        return {0};
    }
    if (!output.error) {
        return {output.bytes};
    }
    if (output.error == std::errc::not_enough_memory) {
        return {0, Failure::NotEnoughMemory};
    }
    return {0, Failure::CannotWrite, output.error.message()};
}

void commitPassOutputs(std::array<PassOutput, 2>& outputs) {
    std::array<PendingFile*, 2> files{};
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // An output its pass did not finish fails before any naming; its slot in `files` then
        // holds null, so that index i stands for the same output in all three arrays.
        if (outputs[i].file && !outputs[i].written) {
            outputs[i].fail();
        }
        files[i] = outputs[i].sinkFile();
    }
    // Starts as all zeros, so that when commitTogether() throws, the loop below fails each output
    // that still holds a file.
    std::vector<char> committed(outputs.size(), 0);
    try {
        committed = commitTogether(files);
    } catch (const std::bad_alloc&) {
        // Nothing was named: every file fails.
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].file && committed[i] == 0) {
            outputs[i].fail();
        }
        outputs[i].file.reset();
    }
}

unsigned passThreadsFor(int width, int height, unsigned threads) {
    // Widened before multiplying: 50000 x 50000 is 2,500,000,000, more than a 32-bit int holds.
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (threads == 0) {
        return pixels >= bigPicturePixels ? usableCores() : 1;
    }
    return filterThreadCount(width, height, threads);
}

// Sets `streamed` even though the run failed, which tells it apart from the empty outcome
// smoothFileInPasses() returns for a file the passes do not take.
Result<PassesOutcome> failedPasses(Failure failure, std::string detail, FailureCause cause) {
    PassesOutcome streamed;
    streamed.streamed = true;
    return {std::move(streamed), failure, std::move(detail), cause};
}
} // namespace pixsmooth::detail
