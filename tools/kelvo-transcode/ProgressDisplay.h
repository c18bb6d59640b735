#pragma once
// What kelvo-transcode shows while a batch runs: one redrawn bar on a terminal, plain lines now and then
// when its output goes to a file or a pipe.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

class TProgressDisplay {
public:
  using TClock = std::chrono::steady_clock;

  TProgressDisplay(std::FILE* out, bool terminal, int taskCount);

  void SetTaskCount(int taskCount) { taskCount_ = taskCount; }
  void Update(int taskIndex, int64_t currentMicroseconds, int64_t totalMicroseconds);
  void TaskEnded(int taskIndex);
  // Draws the bar, or writes a line when enough time passed since the last one.
  void Show(TClock::time_point now);
  // Takes the bar off its line before other text is written there.
  void ClearLine();
  // Leaves the last state on screen.
  void Finish(TClock::time_point now);

  // "50%  1.9x  ETA 0:00:05" from the batch so far; public for the tool's tests of the text.
  static std::string StatusText(int64_t done, int64_t total, double elapsedSeconds);

private:
  struct TTask {
    int64_t Current = 0;
    int64_t Total = -1;
    bool Ended = false;
  };
  std::string Line(TClock::time_point now) const;

  std::FILE* out_;
  bool terminal_;
  int taskCount_;
  std::map<int, TTask> tasks_;
  TClock::time_point start_ = TClock::now();
  TClock::time_point lastLine_ = start_;
  bool barShown_ = false;
};
