// SPDX-License-Identifier: MIT
#include "extended/command_line.hpp"
#include "png/png_codec.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <pixsmooth/pixsmooth.hpp>
#include <unistd.h>

using namespace pixsmooth::detail;

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::runTool;
using testing_support::TemporaryFolder;
using testing_support::ToolStreams;

// Diagonal bands of three colours: staircases everywhere, which every preset
// weights differently. `shift` moves the bands, so two pictures differ.
std::vector<std::uint8_t> bandsFile(int width, int height, int shift) {
    // Neighbouring entries differ strongly in colour. The order matters to the picture, since the
    // loop below picks entries by index; the array's size, 3, is the last modulus there.
    const std::array colors = {Pixel(250, 240, 200), Pixel(40, 60, 160), Pixel(200, 30, 30)};
    std::vector<Pixel> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The division comes before the modulo, so a band is 3 pixels wide and the colours
            // repeat after 9. With shift 0, row 0 takes index 0 for x = 0 to 2, index 1 for x = 3
            // to 5 and index 2 for x = 6 to 8. In row 1 the 2 * y moves the bands 2 pixels to the
            // left, so x = 1 already takes index 1.
            pixels.push_back(colors[std::size_t((x + 2 * y + shift) / 3 % 3)]);
        }
    }
    // The pixels were appended row by row, so their count is width times height, as the header
    // written here says: 117 for 13 x 9.
    return testing_support::tgaOf(width, height, pixels).bytes();
}

// 300 colours, one per pixel.
std::vector<std::uint8_t> colorfulFile() {
    std::vector<Pixel> pixels;
    for (int i = 0; i < 300; ++i) {
        // The first component wraps after 255, and the second then tells the wrapped values apart:
        // i = 43 gives (43, 0, 7) and i = 299 gives (43, 1, 7). Without the second one there would
        // be just 256 different colours.
        pixels.emplace_back(std::uint8_t(i), std::uint8_t(i >> 8), 7);
    }
    // 20 x 15 is 300: the sides must multiply to the number of pixels made above, so change them
    // together with the loop's bound.
    return testing_support::tgaOf(20, 15, pixels).bytes();
}

// Opaque black, then 380 other colours: 381 in all.
std::vector<std::uint8_t> blackFirstFile() {
    // The constant 7 in the pixels added below keeps them all different from this black one: even
    // i = 256, whose first component wraps to 0, gives (0, 1, 7). Were black repeated later, the
    // count of 381 would no longer hold.
    std::vector<Pixel> pixels = {Pixel(0, 0, 0)};
    for (int i = 1; i < 381; ++i) {
        pixels.emplace_back(std::uint8_t(i), std::uint8_t(i >> 8), 7);
    }
    // 127 x 3 is 381, the black pixel and the 380 after it.
    return testing_support::tgaOf(127, 3, pixels).bytes();
}

// Names for the input pictures, so that the rows of a table can say both what is laid out and what
// is expected without carrying bytes. A new name needs an entry in bytesOf(), which is asked for
// by key and has no fallback.
enum class Sample { Sprite, Other, Big, Truncated, Colorful, NoPixels, BlackFirst };

// The files are made together on the first call, by a lambda that runs once, and kept until the
// program ends. The reference returned therefore stays valid, and asking again costs a lookup,
// which matters for the picture of 1030 x 1030 pixels.
const std::vector<std::uint8_t>& bytesOf(Sample sample) {
    static const std::map<Sample, std::vector<std::uint8_t>> files = [] {
        std::map<Sample, std::vector<std::uint8_t>> made;
        made[Sample::Sprite] = bandsFile(13, 9, 0);
        made[Sample::Other] = bandsFile(11, 7, 1);
        // Past the size from which one picture takes all the threads.
        made[Sample::Big] = bandsFile(1030, 1030, 2);
        // The header keeps announcing 13 x 9 pixels while the data stops early. Of the 40 bytes
        // kept, 18 are the TGA header, so 22 remain: at 3 bytes a pixel, 7 whole pixels and one
        // byte of the eighth.
        made[Sample::Truncated] = bandsFile(13, 9, 0);
        made[Sample::Truncated].resize(40);
        made[Sample::Colorful] = colorfulFile();
        // A header of 0 x 3 with no pixel after it. Reading it succeeds; it is writing it as PNG
        // that fails, which is what its row in the table is about.
        made[Sample::NoPixels] = testing_support::tgaOf(0, 3, {}).bytes();
        made[Sample::BlackFirst] = blackFirstFile();
        return made;
    }();
    // at() throws for a sample without an entry, where operator[] would not even compile on this
    // const map.
    return files.at(sample);
}

