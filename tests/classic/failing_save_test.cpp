// SPDX-License-Identifier: MIT
#include "test_support.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

using namespace pixsmooth::detail;

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::writeFile;

constexpr int pictureWidth = 32;
constexpr int pictureHeight = 32;
constexpr long long outputFileSize = 18 + 4LL * pictureWidth * pictureHeight;

std::vector<std::uint8_t> pictureFile() {
    std::vector<Pixel> pixels;
    for (int i = 0; i < pictureWidth * pictureHeight; ++i) {
        pixels.push_back(i % 7 == 0 ? Pixel(240, 200, 10) : Pixel(20, 30, 90));
    }
    return testing_support::tgaOf(pictureWidth, pictureHeight, pixels).bytes();
}

testing_support::RunOptions withFileSizeLimit(long long bytes) {
    testing_support::RunOptions options;
    options.fileSizeLimit = bytes;
    return options;
}

std::string saveMessages(const std::string& outputBase) {
    return "Error, save not possible (" + outputBase + ")\n" + "Error, save not possible (" +
           outputBase + "_filtered)\n";
}

// Every regular file below `root` with its contents, to compare before and
// after a run.
std::map<std::string, std::vector<std::uint8_t>> filesBelow(const fs::path& root) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = readFile(entry.path());
        }
    }
    return files;
}

class FailingSave : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(folder.path() / "images");
        writeFile(folder.path() / "pic.tga", pictureFile());
        writeFile(folder.path() / "images/pic.tga", pictureFile());
    }

    testing_support::TemporaryFolder folder;
};

// A run whose saves meet a folder they cannot or must not write into. `cwd`
// is where the tool runs, below the test folder; `failing` lists the saves
// that must fail, by the name their message gives, and nothing else may
// change but the outputs not listed there.
struct SaveCase {
    const char* name;
    const char* cwd;
    const char* argument;
    std::vector<std::string> failing;
    void (*prepare)(const fs::path& folder);
    std::vector<std::string> written;
};

const std::vector<SaveCase> saveCases = {
    {"ResultMissing",
     "",
     "pic.tga",
     {"result/pic", "result/pic_filtered"},
     [](const fs::path&) {},
     {}},
    {"ResultIsAFile",
     "",
     "pic.tga",
     {"result/pic", "result/pic_filtered"},
     [](const fs::path& folder) {
         writeFile(folder / "result", {'n', 'o', 't'});
     },
     {}},
    {"SubfolderMissing",
     "",
     "images/pic.tga",
     {"result/images/pic", "result/images/pic_filtered"},
     [](const fs::path& folder) { fs::create_directory(folder / "result"); },
     {}},
    {"SubfolderIsAFile",
     "",
     "images/pic.tga",
     {"result/images/pic", "result/images/pic_filtered"},
     [](const fs::path& folder) {
         fs::create_directory(folder / "result");
         writeFile(folder / "result/images", {'n', 'o', 't'});
     },
     {}},
    // result/../pic.tga would be images/pic.tga, outside result/.
    {"FoldersClimbAboveResult",
     "images",
     "../pic.tga",
     {"result/../pic", "result/../pic_filtered"},
     [](const fs::path& folder) { fs::create_directory(folder / "images/result"); },
     {}},
    {"FoldersClimbAboveResultLater",
     "images",
     "a/../../pic.tga",
     {"result/a/../../pic", "result/a/../../pic_filtered"},
     [](const fs::path& folder) {
         fs::create_directories(folder / "images/a");
         fs::create_directories(folder / "images/result/a");
     },
     {}},
    // "." is no folder to come back from: result/./../pic.tga is images/pic.tga.
    {"DotThenFoldersClimbAboveResult",
     "images",
     "./../pic.tga",
     {"result/./../pic", "result/./../pic_filtered"},
     [](const fs::path& folder) { fs::create_directory(folder / "images/result"); },
     {}},
    {"FoldersThatComeBackStayInside",
     "",
     "images/../pic.tga",
     {},
     [](const fs::path& folder) { fs::create_directories(folder / "result/images"); },
     {"result/pic.tga", "result/pic_filtered.tga"}},
    // With result/ a link to the current folder, the first save would
    // replace the picture read.
    {"TargetIsThePictureRead",
     "",
     "pic.tga",
     {"result/pic"},
     [](const fs::path& folder) { fs::create_directory_symlink(".", folder / "result"); },
     {"pic_filtered.tga"}},
};

