#pragma once
// The audio path of one output stream: decoded samples in, frames the encoder takes out, through an
// optional volume step, a resampler that meets the encoder's rate, sample format and channel layout, and a
// FIFO that cuts the samples into the encoder's frame size.
#include "FFmpegLoader/Lav.h"
#include "FFmpegLoader/LavOwners.h"

#include <cstdint>
#include <deque>

struct TAudioPathFormat {
  int SampleRate = 0;
  AVSampleFormat SampleFormat = AV_SAMPLE_FMT_NONE;
  TChannelLayout Layout;
};

class TAudioPath {
public:
  // The volume that leaves samples as they are.
  static constexpr int kUnchangedVolume = 256;

  TAudioPath() = default;
  TAudioPath(const TAudioPath&) = delete;
  TAudioPath& operator=(const TAudioPath&) = delete;

  // Builds the path from the decoder's format to the encoder's. frameSize is the encoder's frame size in
  // samples, 0 for encoders that take any number. A volume other than 256 turns the samples into signed
  // 16-bit and scales each to (sample × volume + 128) >> 8, clipped to 16 bits, before resampling.
  // Samples pushed carry time stamps in 1 / source rate. FFmpegException "Error opening filters: …" when
  // the libraries refuse the path.
  void Open(const TAudioPathFormat& source, const TAudioPathFormat& target, int frameSize,
            int volume = kUnchangedVolume);
  void Close();
  bool IsOpen() const { return graph_ != nullptr; }

  // Hands decoded samples to the path; null ends the stream. Samples of another rate, format or layout than
  // the source's rebuild the path for them, after what the old one still held has gone into the FIFO.
  void Push(const AVFrame* frame);
  // The next frame for the encoder, into frame (whose old content is released): exactly the frame size,
  // except for the last one after the end, which holds what remains. False when none is ready.
  bool Pull(AVFrame* frame);
  // The end was pushed and every sample pulled.
  bool Ended() const { return ended_; }

  // Lets Compensate work: the resampler runs even between equal rates. Call before the first Push.
  void AllowCompensation();
  // The resampler makes `samples` more (or, negative, fewer) output samples over the next `distance` ones,
  // stretching or squeezing the sound instead of cutting it.
  void Compensate(int samples, int distance);
  // Where the next sample handed to the path will land on the output's time line, in output samples: the
  // first frame out gives the origin, what was pulled and what waits in the FIFO follow it.
  int64_t Position() const;
  // Samples waiting in the FIFO for a whole encoder frame.
  int64_t Waiting() const;
  // Moves the output's time line to where the samples waiting in the FIFO would start (`position`, in output
  // samples) if they were moved with it. They are not: the line jumps at the next sample to reach the FIFO, and a
  // frame handed out across the jump keeps the time of its first sample. Never back over samples handed out.
  void PlaceNext(int64_t position);

  const TAudioPathFormat& Source() const { return source_; }
  // Samples handed out so far.
  int64_t SamplesOut() const { return samplesOut_; }

private:
  void Build();
  // Moves one frame from the graph into the FIFO. False when the graph has nothing ready.
  bool FillFifo();
  void TakeSamples(AVFrame* frame, int count);
  bool SameAsSource(const AVFrame* frame, const TChannelLayout& layout) const;

  TAudioPathFormat source_;
  TAudioPathFormat target_;
  int frameSize_ = 0;
  int volume_ = kUnchangedVolume;

  TFilterGraphPtr graph_;
  AVFilterContext* bufferSource_ = nullptr;  // owned by graph_
  AVFilterContext* bufferSink_ = nullptr;    // owned by graph_
  AVFilterContext* resampler_ = nullptr;     // owned by graph_
  bool compensating_ = false;
  TAudioFifoPtr fifo_;
  TFramePtr scratch_;
  bool graphEnded_ = false;  // the graph gave all it had; the FIFO may still hold samples
  bool ended_ = false;
  int64_t nextPts_ = AV_NOPTS_VALUE;  // in 1 / target rate
  int64_t handedOutEnd_ = AV_NOPTS_VALUE;  // in 1 / target rate: where the last frame handed out ends
  int64_t samplesOut_ = 0;
  // Where the time line jumps: the index of a sample among all that went through the FIFO, and its time.
  struct TJump {
    int64_t Index;
    int64_t Pts;
  };
  std::deque<TJump> jumps_;
};
