// SPDX-License-Identifier: MIT
#include "test_support.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pixsmooth::DecodeOptions;
using pixsmooth::Failure;
using pixsmooth::Format;
using pixsmooth::Image;
using pixsmooth::ImageView;
using pixsmooth::PictureFile;
using pixsmooth::Pixel;
using testing_support::TemporaryFolder;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

const std::vector<Pixel> opaquePixels = {Pixel(1, 2, 3),    Pixel(4, 5, 6),    Pixel(7, 8, 9),
                                         Pixel(10, 11, 12), Pixel(13, 14, 15), Pixel(16, 17, 18)};

// A 3 x 2 picture as the usual 24-bit TGA file.
std::vector<std::uint8_t> smallTga() {
    return testing_support::tgaOf(3, 2, opaquePixels).bytes();
}

// Writes `bytes` in one go and returns at once: a pipe holds far more.
void writeAll(int descriptor, const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(::write(descriptor, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

// Sets a signal's handling for the test's length.
class SignalIgnored {
  public:
    explicit SignalIgnored(int signal) : signal_(signal), old_(std::signal(signal, SIG_IGN)) {}
    SignalIgnored(const SignalIgnored&) = delete;
    SignalIgnored& operator=(const SignalIgnored&) = delete;
    ~SignalIgnored() { std::signal(signal_, old_); }

  private:
    int signal_;
    void (*old_)(int);
};

// A FIFO's writer that sends the picture and more, then keeps the FIFO open
// until load() has returned: load() must not wait for the end of the stream.
TEST(Files, LoadReadsAFifoNoFurtherThanItsPicture) {
    const TemporaryFolder folder;
    const fs::path fifo = folder.path() / "picture.tga";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::promise<void> loaded;
    bool openUntilLoaded = false;
    std::thread writer([&fifo, &openUntilLoaded, done = loaded.get_future()] {
        const int descriptor = ::open(fifo.c_str(), O_WRONLY);
        std::vector<std::uint8_t> bytes = smallTga();
        bytes.resize(bytes.size() + 1000, 0xAB);
        writeAll(descriptor, bytes);
        openUntilLoaded = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        ::close(descriptor);
    });
    const pixsmooth::Result<Image> picture = pixsmooth::load(fifo.string());
    loaded.set_value();
    writer.join();
    ASSERT_TRUE(picture.ok()) << picture.detail;
    EXPECT_EQ(picture.value.width, 3);
    EXPECT_EQ(picture.value.pixels, opaquePixels);
    EXPECT_TRUE(openUntilLoaded);
}

// A PNG file and 1000 bytes after it, on a pipe whose writer keeps it open
// until the picture is read (10 s at most), read under `memoryLimit`.
struct PipedPng {
    pixsmooth::Result<Image> picture;
    bool openUntilRead = false;
};

PipedPng readPngFromAnOpenPipe(const std::vector<std::uint8_t>& png, std::uint64_t memoryLimit) {
    int pipe[2];
    if (::pipe(pipe) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    PipedPng piped;
    std::promise<void> read;
    std::thread writer([&, done = read.get_future()] {
        std::vector<std::uint8_t> bytes = png;
        bytes.resize(bytes.size() + 1000, 0xAB);
        writeAll(pipe[1], bytes);
        piped.openUntilRead = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        ::close(pipe[1]);
    });
    {
        PictureFile file = PictureFile::fromDescriptor(pipe[0]);
        piped.picture = file.readPicture({.memoryLimit = memoryLimit});
    }
    read.set_value();
    writer.join();
    ::close(pipe[0]);
    return piped;
}

// A PNG file ends at IEND: what follows on the stream is neither waited for
// nor counted against the memory limit, here one that leaves room for the
// file and a byte or two more (twice the limit).
TEST(Files, APngOnAPipeEndsAtItsEnd) {
    const Image picture{3, 2, opaquePixels};
    const std::vector<std::uint8_t> png = pixsmooth::encode(picture, Format::Png).value;
    for (const std::uint64_t limit : {pixsmooth::defaultMemoryLimit, png.size() / 2 + 1}) {
        const PipedPng piped = readPngFromAnOpenPipe(png, limit);
        ASSERT_TRUE(piped.picture.ok()) << pixsmooth::failureText(piped.picture);
        EXPECT_EQ(piped.picture.value.pixels, opaquePixels);
        EXPECT_TRUE(piped.openUntilRead) << "limit " << limit;
    }
}

// A PNG file whose first chunk after the header announces 2 GiB, on a stream
// that never ends: the read stops past twice the memory limit, and the
// writer has sent little more than that when it finds the reader gone.
TEST(Files, AStreamThatGoesOnStopsAtTwiceTheMemoryLimit) {
    const SignalIgnored noBrokenPipeSignal(SIGPIPE);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    std::vector<std::uint8_t> start = testing_support::pngHeaderOf(1, 1);
    start.resize(33); // the signature and the IHDR chunk
    start.insert(start.end(), {0x7F, 0xFF, 0xFF, 0x00, 't', 'E', 'X', 't'});
    std::uint64_t sent = 0;
    std::thread writer([&] {
        std::vector<std::uint8_t> bytes = start;
        for (ssize_t written; (written = ::write(pipe[1], bytes.data(), bytes.size())) >= 0;) {
            sent += std::uint64_t(written);
            bytes.assign(std::size_t{1} << 16, 0);
        }
        ::close(pipe[1]);
    });
    pixsmooth::Result<Image> picture;
    {
        PictureFile file = PictureFile::fromDescriptor(pipe[0]);
        picture = file.readPicture({.memoryLimit = std::uint64_t{64} << 10});
        ::close(pipe[0]);
    }
    writer.join();
    EXPECT_EQ(picture.failure, Failure::PictureTooLarge);
    EXPECT_EQ(picture.detail, "the file goes on past 128 KiB, twice the memory limit");
    EXPECT_LT(sent, std::uint64_t{1} << 20);
}

// 100 x 100 pixels announced, 10 bytes of them held: a regular file is
// expected to take its size, a pipe what its header announces, and reading
// either stops at its end.
TEST(Files, AFileThatHoldsLessThanItsHeaderAnnouncesIsTruncated) {
    testing_support::TgaFile header;
    header.width = 100;
    header.height = 100;
    header.pixelData.assign(10, 0x40);
    const std::vector<std::uint8_t> bytes = header.bytes();
    const TemporaryFolder folder;
    testing_support::writeFile(folder.path() / "short.tga", bytes);

    pixsmooth::Result<PictureFile> regular = PictureFile::open((folder.path() / "short.tga"));
    ASSERT_TRUE(regular.ok()) << regular.detail;
    const pixsmooth::Result<pixsmooth::PictureInfo> info = regular.value.readHeader();
    ASSERT_TRUE(info.ok()) << info.detail;
    EXPECT_EQ(info.value.format, Format::Tga);
    EXPECT_EQ(info.value.width, 100);
    EXPECT_EQ(info.value.height, 100);
    EXPECT_EQ(regular.value.expectedBytes(), 28U);
    EXPECT_EQ(regular.value.readPicture().failure, Failure::Truncated);

    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    writeAll(pipe[1], bytes);
    ::close(pipe[1]);
    PictureFile streamed = PictureFile::fromDescriptor(pipe[0]);
    ASSERT_TRUE(streamed.readHeader().ok());
    EXPECT_EQ(streamed.expectedBytes(), 18U + 100 * 100 * 3);
    EXPECT_EQ(streamed.expectedBytes({.memoryLimit = 4096}), 8192U);
    EXPECT_EQ(streamed.readPicture().failure, Failure::Truncated);
    // The descriptor stays the caller's.
    EXPECT_NE(::fcntl(pipe[0], F_GETFD), -1);
    ::close(pipe[0]);
}

TEST(Files, LoadSaysWhyAFileCannotBeRead) {
    const TemporaryFolder folder;
    fs::create_directory(folder.path() / "folder.tga");
    const std::pair<const char*, const char*> cases[] = {
        {"missing.tga", "No such file or directory"},
        {"folder.tga", "Is a directory"},
    };
    for (const auto& [name, reason] : cases) {
        const pixsmooth::Result<Image> picture = pixsmooth::load(folder.path() / name);
        EXPECT_EQ(picture.failure, Failure::CannotRead) << name;
        EXPECT_EQ(picture.detail, reason) << name;
    }
}

// 300 x 250 pixels, 75000: more than a chunk of the TGA writer.
constexpr int wideWidth = 300;
constexpr int wideHeight = 250;

Pixel pixelAt(int x, int y) {
    return {std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y),
            std::uint8_t(x + y == 7 ? 0 : 255)};
}

// The picture inside a buffer whose rows are 7 pixels longer, 3 pixels in.
struct WideBuffer {
    static constexpr std::size_t stride = wideWidth + 7;
    std::vector<Pixel> pixels = std::vector<Pixel>(stride * wideHeight + 3, Pixel(9, 9, 9));

    WideBuffer() {
        for (int y = 0; y < wideHeight; ++y) {
            for (int x = 0; x < wideWidth; ++x) {
                pixels[3 + std::size_t(y) * stride + std::size_t(x)] = pixelAt(x, y);
            }
        }
    }
    ImageView view() const { return {wideWidth, wideHeight, pixels.data() + 3, stride}; }
};

std::vector<Pixel> widePicture() {
    std::vector<Pixel> pixels;
    for (int y = 0; y < wideHeight; ++y) {
        for (int x = 0; x < wideWidth; ++x) {
            pixels.push_back(pixelAt(x, y));
        }
    }
    return pixels;
}

TEST(Files, SaveReplacesAFileWholeAndLeavesNothingElse) {
    const WideBuffer buffer;
    for (const Format format : {Format::Tga, Format::Png}) {
        SCOPED_TRACE(format == Format::Tga ? "TGA" : "PNG");
        const TemporaryFolder folder;
        const fs::path path = folder.path() / "picture";
        testing_support::writeFile(path, {1, 2, 3});
        const pixsmooth::Result<std::uint64_t> saved = pixsmooth::save(path, buffer.view(), format);
        ASSERT_TRUE(saved.ok()) << saved.detail;
        EXPECT_EQ(saved.value, fs::file_size(path));
        if (format == Format::Tga) {
            EXPECT_EQ(saved.value, 18U + 300 * 250 * 4);
        }
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"picture"});
        const pixsmooth::Result<Image> loaded = pixsmooth::load(path);
        ASSERT_TRUE(loaded.ok()) << loaded.detail;
        EXPECT_EQ(loaded.value.width, wideWidth);
        EXPECT_TRUE(loaded.value.pixels == widePicture());
    }
}

TEST(Files, SaveBytesWritesThemAsTheyAre) {
    const TemporaryFolder folder;
    const std::vector<std::uint8_t> bytes = smallTga();
    const pixsmooth::Result<std::uint64_t> saved =
        pixsmooth::saveBytes(folder.path() / "small.tga", bytes);
    ASSERT_TRUE(saved.ok()) << saved.detail;
    EXPECT_EQ(saved.value, bytes.size());
    EXPECT_EQ(testing_support::readFile(folder.path() / "small.tga"), bytes);
}

// The file-size limit stands for a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) : noSignal_(SIGXFSZ) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        const rlimit limit{bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }

  private:
    SignalIgnored noSignal_;
    rlimit old_{};
};

