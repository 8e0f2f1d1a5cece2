// SPDX-License-Identifier: MIT
// smoothFileInPasses() for PNG files: the file's bytes are read whole (they
// are compressed, so far below the picture), decoded band by band in pass
// one and, where the loaded file's layout is only known once every pixel
// was seen, decoded once more while pass two runs.
#include "api/png_passes.hpp"

#include "api/pass_outputs.hpp"
#include "api/rest_reading.hpp"
#include "filter/filter_pass.hpp"
#include "io/picture_input.hpp"
#include "output/output_file.hpp"
#include "png/png_codec.hpp"
#include "rules/weight_table.hpp"
#include "stream/png_stream.hpp"
#include "tga/tga_byte_sources.hpp"
#include "util/parallel.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace pixsmooth::detail {

namespace {

// What the run writes, as the options tell it.
struct PngChoices {
    bool truecolor = false;
    // The loaded file's palette where it is known before its rows: the
    // file's own, which lists every pixel's colour.
    std::optional<png::Layout> loadedLayout;
    std::vector<Pixel> loadedPaletteOrder;
};

PngChoices choicesOf(const png::BandReader& reader, const PassesOptions& options) {
    PngChoices choices;
    choices.truecolor = options.truecolor;
    if (options.loadedPaletteFirst) {
        choices.loadedPaletteOrder = reader.palette();
    }
    if (!options.truecolor && !choices.loadedPaletteOrder.empty()) {
        if (std::optional<ColorOrder> order = ColorOrder::startingWith(reader.palette())) {
            choices.loadedLayout = png::indexedLayout(std::move(*order));
        }
    }
    return choices;
}

// The palette the smoothed file begins with, as the tool picks it: the
// loaded picture's (its file's own, else its colours in order, where they
// fit and the file is indexed); none otherwise.
std::vector<Pixel> smoothedPaletteOrder(const PngChoices& choices, const PassesOptions& options,
                                        const LoadedPngSink& loaded) {
    if (!options.loadedPaletteFirst || !choices.loadedPaletteOrder.empty() || choices.truecolor) {
        return choices.loadedPaletteOrder;
    }
    const ColorOrder* colors = loaded.colors();
    return colors != nullptr ? colors->entries() : std::vector<Pixel>{};
}

// Whether the smoothed picture is opaque, where that is known before it is
// made: it is when every colour is, and it is not when a pixel on the
// picture's edge, which every frame keeps as loaded, is not.
std::optional<bool> smoothedOpacity(const StreamedPicture& picture) {
    bool opaque = true;
    for (int i = 0; i < picture.palette.count; ++i) {
        opaque = opaque && picture.palette.colors[std::size_t(i)].alpha == 255;
    }
    if (opaque) {
        return true;
    }
    for (int x = 0; x < picture.width; ++x) {
        if (picture.frame.at(x, 0).alpha != 255 ||
            picture.frame.at(x, picture.height - 1).alpha != 255) {
            return false;
        }
    }
    for (int y = 0; y < picture.height; ++y) {
        if (picture.frame.at(0, y).alpha != 255 ||
            picture.frame.at(picture.width - 1, y).alpha != 255) {
            return false;
        }
    }
    return std::nullopt;
}

// Pass two, and what it leaves to do: the smoothed file written from the
// kept indices, or from the picture smoothed again once its alpha is known.
Failure writeSmoothed(StreamedPicture& picture, PassOutput& output, const std::vector<Pixel>& order,
                      const PassesOptions& options, unsigned threads, int bandRows) {
    const bool truecolor = options.truecolor;
    const FilterPalette palette = exportFilterPalette(picture.palette);
    const WeightTable weights = presetWeightTable(options.smoothing.preset);
    IndexMap kept;
    if (!truecolor) {
        kept.resize(picture.indices.size());
    }
    SmoothedPngSink smoothed(output.sinkFile(), picture.width, picture.height, order, truecolor,
                             smoothedOpacity(picture), kept);
    if (const Failure failure =
            filterInBands(picture, palette, weights, smoothed, threads, bandRows);
        failure != Failure::None) {
        return failure;
    }
    switch (smoothed.left()) {
    case SmoothedPngSink::Left::Nothing:
        output.wrote(smoothed.finish(), smoothed.bytesWritten());
        return Failure::None;
    case SmoothedPngSink::Left::WriteIndexed: {
        // The index map has served.
        picture.indices = {};
        PngFileSink file(output.sinkFile(), picture.width, picture.height, smoothed.layout());
        const bool whole = writeIndexedRows(smoothed.kept().keptIndices(), *smoothed.kept().order(),
                                            picture.width, file, bandRows);
        output.wrote(whole && file.finish(), file.bytesWritten());
        return Failure::None;
    }
    case SmoothedPngSink::Left::SmoothAgain: {
        kept = {};
        PngFileSink file(output.sinkFile(), picture.width, picture.height, smoothed.layout());
        const Failure failure = filterInBands(picture, palette, weights, file, threads, bandRows);
        output.wrote(file.finish(), file.bytesWritten());
        return failure;
    }
    }
    return Failure::None;
}

Result<PassesOutcome> runPasses(png::BandReader reader, std::span<const std::uint8_t> bytes,
                                const PassesOptions& options, int bandRows) {
    const int width = reader.width();
    const int height = reader.height();
    std::array<PassOutput, 2> outputs = {
        openPassOutput(options.loadedPath, options.temporaryNames),
        openPassOutput(options.smoothedPath, options.temporaryNames)};
    // The encoder on the writing thread sets the pace on most pictures:
    // filtering threads beyond what keeps ahead of it only take its core
    // (measured on the benchmark's PNG pictures, all cores of 15: four and
    // eight took a tenth to a quarter less than fifteen on art and noise,
    // and eight did best on the stripes, which the blend sets the pace of).
    constexpr unsigned mostThreads = 8;
    const unsigned threads =
        std::min(passThreadsFor(width, height, options.smoothing.threads), mostThreads);
    const PngChoices choices = choicesOf(reader, options);
    // With threads to spare the loaded file is written beside pass two, from
    // the file decoded again, even where its layout is known before its
    // rows: its encoding then overlaps the smoothed file's instead of adding
    // to it. On one thread it is written in pass one where it can be, else
    // after pass two.
    const bool besidePassTwo = threads > 1 && usableCores() > 1;
    const bool loadedInPassOne = choices.loadedLayout && !besidePassTwo;
    // Where the layout is known, pass one need only look at the alpha.
    LoadedPngSink loaded(
        outputs[0].sinkFile(), width, height, loadedInPassOne ? choices.loadedLayout : std::nullopt,
        choices.loadedPaletteOrder, choices.truecolor || choices.loadedLayout.has_value());
    Result<StreamedPicture> indexed;
    {
        const PngBandSource source(reader);
        indexed = readInBands(source, loaded, threads, bandRows);
        if (!indexed) {
            const bool fromTheFile = indexed.failure != Failure::TooManyColors &&
                                     indexed.failure != Failure::NotEnoughMemory;
            return failedPasses(indexed.failure, fromTheFile ? source.failureDetail() : "",
                                indexed.cause);
        }
    }
    // An interlaced file's decoded picture goes before the file is decoded
    // again.
    reader = {};
    const std::vector<Pixel> order = smoothedPaletteOrder(choices, options, loaded);
    std::optional<PngFileSink> loadedFile;
    if (loaded.written()) {
        outputs[0].wrote(loaded.finish(), loaded.bytesWritten());
    } else if (outputs[0].file) {
        loadedFile.emplace(outputs[0].sinkFile(), width, height,
                           choices.loadedLayout ? *choices.loadedLayout : loaded.layout());
    }
    const auto writeLoaded = [&] {
        const bool decoded = decodeInto(bytes, options.decoding.memoryLimit, *loadedFile, bandRows);
        outputs[0].wrote(decoded && loadedFile->finish(), loadedFile->bytesWritten());
    };
    std::jthread loadedWriter;
    if (loadedFile && besidePassTwo) {
        try {
            loadedWriter = std::jthread(writeLoaded);
        } catch (const std::system_error&) {
            writeLoaded();
        }
    }
    const Failure failure =
        writeSmoothed(indexed.value, outputs[1], order, options, threads, bandRows);
    if (loadedWriter.joinable()) {
        loadedWriter.join();
    } else if (loadedFile && !besidePassTwo && failure == Failure::None) {
        writeLoaded();
    }
    if (failure != Failure::None) {
        return failedPasses(failure);
    }
    commitPassOutputs(outputs);
    return PassesOutcome{true,
                         {std::size_t(indexed.value.palette.count), indexed.value.doubledWidth},
                         saveOutcome(outputs[0]),
                         saveOutcome(outputs[1])};
}

} // namespace

std::optional<Result<PassesOutcome>> smoothPngInPasses(const std::string& path,
                                                       const PassesOptions& options, int bandRows) {
    if (!tga::regularFileSize(path)) {
        return std::nullopt;
    }
    PictureInput input = PictureInput::open(path);
    // A file that cannot be read, is no PNG file or whose header load()
    // refuses goes the usual way, which tells why in its own words.
    if (input.error() != 0 || !input.readStart() || !png::hasPngSignature(input.bytes()) ||
        !inspect(input.bytes(), options.decoding)) {
        return std::nullopt;
    }
    if (RestRead read = readRestUnderLimit(input, png::fileExtent, options.decoding.memoryLimit);
        read.failure != Failure::None) {
        return failedPasses(read.failure, std::move(read.detail));
    }
    Result<png::BandReader> reader =
        png::BandReader::open(input.bytes(), options.decoding.memoryLimit);
    if (!reader) {
        return failedPasses(reader.failure, std::move(reader.detail), reader.cause);
    }
    return runPasses(std::move(reader.value), input.bytes(), options, bandRows);
}

} // namespace pixsmooth::detail
