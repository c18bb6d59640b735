#pragma once
// Audio time-stamp synchronisation of one output stream: measures how far the samples written drift from
// the input's time and decides whether to cut samples, pad with silence or let the resampler compensate.
#include <cstdint>
#include <optional>

struct TAudioSyncDecision {
  // Place (method 0 only): the frame does not follow on from the samples before it, so the output's next
  // sample goes to SampleCounter() instead of following on.
  enum TAction { Keep, Discard, InsertSilence, Compensate, Place };
  TAction Action = Keep;
  // Discard / InsertSilence: input samples (per channel, at the decoder's rate) to cut from the front of the
  // frame or to put before it. A Discard of the whole frame drops it.
  int64_t Samples = 0;
  // Compensate: the drift in output samples, clipped to ± the sync method, for the resampler to absorb
  // over one second of output.
  int Compensation = 0;
};

class TAudioSync {
public:
  // Most silence put in at once (samples per channel), so that an input starting late fills the gap over
  // several frames instead of in one huge buffer.
  static constexpr int64_t kMaxSilence = 1 << 16;

  // method: 0 follows the input's time without correcting; 1 corrects by cutting and padding; above 1 also
  // lets the resampler absorb small drifts of up to `method` samples per second. driftThreshold in seconds.
  TAudioSync(int method, double driftThreshold, int decoderRate, int encoderRate, int verbosity = 0,
             const void* sender = nullptr);

  // One decoded frame of frameSamples samples whose time is inputTime seconds from the start.
  // samplesWritten: samples the encoder has taken so far (the sync counter); fifoSamples: samples waiting
  // for a whole encoder frame. With method 0 the counter is set from the input time instead (SampleCounter).
  TAudioSyncDecision Decide(double inputTime, int64_t samplesWritten, int64_t fifoSamples, int64_t frameSamples);

  // Method 0: how far (seconds) a frame's time may stray from the end of the samples before it and still
  // follow on; the precision of the input's time stamps, so that their rounding does not shake the output's.
  void SetTimePrecision(double seconds) { precision_ = seconds; }

  // Method 0 only: the counter the input time gives, minus what waits in the FIFO.
  int64_t SampleCounter() const { return counter_; }
  // True until the first correction took effect: the start of a stream is corrected whatever the threshold.
  bool IsStart() const { return isStart_; }

private:
  int method_;
  double driftThreshold_;
  int decoderRate_;
  int encoderRate_;
  int verbosity_;
  const void* sender_;
  bool isStart_ = true;
  int64_t counter_ = 0;
  double precision_ = 0;
  std::optional<double> expected_;  // method 0: input time at which the samples so far end
};
