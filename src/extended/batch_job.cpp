// SPDX-License-Identifier: MIT
#include "extended/batch_job.hpp"

#include <algorithm>
#include <system_error>

namespace batch {

// Takes errno values, such as the EBADF that closedStreamRefusal passes.
std::string errorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::string messageText(pixsmooth::Failure failure, std::string_view detail) {
    return pixsmooth::failureText(failure, {}, detail);
}

// The search result is dereferenced unchecked, so the format must have an entry. outputName
// compares entries by address, so a copy would not do.
const pixsmooth::FormatInfo& infoOf(pixsmooth::Format format) {
    const auto formats = pixsmooth::formats();
    return *std::find_if(formats.begin(), formats.end(),
                         [format](const auto& info) { return info.format == format; });
}
} // namespace batch
