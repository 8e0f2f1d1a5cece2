// SPDX-License-Identifier: MIT
// The bash completion holds the options, presets, formats and extensions as
// words of its own; these tests hold them to the tables the tool reads, so
// that an option or a format added to a table and not to the completion
// fails here. What the completion then does with them is checked by
// tests/check_completion.bash.
#include "extended/command_line.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <pixsmooth/pixsmooth.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

using Words = std::set<std::string>;

std::string completionText() {
    std::ifstream file(PIXSMOOTH_SOURCE_DIR "/docs/pixsmooth.bash-completion");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The body of the shell function `name`, up to the next line that closes one.
std::string functionBody(const std::string& text, const std::string& name) {
    const auto start = text.find(name + "() {\n");
    if (start == std::string::npos) {
        return {};
    }
    return text.substr(start, text.find("\n}\n", start) - start);
}

// The words of the first "compgen -W $'a\nb'" after `marker`.
Words wordListAfter(const std::string& text, const std::string& marker) {
    const auto at = text.find(marker);
    if (at == std::string::npos) {
        return {};
    }
    const std::string opening = "compgen -W $'";
    const auto start = text.find(opening, at) + opening.size();
    const std::string list = text.substr(start, text.find('\'', start) - start);
    Words words;
    for (std::size_t from = 0; from <= list.size();) {
        const auto end = std::min(list.find("\\n", from), list.size());
        words.insert(list.substr(from, end - from));
        from = end + 2;
    }
    return words;
}

// The words of every case label ("-o | --output)") in `text` that matches
// `label`, each with whether the label's line ends its branch (";;").
std::map<std::string, bool> caseLabels(const std::string& text, const std::regex& label) {
    std::map<std::string, bool> words;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, label)) {
            std::istringstream alternatives(match[1].str());
            for (std::string word; alternatives >> word;) {
                if (word != "|") {
                    words[word] = match[2].matched;
                }
            }
        }
    }
    return words;
}

TEST(Completion, OffersEveryOptionOfTheTable) {
    Words expected = {"--"};
    for (const OptionDefinition& option : optionTable()) {
        expected.insert("--" + std::string(option.longName));
        if (option.shortName != 0) {
            expected.insert(std::string("-") + option.shortName);
        }
    }
    EXPECT_EQ(wordListAfter(completionText(), "if [[ $cur == -?* ]]"), expected);
}

// The letters of a bundle ("-qp") are told apart by whether a value follows,
// and every option with a value has a branch of its own for it, under both
// its names.
TEST(Completion, KnowsWhichOptionsTakeAValue) {
    const std::string text = completionText();
    std::map<std::string, bool> letters;
    std::map<std::string, bool> valueOptions;
    for (const OptionDefinition& option : optionTable()) {
        if (option.shortName != 0) {
            // A letter without a value only passes on to the next (";;").
            letters[std::string(1, option.shortName)] = !takesValue(option);
        }
        if (takesValue(option)) {
            valueOptions["--" + std::string(option.longName)] = false;
            if (option.shortName != 0) {
                valueOptions[std::string("-") + option.shortName] = false;
            }
        }
    }
    const std::regex letterLabel(R"(\s*([a-z](?: \| [a-z])*)\)( ;;)?)");
    EXPECT_EQ(caseLabels(functionBody(text, "_pixsmooth_option_before"), letterLabel), letters);
    const std::regex optionLabel(R"(\s*(-[-a-z]+(?: \| -[-a-z]+)*)\)( ;;)?)");
    EXPECT_EQ(caseLabels(functionBody(text, "_pixsmooth"), optionLabel), valueOptions);
}

TEST(Completion, OffersThePresetsAndFormatsOfTheTables) {
    const std::string text = completionText();
    Words presets;
    for (const pixsmooth::PresetDescription& preset : pixsmooth::presetDescriptions()) {
        presets.insert(std::to_string(preset.number));
        presets.insert(std::string(preset.name));
    }
    EXPECT_EQ(wordListAfter(text, "-p | --preset)"), presets);
    Words formats;
    for (const pixsmooth::FormatInfo& format : pixsmooth::formats()) {
        formats.insert(std::string(format.name));
    }
    EXPECT_EQ(wordListAfter(text, "--format)"), formats);
}

// "'!*.[tT][gG][aA]'" offers the files ending in ".tga" in any case.
TEST(Completion, OffersThePictureFilesOfEveryFormat) {
    Words expected;
    for (const pixsmooth::FormatInfo& format : pixsmooth::formats()) {
        expected.insert(format.extensions.begin(), format.extensions.end());
    }
    const std::string body = functionBody(completionText(), "_pixsmooth_pictures");
    const std::regex pattern(R"('!\*\.((?:\[[A-Za-z][A-Za-z]\])+)')");
    Words offered;
    for (std::sregex_iterator match(body.begin(), body.end(), pattern), end; match != end;
         ++match) {
        std::string extension = ".";
        const std::string classes = (*match)[1].str();
        for (std::size_t at = 1; at < classes.size(); at += 4) {
            extension += static_cast<char>(std::tolower(static_cast<unsigned char>(classes[at])));
        }
        offered.insert(extension);
    }
    EXPECT_EQ(offered, expected);
}

} // namespace
