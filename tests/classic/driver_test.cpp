// SPDX-License-Identifier: MIT
#include "classic/classic_run.hpp"
#include "test_support.hpp"
#include "tga/tga_writer.hpp"
#include "tool/driver.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace pixsmooth::detail;

namespace {

using testing_support::addressSanitizerBuild;

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::runTool;
using testing_support::TemporaryFolder;

TEST(BaseName, CutsTheLastExtensionOfTheFileNameOnly) {
    // Only a dot after the last slash starts an extension, so my.dir/pic and ../pic stay whole. A
    // trailing dot counts as an empty extension, and .tga alone leaves an empty base name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"pic.tga", "pic"},
        {"pic.TGA", "pic"},
        {"pic.png", "pic"},
        {"pic", "pic"},
        {"pic.old.tga", "pic.old"},
        {"images/pic.tga", "images/pic"},
        {"my.dir/pic", "my.dir/pic"},
        {"my.dir/pic.tga", "my.dir/pic"},
        {"a/my.dir/pic", "a/my.dir/pic"},
        {"a/my.dir/pic.tga", "a/my.dir/pic"},
        {"./pic", "./pic"},
        {"../pic", "../pic"},
        {"pic.", "pic"},
        {".tga", ""},
        {"", ""},
    };
    for (const auto& [argument, expected] : cases) {
        EXPECT_EQ(baseNameOf(argument), expected) << "argument: " << argument;
    }
}

// Three colours in a 4 x 3 picture, so the filter changes something.
const std::vector<Pixel> samplePixels = {
    Pixel(255, 0, 0), Pixel(255, 0, 0), Pixel(0, 0, 255), Pixel(0, 0, 255),
    Pixel(255, 0, 0), Pixel(0, 0, 255), Pixel(0, 0, 255), Pixel(0, 255, 0),
    Pixel(0, 0, 255), Pixel(0, 0, 255), Pixel(0, 255, 0), Pixel(0, 255, 0),
};

class Driver : public testing::Test {
  protected:
    // The tool does not create this folder, and filesUnder() throws if it is missing. GoogleTest
    // makes a new fixture for each test, so each one starts with an empty result folder.
    void SetUp() override { fs::create_directory(folder.path() / "result"); }

    void writePicture(const fs::path& relative) {
        fs::create_directories((folder.path() / relative).parent_path());
        testing_support::writeFile(folder.path() / relative,
                                   testing_support::tgaOf(4, 3, samplePixels).bytes());
    }

    std::vector<std::string> filesUnder(const fs::path& relative) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder.path() / relative)) {
            // Folders are left out, so an empty result/images does not appear in the list.
            if (entry.is_regular_file()) {
                names.push_back(fs::relative(entry.path(), folder.path()).string());
            }
        }
        // Directory iteration has no fixed order. Expected lists must be sorted as well: pic.tga
        // comes before pic_filtered.tga because '.' sorts before '_'.
        std::sort(names.begin(), names.end());
        return names;
    }

    TemporaryFolder folder;
};

TEST_F(Driver, WrongArgumentCountPrintsUsage) {
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
        const auto run = runTool(folder.path(), arguments);
        EXPECT_EQ(run.output, "Usage: exe picture.tga\n");
        EXPECT_EQ(run.exitCode, 0);
    }
    EXPECT_TRUE(filesUnder("result").empty());
}

TEST_F(Driver, UnreadableArgumentIsNamedAsGiven) {
    // The message repeats the argument as it is, so the empty one leaves just the space before the
    // line's end.
    for (const std::string argument : {"absent.tga", "", "no/such/folder/pic.tga"}) {
        const auto run = runTool(folder.path(), {argument});
        EXPECT_EQ(run.output, "Error: Can not read file " + argument + "\n");
        EXPECT_EQ(run.exitCode, 0);
    }
}

