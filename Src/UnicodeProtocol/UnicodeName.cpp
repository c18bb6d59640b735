/*
 * Decides which user file names the media libraries would misread and wraps those as
 * "unicode:utf8:" + name, and turns such URLs back into plain names or paths.
 */
#include "UnicodeProtocol/UnicodeName.h"

#include <string_view>

namespace {
constexpr std::string_view kLibraryProtocols = ":unicode:stream:gopher:http:pipe:rtp:tcp:udp:";
constexpr std::string_view kUnicodeScheme = "unicode:";
}  // namespace

// The scheme is wrapped in colons so only whole entries match: "udp:x" gives ":udp:", which is
// found; a name with no colon is tried whole, so "tcp" gives ":tcp:".
bool NeedsUnicodeName(const std::string& name) {
  const size_t colon = name.find(':');
  const std::string scheme = ":" + name.substr(0, colon) + ":";
  if (kLibraryProtocols.find(scheme) != std::string_view::npos) return false;
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  // The libraries take "ab:c.mp4" for protocol "ab"; a colon after a slash is part of a path.
  return colon != std::string::npos && colon < name.find('/');
}

std::string MediaFileName(const std::string& name) {
  return NeedsUnicodeName(name) ? kUnicodeUrlPrefix + name : name;
}

std::string DisplayFileName(const std::string& url) {
  const std::string_view prefix = kUnicodeUrlPrefix;
  // The bare prefix, with nothing after it, is returned unchanged.
  if (url.size() > prefix.size() && url.starts_with(prefix)) return url.substr(prefix.size());
  return url;
}

bool SplitUnicodeUrl(const std::string& url, std::string& path) {
  if (!url.starts_with(kUnicodeScheme)) return false;
  const size_t second = url.find(':', kUnicodeScheme.size());
  path = second == std::string::npos ? std::string() : url.substr(second + 1);
  return true;
}
