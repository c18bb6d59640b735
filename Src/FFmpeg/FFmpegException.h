#pragma once
#include <stdexcept>
#include <string>

// An error of the media engine, carrying the message shown to the user. The application's error display
// tells it apart from other errors (it gets the warning icon rather than the error icon).
class FFmpegException : public std::runtime_error {
public:
  explicit FFmpegException(const std::string& message) : std::runtime_error(message) {}
};
