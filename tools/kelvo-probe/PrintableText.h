#pragma once
// Text from a file's metadata made safe for a terminal: a title could otherwise move the cursor, change
// colours, or start a line that reads as one of the tool's own.
#include <string>

// Control characters (C0, DEL and the UTF-8 encoded C1 range) written as escapes: \t, \n, \r, \xHH, \u0085.
// Everything else, invalid UTF-8 included, is kept as it is.
std::string PrintableText(const std::string& text);
