#pragma once
#include <stdexcept>
#include <string>

// A programming error found at run time. It is an exception rather than an abort so that the
// application's error display can show it, as for any other error nothing caught.
class EAssertionFailed : public std::logic_error {
public:
  using std::logic_error::logic_error;
};

[[noreturn]] void RaiseAssertion(const std::string& message, const char* file, int line);

// Message "<message> (<file>, line <n>)", with the file's base name only.
#define KELVO_ASSERT(condition, message)                                   \
  do {                                                                     \
    if (!(condition)) RaiseAssertion((message), __FILE__, __LINE__);       \
  } while (0)
