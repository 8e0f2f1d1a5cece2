// SPDX-License-Identifier: MIT
#include "extended/skipped_files.hpp"

#include "extended/notices.hpp"
#include "extended/shown_text.hpp"

#include <algorithm>
#include <pixsmooth/pixsmooth.hpp>
#include <utility>
#include <vector>

namespace batch {
namespace {

// ASCII letters only, whatever the locale, as the formats' extensions are
// compared.
std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// "a", "a, b and c" or "a, b or c", with `lastJoin` (Notice::ListAnd or
// Notice::ListOr) before the last item.
std::string listed(const std::vector<std::string>& items, Notice lastJoin) {
    if (items.size() < 2) {
        return items.empty() ? "" : items.front();
    }
    std::string allButLast = items.front();
    for (std::size_t i = 1; i + 1 < items.size(); ++i) {
        allButLast += ", " + items[i];
    }
    return noticeText(lastJoin, {allButLast, items.back()});
}

// ".png or .tga": every extension the walk takes, in name order.
std::string takenExtensions() {
    std::vector<std::string> extensions;
    for (const pixsmooth::FormatInfo& format : pixsmooth::formats()) {
        extensions.insert(extensions.end(), format.extensions.begin(), format.extensions.end());
    }
    std::sort(extensions.begin(), extensions.end());
    return listed(extensions, Notice::ListOr);
}

// "1 .bmp file", "3 other files".
std::string filesOfKind(std::size_t count, std::string_view kind) {
    return count == 1 ? noticeText(Notice::OneFileOfKind, {kind})
                      : noticeText(Notice::FilesOfKind, {std::to_string(count), kind});
}

} // namespace

void SkippedFiles::add(std::string_view name, bool regularFile) {
    if (name.starts_with('.')) {
        return;
    }
    const std::size_t dot = name.rfind('.');
    if (!regularFile || dot == std::string_view::npos || dot + 1 == name.size()) {
        ++others_;
        return;
    }
    ++byExtension_[lowerCase(name.substr(dot))];
}

std::string SkippedFiles::noPictureText() const {
    if (byExtension_.empty() && others_ == 0) {
        return noticeText(Notice::NoPictureInFolder, {takenExtensions()});
    }
    return noticeText(Notice::NoPictureFilesSkipped, {takenExtensions(), skippedText()});
}

// The most common kinds first, those of a count in name order.
std::string SkippedFiles::skippedText() const {
    std::vector<std::pair<std::string, std::size_t>> kinds(byExtension_.begin(),
                                                           byExtension_.end());
    std::stable_sort(kinds.begin(), kinds.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> items;
    std::size_t others = others_;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (i < shownKinds) {
            items.push_back(filesOfKind(kinds[i].second, shownName(kinds[i].first)));
        } else {
            others += kinds[i].second;
        }
    }
    if (others > 0) {
        items.push_back(filesOfKind(others, noticeText(Notice::OtherKind)));
    }
    return listed(items, Notice::ListAnd);
}
} // namespace batch
