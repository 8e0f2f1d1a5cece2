// SPDX-License-Identifier: MIT
#pragma once

#include "extended/batch_job.hpp"
#include "extended/command_line.hpp"
#include "extended/skipped_files.hpp"
#include "extended/standard_streams.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace batch {

// A file's device and inode, in an order for sets.
using FileId = std::pair<std::uint64_t, std::uint64_t>;

// Turns the inputs into jobs: folders walked in name order, output names
// given, outputs that clash or would replace an input refused, and the
// output folders made. A folder given as an input is walked even through a
// symbolic link; a link to a folder met while walking is left out. A folder
// given that holds no picture gives a notice instead of a job.
class Planner {
  public:
    Planner(const BatchOptions& options, const ClosedStreams& closed);

    std::vector<Job> plan();

    // The folders below the output folder that the plan made, outer ones
    // first.
    const std::vector<std::filesystem::path>& createdSubfolders() const {
        return createdSubfolders_;
    }

    // Whole lines for standard error, one for each folder given that holds
    // no picture: "pixsmooth: FOLDER: no .png or .tga file".
    const std::vector<std::string>& notices() const { return notices_; }

  private:
    void addInput(const std::string& input);
    std::string closedStreamRefusal() const;
    void addFile(std::string_view shown, std::filesystem::path source,
                 std::filesystem::path subfolder);
    void walkInput(const std::string& folder);
    void walk(const std::filesystem::path& root, const std::filesystem::path& relative);
    bool isOutputRoot(const std::filesystem::path& folder) const;
    void collectInputIds();
    const pixsmooth::FormatInfo& outputFormatOf(Job& job);
    void nameOutputs(Job& job);
    bool claim(Job& job, const std::filesystem::path& output, const std::string& key);
    std::string keyOf(const std::filesystem::path& output);
    void makeSubfolder(Job& job);
    std::vector<std::filesystem::path>
    missingSubfolders(const std::filesystem::path& subfolder) const;

    const BatchOptions& options_;
    // Temporary files older than this were left by an earlier run.
    const std::chrono::system_clock::time_point started_;
    ClosedStreams closed_;
    std::filesystem::path outputRoot_;
    std::optional<FileId> outputRootId_;
    std::vector<Job> jobs_;
    std::set<FileId> inputIds_;
    std::map<std::string, std::string> outputOwners_;
    // folder, and where it really is
    std::map<std::filesystem::path, std::filesystem::path> realFolders_;
    // folder, and the error of making it
    std::map<std::filesystem::path, std::string> madeFolders_;
    std::vector<std::filesystem::path> createdSubfolders_;
    // What the walk of the folder given last left out.
    SkippedFiles skipped_;
    std::vector<std::string> notices_;
    bool openFilesAllowed_ = false;
};
} // namespace batch
