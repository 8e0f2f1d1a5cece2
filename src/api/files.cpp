// SPDX-License-Identifier: MIT
// The public header's files: PictureFile and load() over the bounded reading
// of io/, save() and saveBytes() over the all-or-nothing writing of output/.
#include "api/rest_reading.hpp"
#include "formats/content_kinds.hpp"
#include "formats/format_registry.hpp"
#include "io/picture_input.hpp"
#include "output/output_file.hpp"
#include "tga/tga_writer.hpp"
#include "util/memory_limit.hpp"

#include <new>
#include <pixsmooth/pixsmooth.hpp>
#include <system_error>
#include <utility>

namespace pixsmooth {

using detail::PictureInput;

namespace {

// The system's words for `error`; unlike strerror, safe on several threads.
std::string systemReason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

template <typename T> Result<T> cannotRead(int error) {
    return {{}, Failure::CannotRead, systemReason(error)};
}

template <typename T> Result<T> cannotWrite(const std::error_code& error) {
    // A step that failed without a reason of the system's is a failed write.
    return {{},
            Failure::CannotWrite,
            (error ? error : std::make_error_code(std::errc::io_error)).message()};
}

template <typename T> Result<T> noMemory() {
    return {{}, Failure::NotEnoughMemory};
}

template <typename T, typename U> Result<T> failureOf(Result<U>&& other) {
    return {{}, other.failure, std::move(other.detail), other.cause};
}

// How much of a file the decoder of its format uses.
detail::FileExtent extentOf(std::span<const std::uint8_t> firstBytes) {
    return detail::codecOf(detail::infoOfContents(firstBytes)).fileExtent;
}

// Why `view` is not one save() takes; empty when it is.
std::string problemOf(ImageView view) {
    if (view.width < 0 || view.height < 0 || view.width > largestSide ||
        view.height > largestSide) {
        return "picture sides must lie between 0 and " + std::to_string(largestSide);
    }
    if (view.rowStride < std::size_t(view.width)) {
        return "the row stride is below the width";
    }
    if (view.pixels == nullptr && view.width != 0 && view.height != 0) {
        return "no pixels";
    }
    return {};
}

// A TGA file is written as it is encoded, a chunk at a time, so that saving
// takes no copy of the picture.
Result<std::uint64_t> saveTga(const std::string& path, ImageView image,
                              const SaveOptions& options) {
    const std::error_code error = detail::tga::saveTgaFile(path, image, options.temporaryNames);
    if (error == std::errc::not_enough_memory) {
        return noMemory<std::uint64_t>();
    }
    if (error) {
        return cannotWrite<std::uint64_t>(error);
    }
    return {detail::tga::tgaFileSize(image.width, image.height)};
}

} // namespace

struct PictureFile::State {
    PictureInput input;
    // The path it was opened by; empty for a descriptor.
    std::string path;
    bool started = false;
    // Whether the first bytes could be read.
    bool startRead = false;

