// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A file name as messages and the progress line show it: as it is when every
// character is printable, else quoted for the shell with its control
// characters and invalid bytes escaped, `'a'$'\n''b'`, so that a name can
// neither move the cursor, set the window title nor fake a message line, and
// what is shown can be pasted back into a shell.
std::string shownName(std::string_view name);

// `text` (printable, as shownName gives it) cut to at most `columns` terminal
// columns by leaving out its start, which "..." then stands for: the end of a
// path names the file. Characters are counted wide where they may be, so the
// text never takes more columns than given.
std::string lastColumns(std::string_view text, std::size_t columns);