// What a failed save leaves: the old file as it was, or no file, and nothing
// else; the system's reason says why.
TEST(Files, AFailedSaveLeavesTheOldFileAndNothingElse) {
    const WideBuffer buffer;
    const std::vector<std::uint8_t> old = {1, 2, 3};
    struct Case {
        const char* what;
        std::function<pixsmooth::Result<std::uint64_t>(const fs::path&)> save;
        const char* reason;
    };
    const Case cases[] = {
        {"a full disk",
         [&](const fs::path& folder) {
             const FileSizeLimit limit(1000);
             return pixsmooth::save(folder / "picture", buffer.view(), Format::Tga);
         },
         "File too large"},
        {"a full disk, bytes",
         [&](const fs::path& folder) {
             const FileSizeLimit limit(1000);
             return pixsmooth::saveBytes(folder / "picture", std::vector<std::uint8_t>(5000, 7));
         },
         "File too large"},
        {"a folder in the file's place",
         [&](const fs::path& folder) {
             return pixsmooth::save(folder / "folder", buffer.view(), Format::Png);
         },
         "Is a directory"},
        {"a missing folder",
         [&](const fs::path& folder) {
             return pixsmooth::save(folder / "missing" / "picture", buffer.view(), Format::Tga);
         },
         "No such file or directory"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const TemporaryFolder folder;
        testing_support::writeFile(folder.path() / "picture", old);
        fs::create_directory(folder.path() / "folder");
        const pixsmooth::Result<std::uint64_t> saved = test.save(folder.path());
        EXPECT_EQ(saved.failure, Failure::CannotWrite);
        EXPECT_EQ(saved.detail, test.reason);
        EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"folder", "picture"}));
        EXPECT_TRUE(fs::is_empty(folder.path() / "folder"));
        EXPECT_EQ(testing_support::readFile(folder.path() / "picture"), old);
    }
}

