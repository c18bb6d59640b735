#pragma once
// Readers for option values given as text, with the messages the engine shows for bad text.
#include <cstdint>
#include <string>

std::string TrimSpaces(const std::string& text);

// Whole-text conversions; anything else raises FFmpegException "'<text>' is not a valid integer value"
// or "'<text>' is not a valid floating point value".
int StrictInt(const std::string& text);
int64_t StrictInt64(const std::string& text);
double StrictFloat(const std::string& text);
// Whether the whole text reads as a whole number (as StrictInt takes it) or as a decimal number with an
// optional fraction and exponent; neither depends on the process's locale.
bool IsIntegerText(const std::string& text);
bool IsNumberText(const std::string& text);
// "0" is off, any other text on.
bool FlagValue(const std::string& text);

// Durations ([-][HH:]MM:SS[.m...] or seconds) and dates, in microseconds, by the libraries' parser.
// Unreadable text raises "Invalid %s specification for %s: %s" (duration or date, the option, the text).
int64_t ParseDuration(const std::string& option, const std::string& text);
int64_t ParseDate(const std::string& option, const std::string& text);

// The four characters of a stream tag as the libraries' 32-bit code (first character lowest).
uint32_t FourCC(const std::string& text);
