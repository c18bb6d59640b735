#include "PrintableText.h"

#include <cstdio>

std::string PrintableText(const std::string& text) {
  std::string printable;
  printable.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    char escape[8];
    if (byte == '\t') printable += "\\t";
    else if (byte == '\n') printable += "\\n";
    else if (byte == '\r') printable += "\\r";
    else if (byte < 0x20 || byte == 0x7f) {
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      printable += escape;
    } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
      std::snprintf(escape, sizeof escape, "\\u%04x", next);
      printable += escape;
      ++i;
    } else {
      printable += static_cast<char>(byte);
    }
  }
  return printable;
}