// Built from the two iterators, so zero bytes in a picture are kept; going through a C string
// would end the text at the first of them. Needed because the tool's streams are held as strings.
std::string textOf(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// What a written file must hold: a sample as the library smooths it with a
// preset, or as loaded; a TGA file unless told otherwise.
struct Content {
    Sample sample;
    // Has no effect when `loaded` is set, as bytes() then skips the smoothing.
    int preset = pixsmooth::defaultPreset;
    bool loaded = false;
    bool png = false;

    // The expectation is worked out by the library in this process, so what the tests compare is
    // the tool with the library, not the smoothing with stored pictures. The results are used
    // without a look at their errors, so ask this just of a sample that decodes and can be
    // smoothed: not Truncated, and not Colorful or BlackFirst, which have too many colours.
    std::vector<std::uint8_t> bytes() const {
        const auto picture =
            pixsmooth::decode(bytesOf(sample), {.tga = pixsmooth::TgaPolicy::Classic});
        // Smoothing and encoding are separate steps, so the same path gives the picture as loaded,
        // by leaving the filter out, and either file format from the same pixels.
        const pixsmooth::Image image =
            loaded ? picture.value : pixsmooth::smooth(picture.value, {.preset = preset}).value;
        return pixsmooth::encode(image, png ? pixsmooth::Format::Png : pixsmooth::Format::Tga)
            .value;
    }
};

Content filtered(Sample sample, int preset = pixsmooth::defaultPreset) {
    // The values go by position to sample, preset and loaded, so the order of Content's fields
    // matters to these three helpers; png is left at its default, a TGA file.
    return {sample, preset, false};
}

Content loaded(Sample sample) {
    // The preset is there to reach the third field and changes nothing in the bytes.
    return {sample, pixsmooth::defaultPreset, true};
}

Content filteredAsPng(Sample sample) {
    return {sample, pixsmooth::defaultPreset, false, true};
}

constexpr std::string_view tryHelp = "Try 'pixsmooth --help' for more information.\n";

// The message and the hint as they must stand on standard error, both lines ended. The exit code
// is not part of it: rows pass 2 beside it to reporting().
std::string usageError(std::string_view what) {
    return "pixsmooth: " + std::string(what) + "\n" + std::string(tryHelp);
}

using Files = std::vector<std::pair<std::string, Sample>>;
// Symbolic links laid out before the run: where each is, what it points to.
using Links = std::vector<std::pair<std::string, std::string>>;
// Files and folders (ending in '/') a run adds, with what each file holds.
using Written = std::vector<std::pair<std::string, std::optional<Content>>>;

// One run of the tool and all it must do; by default it prints nothing,
// exits with 0 and writes nothing.
struct Invocation {
    // Takes the two things a row cannot do without; the rest is set by the methods below. The
    // parameters hide the members of the same names, so the moves in the initialisers are from the
    // parameters.
    Invocation(std::string name, std::vector<std::string> arguments)
        : name(std::move(name)), arguments(std::move(arguments)) {}

    // Like the setters after it, returns the object itself, so a row can be written as one chain
    // on a temporary. The table copies the finished row before that temporary ends. A second call
    // replaces what the first one set rather than adding to it.
    Invocation& given(Files laidOut) {
        files = std::move(laidOut);
        return *this;
    }
    // A relative target counts from the folder the link is in, not from the run's folder: ".." at
    // art/b/loop leads to art.
    Invocation& linking(Links laidOut) {
        links = std::move(laidOut);
        return *this;
    }
    Invocation& reading(Sample sample) {
        input = sample;
        return *this;
    }
    // Sets text to compare literally; the overload below takes a picture whose bytes are worked
    // out when the row is run. If a row used both, the picture would count and the text would be
    // ignored.
    Invocation& printing(std::string text) {
        outputText = std::move(text);
        return *this;
    }
    Invocation& printing(Content picture) {
        output = picture;
        return *this;
    }
    // The status defaults to 0, but most rows with a message pass 1 or 2. Text on standard error
    // does not by itself mean failure: an empty folder named beside a good picture is reported and
    // the run still ends with 0.
    Invocation& reporting(std::string text, int status = 0) {
        errors = std::move(text);
        exitCode = status;
        return *this;
    }
    Invocation& writing(Written added) {
        written = std::move(added);
        return *this;
    }

    // Shown by the trace of a failing expectation, which is how a row is found among the others.
    std::string name;
    std::vector<std::string> arguments;
    Files files; // laid out before the run
    Links links;
    // Left empty, the tool gets an empty standard input.
    std::optional<Sample> input;
    std::optional<Content> output; // standard output, when a picture
    std::string outputText;        // else standard output, whole
    std::string errors;
    int exitCode = 0;
    // Must be in the order of entriesUnder(), byte by byte, and name each folder made, since the
    // run's additions are compared with it as a whole list. An entry without content is checked
    // for being there but not for what it holds.
    Written written;
};

std::vector<Invocation> invocations() {
    // The big picture, which takes all the threads, is laid out beside five small ones. The same
    // set is run with one job and with eight, and both must give the same files.
    const Files sprites = {{"art/big.tga", Sample::Big},   {"art/a.tga", Sample::Sprite},
                           {"art/b/c.tga", Sample::Other}, {"art/b/d.tga", Sample::Sprite},
                           {"art/e.tga", Sample::Other},   {"art/f.tga", Sample::Sprite}};
    // Listed in byte order, not in the order the jobs end: '/' sorts before 'i', so result/b/ and
    // the files in it come before result/big_filtered.tga.
    const Written spritesWritten = {{"result/", {}},
                                    {"result/a_filtered.tga", filtered(Sample::Sprite)},
                                    {"result/b/", {}},
                                    {"result/b/c_filtered.tga", filtered(Sample::Other)},
                                    {"result/b/d_filtered.tga", filtered(Sample::Sprite)},
                                    {"result/big_filtered.tga", filtered(Sample::Big)},
                                    {"result/e_filtered.tga", filtered(Sample::Other)},
                                    {"result/f_filtered.tga", filtered(Sample::Sprite)}};
    const Files sprite = {{"a.tga", Sample::Sprite}};
    // The commonest result, one smoothed Sprite in the default output folder. The folder itself
    // has an entry because the run makes it. Rows that give the preset as a name pass the number
    // it stands for, such as 3 for crisp.
    const auto spriteAs = [](const std::string& name, int preset = pixsmooth::defaultPreset) {
        return Written{{"result/", {}}, {"result/" + name, filtered(Sample::Sprite, preset)}};
    };
    // Paths in the rows are relative to the folder of the run, which starts with nothing in it but
    // what the row lays out. Usage errors end with 2 and write nothing, even when a good picture
    // is named. When a picture fails or its output is refused, the run ends with 1, but the other
    // pictures are still written.
    return {
        Invocation("version", {"--version"}).printing(std::string(pixsmooth::versionText()) + "\n"),
        Invocation("unknown option", {"a.tga", "--bogus"})
            .given(sprite)
            .reporting(usageError("unrecognized option '--bogus'"), 2),
        Invocation("missing value", {"a.tga", "-o"})
            .given(sprite)
            .reporting(usageError("option '-o' requires an argument"), 2),
        Invocation("bad preset", {"--preset", "6", "a.tga"})
            .given(sprite)
            .reporting(usageError("invalid preset '6': give a number from 1 to 5 or a name: "
                                  "soft, standard, crisp, strong, alias"),
                       2),
        Invocation("unknown format", {"--format=gif", "a.tga"})
            .given(sprite)
            .reporting(usageError("unknown format 'gif': give one of tga, png"), 2),
        Invocation("format named in capitals", {"-q", "--format=PNG", "a.tga"})
            .given(sprite)
            .writing({{"result/", {}}, {"result/a_filtered.png", {}}}),
        Invocation("pictures as loaded from standard input", {"--loaded", "-"})
            .reading(Sample::Sprite)
            .reporting(usageError("--loaded cannot be used with standard input (-), whose "
                                  "picture as loaded is the input itself"),
                       2),
        Invocation("options without a picture", {"-q"})
            .reporting(usageError("no picture or folder given"), 2),
        Invocation("double dash ends the options", {"--", "-odd.tga", "-q"})
            .given({{"-odd.tga", Sample::Sprite}})
            .reporting("pixsmooth: -q: Can not read file (No such file or directory)\n", 1)
            .writing(spriteAs("-odd_filtered.tga")),
        Invocation("a name beginning with a dash", {"-q", "./-odd.tga"})
            .given({{"-odd.tga", Sample::Sprite}})
            .writing(spriteAs("-odd_filtered.tga")),
        Invocation("several files, read as named", {"a.tga", "in/b.TGA", "c", "--format", "tga"})
            .given({{"a.tga", Sample::Sprite}, {"in/b.TGA", Sample::Other}, {"c", Sample::Sprite}})
            .writing({{"result/", {}},
                      {"result/a_filtered.tga", filtered(Sample::Sprite)},
                      {"result/b_filtered.TGA", filtered(Sample::Other)},
                      {"result/c_filtered.tga", filtered(Sample::Sprite)}}),
        Invocation("folder tree mirrored, other files left out", {"-q", "art"})
            .given({{"art/a.tga", Sample::Sprite},
                    {"art/sub/deeper/b.TGA", Sample::Other},
                    {"art/notes.txt", Sample::Truncated}})
            .writing({{"result/", {}},
                      {"result/a_filtered.tga", filtered(Sample::Sprite)},
                      {"result/sub/", {}},
                      {"result/sub/deeper/", {}},
                      {"result/sub/deeper/b_filtered.TGA", filtered(Sample::Other)}}),
        // Nothing is read, so nothing is made, not even the output folder.
        Invocation("a folder without a picture", {"-o", "out", "empty"})
            .given({{"empty/.keep", Sample::Sprite}})
            .reporting("pixsmooth: empty: no .png or .tga file\n", 1),
        Invocation("folders of other files only", {"-q", "sprites", "more"})
            .given({{"sprites/a.bmp", Sample::Sprite},
                    {"sprites/sub/b.gif", Sample::Sprite},
                    {"more/c.BMP", Sample::Sprite}})
            .reporting("pixsmooth: sprites: no .png or .tga file; 1 .bmp file and 1 .gif file "
                       "skipped\npixsmooth: more: no .png or .tga file; 1 .bmp file skipped\n",
                       1),
        Invocation("a folder without a picture beside a picture", {"-q", "empty", "a.tga"})
            .given({{"empty/.keep", Sample::Sprite}, {"a.tga", Sample::Sprite}})
            .reporting("pixsmooth: empty: no .png or .tga file\n", 0)
            .writing(spriteAs("a_filtered.tga")),
        Invocation("links to folders left out", {"-q", "art"})
            .given({{"art/a.tga", Sample::Sprite},
                    {"art/b/c.tga", Sample::Other},
                    {"elsewhere/d.tga", Sample::Sprite}})
            .linking({{"art/b/loop", ".."}, {"art/elsewhere", "../elsewhere"}})
            .writing({{"result/", {}},
                      {"result/a_filtered.tga", filtered(Sample::Sprite)},
                      {"result/b/", {}},
                      {"result/b/c_filtered.tga", filtered(Sample::Other)}}),
        Invocation("output folder made with its parents, pictures as loaded too",
                   {"-q", "--loaded", "-o", "new/deep", "a.tga"})
            .given(sprite)
            .writing({{"new/", {}},
                      {"new/deep/", {}},
                      {"new/deep/a.tga", loaded(Sample::Sprite)},
                      {"new/deep/a_filtered.tga", filtered(Sample::Sprite)}}),
        Invocation("two inputs for one output", {"-q", "x/a.tga", "y/a.tga"})
            .given({{"x/a.tga", Sample::Sprite}, {"y/a.tga", Sample::Other}})
            .reporting("pixsmooth: y/a.tga: result/a_filtered.tga is also the output of x/a.tga\n",
                       1)
            .writing(spriteAs("a_filtered.tga")),
        // The second picture as loaded would be the first one's filtered output.
        Invocation("a picture as loaded on another's output",
                   {"-q", "--loaded", "a.tga", "y/a_filtered.tga"})
            .given({{"a.tga", Sample::Sprite}, {"y/a_filtered.tga", Sample::Other}})
            .reporting("pixsmooth: y/a_filtered.tga: result/a_filtered.tga is also the output of "
                       "a.tga\n",
                       1)
            .writing({{"result/", {}},
                      {"result/a.tga", loaded(Sample::Sprite)},
                      {"result/a_filtered.tga", filtered(Sample::Sprite)}}),
        Invocation("control characters in names shown escaped", {"-q", "x/a\n.tga", "y/a\n.tga"})
            .given({{"x/a\n.tga", Sample::Sprite}, {"y/a\n.tga", Sample::Other}})
            .reporting("pixsmooth: 'y/a'$'\\n''.tga': 'result/a'$'\\n''_filtered.tga' is also the "
                       "output of 'x/a'$'\\n''.tga'\n",
                       1)
            .writing(spriteAs("a\n_filtered.tga")),
        Invocation("an output never replaces an input", {"-q", "--loaded", "--output=.", "a.tga"})
            .given(sprite)
            .reporting("pixsmooth: a.tga: output ./a.tga would replace an input\n", 1),
        Invocation("failing pictures among good ones",
                   {"-q", "a.tga", "bad.tga", "many.tga", "b.tga"})
            .given({{"a.tga", Sample::Sprite},
                    {"bad.tga", Sample::Truncated},
                    {"many.tga", Sample::Colorful},
                    {"b.tga", Sample::Other}})
            .reporting(
                "pixsmooth: bad.tga: TGA file truncated (the file ends before its last pixel)\n"
                "pixsmooth: many.tga: More than 256 colors (300 colors found)\n",
                1)
            .writing({{"result/", {}},
                      {"result/a_filtered.tga", filtered(Sample::Sprite)},
                      {"result/b_filtered.tga", filtered(Sample::Other)}}),
        Invocation("colours counted from an opaque black first pixel", {"-q", "black.tga"})
            .given({{"black.tga", Sample::BlackFirst}})
            .reporting("pixsmooth: black.tga: More than 256 colors (381 colors found)\n", 1)
            .writing({{"result/", {}}}),
        Invocation("an output folder that cannot be made", {"-q", "-o", "a.tga/out", "a.tga"})
            .given(sprite)
            .reporting("pixsmooth: a.tga: save not possible (a.tga/out: Not a directory)\n", 1),
        Invocation("a picture of no pixels, which no PNG file holds",
                   {"-q", "--format=png", "e.tga"})
            .given({{"e.tga", Sample::NoPixels}})
            .reporting("pixsmooth: e.tga: save not possible (result/e_filtered.png: PNG: no file "
                       "holds a picture of 0 x 3 pixels (sides 1 to 65535))\n",
                       1)
            .writing({{"result/", {}}}),
        Invocation("preset 1", {"-qp1", "a.tga"})
            .given(sprite)
            .writing(spriteAs("a_filtered.tga", 1)),
        Invocation("preset 3", {"-q", "--pre", "3", "a.tga"})
            .given(sprite)
            .writing(spriteAs("a_filtered.tga", 3)),
        Invocation("preset 4", {"a.tga", "--preset=4", "-q"})
            .given(sprite)
            .writing(spriteAs("a_filtered.tga", 4)),
        Invocation("preset crisp by its name", {"-q", "-p", "crisp", "a.tga"})
            .given(sprite)
            .writing(spriteAs("a_filtered.tga", 3)),
        Invocation("preset strong by its name in capitals", {"-q", "--preset=STRONG", "a.tga"})
            .given(sprite)
            .writing(spriteAs("a_filtered.tga", 4)),
        Invocation("preset 3 on a picture that takes all the threads", {"-qp3", "big.tga"})
            .given({{"big.tga", Sample::Big}})
            .writing({{"result/", {}}, {"result/big_filtered.tga", filtered(Sample::Big, 3)}}),
        Invocation("one job", {"-q", "-j", "1", "art"}).given(sprites).writing(spritesWritten),
        Invocation("eight jobs", {"-qj8", "art"}).given(sprites).writing(spritesWritten),
        Invocation("standard input to standard output", {"-"})
            .reading(Sample::Sprite)
            .printing(filtered(Sample::Sprite)),
        Invocation("standard input to standard output as PNG", {"-q", "--format", "png", "-"})
            .reading(Sample::Sprite)
            .printing(filteredAsPng(Sample::Sprite)),
        Invocation("a bad picture on standard input", {"-q", "-"})
            .reading(Sample::Truncated)
            .reporting("pixsmooth: standard input: TGA file truncated (the file ends before its "
                       "last pixel)\n",
                       1),
    };
}

// Every file and folder under `root`, relative, folders ending in '/'.
std::vector<std::string> entriesUnder(const fs::path& root) {
    // Used before and after a run to find what it added. The walk lists a link to a folder but
    // does not enter it, so the link that loops back to its own parent folder cannot make it
    // endless.
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // relative() resolves links, so a link is listed under the path of its target: art/b/loop,
        // which points to "..", appears as a second "art/". is_directory() follows links as well,
        // hence the slash. A test that needs a link's own name has to list the folder another way.
        entries.push_back(fs::relative(entry.path(), root).string() +
                          (entry.is_directory() ? "/" : ""));
    }
    // The iterator promises no order, and the lists are compared element by element.
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST(CommandLineRuns, EachInvocationPrintsExitsAndWritesAsExpected) {
    for (const Invocation& test : invocations()) {
        SCOPED_TRACE(test.name);
        // A new folder for each row, so no row sees the files of another and the order of the rows
        // does not matter.
        TemporaryFolder folder;
        for (const auto& [path, sample] : test.files) {
            // For a path without a folder this is the run's folder itself, already there, and the
            // call does nothing.
            fs::create_directories((folder.path() / path).parent_path());
            testing_support::writeFile(folder.path() / path, bytesOf(sample));
        }
        // Links come after the files because their parent folders are made with the files: art/b
        // has to exist before art/b/loop.
        for (const auto& [path, target] : test.links) {
            fs::create_symlink(target, folder.path() / path);
        }
        // Taken after the files and links are laid out, so that these do not count as written by
        // the run.
        const auto before = entriesUnder(folder.path());
        ToolStreams streams;
        streams.input = test.input ? textOf(bytesOf(*test.input)) : "";
        const auto run = runTool(folder.path(), test.arguments, {}, streams);

        // Whole streams are compared, here and for the errors, so a stray progress line or warning
        // fails the row too.
        EXPECT_EQ(run.output, test.output ? textOf(test.output->bytes()) : test.outputText);
        EXPECT_EQ(run.errors, test.errors);
        EXPECT_EQ(run.exitCode, test.exitCode);
        std::vector<std::string> added;
        // Goes through the sorted list and keeps its order, so `added` is sorted as well and can
        // be compared directly with the row's list.
        for (const std::string& entry : entriesUnder(folder.path())) {
            if (std::find(before.begin(), before.end(), entry) == before.end()) {
                added.push_back(entry);
            }
        }
        std::vector<std::string> expected;
        for (const auto& [path, content] : test.written) {
            expected.push_back(path);
            // A file that is missing is not read here; the comparison of the two lists below
            // reports it. Folders have no content and are skipped.
            if (content && fs::exists(folder.path() / path)) {
                // Compared inside EXPECT_TRUE so that a failure prints the path and not the bytes
                // of two pictures.
                EXPECT_TRUE(readFile(folder.path() / path) == content->bytes()) << path;
            }
        }
        // Equality of the lists catches both a missing output and one too many, such as a folder
        // left behind by a picture that failed.
        EXPECT_EQ(added, expected);
    }
}

// The outputs of a run into a folder inside the one it walks are not taken
// for pictures by the next run, which writes the same files again and says
// so in the same summary.
TEST(CommandLineRuns, OutputFolderInsideTheWalkedFolderIsLeftOut) {
    TemporaryFolder folder;
    for (const char* name : {"art/a.tga", "art/b/c.tga"}) {
        fs::create_directories((folder.path() / name).parent_path());
        testing_support::writeFile(folder.path() / name, bytesOf(Sample::Sprite));
    }
    // The state of art after either run, inputs included. If the second run took its own outputs
    // for pictures, further files would appear in out/ and the list would differ.
    const std::vector<std::string> expected = {
        "a.tga", "b/", "b/c.tga", "out/", "out/a_filtered.tga", "out/b/", "out/b/c_filtered.tga"};
    ToolStreams terminal;
    terminal.errorsToTerminal = true;
    // Both rounds use the same folder, so the second one starts with art/out in place; the first
    // alone could not show that it is left out.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("run " + std::to_string(round));
        const auto run = runTool(folder.path(), {"-o", "art/out", "art"}, {}, terminal);
        // The end of the stream is compared because progress updates may come before it.
        EXPECT_TRUE(run.errors.ends_with("\x1b[Kpixsmooth: 2 pictures written, 0 failed\r\n"))
            << run.errors;
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(entriesUnder(folder.path() / "art"), expected);
    }
}

