// SPDX-License-Identifier: MIT
#pragma once

#include "util/failure.hpp"

namespace pixsmooth::detail {

// The order of the smoothing stages, in one place for smooth() and the
// classic run's steps. `Stages` gives the stages as members, each one moving
// a result of the library's functions (palette/palette.hpp,
// filter/filter_pass.hpp) to where the next stage reads it:
//
//   indexColors()        indexPixels: the palette and every pixel's index
//   exportPalette()      exportFilterPalette: the palette as the blend reads it
//   detectDoubledWidth() hasDoubledWidth, from the indices
//   filter()             filterInto or filterPicture, over all of the above and
//                        the weights
//
// A stage that can fail returns its failure, which ends the run.
template <typename Stages> Failure runSmoothingStages(Stages& stages) {
    if (const Failure failure = stages.indexColors(); failure != Failure::None) {
        return failure;
    }
    stages.exportPalette();
    stages.detectDoubledWidth();
    return stages.filter();
}
} // namespace pixsmooth::detail
