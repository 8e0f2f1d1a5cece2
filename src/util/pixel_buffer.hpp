// SPDX-License-Identifier: MIT
#pragma once

#include "util/failure.hpp"

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace pixsmooth::detail {

// An allocator whose containers leave new elements as the memory held them:
// resize() and a size given to the constructor neither clear nor touch the
// storage, so that a big buffer that is overwritten at once costs no pass of
// its own, and its pages are first touched by the threads that fill it.
// Only for types that any bytes make a value of (Pixel, integers); values
// given explicitly are constructed as usual.
template <typename T> struct RawStorageAllocator : std::allocator<T> {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

    template <typename U> struct rebind { using other = RawStorageAllocator<U>; };

    RawStorageAllocator() = default;
    template <typename U> explicit RawStorageAllocator(const RawStorageAllocator<U>&) noexcept {}

    // Storage from allocate() already holds objects of a trivially copyable
    // type, with whatever values its bytes have.
    template <typename U> void construct(U*) noexcept {}
    template <typename U, typename... Arguments> void construct(U* at, Arguments&&... arguments) {
        ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
    }
};

// Pixels the library writes before it reads them: the filtered picture, the
// contiguous copy of a view with gaps between its rows.
using PixelBuffer = std::vector<Pixel, RawStorageAllocator<Pixel>>;
} // namespace pixsmooth::detail