// The preset rows above see a mix-up only if the presets smooth the sample
// differently (preset 5 has the weights of preset 1).
TEST(CommandLineRuns, SamplePictureTellsThePresetsApart) {
    std::vector<std::vector<std::uint8_t>> outputs;
    // Stops at 4 because preset 5 would give the same bytes as preset 1 and fail the comparison
    // below.
    for (int preset = 1; preset <= 4; ++preset) {
        outputs.push_back(filtered(Sample::Sprite, preset).bytes());
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // Starting at i + 1 compares each of the 6 pairs once and no output with itself. Index 0
        // holds preset 1, hence the + 1 in the message.
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            EXPECT_NE(outputs[i], outputs[j]) << "presets " << i + 1 << " and " << j + 1;
        }
    }
}

TEST(CommandLineRuns, HelpListsEveryOptionOnStandardOutput) {
    TemporaryFolder folder;
    const auto run = runTool(folder.path(), {"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(run.output.starts_with("Usage: pixsmooth [OPTIONS] PICTURE|FOLDER...\n"));
    for (const char* option : {"-o, --output=DIR", "-p, --preset=N", "-j, --jobs=N", "--loaded",
                               "--format=NAME", "-q, --quiet", "-h, --help", "--version"}) {
        EXPECT_NE(run.output.find(option), std::string::npos) << option;
    }
    // The range and the defaults, as the constants give them.
    EXPECT_NE(
        run.output.find("  -p, --preset=N      weight preset N, 1 to 5, or its name (default:\n"
                        "                      2; see Presets below)\n"),
        std::string::npos);
    EXPECT_NE(run.output.find("SIZE at once (K, M, G: KiB, MiB, GiB; default: 1G)\n"),
              std::string::npos);
    // Each preset on a line of its own, the descriptions in one column.
    EXPECT_NE(run.output.find("\nPresets:\n"
                              "  1  soft      a little more corner shading than standard\n"
                              "  2  standard  the rules' initial weights, the default\n"
                              "  3  crisp     "),
              std::string::npos);
    // The names and descriptions come from the library's own table, so a preset added there
    // without its line in the help fails here.
    for (const pixsmooth::PresetDescription& preset : pixsmooth::presetDescriptions()) {
        const std::string start = "\n  " + std::to_string(preset.number) + "  ";
        // The space after the name makes the match end with the whole name; the newline and number
        // before it tie it to the start of a line.
        const auto line = run.output.find(start + std::string(preset.name) + " ");
        // Has to stop the test: adding the column to npos would wrap round and compare some
        // unrelated part of the text.
        ASSERT_NE(line, std::string::npos) << preset.name;
        // After "\n", "  N  " and the longest name, "standard", with two spaces.
        constexpr std::size_t descriptionColumn = 1 + 5 + 8 + 2;
        // For "soft", the name starts at 6, after the newline and "  1  ", is padded to 8 and
        // followed by 2 spaces, so the description starts at 16. One character more than its
        // length is taken, so that the newline has to follow at once.
        EXPECT_EQ(run.output.substr(line + descriptionColumn, preset.description.size() + 1),
                  std::string(preset.description) + "\n")
            << preset.name;
    }
    EXPECT_TRUE(entriesUnder(folder.path()).empty());
}

TEST(CommandLineRuns, ProgressLineOnATerminalOnly) {
    TemporaryFolder folder;
    for (const char* name : {"art/a.tga", "art/b.tga", "art/c.tga"}) {
        fs::create_directories((folder.path() / name).parent_path());
        testing_support::writeFile(folder.path() / name, bytesOf(Sample::Sprite));
    }
    ToolStreams terminal;
    terminal.errorsToTerminal = true;
    // Three pictures from a folder: the last update must count 3 of 3 and name the last picture in
    // order of name. The update is searched for, as the earlier ones stand before it.
    const auto run = runTool(folder.path(), {"-o", "out", "art"}, {}, terminal);
    EXPECT_EQ(run.exitCode, 0);
    // The line is redrawn in place and cleared before the summary; the
    // terminal turns the summary's newline into a carriage return and one.
    EXPECT_NE(run.errors.find("\r[3/3] art/c.tga\x1b[K"), std::string::npos) << run.errors;
    EXPECT_TRUE(run.errors.ends_with("\r\x1b[Kpixsmooth: 3 pictures written, 0 failed\r\n"))
        << run.errors;

    // The same run on the same kind of terminal with -q: neither progress nor summary may appear,
    // so the option outweighs the terminal.
    const auto quiet = runTool(folder.path(), {"-q", "-o", "out", "art"}, {}, terminal);
    EXPECT_EQ(quiet.errors, "");
}

// Standard error on a terminal: the summary for someone watching, except from
// a stage of a pipeline. A picture is never written to a terminal: the other
// pictures still are.
TEST(CommandLineRuns, SummaryAndPictureBytesOnATerminal) {
    TemporaryFolder folder;
    testing_support::writeFile(folder.path() / "a.tga", bytesOf(Sample::Sprite));
    ToolStreams errorsToTerminal;
    errorsToTerminal.errorsToTerminal = true;
    errorsToTerminal.input = textOf(bytesOf(Sample::Sprite));
    // The whole stream is the summary, so a run of one picture shows no progress line, and the
    // count of one takes the singular "picture".
    const auto single = runTool(folder.path(), {"a.tga", "-o", "out"}, {}, errorsToTerminal);
    EXPECT_EQ(single.errors, "pixsmooth: 1 picture written, 0 failed\r\n");
    // A picture that failed is counted as failed only.
    testing_support::writeFile(folder.path() / "bad.tga", bytesOf(Sample::Truncated));
    const auto failed = runTool(folder.path(), {"bad.tga", "-o", "out"}, {}, errorsToTerminal);
    EXPECT_EQ(failed.errors,
              "pixsmooth: bad.tga: TGA file truncated (the file ends before its last pixel)\r\n"
              "pixsmooth: 0 pictures written, 1 failed\r\n");
    // With "-" the picture goes to standard output, so the summary is left out although standard
    // error is still a terminal.
    const auto piped = runTool(folder.path(), {"-o", "out", "-"}, {}, errorsToTerminal);
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.errors, "");
    EXPECT_EQ(piped.output, textOf(filtered(Sample::Sprite).bytes()));

    ToolStreams outputToTerminal;
    // Now standard output is the terminal and standard error is not. The message below therefore
    // ends in a plain "\n", and no summary follows it.
    outputToTerminal.outputToTerminal = true;
    outputToTerminal.input = errorsToTerminal.input;
    const auto run = runTool(folder.path(), {"-", "a.tga", "-o", "out"}, {}, outputToTerminal);
    // The refused picture counts as a failure of the run, even though a.tga was written.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "pixsmooth: standard input: picture not written to a terminal "
                          "(redirect standard output to a file or a pipe)\n");
    EXPECT_TRUE(readFile(folder.path() / "out/a_filtered.tga") == filtered(Sample::Sprite).bytes());
}