// A smoothing cancelled from its progress callback gives no pixels, so that
// a pipeline that saves what it got replaces nothing with half a picture.
TEST(Files, ACancelledSmoothingLeavesNothingToSave) {
    const Image picture{4096, 4096, std::vector<Pixel>(std::size_t{4096} * 4096, Pixel(9, 9, 9))};
    const TemporaryFolder folder;
    const std::vector<std::uint8_t> old = {1, 2, 3};
    testing_support::writeFile(folder.path() / "picture.png", old);
    bool asked = false;
    const auto smoothed = pixsmooth::smooth(picture, {.threads = 0, .progress = [&](double done) {
                                                          asked = true;
                                                          return done < 0.25;
                                                      }});
    EXPECT_TRUE(asked);
    ASSERT_EQ(smoothed.failure, Failure::Cancelled);
    EXPECT_EQ(pixsmooth::failureText(smoothed), "cancelled");
    EXPECT_TRUE(smoothed.value.pixels.empty());
    const auto saved = pixsmooth::save(folder.path() / "picture.png", smoothed.value, Format::Png);
    EXPECT_EQ(saved.failure, Failure::InvalidArgument);
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"picture.png"}));
    EXPECT_EQ(testing_support::readFile(folder.path() / "picture.png"), old);
}

TEST(Files, SaveRefusesAViewThatIsNotValid) {
    const TemporaryFolder folder;
    const Pixel pixel(1, 2, 3);
    const ImageView views[] = {{-1, 1, &pixel}, {1, 1, nullptr}, {2, 1, &pixel, 1}};
    for (const ImageView& view : views) {
        EXPECT_EQ(pixsmooth::save(folder.path() / "x.tga", view, Format::Tga).failure,
                  Failure::InvalidArgument);
    }
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// What a save tells its list, and whether the file of each name was there.
class RecordedNames : public pixsmooth::TemporaryNames {
  public:
    struct Event {
        bool added;
        int slot;
        std::string path;
        bool fileThere;
    };
    explicit RecordedNames(bool full = false) : full_(full) {}

    int add(const char* path) noexcept override {
        const int slot = full_ ? -1 : int(names_.size());
        names_.emplace_back(path);
        events.push_back({true, slot, path, fs::exists(path)});
        return slot;
    }
    void remove(int slot) noexcept override {
        const std::string& path = names_.at(std::size_t(slot));
        events.push_back({false, slot, path, fs::exists(path)});
    }

    std::vector<Event> events;

  private:
    bool full_;
    std::vector<std::string> names_;
};

// Replacing a file gives it a temporary name first: listed before the file
// takes it, taken off the list once it has been renamed.
TEST(Files, TemporaryNamesSeeANameAddedThenRemovedWithItsSlot) {
    const TemporaryFolder folder;
    const fs::path path = folder.path() / "small.tga";
    testing_support::writeFile(path, {1, 2, 3});
    RecordedNames names;
    ASSERT_TRUE(pixsmooth::saveBytes(path, smallTga(), {.temporaryNames = &names}).ok());
    ASSERT_EQ(names.events.size(), 2U);
    const auto& [added, removed] = std::pair(names.events[0], names.events[1]);
    EXPECT_TRUE(added.added);
    EXPECT_TRUE(std::regex_match(added.path, std::regex(".*/\\.pxs-[0-9a-f]{10}"))) << added.path;
    EXPECT_EQ(fs::path(added.path).parent_path(), folder.path());
    EXPECT_FALSE(added.fileThere);
    EXPECT_FALSE(removed.added);
    EXPECT_EQ(removed.slot, added.slot);
    EXPECT_FALSE(removed.fileThere);
    EXPECT_EQ(testing_support::readFile(path), smallTga());
}

TEST(Files, AFullListOfTemporaryNamesLetsTheSaveGoOn) {
    const TemporaryFolder folder;
    const fs::path path = folder.path() / "small.tga";
    testing_support::writeFile(path, {1, 2, 3});
    RecordedNames full(true);
    ASSERT_TRUE(
        pixsmooth::save(path, Image{3, 2, opaquePixels}, Format::Tga, {.temporaryNames = &full})
            .ok());
    ASSERT_EQ(full.events.size(), 1U);
    EXPECT_TRUE(full.events[0].added);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"small.tga"});
    EXPECT_EQ(pixsmooth::load(path).value.pixels, opaquePixels);
}