TEST_F(Driver, WritesThePictureAsLoadedAndFiltered) {
    writePicture("pic.tga");
    const auto run = runTool(folder.path(), {"pic.tga"});
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(filesUnder("result"),
              (std::vector<std::string>{"result/pic.tga", "result/pic_filtered.tga"}));
    EXPECT_EQ(readFile(folder.path() / "result/pic.tga"), tga::encodeTga(4, 3, samplePixels));
    // The two inner pixels: red at the top-left corner shape (weight 18) and
    // blue at its complement (82), then green there instead of red.
    std::vector<Pixel> filtered = samplePixels;
    // In a 4 x 3 picture only pixels 5 and 6, the middle of row 1, lie inside the frame. 255 * 18
    // / 100 = 45 and 255 * 82 / 100 = 209, both rounded down.
    filtered[5] = Pixel(45, 0, 209);
    filtered[6] = Pixel(0, 45, 209);
    EXPECT_EQ(readFile(folder.path() / "result/pic_filtered.tga"), tga::encodeTga(4, 3, filtered));
}

TEST_F(Driver, ReadsBaseNamePlusTgaWhateverTheExtension) {
    writePicture("pic.tga");
    // The argument must exist, but its content is not used. Three bytes are no TGA file, so
    // reading them as the picture would print an error instead of nothing.
    testing_support::writeFile(folder.path() / "pic.png", {1, 2, 3});
    const auto run = runTool(folder.path(), {"pic.png"});
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(readFile(folder.path() / "result/pic.tga"), tga::encodeTga(4, 3, samplePixels));
}

TEST_F(Driver, ReaderNamesThePictureItCouldNotOpen) {
    testing_support::writeFile(folder.path() / "pic.png", {1, 2, 3});
    const auto run = runTool(folder.path(), {"pic.png"});
    // The argument itself can be read here, so the name in the message is that of the picture
    // looked for, pic.tga, and not the pic.png that was given.
    EXPECT_EQ(run.output, "Error: Can not read file pic.tga\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(filesUnder("result").empty());
}

TEST_F(Driver, OutputsKeepTheArgumentsFolders) {
    struct Case {
        std::string argument;
        std::string picture;
        // In sorted order, as filesUnder() returns them. The first one also tells which folder has
        // to be made before the run.
        std::vector<std::string> outputs;
    };
    const std::vector<Case> cases = {
        {"images/pic.tga",
         "images/pic.tga",
         {"result/images/pic.tga", "result/images/pic_filtered.tga"}},
        {"my.dir/pic",
         "my.dir/pic.tga",
         {"result/my.dir/pic.tga", "result/my.dir/pic_filtered.tga"}},
        {"./dot", "dot.tga", {"result/dot.tga", "result/dot_filtered.tga"}},
        {"pic.old.tga", "pic.old.tga", {"result/pic.old.tga", "result/pic.old_filtered.tga"}},
    };
    for (const Case& test : cases) {
        // Files from the case before would otherwise be listed with this one's.
        fs::remove_all(folder.path() / "result");
        // The tool does not make folders below result either, so result/images must be there
        // before it runs.
        fs::create_directories((folder.path() / test.outputs[0]).parent_path());
        writePicture(test.picture);
        // For my.dir/pic and ./dot the picture has a different name from the argument, and the
        // tool refuses an argument it cannot read. An empty file is enough.
        if (!fs::exists(folder.path() / test.argument)) {
            testing_support::writeFile(folder.path() / test.argument, {});
        }
        const auto run = runTool(folder.path(), {test.argument});
        EXPECT_EQ(run.output, "") << test.argument;
        EXPECT_EQ(filesUnder("result"), test.outputs) << test.argument;
    }
}

TEST_F(Driver, PathsLongerThanAnyFixedBuffer) {
    // The argument is 200 + 1 + 200 + 1 + 150 + 4 = 556 characters long, while each single name
    // stays below the 255 bytes that Linux file systems usually allow, even with _filtered added.
    const std::string longFolder = std::string(200, 'd') + "/" + std::string(200, 'e');
    const std::string argument = longFolder + "/" + std::string(150, 'p') + ".tga";
    writePicture(argument);
    fs::create_directories(folder.path() / "result" / longFolder);
    const auto run = runTool(folder.path(), {argument});
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(filesUnder("result").size(), 2u);
}

TEST_F(Driver, MissingResultFolderGivesTwoSaveMessages) {
    // fs::remove() deletes a folder only when it is empty, which holds here because the tool has
    // not run yet.
    fs::remove(folder.path() / "result");
    writePicture("images/pic.tga");
    const auto run = runTool(folder.path(), {"images/pic.tga"});
    // The second save is tried although the first one failed, and each message gives the path
    // without .tga.
    EXPECT_EQ(run.output, "Error, save not possible (result/images/pic)\n"
                          "Error, save not possible (result/images/pic_filtered)\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(fs::exists(folder.path() / "result"));
}

// A standard stream closed at the start changes nothing but that what was to
// be printed on it is lost: not the files, not the other stream, not the exit
// code.
TEST_F(Driver, ClosedStandardStreamChangesNothingElse) {
    writePicture("pic.tga");
    writePicture("images/pic.tga"); // result/images/ is missing
    // One case for each way a run can end: both files written, the picture not read, and neither
    // file saved.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"pic.tga", ""},
        {"absent.tga", "Error: Can not read file absent.tga\n"},
        {"images/pic.tga", "Error, save not possible (result/images/pic)\n"
                           "Error, save not possible (result/images/pic_filtered)\n"},
    };
    const auto loaded = tga::encodeTga(4, 3, samplePixels);
    std::vector<Pixel> filteredPixels = samplePixels; // as worked out above
    filteredPixels[5] = Pixel(45, 0, 209);
    filteredPixels[6] = Pixel(0, 45, 209);
    const auto filtered = tga::encodeTga(4, 3, filteredPixels);
    // POSIX gives a newly opened file the lowest free descriptor. With descriptor 1 closed, a
    // picture or an output could take its place and receive text meant for the standard output,
    // which is why the files are compared byte for byte below.
    for (const int closed : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        for (const auto& [argument, output] : cases) {
            SCOPED_TRACE(argument + " with descriptor " + std::to_string(closed) + " closed");
            fs::remove_all(folder.path() / "result");
            // Only result itself is made again, so images/pic.tga still has no folder to be saved
            // in.
            fs::create_directory(folder.path() / "result");
            testing_support::ToolStreams streams;
            streams.closed = closed;
            const auto run = runTool(folder.path(), {argument}, {}, streams);
            // The tool's messages go to the standard output, so they are lost only when that
            // descriptor is the closed one.
            EXPECT_EQ(run.output, closed == STDOUT_FILENO ? "" : output);
            EXPECT_EQ(run.errors, "");
            EXPECT_EQ(run.exitCode, 0);
            const bool written = argument == "pic.tga";
            const std::vector<std::string> outputs = {"result/pic.tga", "result/pic_filtered.tga"};
            EXPECT_EQ(filesUnder("result"), written ? outputs : std::vector<std::string>{});
            if (written) {
                EXPECT_EQ(readFile(folder.path() / "result/pic.tga"), loaded);
                EXPECT_EQ(readFile(folder.path() / "result/pic_filtered.tga"), filtered);
            }
        }
    }
}

} // namespace