// A mirrored folder all of whose pictures fail is not left behind empty, nor
// one holding only such folders; a folder that was there stays.
TEST(CommandLineRuns, FoldersOfFailedPicturesAreNotLeftBehind) {
    TemporaryFolder folder;
    for (const auto& [name, sample] : Files{{"art/a.tga", Sample::Sprite},
                                            {"art/bad/x.tga", Sample::Truncated},
                                            {"art/bad/deeper/y.tga", Sample::Truncated},
                                            {"art/kept/v.tga", Sample::Truncated},
                                            {"art/mixed/w.tga", Sample::Truncated},
                                            {"art/mixed/z.tga", Sample::Sprite}}) {
        fs::create_directories((folder.path() / name).parent_path());
        testing_support::writeFile(folder.path() / name, bytesOf(sample));
    }
    // Made before the run and left empty by it, as v.tga fails. This tells folders the run made
    // from those it found.
    fs::create_directories(folder.path() / "out/kept");
    const auto run = runTool(folder.path(), {"-q", "-o", "out", "art"});
    EXPECT_EQ(run.exitCode, 1);
    // out/bad and out/bad/deeper are gone, since neither got a picture. out/mixed stays for z.tga
    // although w.tga failed, and out/kept stays because it was there before.
    EXPECT_EQ(
        entriesUnder(folder.path() / "out"),
        (std::vector<std::string>{"a_filtered.tga", "kept/", "mixed/", "mixed/z_filtered.tga"}));
}

