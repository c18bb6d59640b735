#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

enum TLogLevel { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

// One complete line: who sent it, the kernel id of the thread that logged it, its level, the text without
// its line break.
using TLogEvent =
    std::function<void(const void* sender, uint32_t threadId, TLogLevel level, const std::string& line)>;

// The engine's log: receives the media libraries' output and the engine's own messages, assembles complete
// lines per thread, filters them by level and hands each to OnLog. Exactly one exists in the process.
// With TriggerEventInMainThread, OnLog runs on the main thread: the engine's own workers wait for it there; threads
// the media libraries start only post their lines.
class TFFLogger {
public:
  TFFLogger();
  ~TFFLogger();
  TFFLogger(const TFFLogger&) = delete;
  TFFLogger& operator=(const TFFLogger&) = delete;

  TLogLevel LogLevel() const { return logLevel_.load(); }
  void SetLogLevel(TLogLevel level);
  // Sets the level from a name ("quiet" … "debug", any case) or a number in the libraries' scale.
  // False, with the level unchanged, for any other text.
  bool SetLogLevelByName(const std::string& text);

  bool TriggerEventInMainThread() const { return triggerInMainThread_.load(); }
  void SetTriggerEventInMainThread(bool value) { triggerInMainThread_.store(value); }
  void SetOnLog(TLogEvent handler);

  // The engine's own messages. Verbose messages pass at every level but quiet.
  void Log(const void* sender, TLogLevel level, const std::string& message);
  void LogFmt(const void* sender, TLogLevel level, const char* format, ...) __attribute__((format(printf, 4, 5)));

  // Routes the libraries' log output here and applies LogLevel; run when avutil has been bound.
  void InstallLibraryLog();
  // One call of the libraries' log callback.
  void LibraryMessage(void* context, int level, const char* format, va_list args);

  // Library level L ↔ TLogLevel: ordinal = L / 8 + 1, truncated toward zero, limited to quiet … debug.
  static TLogLevel LevelFromLibrary(int libraryLevel);
  static int LibraryLevelOf(TLogLevel level) { return 8 * (static_cast<int>(level) - 1); }

private:
  void Deliver(const void* sender, uint32_t threadId, TLogLevel level, const std::string& line);
  bool Passes(TLogLevel level) const;

  std::atomic<TLogLevel> logLevel_{llInfo};
  std::atomic<int> libraryLevel_{32};
  std::atomic<bool> triggerInMainThread_{true};
  std::atomic<bool> hasHandler_{false};

  std::mutex handlerMutex_;  // guards onLog_
  TLogEvent onLog_;

  std::mutex pendingMutex_;  // guards pending_
  // Unfinished line per thread; a thread's entry goes once its line is complete.
  std::unordered_map<uint32_t, std::string> pending_;
};

// While one lives, the media libraries' messages on the thread that made it are kept here as well, at every
// level and whether or not anyone listens to the log: what a library said while it opened a file may belong
// in a message given much later. Taps on one thread nest; the innermost one takes the messages.
class TLibraryLogTap {
public:
  struct TMessage {
    const void* Context;  // the library object that logged it, or null
    TLogLevel Level;
    std::string Text;     // without its line break
  };

  TLibraryLogTap();
  ~TLibraryLogTap();
  TLibraryLogTap(const TLibraryLogTap&) = delete;
  TLibraryLogTap& operator=(const TLibraryLogTap&) = delete;

  const std::vector<TMessage>& Messages() const { return messages_; }

private:
  friend class TFFLogger;
  TLibraryLogTap* outer_;
  std::vector<TMessage> messages_;  // touched by its own thread only
};

// The process's one logger, created on first use.
TFFLogger& FFLogger();
