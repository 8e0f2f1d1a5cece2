// SPDX-License-Identifier: MIT
#pragma once

#include <pixsmooth/pixsmooth.hpp>

// The public value types, used throughout the library under their short names.
using pixsmooth::Failure;
using pixsmooth::Image;
using pixsmooth::Pixel;
using pixsmooth::Result;
