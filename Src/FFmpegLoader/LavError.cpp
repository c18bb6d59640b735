/*
 * Turns media-library error codes into the text the user sees, and checks that the libraries the
 * engine needs are loaded, throwing FFmpegException when one is not. ErrorText also works before
 * avutil is bound, falling back to a numbered message.
 */
#include "FFmpegLoader/LavError.h"

#include "FFmpegLoader/FFmpegLoader.h"
#include "FFmpegLoader/Lav.h"
#include "Platform/Format.h"

#include <utility>

std::string MediaErrorText(int errorCode) {
  switch (errorCode) {
    // These codes get fixed texts that do not depend on avutil being bound; every other code goes
    // to lav::ErrorText.
    case AVERROR(ENOENT): return "No such file or directory";
    case AVERROR(EIO): return "I/O error";
    case AVERROR(ENOMEM): return "Not enough memory";
    case AVERROR_INVALIDDATA: return "Invalid data found when processing input";
    case AVERROR_EOF: return "End of file";
    case AVERROR_DEMUXER_NOT_FOUND: return "Unknown format";
    case AVERROR_PROTOCOL_NOT_FOUND: return "Unsupported network protocol";
    case AVERROR_PATCHWELCOME: return "Not yet implemented in FFmpeg";
    default: return lav::ErrorText(errorCode);
  }
}

void RequireMediaLibraries() {
  // Checked in this order, so when several are missing the message names the first missing one in
  // this list.
  const std::pair<TLibraryKey, const char*> libraries[] = {{TLibraryKey::avcodec, "LibAVCodec not loaded."},
                                                           {TLibraryKey::avformat, "LibAVFormat not loaded."},
                                                           {TLibraryKey::avutil, "LibAVUtil not loaded."},
                                                           {TLibraryKey::swscale, "LibSwScale not loaded."}};
  for (const auto& [key, message] : libraries)
    if (!FFLoader().IsLoaded(key)) throw FFmpegException(message);
}

namespace lav {
std::string ErrorText(int errorCode) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  // av_strerror stays null until avutil is bound. Without it, or with no text for the code, a code
  // of -1234 gives "Error number -1234 occurred".
  if (av_strerror && av_strerror(errorCode, text, sizeof text) == 0) return text;
  return Format("Error number %d occurred", errorCode);
}
}  // namespace lav
