// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <string>

namespace pixsmooth::detail {

// smoothFileInPasses() for a regular PNG file, written as PNG files; none
// when the file is not one (nothing read past its start, nothing written).
// `bandRows` rows a band in every pass, 0: as suits the picture.
std::optional<Result<PassesOutcome>>
smoothPngInPasses(const std::string& path, const PassesOptions& options, int bandRows = 0);

} // namespace pixsmooth::detail
