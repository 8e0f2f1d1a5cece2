// SPDX-License-Identifier: MIT
#pragma once

#include "palette/palette_file.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pixsmooth::detail {

// The kind of text a palette file `name` holds, told by its content first
// and its name second; none for a picture. Its first signatureBytes tell as
// much as the whole file, so that loadPalette knows how far to read.
std::optional<PaletteText> paletteTextOfFile(std::span<const std::uint8_t> bytes,
                                             std::string_view name);

} // namespace pixsmooth::detail
