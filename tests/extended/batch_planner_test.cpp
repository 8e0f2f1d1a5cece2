// SPDX-License-Identifier: MIT
#include "extended/batch_planner.hpp"
#include "test_support.hpp"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using batch::Job;
using testing_support::TemporaryFolder;

// A fresh folder made the working folder, as the tool's is, for the life
// of this object, so that every path reads as the tool prints it.
class WorkingFolder {
  public:
    WorkingFolder() : previous_(fs::current_path()) { fs::current_path(folder_.path()); }
    ~WorkingFolder() { fs::current_path(previous_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

  private:
    TemporaryFolder folder_;
    fs::path previous_;
};

// Files of a few bytes, with their folders: the planner reads none whose
// name tells its format.
void makeFiles(const std::vector<std::string>& names) {
    for (const fs::path name : names) {
        fs::create_directories(fs::absolute(name).parent_path());
        testing_support::writeFile(name, {1, 2, 3});
    }
}

// "input -> filtered[, loaded]" for a job to do, "input: refusal" for one refused.
std::vector<std::string> described(const std::vector<Job>& jobs) {
    std::vector<std::string> lines;
    for (const Job& job : jobs) {
        if (!job.refusal.empty()) {
            lines.push_back(job.shown + ": " + job.refusal);
            continue;
        }
        lines.push_back(job.shown + " -> " + job.filtered.string() +
                        (job.loaded.empty() ? "" : ", " + job.loaded.string()));
    }
    return lines;
}

struct PlanCase {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> links; // link, and what it leads to
    BatchOptions options;
    std::vector<std::string> jobs; // as described() gives them
};

BatchOptions optionsFor(std::vector<std::string> inputs, std::string outputFolder = "result",
                        bool writeLoaded = false) {
    BatchOptions options;
    options.inputs = std::move(inputs);
    options.outputFolder = std::move(outputFolder);
    options.writeLoaded = writeLoaded;
    return options;
}

std::vector<PlanCase> planCases() {
    return {
        {"two inputs for one output",
         {"x/a.tga", "y/a.tga"},
         {},
         optionsFor({"x/a.tga", "y/a.tga"}),
         {"x/a.tga -> result/a_filtered.tga",
          "y/a.tga: result/a_filtered.tga is also the output of x/a.tga"}},
        // Each output of a picture is claimed, not only its last.
        {"a filtered output on another picture's output as loaded",
         {"a_filtered.tga", "a.tga"},
         {},
         optionsFor({"a_filtered.tga", "a.tga"}, "out", true),
         {"a_filtered.tga -> out/a_filtered_filtered.tga, out/a_filtered.tga",
          "a.tga: out/a_filtered.tga is also the output of a_filtered.tga"}},
        {"a picture as loaded on another picture's filtered output",
         {"a.tga", "y/a_filtered.tga"},
         {},
         optionsFor({"a.tga", "y/a_filtered.tga"}, "result", true),
         {"a.tga -> result/a_filtered.tga, result/a.tga",
          "y/a_filtered.tga: result/a_filtered.tga is also the output of a.tga"}},
        // out/a leads to out itself: art/a/x.tga and art/x.tga would write
        // the same file under two names.
        {"one output under two names through a linked output folder",
         {"art/a/x.tga", "art/x.tga", "out/keep"},
         {{"out/a", "."}},
         optionsFor({"art"}, "out"),
         {"art/a/x.tga -> out/a/x_filtered.tga",
          "art/x.tga: out/x_filtered.tga is also the output of art/a/x.tga"}},
        {"an output that is its own input",
         {"a.tga"},
         {},
         optionsFor({"a.tga"}, ".", true),
         {"a.tga: output ./a.tga would replace an input"}},
        // Every input is known before the first output is named.
        {"an output that is a later input",
         {"a.tga", "result/a_filtered.tga"},
         {},
         optionsFor({"a.tga", "result/a_filtered.tga"}),
         {"a.tga: output result/a_filtered.tga would replace an input",
          "result/a_filtered.tga -> result/a_filtered_filtered.tga"}},
        {"an output folder that cannot be made",
         {"a.tga"},
         {},
         optionsFor({"a.tga"}, "a.tga/out"),
         {"a.tga: save not possible (a.tga/out: Not a directory)"}},
        // art/b leads to a folder elsewhere, art/c.tga to a file there.
        {"links to folders met in a walk left out, links to files taken",
         {"art/a.tga", "art/notes.txt", "art/sub/deeper/b.TGA", "elsewhere/d.tga"},
         {{"art/b", "../elsewhere"}, {"art/c.tga", "../elsewhere/d.tga"}},
         optionsFor({"art"}),
         {"art/a.tga -> result/a_filtered.tga", "art/c.tga -> result/c_filtered.tga",
          "art/sub/deeper/b.TGA -> result/sub/deeper/b_filtered.TGA"}},
        {"a link to a folder given as an input walked",
         {"art/a.tga", "elsewhere/d.tga"},
         {{"linked", "art"}, {"art/b", "../elsewhere"}},
         optionsFor({"linked"}),
         {"linked/a.tga -> result/a_filtered.tga"}},
        {"an output folder inside the walked folder left out",
         {"art/a.tga", "art/out/a_filtered.tga"},
         {},
         optionsFor({"art"}, "art/out"),
         {"art/a.tga -> art/out/a_filtered.tga"}},
    };
}

TEST(Planner, NamesOutputsAndRefusesClashesAndInputs) {
    for (const PlanCase& test : planCases()) {
        SCOPED_TRACE(test.name);
        const WorkingFolder here;
        makeFiles(test.files);
        for (const auto& [link, target] : test.links) {
            fs::create_symlink(target, link);
        }
        batch::Planner planner(test.options, {});
        EXPECT_EQ(described(planner.plan()), test.jobs);
    }
}

TEST(Planner, RefusesStandardInputWhenAStreamWasClosed) {
    const BatchOptions options = optionsFor({"-"});
    EXPECT_EQ(described(batch::Planner(options, {.input = true}).plan()),
              std::vector<std::string>{"standard input: Can not read file (Bad file descriptor)"});
    EXPECT_EQ(described(batch::Planner(options, {.output = true}).plan()),
              std::vector<std::string>{
                  "standard input: save not possible (standard output: Bad file descriptor)"});
}

// Standard input redirected from a file of the run's outputs is an input:
// that output is not written over what is being read.
TEST(Planner, StandardInputsFileIsAnInput) {
    const WorkingFolder here;
    makeFiles({"a.tga", "o/a_filtered.tga"});
    const int kept = ::dup(STDIN_FILENO);
    const int file = ::open("o/a_filtered.tga", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    ::dup2(file, STDIN_FILENO);
    ::close(file);
    const BatchOptions options = optionsFor({"a.tga", "-"}, "o");
    const std::vector<Job> jobs = batch::Planner(options, {}).plan();
    ::dup2(kept, STDIN_FILENO);
    ::close(kept);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs.front().refusal, "output o/a_filtered.tga would replace an input");
}

// The folders below the output folder are listed, so that those every
// picture of theirs failed in can go at the end; the output folder itself,
// and folders that were there before, are not.
TEST(Planner, MakesTheOutputFoldersAndListsThoseItMadeBelowTheOutputFolder) {
    const WorkingFolder here;
    makeFiles({"art/a.tga", "art/old/b.tga", "art/sub/deeper/c.tga"});
    const BatchOptions options = optionsFor({"art"}, "new");
    batch::Planner first(options, {});
    first.plan();
    EXPECT_EQ(first.createdSubfolders(),
              (std::vector<fs::path>{"new/old", "new/sub", "new/sub/deeper"}));
    EXPECT_TRUE(fs::is_directory("new/sub/deeper"));
    batch::Planner again(options, {});
    again.plan();
    EXPECT_EQ(again.createdSubfolders(), std::vector<fs::path>{});
}

// A run killed while it renamed a file leaves a temporary file behind; one
// modified since this run started may be another run's file in progress.
TEST(Planner, RemovesTemporaryFilesLeftBeforeTheRunStartedFromTheFoldersItWritesTo) {
    const WorkingFolder here;
    makeFiles({"art/a.tga", "result/.pxs-0000000001", "result/.pxs-0000000002",
               "result/.pxs-000000003", "result/elsewhere/.pxs-0000000004"});
    const auto now = fs::file_time_type::clock::now();
    for (const char* stale :
         {"result/.pxs-0000000001", "result/.pxs-000000003", "result/elsewhere/.pxs-0000000004"}) {
        fs::last_write_time(stale, now - std::chrono::minutes(1));
    }
    fs::last_write_time("result/.pxs-0000000002", now + std::chrono::minutes(1));
    const BatchOptions options = optionsFor({"art"});
    batch::Planner(options, {}).plan();
    EXPECT_FALSE(fs::exists("result/.pxs-0000000001"));
    EXPECT_TRUE(fs::exists("result/.pxs-0000000002"));
    EXPECT_TRUE(fs::exists("result/.pxs-000000003")); // one digit short of the name
    EXPECT_TRUE(fs::exists("result/elsewhere/.pxs-0000000004"));
}

// A folder given that holds no picture is said, with what its tree holds
// instead. `files` lays out the tree: a name ending in '/' is a folder, one
// ending in '|' a FIFO.
struct NoticeCase {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::string> inputs;
    std::vector<std::string> notices;
    std::size_t jobs = 0;
    std::string outputFolder = "result";
    std::vector<std::pair<std::string, std::string>> links = {}; // link, and what it leads to
};

std::string noPicture(const std::string& folder, const std::string& skipped = "") {
    return "pixsmooth: " + folder + ": no .png or .tga file" +
           (skipped.empty() ? "" : "; " + skipped + " skipped") + "\n";
}

void layOut(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        if (entry.ends_with('/')) {
            fs::create_directories(entry);
        } else if (entry.ends_with('|')) {
            const fs::path fifo = entry.substr(0, entry.size() - 1);
            fs::create_directories(fifo.parent_path());
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << fifo;
        } else {
            makeFiles({entry});
        }
    }
}

std::vector<NoticeCase> noticeCases() {
    return {
        {"an empty folder", {"empty/"}, {"empty"}, {noPicture("empty")}},
        {"hidden files and temporary files do not count",
         {"art/.keep", "art/.notes.txt", "art/.pxs-0123456789"},
         {"art"},
         {noPicture("art")}},
        {"kinds counted over the whole tree, in lower case",
         {"sprites/a.bmp", "sprites/B.BMP", "sprites/sub/c.bmp", "sprites/sub/deeper/d.gif"},
         {"sprites"},
         {noPicture("sprites", "3 .bmp files and 1 .gif file")}},
        {"the most common kinds first, ties in name order, the rest other files",
         {"f/a.txt", "f/b.txt", "f/c.jpg", "f/d.gif", "f/e.bmp", "f/README", "f/trailing.",
          "f/x.webp"},
         {"f"},
         {noPicture("f", "2 .txt files, 1 .bmp file, 1 .gif file and 4 other files")}},
        {"a file without extension alone", {"f/README"}, {"f"}, {noPicture("f", "1 other file")}},
        {"links to folders are no files, a FIFO is an other file whatever its name",
         {"f/pipe.png|", "f/c.bmp"},
         {"f"},
         {noPicture("f", "1 .bmp file and 1 other file")},
         0,
         "result",
         {{"f/loop", "."}}},
        {"empty subfolders: one notice, for the folder given",
         {"art/a/", "art/b/c/"},
         {"art"},
         {noPicture("art")}},
        {"the output folder inside the folder is not counted",
         {"art/out/a_filtered.tga", "art/out/b.bmp"},
         {"art"},
         {noPicture("art")},
         0,
         "art/out"},
        {"the folder's name shown as every message shows names",
         {"a\nb/x.gif"},
         {"a\nb"},
         {noPicture("'a'$'\\n''b'", "1 .gif file")}},
        {"a picture among other files stays quiet", {"art/a.tga", "art/b.bmp"}, {"art"}, {}, 1},
        {"a picture in a subfolder stays quiet", {"art/sub/a.PNG", "art/b.gif"}, {"art"}, {}, 1},
        {"a file given is a job whatever its name", {"x.bmp"}, {"x.bmp"}, {}, 1},
        {"only the folder without a picture is said",
         {"empty/", "art/a.tga"},
         {"empty", "art", "empty"},
         {noPicture("empty"), noPicture("empty")},
         1},
    };
}

TEST(Planner, SaysEachFolderGivenThatHoldsNoPicture) {
    for (const NoticeCase& test : noticeCases()) {
        SCOPED_TRACE(test.name);
        const WorkingFolder here;
        layOut(test.files);
        for (const auto& [link, target] : test.links) {
            fs::create_symlink(target, link);
        }
        const BatchOptions options = optionsFor(test.inputs, test.outputFolder);
        batch::Planner planner(options, {});
        EXPECT_EQ(planner.plan().size(), test.jobs);
        EXPECT_EQ(planner.notices(), test.notices);
    }
}

} // namespace
