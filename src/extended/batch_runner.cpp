// SPDX-License-Identifier: MIT
#include "extended/batch_runner.hpp"

#include "extended/notices.hpp"
#include "extended/parallel_work.hpp"
#include "extended/shown_text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace batch {
namespace {

namespace fs = std::filesystem;

// A picture in process holds its pixels as loaded (4 bytes a pixel), its
// index map (1) and the filtered picture (4); its file's bytes go once it is
// decoded, but count as well, to stay on the safe side.
constexpr std::uint64_t workingBytesPerPixel = 9;

std::string messageLine(std::string_view shown, std::string_view reason) {
    return "pixsmooth: " + std::string(shown) + ": " + std::string(reason) + "\n";
}

// The line for an output that could not be written, with the reason where
// there is one.
std::string saveFailedLine(std::string_view shown, const fs::path& output,
                           std::string_view reason) {
    return messageLine(shown, messageText(pixsmooth::Failure::CannotWrite,
                                          shownName(output.string()) +
                                              (reason.empty() ? "" : ": " + std::string(reason))));
}

// Writes all of `bytes` to `stream`: none when they got there, else the
// system's reason, which is unknown (none either, but the call failed) only
// where the C library gave none.
std::optional<std::error_code> writeAll(std::FILE* stream, std::span<const std::uint8_t> bytes) {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
        std::fflush(stream) == 0) {
        return std::nullopt;
    }
    return std::error_code(errno, std::generic_category());
}

// The summary is for someone watching a terminal; a script has the exit
// status and the messages, and a run that reads standard input is a
// stage of a pipeline, which like any filter keeps quiet when all went well.
bool summaryWanted(const BatchOptions& options) {
    return !options.quiet && ::isatty(STDERR_FILENO) == 1 &&
           std::find(options.inputs.begin(), options.inputs.end(), "-") == options.inputs.end();
}

Outcome failure(const Job& job, pixsmooth::Failure failure, std::string_view detail) {
    return {false, messageLine(job.shown, messageText(failure, detail))};
}

template <typename T> Outcome failure(const Job& job, const pixsmooth::Result<T>& result) {
    return {false, messageLine(job.shown, pixsmooth::failureText(result))};
}

// The file is closed once its picture is read.
pixsmooth::Result<pixsmooth::Image> readPicture(pixsmooth::PictureFile file,
                                                const pixsmooth::DecodeOptions& options) {
    return file.readPicture(options);
}

std::string saveOne(const Job& job, const pixsmooth::FormatInfo& format, const fs::path& path,
                    const pixsmooth::Image& picture, const pixsmooth::SaveOptions& options) {
    if (path.empty()) {
        return {};
    }
    if (const auto saved = pixsmooth::save(path.string(), picture, format.format, options);
        !saved) {
        return saveFailedLine(job.shown, path, saved.detail);
    }
    return {};
}

// A big picture's two files are encoded and written at the same time,
// small ones one after the other on their worker.
Outcome save(const Job& job, const pixsmooth::FormatInfo& format, const pixsmooth::Image& loaded,
             const pixsmooth::Image& filtered, const pixsmooth::SaveOptions& options) {
    const std::array<std::pair<const fs::path*, const pixsmooth::Image*>, 2> outputs = {
        {{&job.loaded, &loaded}, {&job.filtered, &filtered}}};
    std::array<std::string, 2> messages;
    const auto saveOutput = [&](std::size_t i) {
        try {
            messages[i] = saveOne(job, format, *outputs[i].first, *outputs[i].second, options);
        } catch (const std::bad_alloc&) {
            messages[i] = saveFailedLine(job.shown, *outputs[i].first, {});
        }
    };
    if (loaded.pixels.size() >= bigPicturePixels) {
        runInParallel(outputs.size(), saveOutput);
    } else {
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            saveOutput(i);
        }
    }
    return {messages[0].empty() && messages[1].empty(), messages[0] + messages[1]};
}

Outcome writeToStandardOutput(const Job& job, const pixsmooth::FormatInfo& format,
                              const pixsmooth::Image& filtered) {
    const pixsmooth::Result<std::vector<std::uint8_t>> encoded =
        pixsmooth::encode(filtered, format.format);
    if (!encoded) {
        return failure(job, encoded);
    }
    const std::optional<std::error_code> error = writeAll(stdout, encoded.value);
    if (!error) {
        return {true, {}};
    }
    const std::string detail =
        noticeText(Notice::StandardOutput) + (*error ? ": " + error->message() : "");
    return failure(job, pixsmooth::Failure::CannotWrite, detail);
}

} // namespace

Runner::Runner(const BatchOptions& options, std::vector<Job> jobs)
    : options_(options), jobs_(std::move(jobs)),
      threads_(options.jobs != 0 ? options.jobs : pixsmooth::usableCores()),
      budget_(options.memoryLimit),
      reporter_(jobs_.size(), !options.quiet && ::isatty(STDERR_FILENO) == 1,
                summaryWanted(options)) {}

int Runner::run() {
    const std::size_t workers = std::min<std::size_t>(threads_, jobs_.size());
    runInParallel(workers, [this](std::size_t) { work(); });
    const std::size_t failed = reporter_.end().second;
    return failed == 0 ? 0 : 1;
}

