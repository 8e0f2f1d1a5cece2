// SPDX-License-Identifier: MIT
// The public header's smoothFileInPasses(), over the two passes of
// stream/picture_stream.hpp with TGA files at both ends.
#include "filter/filter_pass.hpp"
#include "io/picture_input.hpp"
#include "output/output_file.hpp"
#include "rules/weight_table.hpp"
#include "stream/picture_stream.hpp"
#include "stream/tga_stream.hpp"
#include "tga/tga_band_reader.hpp"
#include "tga/tga_encoder.hpp"
#include "util/parallel.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <system_error>

namespace pixsmooth {

namespace {

using detail::PendingFile;

const std::error_code noMemory = std::make_error_code(std::errc::not_enough_memory);

// One of the two files: pending until both passes are done, or why it
// cannot be written.
struct Output {
    bool wanted = false;
    std::optional<PendingFile> file;
    std::error_code error;
    bool written = false;
    std::uint64_t bytes = 0;

    PendingFile* sinkFile() { return file ? &*file : nullptr; }
    // As save() tells why: the system's reason, else a buffer not had.
    void fail() {
        error = file && file->error() ? file->error() : (error ? error : noMemory);
        file.reset();
    }
};

// Opens the file with its space set aside, as save() does.
Output openOutput(const std::string& path, std::uint64_t bytes, TemporaryNames* names) {
    Output output;
    output.wanted = !path.empty();
    output.bytes = bytes;
    if (!output.wanted) {
        return output;
    }
    try {
        output.file = PendingFile::create(path, names, output.error);
        if (!output.file) {
            output.error = output.error ? output.error : std::make_error_code(std::errc::io_error);
        } else if (!output.file->reserve(bytes)) {
            output.fail();
        }
    } catch (const std::bad_alloc&) {
        output.file.reset();
        output.error = noMemory;
    }
    return output;
}

Result<std::uint64_t> saveOutcome(const Output& output) {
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

// The one place the files are given their names: together, each written
// whole by its pass, with one wait for the disk.
void commitOutputs(std::array<Output, 2>& outputs) {
    std::array<PendingFile*, 2> toCommit{};
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].file && !outputs[i].written) {
            outputs[i].fail();
        }
        toCommit[i] = outputs[i].file ? &*outputs[i].file : nullptr;
    }
    std::vector<char> committed(outputs.size(), 0);
    try {
        committed = detail::commitTogether(toCommit);
    } catch (const std::bad_alloc&) {
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].file && committed[i] == 0) {
            outputs[i].fail();
        }
        outputs[i].file.reset();
    }
}

// How far the picture of a file that starts as a TGA file reaches, told as
// decode() tells the format: none for a PNG file, or one of another kind,
// which goes the usual way.
std::optional<std::uint64_t> tgaExtentOf(const std::string& path) {
    std::array<std::uint8_t, 64> start{};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    const std::size_t count = std::fread(start.data(), 1, start.size(), file);
    std::fclose(file);
    const auto bytes = std::span<const std::uint8_t>(start).first(count);
    const Result<Format> format = formatOf(bytes);
    if (!format.ok() || format.value != Format::Tga) {
        return std::nullopt;
    }
    return detail::tga::fileExtent(bytes);
}

std::optional<detail::tga::BandReader> bandReaderOf(const std::string& path,
                                                    const DecodeOptions& options) {
    const std::optional<std::uint64_t> size = detail::tga::regularFileSize(path);
    const std::optional<std::uint64_t> extent = size ? tgaExtentOf(path) : std::nullopt;
    // A picture past the cap is refused by the usual way, in its own words.
    // The cap is on the bytes the picture reaches, as load() reads them: not
    // on a footer or other bytes after them.
    if (!extent || std::min(*size, *extent) > detail::fileCapOf(options.memoryLimit)) {
        return std::nullopt;
    }
    return detail::tga::BandReader::open(path, {options.tga, options.memoryLimit});
}

unsigned threadsFor(int width, int height, unsigned threads) {
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (threads == 0) {
        return pixels >= detail::bigPicturePixels ? detail::usableCores() : 1;
    }
    return detail::filterThreadCount(width, height, threads);
}

Result<PassesOutcome> failedPasses(Failure failure, FailureCause cause = {}) {
    PassesOutcome streamed;
    streamed.streamed = true;
    return {std::move(streamed), failure, {}, cause};
}

Result<PassesOutcome> runPasses(detail::tga::BandReader& reader, const PassesOptions& options) {
    const int width = reader.width();
    const int height = reader.height();
    const std::uint64_t fileBytes = detail::tga::tgaFileSize(width, height);
    std::array<Output, 2> outputs = {
        openOutput(options.loadedPath, fileBytes, options.temporaryNames),
        openOutput(options.smoothedPath, fileBytes, options.temporaryNames)};
    const unsigned threads = threadsFor(width, height, options.smoothing.threads);
    const detail::TgaBandSource source(reader);
    detail::TgaFileSink loaded(outputs[0].sinkFile(), width, height);
    Result<detail::StreamedPicture> indexed = detail::readInBands(source, loaded, threads);
    outputs[0].written = loaded.finish();
    if (!indexed) {
        return failedPasses(indexed.failure, indexed.cause);
    }
    const detail::WeightTable weights = detail::presetWeightTable(options.smoothing.preset);
    detail::TgaFileSink smoothed(outputs[1].sinkFile(), width, height);
    const Failure failure =
        detail::filterInBands(indexed.value, detail::exportFilterPalette(indexed.value.palette),
                              weights, smoothed, threads);
    outputs[1].written = smoothed.finish();
    if (failure != Failure::None) {
        return failedPasses(failure);
    }
    commitOutputs(outputs);
    return PassesOutcome{true,
                         {std::size_t(indexed.value.palette.count), indexed.value.doubledWidth},
                         saveOutcome(outputs[0]),
                         saveOutcome(outputs[1])};
}

} // namespace

Result<PassesOutcome> smoothFileInPasses(const std::string& path, const PassesOptions& options) {
    const SmoothOptions& smoothing = options.smoothing;
    if (smoothing.preset < firstPreset || smoothing.preset > lastPreset ||
        smoothing.grid.cellWidth != 0 || !smoothing.lockPalette.empty()) {
        return {{}, Failure::InvalidArgument};
    }
    try {
        std::optional<detail::tga::BandReader> reader = bandReaderOf(path, options.decoding);
        if (!reader) {
            return {};
        }
        return runPasses(*reader, options);
    } catch (const std::bad_alloc&) {
        return failedPasses(Failure::NotEnoughMemory);
    }
}

} // namespace pixsmooth