// out/a is a symbolic link to out itself, so that art/a/x.tga and art/x.tga
// would both write out/x_filtered.tga.
TEST(CommandLineRuns, OutputsThroughASymbolicLinkAreOneOutput) {
    TemporaryFolder folder;
    for (const auto& [name, sample] :
         Files{{"art/a/x.tga", Sample::Other}, {"art/x.tga", Sample::Sprite}}) {
        fs::create_directories((folder.path() / name).parent_path());
        testing_support::writeFile(folder.path() / name, bytesOf(sample));
    }
    fs::create_directory(folder.path() / "out");
    // "." counts from the folder the link is in, so it is out itself; that folder has to be made
    // first.
    fs::create_directory_symlink(".", folder.path() / "out/a");
    const auto run = runTool(folder.path(), {"-q", "-o", "out", "art"});
    // art/a/x.tga comes first in order of name and gets the output; art/x.tga is the one refused.
    // As text the two outputs differ, out/a/x_filtered.tga and out/x_filtered.tga, so comparing
    // the written paths would not find the clash.
    EXPECT_EQ(run.errors,
              "pixsmooth: art/x.tga: out/x_filtered.tga is also the output of art/a/x.tga\n");
    EXPECT_EQ(run.exitCode, 1);
    std::vector<std::string> names;
    // Lists names without resolving them, so the link shows as "a"; entriesUnder() would list it
    // under the path of its target, which is the folder itself.
    for (const auto& entry : fs::directory_iterator(folder.path() / "out")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "x_filtered.tga"}));
    // The two inputs are different samples, so the bytes show that the first picture was written
    // and not replaced by the second.
    EXPECT_TRUE(readFile(folder.path() / "out/x_filtered.tga") == filtered(Sample::Other).bytes());
}

