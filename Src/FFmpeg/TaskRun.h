#pragma once
// What one run of a task works with (and the frame hook and preview the engine keeps across runs): the streams of its outputs as the setup made them, and the tables the
// conversion builds over the input and output streams before the first packet and frees after the last.
#include "FFmpeg/AudioPath.h"
#include "FFmpeg/AudioSync.h"
#include "FFmpeg/BitstreamFilters.h"
#include "FFmpeg/CodecContext.h"
#include "FFmpeg/FrameHook.h"
#include "FFmpeg/FramePreview.h"
#include "FFmpeg/PassLog.h"
#include "FFmpeg/VideoSync.h"
#include "FFmpeg/VideoFilterPath.h"
#include "FFmpegLoader/Lav.h"
#include "FFmpegLoader/LavOwners.h"
#include "UnicodeProtocol/MediaIO.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One stream of an output as NewVideoStream / NewAudioStream / NewSubtitleStream made it.
struct TOutputStreamSetup {
  AVStream* Stream = nullptr;        // owned by the output container
  AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
  bool Copy = false;                 // packets are copied, nothing is encoded
  TOpenCodecPtr Encoder;             // configured, not yet opened; null for a copied stream
  std::string EncoderName;           // for messages
  TDictionaryPtr EncoderOptions;     // what the generic options left for the encoder's own options
  std::vector<std::string> BitstreamFilters;  // "name[=args]", in chain order
};

// An output container and its streams. In join mode every input's output entry shares one.
struct TOutputContainer {
  TMediaOutput Media;
  std::string FileName;   // as the caller named it
  std::vector<TOutputStreamSetup> Streams;
  TDictionaryPtr FormatOptions;  // handed to the muxer with the header
};

// An input stream during a run.
struct TInputStream {
  int FileIndex = 0;
  AVStream* Stream = nullptr;       // owned by the input container
  AVCodecContext* Decoder = nullptr;  // owned by the task's decoder list
  bool Discard = true;              // not (yet) the source of any output stream
  bool DecodingNeeded = false;
  bool Flushed = false;
  bool PastRecordingTime = false;
  int64_t Pts = 0;       // microseconds, of the last decoded data
  int64_t NextPts = AV_NOPTS_VALUE;  // microseconds, where the next data is expected
  int64_t PacketsDecoded = 0;       // packets handed to the decoder
  int64_t FramesDecoded = 0;        // pictures or sound frames it gave back
};

// An output stream during a run.
struct TOutputStream {
  int FileIndex = 0;
  int Index = 0;                    // within its output
  int SourceIndex = -1;             // into the input stream table; -1 while the current input has none
  std::vector<int> JoinSources;     // joined inputs: the source in each input, in order (-1: none)
  TOutputContainer* Container = nullptr;
  TOutputStreamSetup* Setup = nullptr;
  AVCodecContext* Encoder = nullptr;  // owned by the task's encoder list once opened
  bool Active = true;
  int64_t FrameNumber = 0;          // frames (video) or packets (audio) written
  std::optional<TVideoSync> Sync;   // video encoders: how many copies of each picture go out
  std::optional<TAudioSync> AudioSync;  // audio encoders, from their first samples on
  TFramePtr LastPicture;            // video: the last picture encoded, to fill the grid up to the input's end
  double Time = 0;                  // seconds reached on the output
  TVideoQuality Quality;            // what the encoder said of its pictures (and its quality of any packet)
  int64_t VideoBytes = 0;           // video: bytes encoded for this stream
  int64_t VideoPackets = 0;         // video: packets encoded for this stream
  TVideoFilterPath Video;
  TAudioPath Audio;
  TBitstreamFilterChain Bitstream;  // empty when the stream has none
  TPassLogFile PassLog;             // two-pass video encoders' statistics
  // Its own packets and frames: the input's packet and decoded frame are every output's, and one output
  // must not clear or restamp what the next one still reads.
  TPacketPtr Encoded;               // what its encoder or subtitle encoder hands out, made on first use
  TFramePtr Decoded;                // audio: its reference to the decoded samples, made on first use
};

// Numbers of one progress report.
struct TProgressInfo {
  int TaskIndex = 0;           // filled by the component
  int FileIndex = 0;           // input being read; -1 in the final report
  int FrameNumber = -1;        // frames encoded for the first video output; -1 without video
  int FPS = -1;
  float Quality = -1.0f;
  float BitRate = 0;           // kbit/s
  int64_t TotalSize = 0;       // bytes written
  int64_t CurrentDuration = 0;  // microseconds converted
  int64_t TotalDuration = -1;   // microseconds expected; -1 when unknown
};

// The tables of one run.
struct TTaskRun {
  std::vector<TInputStream> InputStreams;
  std::vector<std::unique_ptr<TOutputStream>> OutputStreams;
  std::vector<bool> InputEnded;       // per input file
  int JoinedInput = 0;                // joined inputs: the one being read
  int64_t StartClock = 0;             // the libraries' clock when the loop began, microseconds
  int64_t LastReport = 0;
  int64_t VideoBytes = 0, AudioBytes = 0, HeaderBytes = 0;
  int64_t FramesDuplicated = 0, FramesDropped = 0;
  int64_t LoggedDuplicated = 0, LoggedDropped = 0;
  TFramePtr Frame;                    // decoded data; the outputs only read it
  TFramePtr Filtered;                 // what a path hands to an encoder, held within one output's call
  TPacketPtr Packet;                  // read from an input; the outputs only read it
  TAvMemoryPtr SubtitleBuffer;        // encoded subtitles, made on first use
  TStdFilePtr VideoStats;             // the "vstats" file, opened with the first encoded picture
};
