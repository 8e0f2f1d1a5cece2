// SPDX-License-Identifier: MIT
#include "extended/batch_job.hpp"


#include <system_error>

namespace batch {

std::string errorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::string messageText(pixsmooth::Failure failure, std::string_view detail) {
    return pixsmooth::failureText(failure, {}, detail);
}
} // namespace batch
