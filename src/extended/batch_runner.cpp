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
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace batch {
namespace {

namespace fs = std::filesystem;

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
    return {false, messageLine(job.shown, messageText(failure, detail)),
            failure == pixsmooth::Failure::NotEnoughMemory};
}

template <typename T> Outcome failure(const Job& job, const pixsmooth::Result<T>& result) {
    return {false, messageLine(job.shown, pixsmooth::failureText(result)),
            result.failure == pixsmooth::Failure::NotEnoughMemory};
}

Outcome together(const Outcome& first, const Outcome& second) {
    return {first.written && second.written, first.messages + second.messages,
            first.outOfMemory || second.outOfMemory};
}

// Big pictures written as PNG with their picture as loaded: both files are
// encoded while the filter runs.
bool encodesTogether(const Job& job, const pixsmooth::FormatInfo& format, bool threaded) {
    return format.encodesSlowly && !job.loaded.empty() && threaded;
}

OutputPath outputPathOf(const Job& job, const pixsmooth::FormatInfo& format, std::uint64_t pixels) {
    if (job.fromStandardInput) {
        return OutputPath::StandardOutput;
    }
    if (encodesTogether(job, format, pixels >= bigPicturePixels)) {
        return OutputPath::PngFilesTogether;
    }
    return format.format == pixsmooth::Format::Tga ? OutputPath::TgaFiles : OutputPath::PngFiles;
}

// A file read again gives the same picture; a stream has given its bytes.
bool canBeReadAgain(const Job& job) {
    struct stat status {};
    return !job.fromStandardInput && ::stat(job.source.c_str(), &status) == 0 &&
           S_ISREG(status.st_mode);
}

// The file is closed once its picture is read.
pixsmooth::Result<pixsmooth::Image> readPicture(pixsmooth::PictureFile file,
                                                const pixsmooth::DecodeOptions& options) {
    return file.readPicture(options);
}

// The palette that both PNG files of a picture begin with, so that the
// picture as loaded comes back with its own and the filtered picture's new
// colours follow it: the file's own palette, else the input's colours in the
// order of first appearance. None where no indexed file is written.
std::vector<pixsmooth::Pixel> inputPalette(const pixsmooth::Image& loaded,
                                           const pixsmooth::FormatInfo& format, bool truecolor) {
    if (!loaded.palette.empty() || format.format != pixsmooth::Format::Png || truecolor) {
        return loaded.palette;
    }
    return pixsmooth::exactColorsInOrder(loaded).value;
}

Outcome saveOne(const OutputWriters& writers, const Job& job, const pixsmooth::FormatInfo& format,
                const fs::path& path, const pixsmooth::Image& picture,
                const pixsmooth::SaveOptions& options) {
    if (path.empty()) {
        return {true, {}};
    }
    if (const auto saved = writers.save(path.string(), picture, format.format, options); !saved) {
        return {false, saveFailedLine(job.shown, path, saved.detail),
                saved.failure == pixsmooth::Failure::NotEnoughMemory};
    }
    return {true, {}};
}

// A big picture's two files (`threaded`) are encoded and written at the same
// time, small ones one after the other on their worker.
Outcome save(const OutputWriters& writers, const Job& job, const pixsmooth::FormatInfo& format,
             const pixsmooth::Image& loaded, const pixsmooth::Image& filtered, bool threaded,
             const std::array<pixsmooth::SaveOptions, 2>& options) {
    const std::array<std::pair<const fs::path*, const pixsmooth::Image*>, 2> outputs = {
        {{&job.loaded, &loaded}, {&job.filtered, &filtered}}};
    std::array<Outcome, 2> outcomes;
    const auto saveOutput = [&](std::size_t i) {
        try {
            outcomes[i] =
                saveOne(writers, job, format, *outputs[i].first, *outputs[i].second, options[i]);
        } catch (const std::bad_alloc&) {
            outcomes[i] = {false, saveFailedLine(job.shown, *outputs[i].first, {}), true};
        }
    };
    if (threaded) {
        runInParallel(outputs.size(), saveOutput);
    } else {
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            saveOutput(i);
        }
    }
    return together(outcomes[0], outcomes[1]);
}