// On a terminal of 40 columns: a name that could move the cursor or set the
// window title is shown escaped, and each update of the progress line keeps
// within 39 columns, the end of a long path kept.
TEST(CommandLineRuns, ProgressLineEscapedAndWithinTheTerminal) {
    TemporaryFolder folder;
    const std::string longName = "art/a long folder name that goes on/and on\n.tga";
    // c_str() gives the three elements one type, which the braced list needs to be deduced. The
    // first name holds an escape sequence ended by a bell, the last one a newline and a slash, so
    // it lies in a folder of its own.
    for (const std::string name : {"art/b\x1B]0;title\a.tga", "art/c.tga", longName.c_str()}) {
        fs::create_directories((folder.path() / name).parent_path());
        // The two odd names get pictures that fail, so that they have to be escaped in error
        // messages as well as in the progress line.
        testing_support::writeFile(
            folder.path() / name,
            bytesOf(name == "art/c.tga" ? Sample::Sprite : Sample::Truncated));
    }
    ToolStreams terminal;
    terminal.errorsToTerminal = true;
    terminal.terminalColumns = 40;
    const auto run = runTool(folder.path(), {"-o", "out", "art"}, {}, terminal);
    EXPECT_EQ(run.exitCode, 1);
    const std::string truncated = ": TGA file truncated (the file ends before its last pixel)\r\n";
    // Printable parts stand in plain quotes and control characters in $'...', as a shell would
    // read them: the escape byte becomes \033 and the bell \a, both as visible text.
    EXPECT_NE(run.errors.find("pixsmooth: 'art/b'$'\\033'']0;title'$'\\a''.tga'" + truncated),
              std::string::npos)
        << run.errors;
    EXPECT_NE(
        run.errors.find("pixsmooth: 'art/a long folder name that goes on/and on'$'\\n''.tga'" +
                        truncated),
        std::string::npos)
        << run.errors;
    // This text fills the 39 columns exactly: 6 for "[1/3] ", 3 for the dots and 30 for the end of
    // the name. The cut is made in the escaped form, whose \n and quotes take columns of their
    // own.
    EXPECT_NE(run.errors.find("\r[1/3] ...hat goes on/and on'$'\\n''.tga'\x1B[K"),
              std::string::npos)
        << run.errors;
    // Every update: "\r", at most 39 columns, then clearing to the end of the line.
    for (std::size_t at = run.errors.find("\r["); at != std::string::npos;
         at = run.errors.find("\r[", at + 1)) {
        const std::size_t end = run.errors.find("\x1B[K", at);
        // Without the closing sequence the length below would be computed from npos, so the test
        // stops here.
        ASSERT_NE(end, std::string::npos);
        // The 1 taken off is the "\r", which moves the cursor but fills no column: a start at 0
        // and an end at 40 make 39. Bytes count as columns because the names here are ASCII.
        EXPECT_LE(end - at - 1, 39u) << run.errors.substr(at, end - at);
    }
    // No raw bell may reach the terminal in any part of the stream, message or progress.
    EXPECT_EQ(run.errors.find('\a'), std::string::npos);
}

