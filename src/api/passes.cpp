// SPDX-License-Identifier: MIT
// The public header's smoothFileInPasses(), over the two passes of
// stream/picture_stream.hpp with TGA files at both ends.
#include "api/pass_outputs.hpp"
#include "api/png_passes.hpp"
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
#include <new>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <system_error>

namespace pixsmooth {

namespace {

using detail::PassOutput;

// How far the picture of a file that starts as a TGA file reaches, told as
// decode() tells the format: none for a PNG file, or one of another kind,
// which goes the usual way.
std::optional<std::uint64_t> tgaExtentOf(const std::string& path) {
    detail::PictureInput input = detail::PictureInput::open(path);
    if (input.error() != 0 || !input.readStart()) {
        return std::nullopt;
    }
    const Result<Format> format = formatOf(input.bytes());
    if (!format.ok() || format.value != Format::Tga) {
        return std::nullopt;
    }
    return detail::tga::fileExtent(input.bytes());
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

Result<PassesOutcome> runPasses(detail::tga::BandReader& reader, const PassesOptions& options) {
    const int width = reader.width();
    const int height = reader.height();
    const std::uint64_t fileBytes = detail::tga::tgaFileSize(width, height);
    std::array<PassOutput, 2> outputs = {
        detail::openPassOutput(options.loadedPath, options.temporaryNames, fileBytes),
        detail::openPassOutput(options.smoothedPath, options.temporaryNames, fileBytes)};
    const unsigned threads = detail::passThreadsFor(width, height, options.smoothing.threads);
    const detail::TgaBandSource source(reader);
    // The loaded file is written in pass two, at once with the smoothed one.
    detail::DroppingSink passOne;
    Result<detail::StreamedPicture> indexed = detail::readInBands(source, passOne, threads);
    if (!indexed) {
        return detail::failedPasses(indexed.failure, {}, indexed.cause);
    }
    const detail::WeightTable weights = detail::presetWeightTable(options.smoothing.preset);
    detail::TgaFileSink loaded(outputs[0].sinkFile(), width, height);
    detail::TgaFileSink smoothed(outputs[1].sinkFile(), width, height);
    const detail::LoadedInPassTwo loadedRows{loaded, source};
    const Failure failure =
        detail::filterInBands(indexed.value, detail::exportFilterPalette(indexed.value.palette),
                              weights, smoothed, threads, 0, &loadedRows);
    outputs[0].written = loaded.finish();
    outputs[1].written = smoothed.finish();
    if (failure != Failure::None) {
        return detail::failedPasses(failure);
    }
    detail::commitPassOutputs(outputs);
    return PassesOutcome{true,
                         {std::size_t(indexed.value.palette.count), indexed.value.doubledWidth},
                         detail::saveOutcome(outputs[0]),
                         detail::saveOutcome(outputs[1])};
}

} // namespace

Result<PassesOutcome> smoothFileInPasses(const std::string& path, const PassesOptions& options) {
    const SmoothOptions& smoothing = options.smoothing;
    if (smoothing.preset < firstPreset || smoothing.preset > lastPreset ||
        smoothing.grid.cellWidth != 0 || !smoothing.lockPalette.empty()) {
        return {{}, Failure::InvalidArgument};
    }
    try {
        if (std::optional<Result<PassesOutcome>> png = detail::smoothPngInPasses(path, options)) {
            return std::move(*png);
        }
        std::optional<detail::tga::BandReader> reader = bandReaderOf(path, options.decoding);
        if (!reader) {
            return {};
        }
        return runPasses(*reader, options);
    } catch (const std::bad_alloc&) {
        return detail::failedPasses(Failure::NotEnoughMemory);
    }
}

} // namespace pixsmooth
