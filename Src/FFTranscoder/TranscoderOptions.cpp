/*
 * Parses option text into name and value lines, maps numeric norm and target codes to their names,
 * and turns a day-count date-time into Unix seconds.
 */
#include "FFTranscoder/TranscoderOptions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

namespace {

std::string Trim(const std::string& text) {
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), space);
  // The reverse search stops at begin, so text that is all spaces gives an empty string.
  auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), space).base();
  return std::string(begin, end);
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  // The search resumes after the inserted text, so the replacement is never scanned again.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

std::vector<TOptionLine> ReadOptionLines(const std::string& source) {
  std::string text = Trim(source);
  // "\r\n" is replaced before a lone "\r", so each such pair becomes one break, not two.
  ReplaceAll(text, "\r\n", "\n");
  ReplaceAll(text, "\r", "\n");
  ReplaceAll(text, "<CRLF>", "\n");
  std::vector<TOptionLine> lines;
  size_t start = 0;
  // Using <= reads the piece after the last break too; for empty text it reads one empty line,
  // which is skipped.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const size_t equals = line.find('=');
    TOptionLine option;
    // Without '=' the whole line is the name and Value stays empty. Only the name is lowercased,
    // and neither part is trimmed.
    option.Name = line.substr(0, equals);
    std::transform(option.Name.begin(), option.Name.end(), option.Name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (equals != std::string::npos) option.Value = line.substr(equals + 1);
    lines.push_back(std::move(option));
  }
  return lines;
}

std::string TargetNormName(int targetNorm) {
  // Any code other than 1 or 2 gives "auto".
  return targetNorm == 1 ? "pal" : targetNorm == 2 ? "ntsc" : "auto";
}

// Every code except 1 gives "ntsc".
std::string FallbackNormName(int fallbackNorm) { return fallbackNorm == 1 ? "pal" : "ntsc"; }

std::string TargetTypeName(int targetType) {
  switch (targetType) {
    case 1: return "vcd";
    case 2: return "svcd";
    case 3: return "dvd";
    default: return "";
  }
}

int64_t DateTimeToUnixSeconds(double dateTime) {
  // Zero means the current time.
  if (dateTime == 0) return static_cast<int64_t>(std::time(nullptr));
  // 25569 days lie between the date-time epoch and 1970. The local offset is the one in force at that
  // date (summer time included), found by reading the date as if it were UTC first.
  constexpr double kUnixEpochDays = 25569.0;
  const double localSeconds = (dateTime - kUnixEpochDays) * 86400.0;
  const time_t guess = static_cast<time_t>(std::llround(localSeconds));
  struct tm local {};
  // Reads the UTC guess as local time to get the offset in force near that date.
  localtime_r(&guess, &local);
  const double offsetDays = static_cast<double>(local.tm_gmtoff) / 86400.0;
  // For 25569.5 with a one-hour offset, (0.5 - 3600/86400) * 86400 gives 39600 seconds.
  return std::llround((dateTime - kUnixEpochDays - offsetDays) * 86400.0);
}
