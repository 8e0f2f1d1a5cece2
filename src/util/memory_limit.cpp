// SPDX-License-Identifier: MIT
#include "util/memory_limit.hpp"

#include "util/failure.hpp"

#include <array>
#include <cstdio>
#include <string_view>

namespace pixsmooth::detail {

// Decides whether a decoded picture fits a byte limit and words the refusal when it does not.
// memoryLimitProblem takes the size from decodedBytes and has byteSizeText write both figures. The
// product is not checked for overflow, which sides up to 65535 stay far below.
std::uint64_t decodedBytes(std::uint64_t width, std::uint64_t height) {
    return width * height * sizeof(Pixel);
}

std::optional<std::string> memoryLimitProblem(std::uint64_t width, std::uint64_t height,
                                              std::uint64_t limit) {
    const std::uint64_t needed = decodedBytes(width, height);
    if (needed <= limit) {
        return std::nullopt;
    }
    std::string neededText = byteSizeText(needed);
    std::string limitText = byteSizeText(limit);
    // Rounded alike, a picture just above the limit would read as at it.
    if (neededText == limitText) {
        // With a limit of 1073741824 bytes and 1073745920 needed, both texts are "1 GiB", so exact
        // counts replace them.
        neededText = std::to_string(needed) + " bytes";
        limitText = std::to_string(limit) + " bytes";
    }
    return std::to_string(width) + " x " + std::to_string(height) + " pixels take " + neededText +
           " decoded, above the memory limit of " + limitText;
}

std::string byteSizeText(std::uint64_t bytes) {
    constexpr std::array<std::string_view, 5> units = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    if (bytes < 1024) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Stops at the last unit, so that the index stays inside the table: 1572864 bytes become 1536
    // KiB, then 1.5 MiB.
    for (; value >= 1024 && unit + 1 < units.size(); ++unit) {
        value /= 1024;
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f", value);
    std::string number(text.data());
    if (number.ends_with(".0")) {
        number.resize(number.size() - 2);
    }
    return number + " " + std::string(units[unit]);
}
} // namespace pixsmooth::detail
