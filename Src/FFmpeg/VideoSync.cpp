#include "FFmpeg/VideoSync.h"

#include "FFmpegLogger/FFLogger.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

TVideoSync::TVideoSync(int method, bool variableRateFormat, int verbosity, const void* sender)
    : method_(method), variable_(method == vsVariable || (method < 0 && variableRateFormat)),
      verbosity_(verbosity), sender_(sender) {}

TVideoSyncResult TVideoSync::Decide(double inputTime, int64_t remainingFrames) {
  int64_t copies = 1;
  if (method_ == vsPassthrough) {
    // Pictures keep their own times; one that rounds onto a time already output would reach the encoder
    // with a time stamp that does not grow, which encoders and muxers refuse, so it is dropped.
    const int64_t pts = std::llrint(inputTime);
    if (started_ && pts < counter_) copies = 0;
    else counter_ = pts;
  } else {
    const double delta = inputTime - static_cast<double>(counter_);
    // The margins are wider than half a frame because some demuxers' time stamps jitter by that much.
    if (delta < -1.1) {
      copies = 0;
    } else if (variable_) {
      if (delta <= -0.6)
        copies = 0;
      else if (delta > 0.6)
        counter_ = std::llrint(inputTime);
    } else if (delta > 1.1) {
      copies = std::llrint(delta);
    }
  }
  if (copies == 0) {
    ++dropped_;
    if (verbosity_ > 2) FFLogger().Log(sender_, llVerbose, "*** drop!");
  } else if (copies > 1) {
    duplicated_ += copies - 1;
    if (verbosity_ > 2) FFLogger().LogFmt(sender_, llVerbose, "*** %d dup!", static_cast<int>(copies - 1));
  }
  copies = std::clamp<int64_t>(std::min(copies, remainingFrames), 0, INT32_MAX);
  started_ = started_ || copies > 0;
  TVideoSyncResult result{static_cast<int>(copies), counter_};
  counter_ += copies;
  return result;
}