void Runner::work() {
    for (std::size_t index; (index = nextJob_.fetch_add(1)) < jobs_.size();) {
        reporter_.finished(index, processWithin(jobs_[index]), jobs_);
    }
}

// A picture too big for the memory left fails alone; the others go on.
Outcome Runner::processWithin(Job& job) {
    try {
        return process(job);
    } catch (const std::bad_alloc&) {
        return failure(job, pixsmooth::Failure::NotEnoughMemory, {});
    }
}

Outcome Runner::process(Job& job) {
    if (!job.refusal.empty()) {
        return {false, messageLine(job.shown, job.refusal)};
    }
    pixsmooth::Result<pixsmooth::PictureFile> input = inputOf(job);
    if (!input) {
        return failure(job, input);
    }
    // A file of no format the library reads, or too big for the memory
    // limit, is refused from its header, before the budget is asked.
    const pixsmooth::Result<pixsmooth::PictureInfo> header =
        input.value.readHeader(decodeOptions());
    if (!header) {
        return failure(job, header);
    }
    const std::uint64_t pixels =
        std::uint64_t(header.value.width) * std::uint64_t(header.value.height);
    // Held until the outputs are written.
    const MemoryBudget::Lease lease =
        budget_.acquire(pixels * workingBytesPerPixel + input.value.expectedBytes(decodeOptions()));
    const auto loaded = readPicture(std::move(input.value), decodeOptions());
    if (!loaded) {
        return failure(job, loaded);
    }
    const pixsmooth::FormatInfo& outputFormat = job.outputFormat  ? *job.outputFormat
                                                : options_.format ? *options_.format
                                                                  : infoOf(header.value.format);
    if (outputFormat.encodesSlowly && !job.loaded.empty() &&
        loaded.value.pixels.size() >= bigPicturePixels) {
        return smoothAndSaveOverlapped(job, outputFormat, loaded.value);
    }
    const auto filtered = smooth(loaded.value);
    if (!filtered) {
        return failure(job, filtered);
    }
    return job.fromStandardInput ? writeToStandardOutput(job, outputFormat, filtered.value)
                                 : save(job, outputFormat, loaded.value, filtered.value,
                                        {.temporaryNames = options_.temporaryNames});
}

// The job's file as the planner opened it, else opened now.
pixsmooth::Result<pixsmooth::PictureFile> Runner::inputOf(Job& job) const {
    if (job.input) {
        pixsmooth::Result<pixsmooth::PictureFile> opened{std::move(*job.input)};
        job.input.reset();
        return opened;
    }
    if (job.fromStandardInput) {
        return {pixsmooth::PictureFile::fromDescriptor(STDIN_FILENO)};
    }
    return pixsmooth::PictureFile::open(job.source);
}

// The picture as loaded is encoded while the filter runs, then the
// filtered one; both files are written only once both are known, so that
// a picture the filter refuses leaves nothing behind.
Outcome Runner::smoothAndSaveOverlapped(const Job& job, const pixsmooth::FormatInfo& format,
                                        const pixsmooth::Image& loaded) {
    pixsmooth::Result<std::vector<std::uint8_t>> loadedFile;
    pixsmooth::Result<pixsmooth::Image> filtered;
    pixsmooth::Result<std::vector<std::uint8_t>> filteredFile;
    runInParallel(2, [&](std::size_t part) {
        try {
            if (part == 0) {
                loadedFile = pixsmooth::encode(loaded, format.format);
                return;
            }
            filtered = smooth(loaded);
            if (filtered) {
                filteredFile = pixsmooth::encode(filtered.value, format.format);
            }
        } catch (const std::bad_alloc&) {
            (part == 0 ? loadedFile.failure : filteredFile.failure) =
                pixsmooth::Failure::NotEnoughMemory;
        }
    });
    if (!filtered) {
        return failure(job, filtered);
    }
    std::string messages;
    for (const auto& [path, file] :
         {std::pair{&job.loaded, &loadedFile}, std::pair{&job.filtered, &filteredFile}}) {
        if (!*file) {
            messages += saveFailedLine(job.shown, *path, file->detail);
        } else if (const auto saved = pixsmooth::saveBytes(
                       path->string(), file->value, {.temporaryNames = options_.temporaryNames});
                   !saved) {
            messages += saveFailedLine(job.shown, *path, saved.detail);
        }
    }
    return {messages.empty(), messages};
}

// Pictures of at least bigPicturePixels are smoothed on all the jobs'
// threads, one such picture at a time; smaller ones take one thread each.
pixsmooth::Result<pixsmooth::Image> Runner::smooth(const pixsmooth::Image& picture) {
    if (picture.pixels.size() < bigPicturePixels) {
        return pixsmooth::smooth(picture, {.preset = options_.preset, .threads = 1});
    }
    const std::lock_guard lock(bigPicture_);
    return pixsmooth::smooth(picture, {.preset = options_.preset, .threads = threads_});
}

pixsmooth::DecodeOptions Runner::decodeOptions() const {
    return {.tga = pixsmooth::TgaPolicy::Any, .memoryLimit = options_.memoryLimit};
}
} // namespace batch