namespace {

TEST_F(Driver, PictureTooLargeForMemory) {
    if (addressSanitizerBuild) {
        GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
    }
    // A sparse file as long as its header claims: 65535 x 65535 pixels pass
    // the length check, and the pixel buffer does not fit under the limit.
    testing_support::TgaFile file;
    file.width = 65535;
    file.height = 65535;
    const auto path = folder.path() / "huge.tga";
    testing_support::writeFile(path, file.bytes());
    // Extends the 18-byte header with a hole that takes no disk space, to 12,884,508,693 bytes.
    // The cast keeps 65535 * 65535 from being computed as int, where it would overflow.
    fs::resize_file(path, 18 + std::uintmax_t{65535} * 65535 * 3);
    const auto run =
        runTool(folder.path(), {"huge.tga"}, {.fileSizeLimit = {}, .addressSpaceLimit = 1LL << 30});
    EXPECT_EQ(run.output, "Error: Not enough memory\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(filesUnder("result").empty());
}

// Whatever the limit on memory, a run ends with one of its own messages,
// never with an abort, and leaves no temporary file: out of memory before
// the saves, or a save message for each file it could not write.
// The smallest address space limit, in steps of 200 KB, under which the tool
// starts at all: what the loader needs grows with the binary.
long long startingLimitKb(const fs::path& folder) {
    constexpr long long highestKb = 30000;
    for (long long limitKb = 4000; limitKb < highestKb; limitKb += 200) {
        testing_support::RunOptions options;
        options.addressSpaceLimit = limitKb * 1024;
        // A run without arguments prints the usage line and exits with 0, so another exit code
        // means that the tool did not get as far as its own code. It needs no picture and so
        // little memory beyond that for starting.
        if (runTool(folder, {}, options).exitCode == 0) {
            return limitKb;
        }
    }
    // No limit tried was enough. The caller's loop then makes a single pass, at 30000 KB.
    return highestKb;
}

TEST_F(Driver, EveryMemoryLimitEndsWithAMessage) {
    if (addressSanitizerBuild) {
        GTEST_SKIP() << "the address sanitizer needs more address space than any limit here";
    }
    constexpr int side = 1000;
    std::vector<Pixel> pixels;
    for (int i = 0; i < side * side; ++i) {
        // Three colours in a pattern of seven pixels. As 1000 % 7 is 6, the pattern moves one
        // column to the right with each row, which gives slanted edges to filter all over the
        // picture.
        pixels.push_back(i % 7 < 3 ? Pixel(250, 250, 0) : Pixel(0, 0, 100 + i % 2));
    }
    testing_support::writeFile(folder.path() / "pic.tga",
                               testing_support::tgaOf(side, side, pixels).bytes());
    const std::vector<std::uint8_t> loadedFile = tga::encodeTga(side, side, pixels);
    const std::string saveMessage = "Error, save not possible (result/pic)\n";
    const std::string filteredSaveMessage = "Error, save not possible (result/pic_filtered)\n";
    for (long long limitKb = startingLimitKb(folder.path()); limitKb <= 30000; limitKb += 200) {
        SCOPED_TRACE(std::to_string(limitKb) + " KB");
        fs::remove_all(folder.path() / "result");
        fs::create_directory(folder.path() / "result");
        const auto run = runTool(folder.path(), {"pic.tga"},
                                 {.fileSizeLimit = {}, .addressSpaceLimit = limitKb * 1024});
        // An abort or a failed start would give another exit code. ASSERT ends the test at the
        // first such limit, with the SCOPED_TRACE line naming it.
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const bool loadedSaved = fs::exists(folder.path() / "result/pic.tga");
        const bool filteredSaved = fs::exists(folder.path() / "result/pic_filtered.tga");
        // This message is for memory running out before the saves, so neither file may exist, and
        // the save messages checked below do not apply.
        if (run.output == "Error: Not enough memory\n") {
            EXPECT_TRUE(filesUnder("result").empty());
            continue;
        }
        // Each file is judged by itself: if it is missing its message must be there, and if it
        // exists the message must not. When both are missing, the loaded picture's line comes
        // first.
        EXPECT_EQ(run.output,
                  (loadedSaved ? "" : saveMessage) + (filteredSaved ? "" : filteredSaveMessage));
        if (loadedSaved) {
            EXPECT_TRUE(readFile(folder.path() / "result/pic.tga") == loadedFile);
        }
        // A temporary file left behind would make the count higher than the number of saved
        // pictures.
        EXPECT_EQ(filesUnder("result").size(), std::size_t(loadedSaved) + filteredSaved);
    }
}

// The same sparse files, with an image ID or a colour map that the file has
// no room left for: the length check must count them and refuse the file
// before the pixel buffer is asked for.
TEST_F(Driver, LengthCheckCountsTheImageIdAndTheColourMap) {
    if (addressSanitizerBuild) {
        GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
    }
    testing_support::TgaFile withId;
    withId.imageId.assign(255, 'i');
    testing_support::TgaFile withColorMap;
    withColorMap.colorMapType = 1;
    // 100 entries of 3 bytes make 300 bytes that the header claims. No map data is set here; the
    // zeros added by resize_file() take its place.
    withColorMap.colorMapLength = 100;
    withColorMap.colorMapEntrySize = 24;
    for (testing_support::TgaFile file : {withId, withColorMap}) {
        file.width = 65535;
        file.height = 65535;
        const auto path = folder.path() / "huge.tga";
        testing_support::writeFile(path, file.bytes());
        // The length is right for the header and the pixels alone, so the file is 255 bytes short
        // with the image ID and 300 short with the colour map.
        fs::resize_file(path, 18 + std::uintmax_t{65535} * 65535 * 3);
        const auto run = runTool(folder.path(), {"huge.tga"},
                                 {.fileSizeLimit = {}, .addressSpaceLimit = 1LL << 30});
        // If the check left out the ID or the map, the file would seem long enough and the run
        // would end with the out-of-memory message of PictureTooLargeForMemory.
        EXPECT_EQ(run.output, "Error: TGA file truncated\n");
        EXPECT_TRUE(filesUnder("result").empty());
    }
}

} // namespace
