// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace pixsmooth::detail {

// One text of a table keyed by an enumeration: the failures' reasons, the
// classic run's lines, the extended interface's notices.
template <typename Key> struct KeyedText {
    Key key;
    std::string_view text;
};

// The text of `key` in `table`, or `otherwise` when the table has none.
template <typename Key, std::size_t size>
constexpr std::string_view textOf(const std::array<KeyedText<Key>, size>& table, Key key,
                                  std::string_view otherwise = {}) {
    const auto found = std::find_if(table.begin(), table.end(), [key](const KeyedText<Key>& entry) {
        return entry.key == key;
    });
    return found == table.end() ? otherwise : found->text;
}
} // namespace pixsmooth::detail
