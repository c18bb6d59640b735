#include "BatchRun.h"

#include "FFTranscoder/FFTranscoder.h"
#include "FFmpegLogger/FFLogger.h"
#include "Platform/MainThread.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t gStopSignal = 0;  // the first stop signal that came

void OnStopSignal(int signalNumber) {
  if (!gStopSignal) gStopSignal = signalNumber;
  WakeUpMainThread();
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // A closed terminal or a quit key ends the batch as an interrupt does: the files written so far stay valid.
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signalNumber, &action, nullptr);
}

bool StopRequested() { return gStopSignal != 0; }

int StoppedStatus() { return gStopSignal == SIGQUIT ? 131 : 130; }

std::string WithFileName(const std::string& name, const std::string& message) {
  return message.rfind(name + ": ", 0) == 0 ? message : name + ": " + message;
}

TConsoleBatch::TConsoleBatch(int taskCount) : display_(stderr, isatty(STDERR_FILENO), taskCount) {
  FFLogger().SetLogLevel(llWarning);
  FFLogger().SetOnLog([this](const void*, uint32_t, TLogLevel level, const std::string& text) {
    // Verbose lines pass the logger at every level; the chosen level holds here.
    if (level == llQuiet || level > FFLogger().LogLevel()) return;
    display_.ClearLine();
    std::fprintf(stderr, "%s\n", text.c_str());
  });
}

TConsoleBatch::~TConsoleBatch() { FFLogger().SetOnLog(nullptr); }

TConsoleBatch::TResult TConsoleBatch::Run(TFFTranscoder& transcoder, int concurrency,
                                          const std::function<std::string(int)>& taskName) {
  TResult result;
  bool batchEnded = false;
  transcoder.OnProgress = [this](TCustomFFTranscoder*, PProgressInfo info) {
    display_.Update(info->TaskIndex, info->CurrentDuration, info->TotalDuration);
  };
  // Ends arrive on the component's own threads; what they change is the main thread's.
  transcoder.OnTerminate = [&](TCustomFFTranscoder*, const TTerminateInfo& info) {
    PostToMainThread([&, info] {
      if (info.TaskIndex < 0) {
        batchEnded = true;
        return;
      }
      display_.TaskEnded(info.TaskIndex);
      if (info.Failed) {
        result.Failed = true;
        display_.ClearLine();
        const std::string message = WithFileName(taskName(info.TaskIndex), info.ErrorMessage);
        std::fprintf(stderr, "kelvo-transcode: %s\n", message.c_str());
      }
    });
  };

  transcoder.StartTask(concurrency);
  // The batch's end arrives after every task's, so no failure is missed by leaving on it.
  while (!batchEnded) {
    pollfd wake{MainThreadWakeUpDescriptor(), POLLIN, 0};
    poll(&wake, 1, 250);
    ClearWakeUp();
    CheckSynchronize();
    if (gStopSignal && !result.Stopped) {
      result.Stopped = true;
      transcoder.Stop(true);
    }
    display_.Show(TProgressDisplay::TClock::now());
  }
  display_.Finish(TProgressDisplay::TClock::now());
  transcoder.OnProgress = nullptr;
  transcoder.OnTerminate = nullptr;
  return result;
}