void setModified(const fs::path& path, std::time_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Which names are a save's is pinned in tests/output; here the time, to the
// nanosecond, and the count.
TEST(Files, RemoveLeftoverTemporariesRemovesOldFilesOfTheirNamesOnly) {
    const TemporaryFolder folder;
    constexpr std::time_t second = 1'700'000'000;
    const std::tuple<const char*, long, bool> files[] = {
        {".pxs-0123456789", 0, true},
        {".pxs-abcdef0123", 499'999'999, true},
        {".pxs-fedcba9876", 500'000'000, false},
        {"picture.tga", 0, false},
    };
    for (const auto& [name, nanoseconds, removed] : files) {
        testing_support::writeFile(folder.path() / name, {1});
        setModified(folder.path() / name, second, nanoseconds);
    }
    const auto before =
        std::chrono::system_clock::from_time_t(second) + std::chrono::milliseconds(500);
    const pixsmooth::Result<std::size_t> result =
        pixsmooth::removeLeftoverTemporaries(folder.path(), before);
    ASSERT_TRUE(result.ok()) << result.detail;
    EXPECT_EQ(result.value, 2U);
    for (const auto& [name, nanoseconds, removed] : files) {
        EXPECT_EQ(fs::exists(folder.path() / name), !removed) << name;
    }
    const pixsmooth::Result<std::size_t> missing =
        pixsmooth::removeLeftoverTemporaries(folder.path() / "missing", before);
    EXPECT_EQ(missing.failure, Failure::CannotRead);
    EXPECT_EQ(missing.detail, "No such file or directory");
}

} // namespace