// A standard stream closed at the start lends its number to no file the
// workers open: neither the picture of "-" nor a message lands in another
// picture's output, and "-" fails when its stream is closed. Several rounds,
// as the workers race.
TEST(CommandLineRuns, ClosedStandardStreamCorruptsNoOtherPicture) {
    TemporaryFolder folder;
    std::vector<std::string> arguments = {"-j", "8", "-o", "out"};
    std::vector<std::pair<std::string, Sample>> pictures;
    for (int i = 0; i < 12; ++i) {
        // Appended, not "p" + to_string(...), which GCC 12 warns about wrongly.
        std::string name = "p";
        name += std::to_string(i + 10);
        // The samples alternate, so a picture written into its neighbour's output shows up as
        // wrong bytes.
        pictures.emplace_back(name, i % 2 == 0 ? Sample::Sprite : Sample::Other);
        testing_support::writeFile(folder.path() / (pictures.back().first + ".tga"),
                                   bytesOf(pictures.back().second));
        arguments.push_back(pictures.back().first + ".tga");
    }
    testing_support::writeFile(folder.path() / "bad.tga", bytesOf(Sample::Truncated));
    // bad.tga makes each run write a message and "-" makes it use the standard streams, so there
    // is something that could go astray into a picture's file.
    arguments.insert(arguments.end(), {"bad.tga", "-"});
    const std::string badLine =
        "pixsmooth: bad.tga: TGA file truncated (the file ends before its last pixel)\n";
    // The descriptor closed, then what standard output and standard error must hold. With input
    // closed "-" cannot be read, and with output closed it cannot be saved; with errors closed its
    // picture still comes out and there is no message to collect.
    const std::vector<std::tuple<int, std::string, std::string>> cases = {
        {STDIN_FILENO, "",
         badLine + "pixsmooth: standard input: Can not read file (Bad file descriptor)\n"},
        {STDOUT_FILENO, "",
         badLine + "pixsmooth: standard input: save not possible (standard output: Bad file "
                   "descriptor)\n"},
        {STDERR_FILENO, textOf(filtered(Sample::Sprite).bytes()), ""},
    };
    for (const auto& [closed, output, errors] : cases) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed, round " +
                         std::to_string(round));
            // Removes the outputs of the round before, so the count and the bytes checked below
            // come from this run. On the first round there is nothing to remove, which is no
            // error.
            fs::remove_all(folder.path() / "out");
            ToolStreams streams;
            streams.input = textOf(bytesOf(Sample::Sprite));
            streams.closed = closed;
            const auto run = runTool(folder.path(), arguments, {}, streams);
            EXPECT_EQ(run.output, output);
            EXPECT_EQ(run.errors, errors);
            // The same in all three cases, since bad.tga fails whichever stream is closed, even
            // when its message cannot be shown.
            EXPECT_EQ(run.exitCode, 1);
            // One entry for each good picture: bad.tga and "-" leave nothing in the folder, nor
            // may any other file remain there.
            EXPECT_EQ(entriesUnder(folder.path() / "out").size(), pictures.size());
            for (const auto& [name, sample] : pictures) {
                EXPECT_TRUE(readFile(folder.path() / "out" / (name + "_filtered.tga")) ==
                            filtered(sample).bytes())
                    << name;
            }
        }
    }
}

