// SPDX-License-Identifier: MIT
#pragma once

#include "extended/batch_job.hpp"
#include "extended/batch_reporter.hpp"
#include "extended/command_line.hpp"
#include "extended/memory_budget.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <pixsmooth/pixsmooth.hpp>
#include <span>
#include <vector>

namespace batch {

// Processes the jobs on `options.jobs` threads, each picture holding what it
// takes of the memory limit (bytesInProcess) from its reading until its
// outputs are written; a picture that runs out of memory beside others is
// tried again alone, where its file can be read again, and one that fails
// alone fails without the others.
class Runner {
  public:
    Runner(const BatchOptions& options, std::vector<Job> jobs);

    // Returns the exit status: 0 when every picture was written, 1 when any
    // failed.
    int run();

    // What the pictures in process hold, for a watcher on another thread.
    const MemoryBudget& budget() const { return budget_; }

  private:
    enum class Sharing { BesideOthers, Alone };
    struct Attempt {
        Outcome outcome;
        // Whether another picture was in process at some time beside it.
        bool besideOthers = true;
    };

    void work();
    Outcome processWithin(Job& job);
    Attempt attempt(Job& job, Sharing sharing);
    Attempt process(Job& job, Sharing sharing);
    Outcome processRead(const Job& job, pixsmooth::PictureFile input,
                        const pixsmooth::FormatInfo& outputFormat);
    pixsmooth::Result<pixsmooth::PictureFile> inputOf(Job& job) const;
    Outcome smoothAndSaveOverlapped(const Job& job, const pixsmooth::FormatInfo& format,
                                    const pixsmooth::Image& loaded);
    pixsmooth::Result<pixsmooth::Image> smooth(const pixsmooth::Image& picture, bool threaded);
    pixsmooth::Result<std::vector<pixsmooth::Pixel>>
    outputPalette(const pixsmooth::Image& loaded) const;
    pixsmooth::DecodeOptions decodeOptions() const;
    std::vector<pixsmooth::Pixel> filteredPaletteOrder(const pixsmooth::Image& loaded,
                                                       const pixsmooth::FormatInfo& format) const;
    // How the outputs are encoded, their palette beginning with `paletteOrder`.
    pixsmooth::EncodeOptions encodeOptions(std::span<const pixsmooth::Pixel> paletteOrder) const;

    const BatchOptions& options_;
    std::vector<Job> jobs_;
    unsigned threads_;
    MemoryBudget budget_;
    Reporter reporter_;
    std::atomic<std::size_t> nextJob_{0};
    std::mutex bigPicture_;
};
} // namespace batch
