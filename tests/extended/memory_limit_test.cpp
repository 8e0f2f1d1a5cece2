// SPDX-License-Identifier: MIT
#include "extended/command_line.hpp"
#include "extended/memory_budget.hpp"
#include "png/png_codec.hpp"
#include "test_support.hpp"
#include "tga/tga_reader.hpp"
#include "util/memory_limit.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pixsmooth::detail;

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using batch::MemoryBudget;
using Bytes = std::vector<std::uint8_t>;
using testing_support::pngHeaderOf;

// 13 x 9 pixels of diagonal bands, 468 bytes decoded.
Bytes spriteFile() {
    return tgaOf(13, 9, testing_support::diagonalBands(13, 9)).bytes();
}

// What the tool writes for the sprite.
Bytes spriteFiltered() {
    const auto sprite = pixsmooth::decode(spriteFile(), {.tga = pixsmooth::TgaPolicy::Classic});
    return pixsmooth::encode(pixsmooth::smooth(sprite.value).value, pixsmooth::Format::Tga).value;
}

// ---------------------------------------------------------------------------
// The decoders

struct Encoded {
    std::string name;
    Bytes bytes;
    pixsmooth::Result<Image> (*decode)(std::span<const std::uint8_t>, std::uint64_t);
};

// The TGA decoder as the table of formats calls it.
pixsmooth::Result<Image> decodeAnyKindOfTga(std::span<const std::uint8_t> bytes,
                                            std::uint64_t limit) {
    return tga::decodeTga(bytes, {pixsmooth::TgaPolicy::Any, limit});
}

std::vector<Encoded> fourByFour() {
    const std::vector<Pixel> pixels(16, Pixel(9, 8, 7));
    TgaFile runLength;
    runLength.imageType = 10;
    runLength.width = 4;
    runLength.height = 4;
    runLength.pixelData = {0x8F, 7, 8, 9}; // one run of 16 pixels
    return {
        {"Png", png::encodePng(Image{4, 4, pixels}).value, png::decodePng},
        {"Tga", tgaOf(4, 4, pixels).bytes(), decodeAnyKindOfTga},
        {"RunLengthTga", runLength.bytes(), decodeAnyKindOfTga},
    };
}

TEST(MemoryLimit, EveryDecoderTakesAPictureAtTheLimitAndRefusesOneAbove) {
    for (const Encoded& file : fourByFour()) {
        SCOPED_TRACE(file.name);
        const auto atLimit = file.decode(file.bytes, 64);
        EXPECT_TRUE(atLimit.ok()) << atLimit.detail;
        EXPECT_EQ(atLimit.value.pixels, std::vector<Pixel>(16, Pixel(9, 8, 7)));
        const auto above = file.decode(file.bytes, 63);
        EXPECT_EQ(above.failure, Failure::PictureTooLarge);
        EXPECT_EQ(above.detail,
                  "4 x 4 pixels take 64 bytes decoded, above the memory limit of 63 bytes");
        EXPECT_TRUE(above.value.pixels.empty());
    }
}

// Rounded, a picture a column above the default limit would read as
// taking 1 GiB above a limit of 1 GiB: sizes that round alike are given in
// bytes, and others stay rounded.
TEST(MemoryLimit, RefusalsJustAboveTheLimitGiveBytes) {
    TgaFile tga;
    tga.width = 16385;
    tga.height = 16384;
    const std::vector<std::pair<std::string, Bytes>> headers = {{"PNG", pngHeaderOf(16385, 16384)},
                                                                {"TGA", tga.bytes()}};
    for (const auto& [format, header] : headers) {
        const auto refused = pixsmooth::inspect(header);
        EXPECT_EQ(refused.failure, Failure::PictureTooLarge) << format;
        EXPECT_EQ(refused.detail, "16385 x 16384 pixels take 1073807360 bytes decoded, above the "
                                  "memory limit of 1073741824 bytes")
            << format;
    }
    EXPECT_EQ(pixsmooth::inspect(pngHeaderOf(16384, 18000)).detail,
              "16384 x 18000 pixels take 1.1 GiB decoded, above the memory limit of 1 GiB");
}

