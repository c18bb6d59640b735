/*
 * Converts option text to integers, floats, flags, times and stream tags, and throws
 * FFmpegException with the engine's message for text it cannot take. The strict readers trim
 * spaces and then require all the rest to parse; IsIntegerText and IsNumberText test text the same
 * way without throwing.
 */
#include "FFmpeg/OptionValues.h"

#include "FFmpegLoader/LavError.h"
#include "FFmpegLoader/Lav.h"
#include "Platform/Format.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

std::string TrimSpaces(const std::string& text) {
  const char* space = " \t\r\n";
  const size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

namespace {

[[noreturn]] void NotInteger(const std::string& text) {
  throw FFmpegException(Format("'%s' is not a valid integer value", text.c_str()));
}

int64_t ParseInteger(const std::string& text, int64_t low, int64_t high) {
  const std::string trimmed = TrimSpaces(text);
  if (trimmed.empty()) NotInteger(text);
  char* end = nullptr;
  // strtoll sets errno only on overflow, so errno is cleared first. The range check then narrows
  // the result for StrictInt: "2147483648" fails there though it fits in 64 bits.
  errno = 0;
  const long long value = std::strtoll(trimmed.c_str(), &end, 10);
  // end stops before any character strtoll cannot read, so "12x" and "1.5" fail.
  if (*end != '\0' || errno == ERANGE || value < low || value > high) NotInteger(text);
  return value;
}

int64_t ParseTime(const std::string& option, const std::string& text, bool duration) {
  int64_t value = 0;
  if (lav::av_parse_time(&value, text.c_str(), duration ? 1 : 0) < 0)
    throw FFmpegException(Format("Invalid %s specification for %s: %s", duration ? "duration" : "date",
                                 option.c_str(), text.c_str()));
  return value;
}

}  // namespace

int StrictInt(const std::string& text) {
  return static_cast<int>(
      ParseInteger(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t StrictInt64(const std::string& text) {
  return ParseInteger(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

double StrictFloat(const std::string& text) {
  const std::string trimmed = TrimSpaces(text);
  char* end = nullptr;
  // Empty text never reaches strtod, so end is never read unset; "inf", "nan" and overflow are
  // refused as not finite.
  const double value = trimmed.empty() ? 0 : std::strtod(trimmed.c_str(), &end);
  if (trimmed.empty() || *end != '\0' || !std::isfinite(value))
    throw FFmpegException(Format("'%s' is not a valid floating point value", text.c_str()));
  return value;
}

bool IsIntegerText(const std::string& text) {
  try {
    StrictInt(text);
    return true;
  } catch (const FFmpegException&) {
    return false;
  }
}

bool IsNumberText(const std::string& text) {
  std::string trimmed = TrimSpaces(text);
  // from_chars takes no leading '+', so one sign is dropped first; "-1.5e3" is tested as "1.5e3".
  if (!trimmed.empty() && (trimmed[0] == '+' || trimmed[0] == '-')) trimmed.erase(0, 1);
  // from_chars would also take "inf", "nan" and hexadecimal forms; a user's number has none of them.
  if (trimmed.empty() || trimmed.find_first_not_of("0123456789.eE+-") != std::string::npos) return false;
  double value = 0;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  return error == std::errc() && end == trimmed.data() + trimmed.size() && std::isfinite(value);
}

// Any text but exactly "0", "00" and empty text included, turns the flag on.
bool FlagValue(const std::string& text) { return text != "0"; }

int64_t ParseDuration(const std::string& option, const std::string& text) {
  return ParseTime(option, text, true);
}

int64_t ParseDate(const std::string& option, const std::string& text) { return ParseTime(option, text, false); }

// The text must have at least four characters; "abcd" gives 0x64636261.
uint32_t FourCC(const std::string& text) {
  const auto byte = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(text[i])); };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}
