// SPDX-License-Identifier: MIT
#pragma once

#include "extended/batch_job.hpp"
#include "extended/batch_reporter.hpp"
#include "extended/command_line.hpp"
#include "extended/memory_budget.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <span>
#include <string>
#include <vector>

namespace batch {

// What makes a picture's outputs: the library's save() for each file, its
// encode() for a picture held in memory before it is written. The runner's
// tests put their own in their place, to make one output run out of memory
// (a real shortage would need the whole process limited) or to see what a
// picture holds of the budget while its outputs are made.
struct OutputWriters {
    std::function<pixsmooth::Result<std::uint64_t>(
        const std::string&, pixsmooth::ImageView, pixsmooth::Format, const pixsmooth::SaveOptions&)>
        save = [](const std::string& path, pixsmooth::ImageView image, pixsmooth::Format format,
                  const pixsmooth::SaveOptions& options) {
            return pixsmooth::save(path, image, format, options);
        };
    std::function<pixsmooth::Result<std::vector<std::uint8_t>>(
        pixsmooth::ImageView, pixsmooth::Format, const pixsmooth::EncodeOptions&)>
        encode = [](pixsmooth::ImageView image, pixsmooth::Format format,
                    const pixsmooth::EncodeOptions& options) {
            return pixsmooth::encode(image, format, options);
        };
    // A big TGA picture's two files, smoothed and written in two passes.
    std::function<pixsmooth::Result<pixsmooth::PassesOutcome>(const std::string&,
                                                              const pixsmooth::PassesOptions&)>
        smoothInPasses = [](const std::string& path, const pixsmooth::PassesOptions& options) {
            return pixsmooth::smoothFileInPasses(path, options);
        };
};

// Processes the jobs on `options.jobs` threads, each picture holding what it
// takes of the memory limit (bytesInProcess) from its reading until its
// outputs are written; a picture that runs out of memory beside others is
// tried again alone, where its file can be read again, and one that fails
// alone fails without the others.
class Runner {
  public:
    Runner(const BatchOptions& options, std::vector<Job> jobs, OutputWriters writers = {});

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
    bool goesInPasses(const Job& job, const pixsmooth::PictureInfo& header,
                      const pixsmooth::FormatInfo& outputFormat) const;
    std::optional<Attempt> processInPasses(const Job& job, Sharing sharing, std::uint64_t pixels,
                                           std::uint64_t heldFileBytes);
    Outcome processRead(const Job& job, pixsmooth::PictureFile input,
                        const pixsmooth::FormatInfo& outputFormat);
    pixsmooth::Result<pixsmooth::PictureFile> inputOf(Job& job) const;
    Outcome smoothAndSaveOverlapped(const Job& job, const pixsmooth::FormatInfo& format,
                                    const pixsmooth::Image& loaded,
                                    std::span<const pixsmooth::Pixel> lock);
    pixsmooth::Result<pixsmooth::Image> smooth(const pixsmooth::Image& picture, bool threaded,
                                               std::span<const pixsmooth::Pixel> lock);
    pixsmooth::Result<std::vector<pixsmooth::Pixel>>
    lockPaletteOf(const pixsmooth::Image& loaded) const;
    pixsmooth::DecodeOptions decodeOptions() const;
    std::vector<pixsmooth::Pixel>
    filteredPaletteOrder(const pixsmooth::Image& loaded, const pixsmooth::FormatInfo& format,
                         std::span<const pixsmooth::Pixel> lock) const;
    // How the outputs are encoded, their palette beginning with `paletteOrder`.
    pixsmooth::EncodeOptions encodeOptions(std::span<const pixsmooth::Pixel> paletteOrder) const;

    const BatchOptions& options_;
    std::vector<Job> jobs_;
    OutputWriters writers_;
    unsigned threads_;
    MemoryBudget budget_;
    Reporter reporter_;
    std::atomic<std::size_t> nextJob_{0};
    std::mutex bigPicture_;
};
} // namespace batch