TEST_F(FailingSave, RefusedOrImpossibleSavesGiveTheirMessagesAndChangeNothingElse) {
    for (const SaveCase& test : saveCases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(folder.path());
        SetUp();
        test.prepare(folder.path());
        auto expected = filesBelow(folder.path());
        for (const std::string& name : test.written) {
            expected.erase(name);
        }

        const auto run = testing_support::runTool(folder.path() / test.cwd, {test.argument});

        std::string messages;
        for (const std::string& name : test.failing) {
            messages += "Error, save not possible (" + name + ")\n";
        }
        EXPECT_EQ(run.output, messages);
        EXPECT_EQ(run.exitCode, 0);
        auto after = filesBelow(folder.path());
        for (const std::string& name : test.written) {
            EXPECT_EQ(after.erase(name), 1u) << name << " not written";
        }
        EXPECT_EQ(after, expected);
    }
}

// The limit cuts each save at a different point: in the header, in the pixel
// data, at the very last byte (left in the stream's buffer until the close).
const std::pair<const char*, long long> cutSaves[] = {
    {"InTheHeader", 10},
    {"InThePixelData", 18 + 1000},
    {"AtTheLastByte", outputFileSize - 1},
};

TEST_F(FailingSave, WriteCutShortLeavesNoFileAndKeepsTheOldOne) {
    const std::vector<std::uint8_t> oldOutput = {'o', 'l', 'd', ' ', 'g', 'o', 'o', 'd'};
    for (const auto& [name, limit] : cutSaves) {
        SCOPED_TRACE(name);
        fs::remove_all(folder.path() / "result");
        fs::create_directory(folder.path() / "result");
        writeFile(folder.path() / "result/pic.tga", oldOutput);

        const auto run =
            testing_support::runTool(folder.path(), {"pic.tga"}, withFileSizeLimit(limit));

        EXPECT_EQ(run.output, saveMessages("result/pic"));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(filesBelow(folder.path() / "result"),
                  (std::map<std::string, std::vector<std::uint8_t>>{{"pic.tga", oldOutput}}));
    }
}

TEST_F(FailingSave, LimitOfExactlyTheFileSizeLetsBothSavesThrough) {
    fs::create_directory(folder.path() / "result");
    const auto run =
        testing_support::runTool(folder.path(), {"pic.tga"}, withFileSizeLimit(outputFileSize));
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(fs::file_size(folder.path() / "result/pic.tga"), std::uintmax_t(outputFileSize));
    EXPECT_EQ(fs::file_size(folder.path() / "result/pic_filtered.tga"),
              std::uintmax_t(outputFileSize));
}

// Temporary files take short names of their own: an output name of up to 255
// bytes is written wherever it fits.
TEST_F(FailingSave, LongestNamesThatFitAreWritten) {
    fs::create_directory(folder.path() / "result");
    for (const std::size_t length : {226u, 242u}) {
        const std::string base(length, 'n');
        writeFile(folder.path() / (base + ".tga"), pictureFile());
        // Twice: the second run replaces the outputs through temporary names.
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(testing_support::runTool(folder.path(), {base + ".tga"}).output, "")
                << length << ", run " << run;
        }
        EXPECT_TRUE(fs::exists(folder.path() / "result" / (base + "_filtered.tga"))) << length;
    }
    EXPECT_EQ(filesBelow(folder.path() / "result").size(), 4u);
}

// A message to a pipe nobody reads must not kill the run: the other save is
// still made and the exit code stays 0.
TEST_F(FailingSave, MessageToAClosedPipeEndsNothing) {
    fs::create_directory_symlink(".", folder.path() / "result");
    testing_support::RunOptions options;
    options.outputReaderGone = true;
    const auto run = testing_support::runTool(folder.path(), {"pic.tga"}, options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(fs::exists(folder.path() / "pic_filtered.tga"));
    EXPECT_EQ(readFile(folder.path() / "pic.tga"), pictureFile());
}

// No temporary file may be left behind, whenever the signal comes, by either
// interface (the extended one writing both files as the classic run does):
// neither with unnamed files nor, with /proc hidden, with named temporary
// ones, which the signal handler must remove.
TEST_F(FailingSave, SignalsLeaveNoTemporaryFile) {
    constexpr int side = 2000; // outputs of 16 MB, which take a while to write
    std::vector<Pixel> pixels;
    for (int i = 0; i < side * side; ++i) {
        pixels.push_back(i % 5 == 0 ? Pixel(200, 10, 10) : Pixel(10, 10, 200));
    }
    writeFile(folder.path() / "big.tga", testing_support::tgaOf(side, side, pixels).bytes());
    fs::create_directory(folder.path() / "result");
    const std::vector<std::vector<std::string>> commandLines = {
        {"big.tga"}, {"-q", "-o", "result", "--loaded", "big.tga"}};
    int index = 0;
    for (const auto& arguments : commandLines) {
        for (const bool hideProc : {false, true}) {
            for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
                for (int delayMs = 10; delayMs <= 150; delayMs += 20) {
                    SCOPED_TRACE(arguments.front() + ": " + std::to_string(signal) + " after " +
                                 std::to_string(delayMs) + " ms" +
                                 (hideProc ? ", /proc hidden" : ""));
                    const auto run = testing_support::runToolAndSignal(
                        folder.path(), arguments, signal, delayMs + index++ % 3, hideProc);
                    if (run.exitCode == testing_support::cannotHideProc) {
                        GTEST_SKIP() << "SKIPPED: hiding /proc needs root and mount namespaces";
                    }
                    EXPECT_TRUE(run.signal == signal || (run.signal == 0 && run.exitCode == 0));
                    for (const auto& entry : fs::directory_iterator(folder.path() / "result")) {
                        const std::string name = entry.path().filename().string();
                        EXPECT_TRUE(name == "big.tga" || name == "big_filtered.tga") << name;
                    }
                }
            }
        }
    }
}

