// SPDX-License-Identifier: MIT
#pragma once

// A folder of the fuzzing process's own, for the targets whose readers and
// writers take a path: each input is written there as a file, and what the
// calls write lands there too. In /dev/shm where it exists, since the
// writers wait for the disk before they name a file, and memory makes that
// wait free; else in the system's folder for temporary files.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzz_support {

class ScratchFolder {
  public:
    ScratchFolder() {
        const std::filesystem::path memory = "/dev/shm";
        std::error_code error;
        const std::filesystem::path base = std::filesystem::is_directory(memory, error)
                                               ? memory
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "pixsmooth-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("pixsmooth fuzzer: no scratch folder");
            std::abort();
        }
        path_ = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // Runs at the fuzzer's ordinary exit; a crash leaves the folder behind
    // with the input that caused it.
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    std::string at(const char* name) const { return (path_ / name).string(); }

    // Writes `bytes` as the whole file `name`, aborting where it cannot: a
    // target that went on would blame the reader.
    std::string write(const char* name, std::span<const std::uint8_t> bytes) const {
        const std::string path = at(name);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const bool written =
            file != nullptr &&
            (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
        if (file == nullptr || std::fclose(file) != 0 || !written) {
            std::perror("pixsmooth fuzzer: cannot write the input");
            std::abort();
        }
        return path;
    }

  private:
    std::filesystem::path path_;
};

} // namespace fuzz_support
