/*
 * Builds the message with the file's base name only and throws it as EAssertionFailed.
 */
#include "Platform/Assert.h"

#include <cstring>

void RaiseAssertion(const std::string& message, const char* file, int line) {
  const char* slash = std::strrchr(file, '/');
  const char* base = slash ? slash + 1 : file;
  throw EAssertionFailed(message + " (" + base + ", line " + std::to_string(line) + ")");
}
