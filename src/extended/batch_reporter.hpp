// SPDX-License-Identifier: MIT
#pragma once

#include "extended/batch_job.hpp"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace batch {

// Prints each job's messages in the order of the jobs, whatever order they
// finish in, so that the output does not depend on the number of jobs; keeps
// the progress line on a terminal, and closes with the count of pictures
// written and failed when `printsSummary`. All of it goes to standard error.
class Reporter {
  public:
    Reporter(std::size_t jobCount, bool showProgress, bool printsSummary);

    // Takes the outcome of `jobs[index]`, from any thread.
    void finished(std::size_t index, Outcome outcome, const std::vector<Job>& jobs);

    // Clears the progress line and prints the summary; returns its counts,
    // written and failed.
    std::pair<std::size_t, std::size_t> end();

  private:
    void report(const Outcome& outcome, const Job& job);
    void drawProgress(const std::string& shown);
    void clearProgress();

    std::mutex mutex_;
    std::vector<std::optional<Outcome>> outcomes_;
    std::size_t reported_ = 0;
    std::size_t written_ = 0;
    std::size_t failed_ = 0;
    bool showProgress_;
    bool printsSummary_;
    bool progressVisible_ = false;
    std::size_t width_;
    std::chrono::steady_clock::time_point lastDrawn_;
};
} // namespace batch