// A run killed in the instant between naming a temporary file and renaming
// it leaves the file: the next run of the extended interface removes such
// files from the folders it writes into, and nowhere else; the classic run
// leaves every file alone.
TEST_F(FailingSave, LaterRunsRemoveLeftoverTemporaryFilesWhereTheyWrite) {
    for (const char* sub : {"art/sub", "out/sub", "result"}) {
        fs::create_directories(folder.path() / sub);
    }
    writeFile(folder.path() / "art/a.tga", pictureFile());
    writeFile(folder.path() / "art/sub/b.tga", pictureFile());
    const std::map<std::string, bool> leftovers = {{"out/.pxs-0123456789", true},
                                                   {"out/sub/.pxs-abcdefabcd", true},
                                                   {"art/.pxs-0000011111", false},
                                                   {"result/.pxs-2222233333", false}};
    for (const auto& [name, removed] : leftovers) {
        writeFile(folder.path() / name, {1, 2, 3});
        fs::last_write_time(folder.path() / name,
                            fs::last_write_time(folder.path() / name) - std::chrono::minutes(1));
    }
    EXPECT_EQ(testing_support::runTool(folder.path(), {"-q", "-o", "out", "art"}).exitCode, 0);
    EXPECT_EQ(testing_support::runTool(folder.path(), {"pic.tga"}).output, "");
    for (const auto& [name, removed] : leftovers) {
        EXPECT_EQ(!fs::exists(folder.path() / name), removed) << name;
    }
    EXPECT_TRUE(fs::exists(folder.path() / "out/sub/b_filtered.tga"));
}

// How to run a command with a mount namespace of its own: as root, or as a
// user mapped to root in a user namespace; empty when neither works.
std::string mountNamespaceCommand() {
    if (geteuid() == 0 && std::system("unshare -m true 2>/dev/null") == 0) {
        return "unshare -m";
    }
    return std::system("unshare -rm true 2>/dev/null") == 0 ? "unshare -rm" : "";
}

// The space of both files is set aside in their order before either is
// written: with room for one, it is always the picture as loaded. The
// picture is big enough for both files to be written at the same time,
// where each would take part of the room if it were not set aside first.
TEST_F(FailingSave, RoomForOneOutputKeepsTheFirst) {
    const std::string isolated = mountNamespaceCommand();
    if (isolated.empty()) {
        GTEST_SKIP() << "needs to mount a small file system (root or user namespaces)";
    }
    // 1024 x 1024 pixels, the fewest written on two threads: outputs of
    // 4194322 bytes, 1025 pages each; the file system holds 1050.
    constexpr int side = 1024;
    std::vector<Pixel> pixels;
    for (int i = 0; i < side * side; ++i) {
        pixels.push_back(i % 3 == 0 ? Pixel(0, 90, 0) : Pixel(90, 0, 0));
    }
    writeFile(folder.path() / "pic.tga", testing_support::tgaOf(side, side, pixels).bytes());
    fs::create_directory(folder.path() / "result");
    constexpr int runs = 6;
    // Each run lists what it kept; the last one's first output is kept to look at.
    const std::string script =
        "cd '" + folder.path().string() + "' && for run in $(seq " + std::to_string(runs) +
        "); do " + isolated +
        " sh -c 'mount -t tmpfs -o size=4200k tmpfs result || exit 1; " PIXSMOOTH_EXECUTABLE
        " pic.tga; ls result; stat -c %s result/* 2>/dev/null; cp result/pic.tga kept.tga "
        "2>/dev/null; exit 0' || exit 1; done > runs.txt";
    ASSERT_EQ(std::system(script.c_str()), 0);
    const std::vector<std::uint8_t> log = readFile(folder.path() / "runs.txt");
    std::string expected;
    for (int run = 0; run < runs; ++run) {
        expected += "Error, save not possible (result/pic_filtered)\npic.tga\n4194322\n";
    }
    EXPECT_EQ(std::string(log.begin(), log.end()), expected);
    ASSERT_TRUE(fs::exists(folder.path() / "kept.tga"));
    EXPECT_TRUE(testing_support::pixelsOfOutput(readFile(folder.path() / "kept.tga")) == pixels);
}

} // namespace
