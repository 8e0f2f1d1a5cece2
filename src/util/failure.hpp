// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <string_view>

namespace pixsmooth::detail {

// The public value types, used throughout the library under their short names.
using pixsmooth::ColorCount;
using pixsmooth::Failure;
using pixsmooth::FailureCause;
using pixsmooth::Image;
using pixsmooth::ImageView;
using pixsmooth::MutableImageView;
using pixsmooth::Pixel;
using pixsmooth::Result;

// "width 70000 pixels, above the largest of 65535": why a side is refused,
// in the words the decoders and the tool's messages share.
std::string sideAboveLargest(std::string_view side, std::uint64_t pixels);
} // namespace pixsmooth::detail
