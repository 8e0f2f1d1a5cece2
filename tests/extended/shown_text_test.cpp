// SPDX-License-Identifier: MIT
#include "extended/shown_text.hpp"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

TEST(ShownName, EscapesControlCharactersAndInvalidBytesForTheShell) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Printable names stay as they are, spaces, quotes and UTF-8 too.
        {"sprites/hero.tga", "sprites/hero.tga"},
        {"my art/it's.tga", "my art/it's.tga"},
        {"h\xC3\xA9ros/\xE6\x97\xA5.tga", "h\xC3\xA9ros/\xE6\x97\xA5.tga"},
        {"\xF0\x9F\x98\x80.png", "\xF0\x9F\x98\x80.png"},
        {"", ""},
        // Control characters: letters where C has them, else octal.
        {"a\nb", "'a'$'\\n''b'"},
        {"a\n", "'a'$'\\n'"},
        {"\x1B]0;title\a.tga", "''$'\\033'']0;title'$'\\a''.tga'"},
        {"\x1B[2J\r", "''$'\\033''[2J'$'\\r'"},
        {"\t\v\f\b", "''$'\\t\\v\\f\\b'"},
        {"del\x7F", "'del'$'\\177'"},
        // A quote in a name that is quoted.
        {"it's\t", "'it'\\''s'$'\\t'"},
        // C1 controls, and bytes of no valid UTF-8 sequence, byte by byte.
        {"\xC2\x9Bq", "''$'\\302\\233''q'"},
        {"\xFF.tga", "''$'\\377''.tga'"},
        {"\xC0\xAF", "''$'\\300\\257'"},          // overlong
        {"\xED\xA0\x80", "''$'\\355\\240\\200'"}, // a surrogate
        {"x\xE2\x82", "'x'$'\\342\\202'"},        // cut short
    };
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(shownName(name), shown) << name;
    }
}

TEST(LastColumns, CutsTheStartToFitTheColumns) {
    const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
        {"sprites/hero.tga", 20, "sprites/hero.tga"},
        {"sprites/hero.tga", 16, "sprites/hero.tga"},
        {"sprites/hero.tga", 15, "...tes/hero.tga"},
        {"sprites/hero.tga", 4, "...a"},
        {"sprites/hero.tga", 3, "..."},
        {"sprites/hero.tga", 2, ".."},
        {"sprites/hero.tga", 0, ""},
        // An accented letter takes one column and is never split.
        {"h\xC3\xA9.tga", 6, "h\xC3\xA9.tga"},
        {"h\xC3\xA9.tga", 5, "...ga"},
        {"wxyz\xC3\xA9.tga", 8, "...\xC3\xA9.tga"},
        // Wide characters take two.
        {"\xE6\x97\xA5\xE6\x9C\xAC.tga", 8, "\xE6\x97\xA5\xE6\x9C\xAC.tga"},
        {"\xE6\x97\xA5\xE6\x9C\xAC.tga", 7, "....tga"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.tga", 9, "...\xE8\xAA\x9E.tga"},
    };
    for (const auto& [text, columns, expected] : cases) {
        EXPECT_EQ(lastColumns(text, columns), expected) << text << " in " << columns;
    }
}

} // namespace
