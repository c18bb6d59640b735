#pragma once
// The media probe: what a media file contains. It opens a file itself, or reports on a container that the
// engine or the player opened (attached, not owned).
#include "FFmpegLoader/Lav.h"
#include "FFmpegLoader/LavOwners.h"
#include "FFmpegLogger/FFLogger.h"
#include "UnicodeProtocol/MediaIO.h"

#include <cstdint>
#include <string>

// Container facts. Times in microseconds, −1 when not set; all numbers −1 and texts empty with no container.
struct TFileStreamInfo {
  int64_t StartTime = -1;
  int64_t Duration = -1;
  int32_t BitRate = -1;
  int64_t Timestamp = -1;  // creation time, seconds since 1970; 0 when the container stores none
  int32_t Year = -1;
  int32_t Track = -1;
  std::string Title, Author, Copyright, Comment, Album, Genre;
};

// Stream times come in the stream's own time units (StreamStart, StreamDuration) and in microseconds
// (StartTime, Duration); −1 when not set. Every number is −1 and every text empty when the query failed.
struct TMediaStreamInfo {
  std::string Language;
  std::string CodecName;
  int64_t StreamStart = -1;
  int64_t StartTime = -1;
  int64_t StreamDuration = -1;
  int64_t Duration = -1;
  int32_t BitRate = -1;
};

struct TAudioStreamInfo : TMediaStreamInfo {
  int32_t Channels = -1;
  int32_t SampleRate = -1;
  int32_t SampleFormat = -1;  // the libraries' AVSampleFormat number
};

struct TVideoStreamInfo : TMediaStreamInfo {
  int32_t Height = -1;
  int32_t Width = -1;
  float DisplayAspect = -1.0f;  // width ÷ height × sample aspect ratio; 0 when the sample aspect is unknown
  int32_t PixelFormat = -1;     // the libraries' AVPixelFormat number
  int32_t FrameRateNum = -1;
  int32_t FrameRateDen = -1;
};

// Used by one thread at a time. Failures return false or the empty record, are logged with the probe as
// sender and kept in LastError(); only missing media libraries raise FFmpegException.
class TCustomAVProbe {
public:
  TCustomAVProbe() = default;
  virtual ~TCustomAVProbe();
  TCustomAVProbe(const TCustomAVProbe&) = delete;
  TCustomAVProbe& operator=(const TCustomAVProbe&) = delete;

  // Opens a file and reads its stream information; formatName forces a container format when not empty.
  bool LoadFile(const std::string& fileName, const std::string& formatName = "");
  // Reports on a container somebody else opened and will close; detach with CloseFile before it goes.
  void AttachContext(AVFormatContext* context);
  virtual void CloseFile();

  TFileStreamInfo GetFileStreamInfo();
  // A negative index means the first stream of the kind. False when the record stays empty.
  bool GetAudioStreamInfo(int index, TAudioStreamInfo& info);
  bool GetVideoStreamInfo(int index, TVideoStreamInfo& info);
  bool IsAudioStream(int index);
  bool IsVideoStream(int index);
  // The file's name as the user gave it, also for names that were passed in the "unicode:" form.
  std::string GetFileName();
  std::string GetFormatName();
  // The text report, lines separated by "\n".
  std::string DumpFormat();

  AVFormatContext* FormatContext() const { return formatContext_; }
  bool OwnsContext() const { return ownsContext_; }
  const std::string& LastError() const { return lastError_; }
  const std::string& ForcedFormat() const { return forcedFormat_; }
  int64_t FileSize() const { return fileSize_; }
  int32_t StreamCount() const { return streamCount_; }
  int32_t ProgramCount() const { return programCount_; }
  int32_t AudioStreamCount() const { return audioStreamCount_; }
  int32_t VideoStreamCount() const { return videoStreamCount_; }
  int32_t SubtitleStreamCount() const { return subtitleStreamCount_; }
  int32_t FirstAudioStream() const { return firstAudioStream_; }
  int32_t FirstVideoStream() const { return firstVideoStream_; }
  int32_t FirstSubtitleStream() const { return firstSubtitleStream_; }

protected:
  // Recomputes the size, counts and first-stream indices; runs after every open, attach and close.
  virtual void UpdateSummary();
  void Fail(TLogLevel level, const std::string& message);
  // False, with "file not loaded." logged, when there is no container.
  bool CheckLoaded();

private:
  const AVStream* StreamOfKind(int index, AVMediaType type);
  bool IsStreamOfType(int index, AVMediaType type);
  void CloseContainer();

  TMediaInput input_;  // the container we opened ourselves
  AVFormatContext* formatContext_ = nullptr;
  bool ownsContext_ = false;
  std::string lastError_;
  std::string forcedFormat_;
  int64_t fileSize_ = -1;
  int32_t streamCount_ = -1;
  int32_t programCount_ = -1;
  int32_t audioStreamCount_ = -1;
  int32_t videoStreamCount_ = -1;
  int32_t subtitleStreamCount_ = -1;
  int32_t firstAudioStream_ = -1;
  int32_t firstVideoStream_ = -1;
  int32_t firstSubtitleStream_ = -1;
};

// What the engine and the player keep while they read through a probe; reset whenever the container closes.
struct TProbeReadState {
  TPacketPtr LastPacket;
  int64_t LastPts = AV_NOPTS_VALUE;
  int64_t LastDts = AV_NOPTS_VALUE;
  int64_t SeekTarget = AV_NOPTS_VALUE;
  TCodecContextPtr Decoder;  // the current stream's decoder, opened and closed under the codec lock
  TFramePtr Picture;
};

class TAVProbe : public TCustomAVProbe {
public:
  ~TAVProbe() override;
  void CloseFile() override;

  // The stream the engine reads first: the first video stream, else the first audio stream, else −1.
  int32_t CurrentStream() const { return currentStream_; }
  // Start of CurrentStream in its time units; with no current stream the container's start in microseconds;
  // 0 when not set.
  int64_t CurrentStartTime() const { return currentStartTime_; }
  TProbeReadState& ReadState() { return readState_; }

protected:
  void UpdateSummary() override;

private:
  void ResetReadState();

  int32_t currentStream_ = -1;
  int64_t currentStartTime_ = 0;
  TProbeReadState readState_;
};