    // `options` with the file's name, unless they give one.
    DecodeOptions named(DecodeOptions options) const {
        if (options.fileName.empty()) {
            options.fileName = path;
        }
        return options;
    }
};

// What inspect() reads of a file's first bytes, kinds of content included.
static_assert(detail::signatureBytes >= detail::contentSampleBytes);

Result<PictureFile> PictureFile::open(const std::string& path) {
    try {
        PictureFile file;
        file.state_ = std::make_unique<State>(State{PictureInput::open(path), path});
        if (const int error = file.state_->input.error(); error != 0) {
            return cannotRead<PictureFile>(error);
        }
        return {std::move(file)};
    } catch (const std::bad_alloc&) {
        return noMemory<PictureFile>();
    }
}

// Without memory for its state, the file reads as one that is closed.
PictureFile PictureFile::fromDescriptor(int descriptor) {
    PictureFile file;
    try {
        file.state_ = std::make_unique<State>(State{PictureInput::fromDescriptor(descriptor), {}});
    } catch (const std::bad_alloc&) {
        file.state_.reset();
    }
    return file;
}

PictureFile::PictureFile() = default;
PictureFile::PictureFile(PictureFile&& other) noexcept = default;
PictureFile& PictureFile::operator=(PictureFile&& other) noexcept = default;
PictureFile::~PictureFile() = default;

Result<PictureInfo> PictureFile::readHeader(const DecodeOptions& options) {
    try {
        if (!state_) {
            return cannotRead<PictureInfo>(EBADF);
        }
        if (!state_->started) {
            state_->started = true;
            state_->startRead = state_->input.readStart();
        }
        if (!state_->startRead) {
            return cannotRead<PictureInfo>(state_->input.error());
        }
        return inspect(state_->input.bytes(), state_->named(options));
    } catch (const std::bad_alloc&) {
        return noMemory<PictureInfo>();
    }
}

std::uint64_t PictureFile::expectedBytes(const DecodeOptions& options) const noexcept {
    if (!state_) {
        return 0;
    }
    const PictureInput& input = state_->input;
    return input.expectedBytes(extentOf(input.bytes()), detail::fileCapOf(options.memoryLimit));
}

Result<Image> PictureFile::readPicture(const DecodeOptions& options) {
    Result<PictureInfo> header = readHeader(options);
    if (!header) {
        return failureOf<Image>(std::move(header));
    }
    try {
        PictureInput& input = state_->input;
        if (detail::RestRead read =
                detail::readRestUnderLimit(input, extentOf(input.bytes()), options.memoryLimit);
            read.failure != Failure::None) {
            return {{}, read.failure, std::move(read.detail)};
        }
        Result<Image> picture = decode(input.bytes(), state_->named(options));
        input.releaseBytes();
        return picture;
    } catch (const std::bad_alloc&) {
        return noMemory<Image>();
    }
}

Result<Image> load(const std::string& path, const DecodeOptions& options) {
    Result<PictureFile> file = PictureFile::open(path);
    if (!file) {
        return failureOf<Image>(std::move(file));
    }
    return file.value.readPicture(options);
}

Result<std::uint64_t> save(const std::string& path, ImageView image, Format format,
                           const SaveOptions& options) {
    try {
        if (std::string problem = problemOf(image); !problem.empty()) {
            return {0, Failure::InvalidArgument, std::move(problem)};
        }
        if (format == Format::Tga) {
            return saveTga(path, image, options);
        }
        Result<std::vector<std::uint8_t>> file = encode(image, format, options.encoding);
        if (!file) {
            return failureOf<std::uint64_t>(std::move(file));
        }
        return saveBytes(path, file.value, options);
    } catch (const std::bad_alloc&) {
        return noMemory<std::uint64_t>();
    }
}

Result<std::uint64_t> saveBytes(const std::string& path, std::span<const std::uint8_t> bytes,
                                const SaveOptions& options) {
    try {
        if (const std::error_code error =
                detail::writeWholeFile(path, bytes, options.temporaryNames)) {
            return cannotWrite<std::uint64_t>(error);
        }
        return {bytes.size()};
    } catch (const std::bad_alloc&) {
        return noMemory<std::uint64_t>();
    }
}

Result<std::size_t> removeLeftoverTemporaries(const std::string& folder,
                                              std::chrono::system_clock::time_point before) {
    try {
        // The system clock counts from the epoch of file times.
        const auto sinceEpoch = before.time_since_epoch();
        const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
        const timespec time{static_cast<std::time_t>(seconds.count()),
                            static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                  sinceEpoch - seconds)
                                                  .count())};
        std::size_t removed = 0;
        if (const std::error_code error =
                detail::removeStaleTemporaryFiles(folder, time, &removed)) {
            return cannotRead<std::size_t>(error.value());
        }
        return {removed};
    } catch (const std::bad_alloc&) {
        return noMemory<std::size_t>();
    }
}

} // namespace pixsmooth
