// SPDX-License-Identifier: MIT
#include "classic/failure_lines.hpp"
#include "extended/command_line.hpp"
#include "test_support.hpp"
#include "util/failure.hpp"

#include <array>
#include <cctype>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace pixsmooth::detail;

namespace {

using namespace testing_support;

std::string fileText(const std::string& path) {
    std::ifstream stream(path);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::string manualPageSource() {
    return fileText(PIXSMOOTH_SOURCE_DIR "/docs/pixsmooth.1");
}

// The words of a message up to the name it is given, which the page shows as
// a placeholder.
std::string fixedPart(const std::string& message, const std::string& name) {
    const auto end = name.empty() ? message.find('\n') : message.find(name);
    return message.substr(0, end);
}

// What `print` prints into a stream.
template <typename Print> std::string printed(const Print& print) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&text, &size);
    print(stream);
    std::fclose(stream);
    std::string line(text, size);
    std::free(text);
    return line;
}

// Every message that ends a one-argument run, taken from the code. The values
// after None are walked until the first that has no reason, so a failure
// added later is checked without touching this test; failures that only the
// other interface meets have no line of their own.
std::vector<std::string> failureMessages() {
    constexpr std::string_view path = "some/file";
    std::vector<std::string> messages;
    for (int value = static_cast<int>(Failure::None) + 1;; ++value) {
        const auto failure = static_cast<Failure>(value);
        if (pixsmooth::describe(failure).empty()) {
            return messages;
        }
        const std::string message = printed(
            [failure, path](std::FILE* stream) { printFailureLine(stream, failure, path); });
        if (message.empty()) {
            continue;
        }
        const bool namesFile = message.find(path) != std::string::npos;
        messages.push_back(fixedPart(message, namesFile ? std::string(path) : std::string()));
    }
}

// The one message that does not end the run comes from the writer; a run
// without a result/ folder prints it.
std::string saveFailureMessage() {
    TemporaryFolder folder;
    writeFile(folder.path() / "pic.tga", tgaOf(1, 1, {Pixel(1, 2, 3)}).bytes());
    const RunResult run = runTool(folder.path(), {"pic.tga"});
    return fixedPart(run.output, "result/pic");
}

TEST(ManualPage, ListsEveryMessageAsPrinted) {
    const std::string page = manualPageSource();
    ASSERT_FALSE(page.empty());
    std::vector<std::string> messages = failureMessages();
    ASSERT_FALSE(messages.empty());
    messages.push_back(saveFailureMessage());
    messages.push_back(fixedPart(printed(printUsageLine), {}));
    for (const std::string& message : messages) {
        ASSERT_FALSE(message.empty());
        EXPECT_NE(page.find(message), std::string::npos) << "not in the manual page: " << message;
    }
}

// The long options of --help, which lists the tool's table of options: each
// option's line starts, after some spaces, with a dash.
std::vector<std::string> longOptions() {
    std::vector<std::string> options;
    std::istringstream help(helpText());
    for (std::string line; std::getline(help, line);) {
        const auto first = line.find_first_not_of(' ');
        const auto start = line.find("--");
        if (line.starts_with("  ") && first != std::string::npos && line[first] == '-' &&
            start != std::string::npos) {
            options.push_back(line.substr(start, line.find_first_of("= ", start) - start));
        }
    }
    return options;
}

// Whether `text` holds `word` followed by anything but a letter or a dash.
bool holdsWord(const std::string& text, const std::string& word) {
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const auto after = at + word.size();
        if (after == text.size() ||
            !(std::isalnum(static_cast<unsigned char>(text[after])) || text[after] == '-')) {
            return true;
        }
    }
    return false;
}

TEST(ManualPage, DescribesEveryOption) {
    const std::string page = manualPageSource();
    const auto sectionStart = page.find(".SH OPTIONS\n");
    ASSERT_NE(sectionStart, std::string::npos);
    const std::string section =
        page.substr(sectionStart, page.find(".SH ", sectionStart + 1) - sectionStart);
    const std::vector<std::string> options = longOptions();
    ASSERT_FALSE(options.empty());
    for (const std::string& option : options) {
        // The page writes each dash as \-.
        std::string written;
        for (const char c : option) {
            written += c == '-' ? std::string("\\-") : std::string(1, c);
        }
        EXPECT_TRUE(holdsWord(section, written)) << "not under OPTIONS: " << option;
    }
}

TEST(ManualPage, ListsEveryPresetAsTheCodeDescribesIt) {
    const std::string page = manualPageSource();
    const std::string readme = fileText(PIXSMOOTH_SOURCE_DIR "/README.md");
    ASSERT_FALSE(readme.empty());
    for (const pixsmooth::PresetDescription& preset : pixsmooth::presetDescriptions()) {
        const std::string number = std::to_string(preset.number);
        const std::string name(preset.name);
        const std::string description(preset.description);
        // The page's entry: ".IP "\fB3\fR crisp" and the description on the next line.
        const auto entry = page.find(".IP \"\\fB" + number + "\\fR " + name + "\"");
        ASSERT_NE(entry, std::string::npos) << "preset " << number << " not in the manual page";
        const auto line = page.find('\n', entry) + 1;
        EXPECT_EQ(page.substr(line, page.find('\n', line) - line), description)
            << "preset " << number << " in the manual page";
        EXPECT_NE(readme.find("| " + number + " | " + name + " | " + description + " |"),
                  std::string::npos)
            << "preset " << number << " not in the README's table";
    }
}

