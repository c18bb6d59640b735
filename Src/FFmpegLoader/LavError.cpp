#include "FFmpegLoader/LavError.h"

#include "FFmpegLoader/Lav.h"
#include "Platform/Format.h"

namespace lav {
std::string ErrorText(int errorCode) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror && av_strerror(errorCode, text, sizeof text) == 0) return text;
  return Format("Error number %d occurred", errorCode);
}
}  // namespace lav