Outcome writeToStandardOutput(const OutputWriters& writers, const Job& job,
                              const pixsmooth::FormatInfo& format, const pixsmooth::Image& filtered,
                              const pixsmooth::EncodeOptions& options) {
    const pixsmooth::Result<std::vector<std::uint8_t>> encoded =
        writers.encode(filtered, format.format, options);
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

Runner::Runner(const BatchOptions& options, std::vector<Job> jobs, OutputWriters writers)
    : options_(options), jobs_(std::move(jobs)), writers_(std::move(writers)),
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

// A picture that ran out of memory beside others is tried again once they
// are done, alone; the first attempt's messages go.
Outcome Runner::processWithin(Job& job) {
    Attempt first = attempt(job, Sharing::BesideOthers);
    if (!first.outcome.outOfMemory || !first.besideOthers || !canBeReadAgain(job)) {
        return std::move(first.outcome);
    }
    return attempt(job, Sharing::Alone).outcome;
}

Runner::Attempt Runner::attempt(Job& job, Sharing sharing) {
    try {
        return process(job, sharing);
    } catch (const std::bad_alloc&) {
        return {failure(job, pixsmooth::Failure::NotEnoughMemory, {})};
    }
}

Runner::Attempt Runner::process(Job& job, Sharing sharing) {
    if (!job.refusal.empty()) {
        return {{false, messageLine(job.shown, job.refusal)}};
    }
    pixsmooth::Result<pixsmooth::PictureFile> input = inputOf(job);
    if (!input) {
        return {failure(job, input)};
    }
    // A file of no format the library reads, or too big for the memory
    // limit, is refused from its header, before the budget is asked.
    const pixsmooth::Result<pixsmooth::PictureInfo> header =
        input.value.readHeader(decodeOptions());
    if (!header) {
        return {failure(job, header)};
    }
    const pixsmooth::FormatInfo& outputFormat = job.outputFormat  ? *job.outputFormat
                                                : options_.format ? *options_.format
                                                                  : infoOf(header.value.format);
    const std::uint64_t pixels =
        std::uint64_t(header.value.width) * std::uint64_t(header.value.height);
    if (goesInPasses(job, header.value, outputFormat)) {
        // A PNG file's bytes are held whole while it is smoothed.
        const std::uint64_t heldFileBytes = header.value.format == pixsmooth::Format::Png
                                                ? input.value.expectedBytes(decodeOptions())
                                                : 0;
        if (std::optional<Attempt> streamed =
                processInPasses(job, sharing, pixels, heldFileBytes)) {
            return std::move(*streamed);
        }
    }
    const std::uint64_t bytes = bytesInProcess(pixels, input.value.expectedBytes(decodeOptions()),
                                               outputPathOf(job, outputFormat, pixels));
    // Held until the outputs are written.
    const MemoryBudget::Lease lease =
        sharing == Sharing::Alone ? budget_.acquireAlone() : budget_.acquire(bytes);
    Outcome outcome;
    try {
        outcome = processRead(job, std::move(input.value), outputFormat);
    } catch (const std::bad_alloc&) {
        outcome = failure(job, pixsmooth::Failure::NotEnoughMemory, {});
    }
    return {std::move(outcome), lease.shared()};
}

// A big TGA or PNG picture written in its own format, smoothed as it is,
// takes two passes over bands of rows, which hold its index map alone (and
// a PNG file's bytes, and the smoothed picture's indices).
bool Runner::goesInPasses(const Job& job, const pixsmooth::PictureInfo& header,
                          const pixsmooth::FormatInfo& outputFormat) const {
    const std::uint64_t pixels = std::uint64_t(header.width) * std::uint64_t(header.height);
    const bool streamedFormat =
        header.format == pixsmooth::Format::Tga || header.format == pixsmooth::Format::Png;
    return !job.fromStandardInput && streamedFormat && outputFormat.format == header.format &&
           pixels >= bigPicturePixels && options_.grid.cellWidth == 0 &&
           !options_.lockToOwnPalette && options_.lockPalette.empty();
}

// None when the file is not one the passes take, having written nothing:
// it then goes the usual way, under its own share of the budget.
std::optional<Runner::Attempt> Runner::processInPasses(const Job& job, Sharing sharing,
                                                       std::uint64_t pixels,
                                                       std::uint64_t heldFileBytes) {
    const MemoryBudget::Lease lease =
        sharing == Sharing::Alone
            ? budget_.acquireAlone()
            : budget_.acquire(bytesInProcess(pixels, 0, OutputPath::TgaFilesInPasses) +
                              heldFileBytes);
    pixsmooth::PassesOptions passes;
    passes.loadedPath = job.loaded.string();
    passes.smoothedPath = job.filtered.string();
    passes.smoothing.preset = options_.preset;
    passes.smoothing.threads = threads_;
    passes.decoding = decodeOptions();
    passes.temporaryNames = options_.temporaryNames;
    passes.truecolor = options_.truecolor;
    passes.loadedPaletteFirst = true;
    pixsmooth::Result<pixsmooth::PassesOutcome> result;
    {
        const std::lock_guard bigPictureTurn(bigPicture_);
        result = writers_.smoothInPasses(job.source.string(), passes);
    }
    if (result.ok() && !result.value.streamed) {
        return std::nullopt;
    }
    if (!result) {
        return Attempt{failure(job, result), lease.shared()};
    }
    const auto saved = [&job](const fs::path& path, const pixsmooth::Result<std::uint64_t>& save) {
        if (save) {
            return Outcome{true, {}};
        }
        return Outcome{false, saveFailedLine(job.shown, path, save.detail),
                       save.failure == pixsmooth::Failure::NotEnoughMemory};
    };
    return Attempt{together(saved(job.loaded, result.value.loadedSave),
                            saved(job.filtered, result.value.smoothedSave)),
                   lease.shared()};
}

Outcome Runner::processRead(const Job& job, pixsmooth::PictureFile input,
                            const pixsmooth::FormatInfo& outputFormat) {
    const auto loaded = readPicture(std::move(input), decodeOptions());
    if (!loaded) {
        return failure(job, loaded);
    }
    const auto lock = lockPaletteOf(loaded.value);
    if (!lock) {
        return failure(job, lock);
    }
    const bool threaded = loaded.value.pixels.size() >= bigPicturePixels;
    if (encodesTogether(job, outputFormat, threaded)) {
        return smoothAndSaveOverlapped(job, outputFormat, loaded.value, lock.value);
    }
    const auto filtered = smooth(loaded.value, threaded, lock.value);
    if (!filtered) {
        return failure(job, filtered);
    }
    const std::vector<pixsmooth::Pixel> palette =
        filteredPaletteOrder(loaded.value, outputFormat, lock.value);
    if (job.fromStandardInput) {
        return writeToStandardOutput(writers_, job, outputFormat, filtered.value,
                                     encodeOptions(palette));
    }
    return save(
        writers_, job, outputFormat, loaded.value, filtered.value, threaded,
        {pixsmooth::SaveOptions{options_.temporaryNames, encodeOptions(loaded.value.palette)},
         pixsmooth::SaveOptions{options_.temporaryNames, encodeOptions(palette)}});
}

pixsmooth::EncodeOptions
Runner::encodeOptions(std::span<const pixsmooth::Pixel> paletteOrder) const {
    return {.truecolor = options_.truecolor, .paletteOrder = paletteOrder};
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
                                        const pixsmooth::Image& loaded,
                                        std::span<const pixsmooth::Pixel> lock) {
    pixsmooth::Result<std::vector<std::uint8_t>> loadedFile;
    pixsmooth::Result<pixsmooth::Image> filtered;
    pixsmooth::Result<std::vector<std::uint8_t>> filteredFile;
    runInParallel(2, [&](std::size_t part) {
        try {
            if (part == 0) {
                loadedFile = writers_.encode(loaded, format.format, encodeOptions(loaded.palette));
                return;
            }
            const std::vector<pixsmooth::Pixel> palette =
                filteredPaletteOrder(loaded, format, lock);
            filtered = smooth(loaded, true, lock);
            if (filtered) {
                filteredFile =
                    writers_.encode(filtered.value, format.format, encodeOptions(palette));
            }
        } catch (const std::bad_alloc&) {
            (part == 0 ? loadedFile.failure : filteredFile.failure) =
                pixsmooth::Failure::NotEnoughMemory;
        }
    });
    if (!filtered) {
        return failure(job, filtered);
    }
    Outcome outcome{true, {}};
    for (const auto& [path, file] :
         {std::pair{&job.loaded, &loadedFile}, std::pair{&job.filtered, &filteredFile}}) {
        pixsmooth::Failure failed = file->failure;
        std::string detail = file->detail;
        if (*file) {
            const auto saved = pixsmooth::saveBytes(path->string(), file->value,
                                                    {.temporaryNames = options_.temporaryNames});
            failed = saved.failure;
            detail = saved.detail;
        }
        if (failed != pixsmooth::Failure::None) {
            outcome = together(outcome, {false, saveFailedLine(job.shown, *path, detail),
                                         failed == pixsmooth::Failure::NotEnoughMemory});
        }
    }
    return outcome;
}

// Big pictures (`threaded`) are smoothed on all the jobs' threads, one such
// picture at a time; others take one thread each.
pixsmooth::Result<pixsmooth::Image> Runner::smooth(const pixsmooth::Image& picture, bool threaded,
                                                   std::span<const pixsmooth::Pixel> lock) {
    const pixsmooth::SmoothOptions options{.preset = options_.preset,
                                           .threads = threaded ? threads_ : 1,
                                           .grid = options_.grid,
                                           .lockPalette = lock};
    if (!threaded) {
        return pixsmooth::smooth(picture, options);
    }
    const std::lock_guard bigPictureTurn(bigPicture_);
    return pixsmooth::smooth(picture, options);
}

// The one place that chooses the colours the filtered picture is locked to,
// in the order its file is to list them; empty when it is not locked.
// --palette's file gives them, or with --palette-lock the picture as
// loaded: its file's own palette, else its colours in the order they first
// appear.
pixsmooth::Result<std::vector<pixsmooth::Pixel>>
Runner::lockPaletteOf(const pixsmooth::Image& loaded) const {
    if (!options_.lockToOwnPalette) {
        return options_.lockPalette;
    }
    if (!loaded.palette.empty()) {
        return loaded.palette;
    }
    return pixsmooth::colorsInOrder(loaded);
}

// The palette the filtered PNG file begins with: the one the picture is
// locked to, so that the file lists exactly it (and transparent black after
// it, where the lock made a pixel transparent that the palette has no
// transparent colour for), else the input's.
std::vector<pixsmooth::Pixel>
Runner::filteredPaletteOrder(const pixsmooth::Image& loaded, const pixsmooth::FormatInfo& format,
                             std::span<const pixsmooth::Pixel> lock) const {
    if (!lock.empty()) {
        return {lock.begin(), lock.end()};
    }
    return inputPalette(loaded, format, options_.truecolor);
}

pixsmooth::DecodeOptions Runner::decodeOptions() const {
    return {.tga = pixsmooth::TgaPolicy::Any, .memoryLimit = options_.memoryLimit};
}
} // namespace batch
