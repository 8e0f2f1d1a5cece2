// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <string_view>

// What the planner, the runner and the reporter of a run of several pictures
// share.
namespace batch {

// One picture to process, or a problem found before any picture is read.
struct Job {
    std::string shown; // the input in messages
    std::filesystem::path source;
    bool fromStandardInput = false;
    std::filesystem::path
        filtered;                 // none for standard input, whose picture goes to standard output
    std::filesystem::path loaded; // none unless the picture as loaded is written too
    std::filesystem::path subfolder;                     // below the output folder
    const pixsmooth::FormatInfo* outputFormat = nullptr; // null: the input's own
    std::string refusal;                                 // why the job is not done, when it is not
    // Opened early when its format had to be told from its contents.
    std::optional<pixsmooth::PictureFile> input;
};

// How a job ended.
struct Outcome {
    bool written = false;
    std::string messages; // whole lines for standard error
    // Memory ran out: the picture may fit once nothing else is in process.
    bool outOfMemory = false;
};

// The system's words for `error`; unlike strerror, safe on several threads.
std::string errorText(int error);

// "reason (detail)" for a failure the program meets itself.
std::string messageText(pixsmooth::Failure failure, std::string_view detail);

// The entry of formats() for `format`: that of a picture the library has read.
const pixsmooth::FormatInfo& infoOf(pixsmooth::Format format);
} // namespace batch
