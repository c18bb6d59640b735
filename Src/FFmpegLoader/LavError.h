#pragma once
#include <stdexcept>
#include <string>

// An engine error, raised with the message the user sees and caught at the task or component boundary.
class FFmpegException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The text the engine shows for a media-library error code, by the code's meaning:
// AVERROR_DEMUXER_NOT_FOUND (nothing recognised the data, see TMediaInput) gives "Unknown format",
// AVERROR_INVALIDDATA "Invalid data found when processing input"; other codes get the libraries' own text
// ("Permission denied", "No space left on device"), "Error number %d occurred" only when they have none.
std::string MediaErrorText(int errorCode);

// Raises "LibAVCodec not loaded." (… LibAVFormat, LibAVUtil, LibSwScale) for the first engine library that
// is not loaded.
void RequireMediaLibraries();

namespace lav {
// The libraries' own text for an error code: our replacement for the header's av_err2str, which is a macro
// over a compound literal (not valid C++) and would call the library directly.
std::string ErrorText(int errorCode);
}  // namespace lav
