/*
 * Turns a media-library error code into readable text: codes listed here get fixed wording, and
 * any other code is reported by its number.
 */
#include "FFmpeg/FFmpegException.h"

#include "FFmpegLoader/Lav.h"
#include "Platform/Format.h"

std::string MediaErrorText(int errorCode) {
  switch (errorCode) {
    case AVERROR(ENOENT): return "No such file or directory";
    case AVERROR(EIO): return "I/O error";
    case AVERROR(ENOMEM): return "Not enough memory";
    case AVERROR_INVALIDDATA: return "Invalid data found when processing input";
    case AVERROR_EOF: return "End of file";
    case AVERROR_DEMUXER_NOT_FOUND: return "Unknown format";
    case AVERROR_PROTOCOL_NOT_FOUND: return "Unsupported network protocol";
    case AVERROR_PATCHWELCOME: return "Not yet implemented in FFmpeg";
    // Example: an unlisted code such as 7 yields "Error number 7 occurred".
    default: return Format("Error number %d occurred", errorCode);
  }
}
