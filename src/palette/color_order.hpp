// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <span>
#include <vector>

namespace pixsmooth::detail {

// The palette of an indexed file: colours told apart exactly, alpha and the
// hidden colour of transparent pixels included (unlike the filter's
// palette, where every transparent pixel is one colour), each with the
// index of its first entry.
class ColorOrder {
  public:
    static constexpr std::size_t capacity = 256;

    // Starts with `entries`, duplicates and all; none when they are more than
    // the capacity.
    static std::optional<ColorOrder> startingWith(std::span<const Pixel> entries);

    // Appends the colours of `picture` not yet listed, in the order of first
    // appearance; false, the list unspecified, once they do not fit.
    bool addColorsOf(const ImageView& picture);

    // addColorsOf for a run of pixels, writing each pixel's index into
    // `indices` (as many) on the way: one lookup a pixel, none for a pixel
    // like the one before. False once the colours do not fit, the indices
    // then unspecified.
    bool addAndIndex(std::span<const Pixel> pixels, std::span<std::uint8_t> indices);

    // The index of `color`'s first entry; the colour must be listed.
    std::uint8_t indexOf(Pixel color) const { return indices_[slotOf(color)]; }

    const std::vector<Pixel>& entries() const { return entries_; }

  private:
    // An open-addressed table four times the capacity, so probes stay short.
    static constexpr std::size_t slotCount = 4 * capacity;

    static std::uint32_t keyOf(Pixel color);
    // The slot that holds `color`, or the empty one where it would go.
    std::size_t slotOf(Pixel color) const;
    // False when the list is full.
    bool add(Pixel color);
    // The index of `color`, listed first where new; nullopt when the list is
    // full.
    std::optional<std::uint8_t> indexAdding(Pixel color);

    std::vector<Pixel> entries_;
    std::array<std::uint32_t, slotCount> keys_{};
    std::array<bool, slotCount> used_{};
    std::array<std::uint8_t, slotCount> indices_{};
};

} // namespace pixsmooth::detail
