#pragma once
#include <string>

namespace lav {
// The libraries' text for an error code: our replacement for the header's av_err2str, which is a macro
// over a compound literal (not valid C++) and would call the library directly.
std::string ErrorText(int errorCode);
}  // namespace lav
