// SPDX-License-Identifier: MIT
// The public header's smoothing: presets, colour counts, smooth() and
// smoothInto(), over the smoothing stages of filter/smooth.hpp.
#include "api/views.hpp"
#include "filter/filter_pass.hpp"
#include "filter/palette_lock.hpp"
#include "filter/sheet_grid.hpp"
#include "filter/smooth.hpp"
#include "rules/weight_table.hpp"
#include "util/ascii_case.hpp"
#include "util/large_buffers.hpp"
#include "util/parallel.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <pixsmooth/pixsmooth.hpp>
#include <string>

namespace pixsmooth {

namespace {

// Worked out at compile time and indexed by preset - 1, so preset 3 is entry 2. The index is not
// checked where it is used; argumentProblem() has to run first.
constexpr std::array<detail::WeightTable, lastPreset> presetTables = {
    detail::presetWeightTable(1), detail::presetWeightTable(2), detail::presetWeightTable(3),
    detail::presetWeightTable(4), detail::presetWeightTable(5)};

// "Corner shading" is the share of a colour that fills a corner of the
// neighbourhood beside the pixel (rules 15 to 23: 18 % by default). Measured on
// the example mushroom: presets 1, 2 and 4 change 242 or 243 pixels, by 56, 51
// and 82 on average (the sum of the red, green and blue differences); preset 3
// changes 51, and 42 of them take a neighbour's colour outright, since a lone
// colour of weight 0 replaces the pixel's own.
constexpr std::array<PresetDescription, lastPreset> descriptions = {{
    {1, "soft", "a little more corner shading than standard"},
    {2, "standard", "the rules' initial weights, the default"},
    {3, "crisp", "no corner shading: few changes, most to a neighbour's colour"},
    {4, "strong", "the most corner shading: the smoothest edges"},
    {5, "alias", "the weights of preset 1, kept for scripts that name it"},
}};
// Stops the build when a preset gains weights but no description, or the other way round.
static_assert(descriptions.size() == detail::presetWeights.size());

// The value is a default T that callers must not read as an answer; the failure marks the result.
template <typename T> Result<T> failed(Failure failure, std::string detail = {}) {
    return {T{}, failure, std::move(detail)};
}

// Carries failure, detail and cause over to a result of another type, leaving the old value
// behind. The detail is moved out, so `other` is spent afterwards.
template <typename T, typename U> Result<T> failedAs(Result<U>&& other) {
    return {T{}, other.failure, std::move(other.detail), other.cause};
}

// Why smoothing `picture` with `options` is refused; empty when it is not.
std::string argumentProblem(const ImageView& picture, const SmoothOptions& options) {
    // The first problem found is the one reported. This range check also keeps smoothChecked()'s
    // lookup in presetTables within its bounds.
    if (options.preset < firstPreset || options.preset > lastPreset) {
        return "no weight preset " + std::to_string(options.preset);
    }
    if (std::string problem = detail::gridProblem(options.grid); !problem.empty()) {
        return problem;
    }
    // A palette of exactly maxPaletteSize colours passes; one more is refused. An empty one passes
    // too and means that no lock is wanted.
    if (options.lockPalette.size() > std::size_t(detail::maxPaletteSize)) {
        return "a lock palette of " + std::to_string(options.lockPalette.size()) +
               " colors, above " + std::to_string(detail::maxPaletteSize);
    }
    return detail::viewProblem(picture);
}

// Expects a picture that argumentProblem() has already accepted, since its size is what the target
// is measured against.
std::string targetProblem(const ImageView& picture, const MutableImageView& target) {
    if (std::string problem = detail::viewProblem(target); !problem.empty()) {
        return "the target: " + problem;
    }
    if (target.width != picture.width || target.height != picture.height) {
        return "a target of " + std::to_string(target.width) + " x " +
               std::to_string(target.height) + " pixels for a picture of " +
               std::to_string(picture.width) + " x " + std::to_string(picture.height);
    }
    // Asked last, once both views are known to be valid and of equal size. Smoothing reads
    // neighbouring pixels, so writing over the source could feed changed colours back into it.
    if (detail::viewsOverlap(picture, target)) {
        return "the target overlaps the picture";
    }
    return {};
}

// Threads = 0: one for each core for a big picture, the calling thread for
// a small one.
unsigned threadsFor(const ImageView& picture, unsigned threads) {
    // Both sides are widened first, so the product is not worked out in int, where a large picture
    // would overflow.
    const std::size_t pixels = std::size_t(picture.width) * std::size_t(picture.height);
    if (threads == 0) {
        return pixels >= detail::bigPicturePixels ? detail::usableCores() : 1;
    }
    // A count the caller names skips the size test above, so it applies to small pictures too,
    // within what filterThreadCount() makes of it.
    return detail::filterThreadCount(picture.width, picture.height, threads);
}

// The pixels are cleared by the vector; the huge pages make that cheaper.
void allocatePixels(Image& image) {
    const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
    // The order matters: reserve() gets the memory without writing to it, the advice is given
    // while its pages are untouched, and resize() then clears them. As the capacity already
    // suffices, resize() does not move the buffer the advice was for.
    image.pixels.reserve(count);
    detail::adviseHugePages(image.pixels.data(), count * sizeof(Pixel));
    image.pixels.resize(count);
}

// The part smooth() and smoothInto() share, for arguments already checked. `target` is a callable,
// so that the smoothing stage asks for the rows itself and smooth() need not allocate its image
// beforehand.
Result<ColorCount> smoothChecked(const ImageView& picture, const SmoothOptions& options,
                                 const std::function<detail::PixelRows()>& target) {
    const detail::ContiguousPixels pixels(picture);
    const detail::SmoothSettings settings{presetTables[std::size_t(options.preset - 1)],
                                          threadsFor(picture, options.threads), options.progress};
    // The rows written, for the lock to the palette that follows.
    detail::PixelRows rows;
    // Passes the rows on unchanged while noting them in `rows`, because the stages return only a
    // colour count and the lock needs to know where the pixels went.
    const auto keptTarget = [&] {
        rows = target();
        return rows;
    };
    Result<ColorCount> counted =
        options.grid.cellWidth != 0
            ? detail::smoothSheet(pixels.pixels(), picture.width, picture.height, options.grid,
                                  settings, keptTarget)
            : detail::smoothPixels(pixels.pixels(), picture.width, picture.height, settings,
                                   keptTarget);
    // Runs in place on the smoothed rows, and only after success, as a failed stage may never have
    // asked for them. The count returned was taken before the lock and is not adjusted for it.
    if (counted && !options.lockPalette.empty()) {
        detail::lockToPalette(rows, picture.width, picture.height, options.lockPalette,
                              settings.threads);
    }
    return counted;
}

} // namespace

std::span<const PresetDescription> presetDescriptions() noexcept {
    // The span points at a constant array that lives as long as the program, so callers may keep
    // it.
    return descriptions;
}

Result<PresetDescription> presetNamed(std::string_view name) {
    const auto found = std::find_if(descriptions.begin(), descriptions.end(),
                                    [name](const PresetDescription& preset) {
                                        // Letter case does not matter: "Crisp" and "CRISP" both
                                        // find preset 3.
                                        return detail::sameIgnoringCase(preset.name, name);
                                    });
    if (found != descriptions.end()) {
        return *found;
    }
    try {
        return {{},
                Failure::InvalidArgument,
                "no weight preset is called " + std::string(name),
                {"", "preset", 0}};
    } catch (const std::bad_alloc&) {
        // Building the message can itself run out of memory. The answer is still InvalidArgument
        // with the same cause, only without the text, since the name is wrong either way.
        return {{}, Failure::InvalidArgument, {}, {"", "preset", 0}};
    }
}

Result<ColorCount> countColors(ImageView picture) {
    try {
        // The message is built inside the try block as well, so running out of memory there is
        // reported like any other shortage.
        if (std::string problem = detail::viewProblem(picture); !problem.empty()) {
            return failed<ColorCount>(Failure::InvalidArgument, std::move(problem));
        }
        const detail::ContiguousPixels pixels(picture);
        return detail::countPictureColors(pixels.pixels(), picture.width, picture.height);
    } catch (const std::bad_alloc&) {
        return failed<ColorCount>(Failure::NotEnoughMemory);
    }
}

Result<Image> smooth(ImageView picture, const SmoothOptions& options) {
    try {
        if (std::string problem = argumentProblem(picture, options); !problem.empty()) {
            return failed<Image>(Failure::InvalidArgument, std::move(problem));
        }
        // Starts with its size but no pixels; the callable below fills them in through the
        // reference when the smoothing stage asks for rows.
        Image image{picture.width, picture.height, {}};
        Result<ColorCount> counted = smoothChecked(picture, options, [&image] {
            allocatePixels(image);
            // The second value is the distance between rows in pixels; here it equals the width,
            // as the image has no gaps.
            return detail::PixelRows{image.pixels.data(), std::size_t(image.width)};
        });
        if (!counted) {
            // The image, allocated or not, is dropped here; the caller gets the reason and an
            // empty one.
            return failedAs<Image>(std::move(counted));
        }
        return image;
    } catch (const std::bad_alloc&) {
        return failed<Image>(Failure::NotEnoughMemory);
    }
}

Result<ColorCount> smoothInto(ImageView picture, MutableImageView target,
                              const SmoothOptions& options) {
    try {
        std::string problem = argumentProblem(picture, options);
        // The target is looked at only when the picture and options are sound, so a fault in those
        // is reported first.
        if (problem.empty()) {
            problem = targetProblem(picture, target);
        }
        if (!problem.empty()) {
            return failed<ColorCount>(Failure::InvalidArgument, std::move(problem));
        }
        return smoothChecked(picture, options, [&target] {
            // Results go straight into the caller's memory at the caller's own row distance, with
            // no image allocated in between.
            return detail::PixelRows{target.pixels, target.rowStride};
        });
    } catch (const std::bad_alloc&) {
        return failed<ColorCount>(Failure::NotEnoughMemory);
    }
}

unsigned usableCores() noexcept {
    // The qualifier is needed: a plain usableCores() would find this very function and call itself
    // without end.
    return detail::usableCores();
}

} // namespace pixsmooth