TEST(MemoryLimit, SizesInMessages) {
    const std::vector<std::pair<std::uint64_t, std::string>> sizes = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1 KiB"},
        {1600, "1.6 KiB"},
        {std::uint64_t{3} << 20, "3 MiB"},
        {std::uint64_t{65535} * 65535 * 4, "16 GiB"},
        {std::uint64_t{1} << 40, "1 TiB"},
    };
    for (const auto& [bytes, text] : sizes) {
        EXPECT_EQ(byteSizeText(bytes), text) << bytes;
    }
}

TEST(MemoryLimit, OptionTakesBytesOrKiBMiBGiB) {
    const std::vector<std::pair<std::string, std::uint64_t>> good = {
        {"4096", 4096},
        {"64K", 65536},
        {"3m", std::uint64_t{3} << 20},
        {"2G", std::uint64_t{2} << 30},
        {"17179869183G", std::uint64_t{17179869183} << 30},
    };
    for (const auto& [value, bytes] : good) {
        const std::vector<std::string_view> arguments = {"--memory-limit", value, "a.tga"};
        const CommandLine line = parseCommandLine(arguments);
        EXPECT_EQ(line.action, CommandLine::Action::Run) << value << ": " << line.error;
        EXPECT_EQ(line.options.memoryLimit, bytes) << value;
    }
    EXPECT_EQ(parseCommandLine(std::vector<std::string_view>{"a.tga"}).options.memoryLimit,
              std::uint64_t{1} << 30);
    for (const std::string bad :
         {"", "0", "K", "1T", "-5", "1.5G", "12 M", "17179869184G", "18446744073709551616"}) {
        const std::string option = "--memory-limit=" + bad;
        const std::vector<std::string_view> arguments = {option, "a.tga"};
        const CommandLine line = parseCommandLine(arguments);
        EXPECT_EQ(line.action, CommandLine::Action::UsageError) << bad;
        EXPECT_EQ(line.error,
                  "invalid memory limit '" + bad + "': give a size in bytes such as 4G or 512M");
    }
}

// Threads that each hold a share of the budget for a while never hold more
// than it together, and one asking for more than all of it gets it alone.
TEST(MemoryBudget, HoldsNoMoreThanItsCapacity) {
    MemoryBudget budget(100);
    std::atomic<std::uint64_t> held{0};
    std::atomic<std::uint64_t> mostHeld{0};
    const auto hold = [&](std::uint64_t bytes) {
        const MemoryBudget::Lease lease = budget.acquire(bytes);
        const std::uint64_t now = held += std::min<std::uint64_t>(bytes, 100);
        for (std::uint64_t most = mostHeld;
             now > most && !mostHeld.compare_exchange_weak(most, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        held -= std::min<std::uint64_t>(bytes, 100);
    };
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 20; ++round) {
                hold(thread == 0 && round == 10 ? 150 : 40);
            }
        });
    }
    threads.clear();
    EXPECT_EQ(held, 0u);
    EXPECT_LE(mostHeld, 100u);
    EXPECT_GE(mostHeld, 80u); // two at a time did run together
}

// ---------------------------------------------------------------------------
// Runs of the tool

struct ToolRun {
    std::string name;
    std::vector<std::string> arguments;
    std::string errors;
    std::vector<std::string> written; // each the sprite filtered
};

void expectRun(const fs::path& folder, const ToolRun& run, const RunResult& result) {
    EXPECT_EQ(result.errors, run.errors);
    EXPECT_EQ(result.exitCode, run.errors.empty() ? 0 : 1);
    for (const std::string& output : run.written) {
        ASSERT_TRUE(fs::exists(folder / output)) << output;
        if (fs::path(output).extension() == ".png") {
            EXPECT_EQ(pixsmooth::decode(readFile(folder / output)).value.pixels,
                      pixsmooth::decode(spriteFiltered()).value.pixels)
                << output;
        } else {
            EXPECT_EQ(readFile(folder / output), spriteFiltered()) << output;
        }
    }
}

