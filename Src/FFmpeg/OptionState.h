#pragma once
// The option state of one task engine: what the next input, the next output and their streams are opened
// with. Set by name (SetOption) or by the component's typed setters; the setup resets the per-file and
// per-stream parts after each open so that the next file starts clean.
#include "FFmpegLoader/Lav.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// Per task at most this many inputs and outputs, and streams per file.
constexpr int kMaxFiles = 20;
constexpr int kMaxStreams = 20;
// An audio quality scale below this is "not set".
constexpr float kAudioQScaleNone = -99999.0f;

struct TStreamMap {
  int FileIndex = 0;
  int StreamIndex = 0;
  int SyncFileIndex = 0;
  int SyncStreamIndex = 0;
};

struct TMetaDataMap {
  int OutFile = 0;
  int InFile = 0;
};

struct TOptionState {
  // Files
  std::string FileFormat;        // container format to force on the next file, empty = guess
  bool ImageFromPgmYuv = false;  // "-f pgmyuv": image inputs are read as PGM YUV
  int64_t StartTime = 0;
  int64_t RecordingTime = std::numeric_limits<int64_t>::max();
  uint64_t LimitFileSize = 0;
  int64_t InputTsOffset = 0;
  int64_t RecordingTimestamp = 0;  // seconds since 1970 for the output's creation time
  std::array<double, kMaxStreams> InputTsScale{};  // of the next input, per stream; 0 = not scaled
  bool LoopInput = false;  // the next input starts again at its end (demuxers with a loop option only)
  int LoopOutput = -1;     // loop count of the next output, for muxers with one (0: for ever); -1: the format's default

  // Stream mapping
  std::vector<TStreamMap> StreamMaps;
  std::vector<TMetaDataMap> MetaDataMaps;
  std::array<int, kMaxStreams> StreamIdMap{};  // per stream of the next output; 0 = the muxer's choice

  // Video
  int FrameWidth = 0;
  int FrameHeight = 0;
  AVRational FrameRate{0, 0};
  AVPixelFormat FramePixelFormat = AV_PIX_FMT_NONE;
  double FrameAspectRatio = 0;
  // Stored for the filter path's crop step; the frame size above already excludes them.
  int CropTop = 0, CropBottom = 0, CropLeft = 0, CropRight = 0;
  std::string VideoCodecName;
  bool VideoStreamCopy = false;
  uint32_t VideoCodecTag = 0;
  std::string VideoLanguage;
  bool VideoDisable = false;
  int MaxVideoFrames = std::numeric_limits<int32_t>::max();
  bool IntraOnly = false;
  bool SameQuality = false;
  bool Deinterlace = false;
  int TopFieldFirst = -1;
  int IntraDcPrecision = 8;
  float VideoQScale = 0;  // 0 = not set
  std::string RcOverride;
  int MeThreshold = 0;
  std::vector<uint16_t> IntraMatrix, InterMatrix;  // 64 coefficients, or empty
  std::string VideoFilters;
  int VideoDiscard = 0;
  int VideoChannel = 0;
  std::string VideoStandard;
  bool ForceFps = false;
  bool QpHistogram = false;
  int VideoSyncMethod = -1;
  int VideoGlobalHeader = 0;
  int Pass = 0;
  std::string PassLogFileName;
  std::string VStatsFileName;
  bool Psnr = false;

  // Audio
  int AudioSampleRate = 44100;
  int AudioChannels = 2;
  uint64_t AudioChannelLayout = 0;  // channel mask of the libraries' native order; 0 = the default for the count
  AVSampleFormat AudioSampleFormat = AV_SAMPLE_FMT_NONE;
  float AudioQScale = kAudioQScaleNone;
  std::string AudioCodecName;
  bool AudioStreamCopy = false;
  uint32_t AudioCodecTag = 0;
  std::string AudioLanguage;
  bool AudioDisable = false;
  int MaxAudioFrames = std::numeric_limits<int32_t>::max();
  int AudioVolume = 256;
  int AudioSyncMethod = 0;
  float AudioDriftThreshold = 0.1f;

  // Subtitles and data
  std::string SubtitleCodecName;
  bool SubtitleStreamCopy = false;
  uint32_t SubtitleCodecTag = 0;
  std::string SubtitleLanguage;
  bool SubtitleDisable = false;
  int MaxDataFrames = std::numeric_limits<int32_t>::max();

  // Multiplexing and timing
  float MuxPreload = 0.5f;
  float MuxMaxDelay = 0.7f;
  bool InputSync = false;
  bool CopyTimestamps = false;
  bool Shortest = false;
  float DtsDeltaThreshold = 10;
  int ProgramId = 0;  // 0: all programs
  bool ExitOnError = false;
  int CopyInitialNonKeyframes = 0;
  bool PacketDump = false;
  bool HexDump = false;
  bool ReadAtNativeRate = false;

  // Bitstream filter chains for the next stream of each kind, each entry "name[=args]".
  std::vector<std::string> VideoBitstreamFilters, AudioBitstreamFilters, SubtitleBitstreamFilters;
  // Pairs for the next output, in the order given.
  std::vector<std::pair<std::string, std::string>> Metadata;

  int Verbosity = 1;
  int ThreadCount = 0;  // given to every decoder and encoder; 0 = automatic

  // After an input is opened.
  void ResetAfterInput();
  // After an output is opened (its streams have taken their per-stream values already).
  void ResetAfterOutput();
  // After a stream of that kind was added to an output.
  void ResetAfterVideoStream();
  void ResetAfterAudioStream();
  void ResetAfterSubtitleStream();
};
