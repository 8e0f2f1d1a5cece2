#include "state/failure.hpp"

std::string failureMessage(Failure failure, std::string_view path) {
    switch (failure) {
    case Failure::None:
        return {};
    case Failure::Usage:
        return "Usage: exe picture.tga\n";
    case Failure::CannotRead:
        return "Error: Can not read file " + std::string(path) + "\n";
    case Failure::Truncated:
        return "Error: TGA file truncated\n";
    case Failure::FormatNotSupported:
        return "Error: TGA format not supported\n";
    case Failure::ModeNotSupported:
        return "Error: TGA mode not supported\n";
    case Failure::NotEnoughMemory:
        return "Error: Not enough memory\n";
    case Failure::TooManyColors:
        return "Error: More than 256 colors\n";
    }
    return {};
}