TEST(MemoryLimit, PicturesAboveTheLimitFailAloneAndTheOthersShareIt) {
    TemporaryFolder folder;
    for (const std::string name : {"a", "b", "c", "d", "e", "f"}) {
        writeFile(folder.path() / (name + ".tga"), spriteFile());
    }
    writeFile(folder.path() / "bomb.png", pngHeaderOf(65535, 65535));
    writeFile(folder.path() / "big.tga",
              tgaOf(20, 20, testing_support::diagonalBands(20, 20)).bytes());
    // Image type 0 holds no picture, whatever size its header gives.
    Bytes noImage(18, 0);
    noImage[12] = noImage[13] = noImage[14] = noImage[15] = 0xFF;
    noImage[16] = 24;
    writeFile(folder.path() / "none.tga", noImage);
    const std::vector<ToolRun> runs = {
        {"a kind of file that is refused, with a header above the limit",
         {"-q", "a.tga", "none.tga"},
         "pixsmooth: none.tga: TGA format not supported (image type 0)\n",
         {"result/a_filtered.tga"}},
        {"a header above the default limit",
         {"-q", "a.tga", "bomb.png", "b.tga"},
         "pixsmooth: bomb.png: picture too large (65535 x 65535 pixels take 16 GiB decoded, "
         "above the memory limit of 1 GiB)\n",
         {"result/a_filtered.tga", "result/b_filtered.tga"}},
        // Each sprite's 468 bytes and its index map and filtered copy take
        // more than the limit: one after the other on eight threads.
        {"a limit below what each picture takes in process",
         {"-qj8", "--memory-limit=1K", "a.tga", "b.tga", "c.tga", "big.tga", "d.tga", "e.tga",
          "f.tga"},
         "pixsmooth: big.tga: picture too large (20 x 20 pixels take 1.6 KiB decoded, above the "
         "memory limit of 1 KiB)\n",
         {"result/a_filtered.tga", "result/b_filtered.tga", "result/c_filtered.tga",
          "result/d_filtered.tga", "result/e_filtered.tga", "result/f_filtered.tga"}},
    };
    for (const ToolRun& run : runs) {
        SCOPED_TRACE(run.name);
        fs::remove_all(folder.path() / "result");
        expectRun(folder.path(), run, runTool(folder.path(), run.arguments));
    }
}

// Files of `count` pictures of `side` x `side` pixels, named p1.tga, ...
std::vector<std::string> writePictures(const fs::path& folder, int count, int side) {
    const Bytes picture = tgaOf(side, side, testing_support::diagonalBands(side, side)).bytes();
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
        std::string name = "p";
        name += std::to_string(i);
        name += ".tga";
        writeFile(folder / name, picture);
        names.push_back(std::move(name));
    }
    return names;
}

// Peak memory is measured, with a margin, rather than timed: eight PNG
// pictures of 1000 x 1000 pixels written as TGA on eight threads, each 9 MB
// in process, under a limit of 30 MiB: three at once peak at 30 to 34 MB.
// Counted at 4 bytes a pixel, seven would run together and peak at 65 MB;
// released before they are done, all eight, at 74 MB. The margin is for the
// heap's own bytes, and the fixed base for the program's and its threads'.
TEST(MemoryLimit, PicturesInProcessTogetherStayWithinTheLimit) {
    if (addressSanitizerBuild) {
        GTEST_SKIP() << "the address sanitizer's memory is not the program's";
    }
    TemporaryFolder folder;
    std::vector<std::string> arguments = {"-q",           "-j8", "--memory-limit=30M",
                                          "--format=tga", "-o",  "out"};
    {
        const Bytes picture =
            png::encodePng(Image{1000, 1000, testing_support::diagonalBands(1000, 1000)}).value;
        for (int i = 1; i <= 8; ++i) {
            std::string name = "p";
            name += std::to_string(i);
            name += ".png";
            writeFile(folder.path() / name, picture);
            arguments.push_back(std::move(name));
        }
    }
    const RunResult result = runTool(folder.path(), arguments);
    ASSERT_EQ(result.errors, "");
    ASSERT_EQ(result.exitCode, 0);
    constexpr long limitKib = 30 * 1024;
    constexpr long baseKib = 8 * 1024;
    EXPECT_LE(result.peakKib, limitKib * 5 / 4 + baseKib);
}