// Arguments and the options they must give. A row fills the fields by position, so their order
// matters to the table below.
struct ParseCase {
    std::vector<std::string_view> arguments;
    std::vector<std::string> inputs;
    std::string outputFolder = "result";
    int preset = pixsmooth::defaultPreset;
    // 0 is what the parser gives when no number of jobs is named; it cannot be asked for, as -j
    // takes 1 to 1024.
    unsigned jobs = 0;
    bool quiet = false;
    bool writeLoaded = false;
};

TEST(CommandLineParsing, OptionsInEveryGetoptForm) {
    // The forms covered are short options joined with a value at the end (-qj4), values attached
    // or apart, and a long name cut short (--lo). In the last row "05" is read as 5, "-" is an
    // input, and the first "--" ends the options, so the "-q" and "--" after it are inputs too.
    const std::vector<ParseCase> cases = {
        {{"-qj4", "a"}, {"a"}, "result", 2, 4, true, false},
        {{"a", "-j", "4", "b"}, {"a", "b"}, "result", 2, 4, false, false},
        {{"--jobs=4", "--output", "out", "a"}, {"a"}, "out", 2, 4, false, false},
        {{"-oout", "--lo", "a", "--quiet"}, {"a"}, "out", 2, 0, true, true},
        {{"-p", "05", "-", "--", "-q", "--"}, {"-", "-q", "--"}, "result", 5, 0, false, false},
    };
    for (const ParseCase& test : cases) {
        const CommandLine parsed = parseCommandLine(test.arguments);
        SCOPED_TRACE(test.arguments.front());
        // Stops the test when a row does not parse, showing the parser's message; comparing its
        // options would say nothing useful.
        ASSERT_EQ(parsed.action, CommandLine::Action::Run) << parsed.error;
        EXPECT_EQ(parsed.options.inputs, test.inputs);
        EXPECT_EQ(parsed.options.outputFolder, test.outputFolder);
        EXPECT_EQ(parsed.options.preset, test.preset);
        EXPECT_EQ(parsed.options.jobs, test.jobs);
        EXPECT_EQ(parsed.options.quiet, test.quiet);
        EXPECT_EQ(parsed.options.writeLoaded, test.writeLoaded);
    }
}

TEST(CommandLineParsing, HelpVersionAndErrorsTakeEffectWhereTheyStand) {
    using Action = CommandLine::Action;
    // The arguments are taken from left to right and the first that decides ends the parsing: "-h"
    // before "--bogus" gives help, "--bogus" before "--help" gives the error. A value has to be
    // right as a whole, so "4x" is refused and not read as 4.
    const std::vector<std::tuple<std::vector<std::string_view>, Action, std::string>> cases = {
        {{"-h", "--bogus"}, Action::Help, ""},
        {{"a", "--vers"}, Action::Version, ""},
        {{"--bogus", "--help"}, Action::UsageError, "unrecognized option '--bogus'"},
        {{"-qx", "a"}, Action::UsageError, "invalid option -- 'x'"},
        {{"--quiet=yes", "a"}, Action::UsageError, "option '--quiet' doesn't allow an argument"},
        {{"a", "--jobs"}, Action::UsageError, "option '--jobs' requires an argument"},
        {{"-j", "0", "a"},
         Action::UsageError,
         "invalid number of jobs '0': give a number from 1 to 1024"},
        {{"-j", "4x", "a"},
         Action::UsageError,
         "invalid number of jobs '4x': give a number from 1 to 1024"},
        {{"-p", "", "a"},
         Action::UsageError,
         "invalid preset '': give a number from 1 to 5 or a name: soft, standard, crisp, strong, "
         "alias"},
        {{"-p", "smooth", "a"},
         Action::UsageError,
         "invalid preset 'smooth': give a number from 1 to 5 or a name: soft, standard, crisp, "
         "strong, alias"},
        {{"-", "-q", "-"}, Action::UsageError, "standard input (-) given more than once"},
        {{"--output=", "a"}, Action::UsageError, "the output folder's name is empty"},
    };
    for (const auto& [arguments, action, error] : cases) {
        const CommandLine parsed = parseCommandLine(arguments);
        SCOPED_TRACE(arguments.front());
        EXPECT_EQ(parsed.action, action);
        // Empty for help and version, so an action that succeeds must not leave a message behind.
        // The text is the bare message, without the "pixsmooth: " and the hint that usageError()
        // adds for the runs of the tool.
        EXPECT_EQ(parsed.error, error);
    }
}

} // namespace
