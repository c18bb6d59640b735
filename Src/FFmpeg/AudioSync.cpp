#include "FFmpeg/AudioSync.h"

#include "FFmpegLogger/FFLogger.h"

#include <algorithm>
#include <cmath>

TAudioSync::TAudioSync(int method, double driftThreshold, int decoderRate, int encoderRate, int verbosity,
                       const void* sender)
    : method_(method), driftThreshold_(driftThreshold), decoderRate_(decoderRate), encoderRate_(encoderRate),
      verbosity_(verbosity), sender_(sender) {}

TAudioSyncDecision TAudioSync::Decide(double inputTime, int64_t samplesWritten, int64_t fifoSamples,
                                      int64_t frameSamples) {
  TAudioSyncDecision decision;
  if (method_ == 0) {
    counter_ = std::llrint(inputTime * encoderRate_) - fifoSamples;
    // The first frame sets the output's origin itself. Later ones are measured against the samples counted
    // since the last placing, not against the previous frame, so that a slow drift of the time stamps is
    // followed once it exceeds their precision.
    if (expected_ && std::fabs(inputTime - *expected_) > precision_) decision.Action = TAudioSyncDecision::Place;
    if (!expected_ || decision.Action == TAudioSyncDecision::Place) expected_ = inputTime;
    *expected_ += static_cast<double>(frameSamples) / (decoderRate_ > 0 ? decoderRate_ : 1);
    return decision;
  }
  const double delta = inputTime * encoderRate_ - static_cast<double>(samplesWritten + fifoSamples);
  // Below 50 samples the drift is inside what time-stamp rounding makes anyway.
  if (std::fabs(delta) <= 50) return decision;

  if (isStart_ || std::fabs(delta) > driftThreshold_ * encoderRate_) {
    // The frame's samples are at the decoder's rate.
    const auto inputSamples =
        static_cast<int64_t>(delta * decoderRate_ / (encoderRate_ > 0 ? encoderRate_ : 1));
    if (inputSamples < 0) {
      decision.Action = TAudioSyncDecision::Discard;
      decision.Samples = std::min(-inputSamples, frameSamples);
      if (verbosity_ > 2)
        FFLogger().LogFmt(sender_, llVerbose, "discarding %d audio samples", static_cast<int>(-delta));
      // A frame dropped whole leaves the start open: the next frame is cut or padded likewise.
      if (decision.Samples < frameSamples) isStart_ = false;
    } else {
      decision.Action = TAudioSyncDecision::InsertSilence;
      decision.Samples = std::min(inputSamples, kMaxSilence);
      if (verbosity_ > 2)
        FFLogger().LogFmt(sender_, llVerbose, "adding %d audio samples of silence", static_cast<int>(delta));
      if (inputSamples <= kMaxSilence) isStart_ = false;
    }
  } else if (method_ > 1) {
    decision.Action = TAudioSyncDecision::Compensate;
    decision.Compensation = static_cast<int>(std::clamp(delta, -static_cast<double>(method_),
                                                        static_cast<double>(method_)));
    if (verbosity_ > 2)
      FFLogger().LogFmt(sender_, llVerbose, "compensating audio timestamp drift:%f compensation:%d in:%d", delta,
                        decision.Compensation, encoderRate_);
  }
  return decision;
}
