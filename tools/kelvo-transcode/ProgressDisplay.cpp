/*
 * Keeps each task's progress by index and turns their sum into one status line: percent, speed and
 * time left, then the count of ended tasks. On a terminal, Show redraws that line in place behind
 * a bar, and ClearLine must be called before other text is written there. Elsewhere, Show writes a
 * plain line at most every two seconds. Elapsed time is measured from construction.
 */
#include "ProgressDisplay.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBarWidth = 30;
constexpr auto kPlainLineInterval = std::chrono::seconds(2);

// Rounds to whole seconds and prints hours without a limit: 3725.4 gives 1:02:05.
std::string Clock(double seconds) {
  const long total = std::lround(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

}  // namespace

TProgressDisplay::TProgressDisplay(std::FILE* out, bool terminal, int taskCount)
    : out_(out), terminal_(terminal), taskCount_(taskCount) {}

void TProgressDisplay::Update(int taskIndex, int64_t currentMicroseconds, int64_t totalMicroseconds) {
  TTask& task = tasks_[taskIndex];
  // A negative position counts as 0; a total of 0 or less means the total is unknown.
  task.Current = std::max<int64_t>(0, currentMicroseconds);
  task.Total = totalMicroseconds;
}

void TProgressDisplay::TaskEnded(int taskIndex) {
  TTask& task = tasks_[taskIndex];
  task.Ended = true;
  // An ended task with a known total counts as complete, whatever its last position.
  if (task.Total > 0) task.Current = task.Total;
}

std::string TProgressDisplay::StatusText(int64_t done, int64_t total, double elapsedSeconds) {
  std::string text;
  char part[64];
  if (total > 0) {
    // Capped at 100 because done can pass total. Example: done 5000000 of 10000000 gives " 50%".
    std::snprintf(part, sizeof part, "%3d%%", static_cast<int>(std::min<int64_t>(100, done * 100 / total)));
    text += part;
  } else {
    text += " --%";
  }
  // Speed is media seconds per wall-clock second: 10 s of media in 5 s gives 2.00x. ETA divides
  // the media left by the speed: 10 s left at 2.00x gives 0:00:05.
  const double speed = elapsedSeconds > 0 ? done / 1e6 / elapsedSeconds : 0;
  if (speed > 0) {
    std::snprintf(part, sizeof part, "  %.2fx", speed);
    text += part;
    if (total > 0) text += "  ETA " + Clock(std::max<int64_t>(0, total - done) / 1e6 / speed);
  }
  return text;
}

std::string TProgressDisplay::Line(TClock::time_point now) const {
  int64_t done = 0, total = 0;
  bool totalKnown = !tasks_.empty();
  int ended = 0;
  for (const auto& [index, task] : tasks_) {
    if (task.Ended) ++ended;
    if (task.Total <= 0) totalKnown = false;
    // A position is capped at its task's known total; an unknown total adds 0 to the sum.
    done += task.Total > 0 ? std::min(task.Current, task.Total) : task.Current;
    total += std::max<int64_t>(0, task.Total);
  }
  // Tasks that have not reported yet make the total unknown too.
  if (static_cast<int>(tasks_.size()) < taskCount_) totalKnown = false;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  std::string text = StatusText(done, totalKnown ? total : -1, elapsed);
  char tasks[48];
  std::snprintf(tasks, sizeof tasks, "  tasks %d/%d done", ended, taskCount_);
  text += tasks;
  if (!terminal_) return text;
  // Fills 30 cells in proportion, so 50% fills 15; the bar stays empty while the total is unknown.
  const int filled = totalKnown && total > 0 ? static_cast<int>(std::min<int64_t>(kBarWidth, done * kBarWidth / total)) : 0;
  std::string bar(1, '[');
  bar.append(static_cast<size_t>(filled), '#').append(static_cast<size_t>(kBarWidth - filled), '.').append("] ");
  return bar + text;
}

void TProgressDisplay::Show(TClock::time_point now) {
  if (terminal_) {
    // "\r" returns to the start of the line and "\033[K" erases the rest, so a shorter line leaves
    // no old characters behind.
    std::fprintf(out_, "\r%s\033[K", Line(now).c_str());
    barShown_ = true;
  } else if (now - lastLine_ >= kPlainLineInterval) {
    std::fprintf(out_, "progress: %s\n", Line(now).c_str());
    lastLine_ = now;
  }
  std::fflush(out_);
}

void TProgressDisplay::ClearLine() {
  if (!barShown_) return;
  std::fprintf(out_, "\r\033[K");
  barShown_ = false;
}

void TProgressDisplay::Finish(TClock::time_point now) {
  if (terminal_) {
    Show(now);
    // Ends the bar's line so that later output starts below it.
    std::fprintf(out_, "\n");
    barShown_ = false;
  } else {
    // Written whatever time has passed since the last plain line.
    std::fprintf(out_, "progress: %s\n", Line(now).c_str());
  }
  std::fflush(out_);
}
