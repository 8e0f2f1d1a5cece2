// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace batch {

// The files a folder's walk leaves out, counted by extension, for the notice
// of a folder that holds no picture: "no .png or .tga file; 3 .bmp files
// skipped". Hidden files, the program's own temporary files among them, are
// not counted: they are nobody's pictures.
class SkippedFiles {
  public:
    // Counts the file `name` (a file name, no folder) that the walk did not
    // take: by its extension, in lower case, when it is a regular file that
    // has one, else as an other file.
    void add(std::string_view name, bool regularFile);

    // What the notice says of the folder: the extensions the walk takes,
    // those of formats(), then the skipped files, the most common kinds
    // first and at most shownKinds of them before "and N other files".
    std::string noPictureText() const;

    static constexpr std::size_t shownKinds = 3;

  private:
    std::string skippedText() const;

    std::map<std::string, std::size_t> byExtension_;
    std::size_t others_ = 0;
};
} // namespace batch
