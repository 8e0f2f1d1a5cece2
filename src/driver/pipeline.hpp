#pragma once

#include "state/failure.hpp"

#include <cstdint>
#include <span>
#include <vector>

// Every processing step after loading, in the order the tool runs them, from
// sourcePixels (with imageWidth and imageHeight) to resultPixels. Returns the
// first failure instead of ending the process, so that one process can run
// the pipeline on many pictures.
Failure processLoadedPicture(unsigned threadCount);

// The bytes of the two files a run writes: the picture as loaded and the
// filtered picture.
struct OutputFiles {
    std::vector<std::uint8_t> loaded;
    std::vector<std::uint8_t> filtered;
};

// The whole job in memory, from the bytes of a TGA file to the bytes of both
// outputs. Starts from the program-wide state of a fresh process, whatever
// an earlier call left behind.
Failure convertTga(std::span<const std::uint8_t> input, unsigned threadCount, OutputFiles& outputs);