// Under a limit of address space that fits one such picture at a time,
// eight pictures of 1448 x 1448 pixels on eight threads, with a memory limit
// that lets them all run at once, run out of memory beside each other: each
// is tried again alone, and every one is written.
TEST(MemoryLimit, APictureOutOfMemoryBesideOthersIsTriedAgainAlone) {
    if (addressSanitizerBuild) {
        GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
    }
    TemporaryFolder folder;
    std::vector<std::string> arguments = {"-q", "-j8", "--memory-limit=4G", "-o", "out"};
    const std::vector<std::string> pictures = writePictures(folder.path(), 8, 1448);
    arguments.insert(arguments.end(), pictures.begin(), pictures.end());
    RunOptions options;
    // One at a time needs about 120 MiB, with the eight threads' stacks.
    options.addressSpaceLimit = 160LL << 20;
    const RunResult result = runTool(folder.path(), arguments, options);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exitCode, 0);
    for (const fs::path picture : pictures) {
        EXPECT_TRUE(fs::exists(folder.path() / "out" / (picture.stem().string() + "_filtered.tga")))
            << picture;
    }
}

// A file far longer than its header announces, or with no end, is read only
// as far as the header says: in a gibibyte of address space.
TEST(ReadingInputs, OnlyWhatTheHeaderAnnounces) {
    if (addressSanitizerBuild) {
        GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
    }
    TemporaryFolder folder;
    writeFile(folder.path() / "tail.tga", spriteFile());
    fs::resize_file(folder.path() / "tail.tga", std::uint64_t{6} << 30);
    TgaFile huge;
    huge.width = 65535;
    huge.height = 65535;
    writeFile(folder.path() / "huge.tga", huge.bytes());
    fs::resize_file(folder.path() / "huge.tga", std::uint64_t{65535} * 65535 * 3 + 18);
    const std::vector<ToolRun> runs = {
        {"a sparse tail of 6 GB", {"-q", "tail.tga"}, "", {"result/tail_filtered.tga"}},
        {"the whole of a huge picture's file",
         {"-q", "huge.tga"},
         "pixsmooth: huge.tga: picture too large (65535 x 65535 pixels take 16 GiB decoded, "
         "above the memory limit of 1 GiB)\n",
         {}},
        {"an endless file",
         {"-q", "/dev/zero"},
         "pixsmooth: /dev/zero: not a picture pixsmooth reads\n",
         {}},
    };
    RunOptions inAGibibyte;
    inAGibibyte.addressSpaceLimit = 1LL << 30;
    for (const ToolRun& run : runs) {
        SCOPED_TRACE(run.name);
        const auto result = runTool(folder.path(), run.arguments, inAGibibyte);
        expectRun(folder.path(), run, result);
    }
}

// Feeds a FIFO as a program writing into it would: waits for a reader,
// writes `bytes` and `zeros` zero bytes after them, and closes it. Then,
// until destroyed, opens and closes it now and then, so that a reader who
// opens it a second time sees its end instead of waiting for ever.
class FifoFeeder {
  public:
    FifoFeeder(fs::path path, Bytes bytes, std::size_t zeros = 0)
        : path_(std::move(path)), bytes_(std::move(bytes)), zeros_(zeros) {
        std::signal(SIGPIPE, SIG_IGN);
        if (mkfifo(path_.c_str(), 0600) != 0) {
            ADD_FAILURE() << "cannot make the FIFO " << path_;
        }
        thread_ = std::jthread([this](const std::stop_token& stop) { feed(stop); });
    }

  private:
    int openWhenRead(const std::stop_token& stop) const {
        for (; !stop.stop_requested(); std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
            if (const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
                return fd;
            }
        }
        return -1;
    }

