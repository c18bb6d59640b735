/*
 * Routes the media libraries' log callback and the engine's own messages into one OnLog handler.
 * LibraryLogCallback forwards to the single live TFFLogger through theLogger. LibraryMessage
 * copies each message into the thread's innermost TLibraryLogTap and, when its level passes, joins
 * fragments into whole lines per thread before Deliver hands each line on. Deliver copies the
 * handler under handlerMutex_, then runs it on the main thread when TriggerEventInMainThread asks,
 * posting instead from threads that may not wait. The callback is installed once avutil is bound,
 * or at construction if it already is, and the destructor restores the default.
 */
#include "FFmpegLogger/FFLogger.h"

#include "FFmpegLoader/FFmpegLoader.h"
#include "FFmpegLoader/Lav.h"
#include "Platform/Assert.h"
#include "Platform/Format.h"
#include "Platform/MainThread.h"
#include "Platform/WorkerThread.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Set by the constructor and cleared by the destructor; the callbacks read it, so a message
// arriving after destruction is dropped.
std::atomic<TFFLogger*> theLogger{nullptr};

// A free function, because the libraries' callback carries no object pointer of its own.
void LibraryLogCallback(void* context, int level, const char* format, va_list args) {
  if (TFFLogger* logger = theLogger.load(std::memory_order_acquire))
    logger->LibraryMessage(context, level, format, args);
}

// The thread's innermost live tap; each tap saves the previous value and restores it, forming a
// per-thread stack.
thread_local TLibraryLogTap* currentTap = nullptr;

// Indexed by TLogLevel ordinal, so the name at position i is that of TLogLevel(i).
const char* const kLevelNames[] = {"quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug"};

}  // namespace

TFFLogger::TFFLogger() {
  TFFLogger* expected = nullptr;
  // The exchange succeeds only while no other instance is registered; a second instance raises
  // EAssertionFailed.
  if (!theLogger.compare_exchange_strong(expected, this))
    RaiseAssertion("Allow creating only one instance of TFFLogger.", __FILE__, __LINE__);
  // The log takes the libraries' output from the moment avutil is bound, or at once when it already is.
  FFLoader().SetOnBound([](TLibraryKey key) {
    if (key != TLibraryKey::avutil) return;
    if (TFFLogger* logger = theLogger.load(std::memory_order_acquire)) logger->InstallLibraryLog();
  });
  // Both pointers set means avutil is bound already; InstallLibraryLog asserts on exactly these
  // two.
  if (lav::av_log_set_callback && lav::av_log_set_level) InstallLibraryLog();
}

TFFLogger::~TFFLogger() {
  // Cleared first, so a later avutil binding no longer calls InstallLibraryLog.
  FFLoader().SetOnBound(nullptr);
  // The libraries stay mapped after us: give them back their own callback before this object goes.
  if (lav::av_log_set_callback && lav::av_log_default_callback)
    lav::av_log_set_callback(lav::av_log_default_callback);
  // The release store pairs with the acquire loads in the callbacks.
  theLogger.store(nullptr, std::memory_order_release);
}

TLogLevel TFFLogger::LevelFromLibrary(int libraryLevel) {
  // Library levels step by 8, with quiet at -8. So -8 gives 0 (quiet), 16 gives 3 (error), 32
  // gives 5 (info); 20 gives 20/8+1 = 3 (error), and 56 gives 8, clamped to debug.
  const int ordinal = libraryLevel / 8 + 1;
  if (ordinal <= static_cast<int>(llQuiet)) return llQuiet;
  if (ordinal >= static_cast<int>(llDebug)) return llDebug;
  return static_cast<TLogLevel>(ordinal);
}

void TFFLogger::SetLogLevel(TLogLevel level) {
  // exchange returns the previous level, so setting the current level again leaves the library
  // untouched.
  if (logLevel_.exchange(level) == level) return;
  // Stored even while avutil is unbound, so that InstallLibraryLog applies it later.
  libraryLevel_.store(LibraryLevelOf(level));
  if (lav::av_log_set_level) lav::av_log_set_level(LibraryLevelOf(level));
}

bool TFFLogger::SetLogLevelByName(const std::string& text) {
  std::string lower;
  // The unsigned char cast keeps tolower defined for bytes above 127.
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int libraryLevel = 0;
  bool known = false;
  // A match yields that TLogLevel's library level; for example "Warning" is index 4, giving 8 × 3
  // = 24.
  for (int i = 0; i < 8; ++i)
    if (lower == kLevelNames[i]) {
      libraryLevel = LibraryLevelOf(static_cast<TLogLevel>(i));
      known = true;
    }
  if (!known) {
    // strtol on empty text leaves end at the terminator and returns 0, which would pass the check
    // below, so empty text is refused here.
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The whole text must be the number; the bound keeps the value within int before the cast.
    if (*end != '\0' || errno == ERANGE || value < -1000000 || value > 1000000) return false;
    libraryLevel = static_cast<int>(value);
  }
  // A number goes through LevelFromLibrary and back, so "20" sets llError and a library level of
  // 16, not 20.
  SetLogLevel(LevelFromLibrary(libraryLevel));
  return true;
}

void TFFLogger::SetOnLog(TLogEvent handler) {
  std::lock_guard lock(handlerMutex_);
  onLog_ = std::move(handler);
  // Lets Log and LibraryMessage return early without taking the mutex when nobody listens.
  hasHandler_.store(static_cast<bool>(onLog_));
}

