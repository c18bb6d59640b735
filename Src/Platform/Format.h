#pragma once
#include <cstdarg>
#include <string>

// printf-style formatting into a std::string of whatever length the text needs. Every message with
// placeholders goes through it, so a quoted message stays searchable as one literal in the code.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);