    void feed(const std::stop_token& stop) const {
        const int fd = openWhenRead(stop);
        if (fd < 0) {
            return;
        }
        ::fcntl(fd, F_SETFL, 0);
        bool open = ::write(fd, bytes_.data(), bytes_.size()) == ssize_t(bytes_.size());
        const Bytes block(std::size_t{1} << 16, 0);
        for (std::size_t left = zeros_; open && left > 0; left -= std::min(left, block.size())) {
            open = ::write(fd, block.data(), std::min(left, block.size())) > 0;
        }
        ::close(fd);
        while (!stop.stop_requested()) {
            if (const int again = openWhenRead(stop); again >= 0) {
                ::close(again);
            }
        }
    }

    fs::path path_;
    Bytes bytes_;
    std::size_t zeros_;
    std::jthread thread_;
};

// Pipes, FIFOs and standard input named as a file are opened once, and the
// bytes that tell their format are the start of the picture, which names
// the output of a file without an extension.
TEST(ReadingInputs, PipesAndFifosAreOpenedOnce) {
    TemporaryFolder folder;
    {
        const FifoFeeder named(folder.path() / "fifo.tga", spriteFile());
        const FifoFeeder unnamed(folder.path() / "pipe", spriteFile());
        const FifoFeeder unnamedPng(folder.path() / "png-pipe",
                                    png::encodePng(pixsmooth::decode(spriteFile()).value).value);
        const ToolRun run{"FIFOs",
                          {"-q", "fifo.tga", "pipe", "png-pipe"},
                          "",
                          {"result/fifo_filtered.tga", "result/pipe_filtered.tga",
                           "result/png-pipe_filtered.png"}};
        expectRun(folder.path(), run, runTool(folder.path(), run.arguments));
    }
    const ToolRun run{
        "standard input from a pipe", {"-q", "/dev/stdin"}, "", {"result/stdin_filtered.tga"}};
    const auto sprite = spriteFile();
    ToolStreams streams;
    streams.input = std::string(sprite.begin(), sprite.end());
    const auto result = runTool(folder.path(), run.arguments, {}, streams);
    expectRun(folder.path(), run, result);
}

// Inputs whose format is told from their contents stay open from the
// planning on: more of them than the soft limit of open files still work.
TEST(ReadingInputs, MoreUnnamedInputsThanTheSoftLimitOfOpenFiles) {
    rlimit openFiles{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &openFiles), 0);
    if (openFiles.rlim_max < 256) {
        GTEST_SKIP() << "the hard limit of open files is below 256";
    }
    TemporaryFolder folder;
    ToolRun run{"100 pictures without an extension", {"-q"}, "", {}};
    for (int i = 0; i < 100; ++i) {
        const std::string name = std::to_string(i) + ".picture";
        writeFile(folder.path() / name, spriteFile());
        run.arguments.push_back(name);
        run.written.push_back("result/" + std::to_string(i) + "_filtered.tga");
    }
    const rlimit lowered{64, openFiles.rlim_max};
    setrlimit(RLIMIT_NOFILE, &lowered);
    const RunResult result = runTool(folder.path(), run.arguments);
    setrlimit(RLIMIT_NOFILE, &openFiles);
    expectRun(folder.path(), run, result);
}

// A stream whose header announces a small picture but whose image data go
// on is read no further than twice the memory limit.
TEST(ReadingInputs, AStreamStopsAtTwiceTheLimit) {
    TemporaryFolder folder;
    const Bytes picture = png::encodePng(Image{4, 4, std::vector<Pixel>(16, Pixel(1, 2, 3))}).value;
    Bytes start(picture.begin(), picture.begin() + 33); // the signature and the header
    start.insert(start.end(), {0x7F, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'});
    const FifoFeeder feeder(folder.path() / "stream.png", start, std::size_t{64} << 20);
    const ToolRun run{
        "a stream of 64 MiB",
        {"-q", "--memory-limit=1M", "stream.png"},
        "pixsmooth: stream.png: picture too large (the file goes on past 2 MiB, twice "
        "the memory limit)\n",
        {}};
    expectRun(folder.path(), run, runTool(folder.path(), run.arguments));
}

} // namespace
