/*
 * Turns a loaded picture into a filtered one through program-wide state, and wraps those steps for
 * callers that hold a file's bytes in memory. convertTga decodes into that state, calls
 * processLoadedPicture and encodes the results. Since calls share the state, two pictures must not
 * be processed at the same time in one process.
 */
#include "driver/pipeline.hpp"

#include "filter/filter_pass.hpp"
#include "palette/palette.hpp"
#include "state/state.hpp"
#include "tga/tga_reader.hpp"
#include "tga/tga_writer.hpp"

Failure processLoadedPicture(unsigned threadCount) {
    copyToColorPixels();
    if (const Failure failure = buildIndexMap(threadCount); failure != Failure::None) {
        return failure;
    }
    exportFilterPalette();
    detectDoubledWidth();
    if (const Failure failure = filterImage(threadCount); failure != Failure::None) {
        return failure;
    }
    copyFilteredResult();
    return Failure::None;
}

Failure convertTga(std::span<const std::uint8_t> input, unsigned threadCount,
                   OutputFiles& outputs) {
    resetProgramState();
    tga::Picture picture;
    if (const Failure failure = tga::decodeTga(input, picture); failure != Failure::None) {
        return failure;
    }
    imageWidth = picture.width;
    imageHeight = picture.height;
    sourcePixels = std::move(picture.pixels);
    if (const Failure failure = processLoadedPicture(threadCount); failure != Failure::None) {
        return failure;
    }
    // Both results are set only after every step succeeded, so a returned failure leaves outputs
    // untouched.
    outputs.loaded = tga::encodeTga(imageWidth, imageHeight, sourcePixels);
    outputs.filtered = tga::encodeTga(imageWidth, imageHeight, resultPixels);
    return Failure::None;
}
