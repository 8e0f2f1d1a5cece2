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
#include <vector>

namespace batch {

// Processes the jobs on `options.jobs` threads, each picture holding its
// share of the memory limit from its reading until its outputs are written;
// a picture too big for the memory left fails alone and the others go on.
class Runner {
  public:
    Runner(const BatchOptions& options, std::vector<Job> jobs);

    // Returns the exit status: 0 when every picture was written, 1 when any
    // failed.
    int run();

  private:
    void work();
    Outcome processWithin(Job& job);
    Outcome process(Job& job);
    pixsmooth::Result<pixsmooth::PictureFile> inputOf(Job& job) const;
    Outcome smoothAndSaveOverlapped(const Job& job, const pixsmooth::FormatInfo& format,
                                    const pixsmooth::Image& loaded);
    pixsmooth::Result<pixsmooth::Image> smooth(const pixsmooth::Image& picture);
    pixsmooth::DecodeOptions decodeOptions() const;

    const BatchOptions& options_;
    std::vector<Job> jobs_;
    unsigned threads_;
    MemoryBudget budget_;
    Reporter reporter_;
    std::atomic<std::size_t> nextJob_{0};
    std::mutex bigPicture_;
};
} // namespace batch
