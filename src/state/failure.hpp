#pragma once

#include <string>
#include <string_view>

// Every way a run can end early. The library reports these as values; only
// the driver prints the message and ends the process.
enum class Failure {
    None,
    Usage,
    CannotRead,
    Truncated,
    FormatNotSupported,
    ModeNotSupported,
    NotEnoughMemory,
    TooManyColors,
};

// The exact line printed for a failure; `path` fills the messages that name a
// file and is ignored by the others.
std::string failureMessage(Failure failure, std::string_view path = {});
