#pragma once
#include <string>

// File names inside the engine are UTF-8. The media libraries would read some names as something other than
// a plain path (a "scheme:" before the first "/", bytes they may mangle), so such names travel as
// "unicode:utf8:" + name and are opened by our own I/O context (MediaIO.h).

constexpr char kUnicodeUrlPrefix[] = "unicode:utf8:";

// False for names that start with one of the protocol prefixes the libraries should serve themselves
// (unicode, stream, gopher, http, pipe, rtp, tcp, udp); otherwise true when the name holds a byte of 0x80 or
// above, or a ":" before its first "/".
bool NeedsUnicodeName(const std::string& name);

// The name to hand to the media libraries for a file the user named.
std::string MediaFileName(const std::string& name);

// The file name a media-library URL stands for, for messages and for using the file again.
std::string DisplayFileName(const std::string& url);

// True when the URL is one of ours ("unicode:" …); path receives what follows the second ":"
// (empty when there is none).
bool SplitUnicodeUrl(const std::string& url, std::string& path);
