#pragma once
// Video time-stamp synchronisation of one output stream: for each picture, how many copies go to the
// encoder so that the output keeps its frame rate (0 drops the picture, more than 1 duplicates it).
#include <cstdint>

enum TVideoSyncMethod : int {
  vsAuto = -1,        // variable rate when the output format allows it, else constant
  vsPassthrough = 0,  // every picture once, at its own time (rounded); one that rounds onto an earlier is dropped
  vsConstant = 1,     // drop and duplicate to a constant rate
  vsVariable = 2,     // drop only; gaps are kept by moving the counter forward
};

struct TVideoSyncResult {
  int Copies = 0;         // how many times to encode the picture
  int64_t FirstPts = 0;   // the first copy's time in the encoder's time base; each further copy adds 1
};

class TVideoSync {
public:
  // variableRateFormat: the output format takes variable frame rates (the libraries' AVFMT_VARIABLE_FPS).
  // verbosity > 2 logs each drop and duplicate; sender is the log lines' sender.
  TVideoSync(int method, bool variableRateFormat, int verbosity = 0, const void* sender = nullptr);

  // The picture at inputTime (its time from the start, counted in the encoder's time base). Advances the
  // output frame counter by the copies returned, at most remainingFrames (the frame limit left).
  TVideoSyncResult Decide(double inputTime, int64_t remainingFrames = INT64_MAX);

  // Frames output so far, i.e. the next copy's time in the encoder's time base.
  int64_t Counter() const { return counter_; }
  // A joined stream continues where its predecessor stopped.
  void SetCounter(int64_t counter) { counter_ = counter; }
  int64_t Dropped() const { return dropped_; }
  int64_t Duplicated() const { return duplicated_; }

private:
  int method_;
  bool variable_;
  int verbosity_;
  const void* sender_;
  int64_t counter_ = 0;
  bool started_ = false;  // a picture has been output
  int64_t dropped_ = 0;
  int64_t duplicated_ = 0;
};