bool TFFLogger::Passes(TLogLevel level) const {
  const TLogLevel current = LogLevel();
  // At llWarning, an llError message passes and an llInfo one does not.
  return current >= level || (level == llVerbose && current != llQuiet);
}

void TFFLogger::Log(const void* sender, TLogLevel level, const std::string& message) {
  if (!hasHandler_.load() || !Passes(level)) return;
  Deliver(sender, CurrentThreadId(), level, message);
}

void TFFLogger::LogFmt(const void* sender, TLogLevel level, const char* format, ...) {
  // Formatting happens only after the filter passes.
  if (!hasHandler_.load() || !Passes(level)) return;
  va_list args;
  va_start(args, format);
  const std::string message = FormatV(format, args);
  va_end(args);
  Deliver(sender, CurrentThreadId(), level, message);
}

void TFFLogger::InstallLibraryLog() {
  // A failure throws EAssertionFailed.
  KELVO_ASSERT(lav::av_log_set_callback && lav::av_log_set_level, "Assertion failure");
  lav::av_log_set_callback(LibraryLogCallback);
  lav::av_log_set_level(libraryLevel_.load());
}

void TFFLogger::LibraryMessage(void* context, int level, const char* format, va_list args) {
  if (level >= 0) level &= 0xff;  // the upper bits carry colouring hints
  TLibraryLogTap* tap = currentTap;
  // Lower library levels are more severe, so a message passes when its level is at most
  // libraryLevel_; a tap still wants it when it does not pass.
  const bool deliver = level <= libraryLevel_.load() && hasHandler_.load();
  if (!deliver && !tap) return;

  std::string prefix;
  if (context) {
    // A log context starts with a pointer to its AVClass, which supplies the name shown in the
    // prefix.
    const AVClass* avClass = *static_cast<const AVClass* const*>(context);
    if (avClass) {
      const char* name = avClass->item_name ? avClass->item_name(context) : avClass->class_name;
      prefix = Format("[%s @ %p]", name ? name : "", context);
    }
  }
  std::string message = FormatV(format, args);
  message.resize(std::strlen(message.c_str()));  // the text ends at its first zero byte
  if (tap) {
    // The tap keeps each fragment as it came, trimmed of trailing line breaks, without joining it
    // to other fragments.
    std::string text = message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    tap->messages_.push_back({context, LevelFromLibrary(level), std::move(text)});
  }
  if (!deliver) return;

  const uint32_t threadId = CurrentThreadId();
  std::vector<std::string> lines;
  {
    std::lock_guard lock(pendingMutex_);
    std::string& pending = pending_[threadId];
    // The prefix starts a line only. With pending empty, prefix "[x @ 0x10]" and message
    // "abc\nde", the line "[x @ 0x10]abc" is delivered and "de" stays pending.
    pending = pending.empty() ? prefix + message : pending + message;
    size_t start = 0;
    for (size_t feed; (feed = pending.find('\n', start)) != std::string::npos; start = feed + 1)
      lines.push_back(pending.substr(start, feed - start));
    pending.erase(0, start);
    // Dropping the emptied entry keeps the map from growing with every thread that has ever
    // logged.
    if (pending.empty()) pending_.erase(threadId);
  }
  const TLogLevel mapped = LevelFromLibrary(level);
  // The handler runs after pendingMutex_ is released; library lines are sent with this logger as
  // sender.
  for (const std::string& line : lines) Deliver(this, threadId, mapped, line);
}

void TFFLogger::Deliver(const void* sender, uint32_t threadId, TLogLevel level, const std::string& line) {
  TLogEvent handler;
  {
    std::lock_guard lock(handlerMutex_);
    // Taking a copy lets the handler run outside handlerMutex_ while SetOnLog replaces it.
    handler = onLog_;
  }
  if (!handler) return;
  // The posted lambda captures every argument by value, since the caller's line is gone once this
  // returns.
  if (TriggerEventInMainThread() && !IsMainThread() && !ThreadMayWaitForMainThread()) {
    // A thread the libraries started must not wait: the main thread may be inside the very call it works for.
    PostToMainThread([handler, sender, threadId, level, line] { handler(sender, threadId, level, line); });
    return;
  }
  // Logging never fails its caller: the library calls us from C code, where an exception must not travel.
  try {
    // Threads that may wait block in Synchronize until the main thread has run the handler; on the
    // main thread, or with the flag off, it runs directly.
    if (TriggerEventInMainThread() && !IsMainThread())
      Synchronize([&] { handler(sender, threadId, level, line); });
    else
      handler(sender, threadId, level, line);
  } catch (...) {
  }
}

// Pushes this tap onto the thread's stack, so taps must end in reverse order of creation on their
// thread.
TLibraryLogTap::TLibraryLogTap() : outer_(currentTap) { currentTap = this; }

TLibraryLogTap::~TLibraryLogTap() { currentTap = outer_; }

TFFLogger& FFLogger() {
  // A function-local static, created by its first caller; any other instance fails the
  // constructor's check.
  static TFFLogger logger;
  return logger;
}

namespace {
// The log exists before any library can be loaded, so no library message goes past it.
[[maybe_unused]] const TFFLogger& processLogger = FFLogger();
}  // namespace