// The text of troff source as it reads: font macros keep their words,
// other requests and macros (.PP, .IP ...) end a sentence, escapes go.
std::string readableText(const std::string& troff) {
    std::string text;
    std::istringstream lines(troff);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(".\\\"")) {
            continue;
        }
        if (line.starts_with('.')) {
            const auto space = line.find(' ');
            const std::string macro =
                line.substr(1, space == std::string::npos ? space : space - 1);
            const bool fontMacro = macro.find_first_not_of("BIR") == std::string::npos;
            line = fontMacro && space != std::string::npos ? line.substr(space + 1) : ".";
        }
        text += line + "\n";
    }
    for (const std::string_view escape :
         {"\\fB", "\\fI", "\\fR", "\\%", "\\&", "\\c", "\\(bu", "\""}) {
        for (auto at = text.find(escape); at != std::string::npos; at = text.find(escape, at)) {
            text.erase(at, escape.size());
        }
    }
    return text;
}

// `text` cut after every full stop that ends a line or comes before a space.
std::vector<std::string> sentencesOf(const std::string& text) {
    std::vector<std::string> sentences;
    std::string sentence;
    for (std::size_t at = 0; at < text.size(); ++at) {
        sentence += text[at] == '\n' ? ' ' : text[at];
        if (text[at] == '.' &&
            (at + 1 == text.size() || text[at + 1] == ' ' || text[at + 1] == '\n')) {
            if (sentence.find_first_not_of(" .") != std::string::npos) {
                sentences.push_back(sentence);
            }
            sentence.clear();
        }
    }
    if (sentence.find_first_not_of(' ') != std::string::npos) {
        sentences.push_back(sentence);
    }
    return sentences;
}

// The part of `text` from the line `from` to the next line starting with
// `until`, or to the end.
std::string partOf(const std::string& text, const std::string& from, const std::string& until) {
    const auto start = text.find("\n" + from + "\n");
    if (start == std::string::npos) {
        return {};
    }
    const auto end = text.find("\n" + until, start + from.size() + 2);
    return text.substr(start, end == std::string::npos ? end : end - start);
}

// The package's long description, as the configuration gave it to CPack.
std::string packageDescription() {
    const std::string config = fileText(PIXSMOOTH_BINARY_DIR "/CPackConfig.cmake");
    const std::string start = "set(CPACK_PACKAGE_DESCRIPTION \"";
    const auto at = config.find(start);
    if (at == std::string::npos) {
        return {};
    }
    const auto from = at + start.size();
    return config.substr(from, config.find("\")", from) - from);
}

// Words that describe a limit of the classic run alone, which a text for
// both interfaces may name only in a sentence about the classic run.
struct ClassicLimit {
    std::string_view words;
    std::string_view extendedInterface; // what the extended interface does instead
};
constexpr std::array classicLimits = {
    ClassicLimit{"24-bit", "reads 8- to 32-bit pixels"},
    ClassicLimit{"24 bits", "reads 8- to 32-bit pixels"},
    ClassicLimit{"uncompressed", "reads run-length-encoded TGA and PNG files"},
    ClassicLimit{"image type 2", "reads TGA image types 1, 2, 3, 9, 10 and 11"},
    ClassicLimit{"result/", "writes into any folder"},
    ClassicLimit{"must exist", "makes its output folder"},
};

// The limits that `sentence` names as if they held for both interfaces; a
// sentence that names TGA files as what is read names PNG files too.
std::vector<std::string> limitsNamedForBoth(const std::string& sentence) {
    if (sentence.find("classic run") != std::string::npos) {
        return {};
    }
    std::vector<std::string> found;
    for (const ClassicLimit& limit : classicLimits) {
        if (sentence.find(limit.words) != std::string::npos) {
            found.push_back(std::string(limit.words) + " (the extended interface " +
                            std::string(limit.extendedInterface) + ")");
        }
    }
    if (sentence.find("TGA") != std::string::npos && sentence.find("PNG") == std::string::npos) {
        found.emplace_back("TGA without PNG");
    }
    return found;
}

// The parts of the manual page and of the package's description that speak
// for both interfaces: the page's name line, its description before the
// classic run's file names, its limits, and the package's whole text.
TEST(ManualPage, NamesNoLimitTheExtendedInterfaceLacks) {
    const std::string page = manualPageSource();
    const std::string description = packageDescription();
    ASSERT_FALSE(description.empty());
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"manual page, NAME", readableText(partOf(page, ".SH NAME", ".SH"))},
        {"manual page, DESCRIPTION", readableText(partOf(page, ".SH DESCRIPTION", ".S"))},
        {"manual page, LIMITS", readableText(partOf(page, ".SH LIMITS", ".SH"))},
        {"package description", description},
    };
    for (const auto& [where, text] : texts) {
        const std::vector<std::string> sentences = sentencesOf(text);
        EXPECT_FALSE(sentences.empty()) << where;
        for (const std::string& sentence : sentences) {
            for (const std::string& limit : limitsNamedForBoth(sentence)) {
                ADD_FAILURE() << where << " names " << limit << ":\n" << sentence;
            }
        }
    }
}

} // namespace
