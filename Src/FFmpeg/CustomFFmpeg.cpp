/*
 * Sets up and resets the task engine's option state. The constructor and InitTask check that the
 * media libraries are loaded and wait for an earlier run's threads before replacing them. They
 * then close codecs and files and restore option defaults. The typed setters ignore out-of-range
 * values and write into options_; the crop setters also shrink the frame size.
 */
#include "FFmpeg/CustomFFmpeg.h"

#include "FFmpeg/CodecLookup.h"
#include "FFmpegLoader/LavError.h"
#include "FFmpegLogger/FFLogger.h"


const char* MediaTypeName(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return "Video";
    case AVMEDIA_TYPE_AUDIO: return "Audio";
    case AVMEDIA_TYPE_DATA: return "Data";
    case AVMEDIA_TYPE_SUBTITLE: return "Subtitle";
    case AVMEDIA_TYPE_ATTACHMENT: return "Attachment";
    default: return "Unknown";
  }
}

TCustomFFmpeg::TCustomFFmpeg() { InitTask(); }

TCustomFFmpeg::~TCustomFFmpeg() { WaitForThreads(); }

void TCustomFFmpeg::InitTask() {
  RequireMediaLibraries();
  // Waiting comes before threads_ is replaced and state is reset, so no earlier worker is still
  // using what ResetState clears.
  WaitForThreads();
  threads_ = std::make_shared<TTaskThreads>();
  noPacket_.clear();
  ResetState();
  // Made anew after the reset, so no codec, container or scaler option from the last task carries
  // over.
  generic_ = std::make_unique<TGenericOptions>();
}

void TCustomFFmpeg::ResetState() {
  // A run's tables and codecs refer to the files' streams: they go first.
  CloseCodecs();
  // Outputs before inputs: a join-mode output shares nothing with the inputs, but a muxer may still
  // refer to input streams' data while it closes.
  outputs_.clear();
  if (!inputs_.empty()) InputsClosing();
  inputs_.clear();
  options_ = TOptionState();
  totalDuration_ = -1;
  joinMode_ = false;
  lastError_.clear();
  running_ = finished_ = terminated_ = failed_ = false;
  stopRequested_ = false;
  errorMessage_.clear();
}

bool TCustomFFmpeg::SetGenericOption(const std::string& name, const std::string& value) {
  return generic_->Set(name, value);
}

bool TCustomFFmpeg::FindCodec(const std::string& name, AVMediaType type, bool encoder, int strictness,
                              const AVCodec*& codec) {
  std::string error;
  if (LookUpCodec(name, type, encoder, strictness, codec, error)) return true;
  lastError_ = error;
  return false;
}

void TCustomFFmpeg::SetStartTime(int64_t microseconds) {
  // AV_NOPTS_VALUE means no start time was given, so the old value stays.
  if (microseconds != AV_NOPTS_VALUE) options_.StartTime = microseconds;
}

void TCustomFFmpeg::SetRecordingTime(int64_t microseconds) {
  if (microseconds == AV_NOPTS_VALUE) return;
  options_.RecordingTime = microseconds;
  // Also becomes the total duration, replacing the -1 default.
  totalDuration_ = microseconds;
}

void TCustomFFmpeg::SetProgramId(int id) {
  if (id >= 0) options_.ProgramId = id;
}

void TCustomFFmpeg::SetFrameSize(int width, int height) {
  options_.FrameWidth = width;
  options_.FrameHeight = height;
}

// The check uses the extent already shrunk by earlier crops. Example: FrameHeight 480,
// SetCropTop(16) gives CropTop 16 and FrameHeight 464, and then SetCropBottom(460) still passes
// and leaves 4. SetCropBottom(464) throws, because a crop must leave at least one row or column.
void TCustomFFmpeg::SetCrop(int value, int& band, int& extent, bool vertical) {
  if (value <= 0) return;
  if (value >= extent)
    throw FFmpegException(vertical ? "Vertical crop dimensions are outside the range of the original image.\n"
                                     "Remember to crop first and scale second."
                                   : "Horizontal crop dimensions are outside the range of the original image.\n"
                                     "Remember to crop first and scale second.");
  // The warning is logged only for a crop that is taken.
  FFLogger().Log(this, llWarning, "CropXXX is deprecated in favor of the crop avfilter");
  band = value;
  extent -= value;
}

void TCustomFFmpeg::SetCropTop(int value) { SetCrop(value, options_.CropTop, options_.FrameHeight, true); }
void TCustomFFmpeg::SetCropBottom(int value) { SetCrop(value, options_.CropBottom, options_.FrameHeight, true); }
void TCustomFFmpeg::SetCropLeft(int value) { SetCrop(value, options_.CropLeft, options_.FrameWidth, false); }
void TCustomFFmpeg::SetCropRight(int value) { SetCrop(value, options_.CropRight, options_.FrameWidth, false); }

void TCustomFFmpeg::SetSampleRate(int rate) {
  if (rate > 0) options_.AudioSampleRate = rate;
}

void TCustomFFmpeg::SetChannels(int channels) {
  if (channels > 0) options_.AudioChannels = channels;
}

void TCustomFFmpeg::SetVolume(int volume) {
  if (volume >= 0) options_.AudioVolume = volume;
}

void TCustomFFmpeg::SetMuxDelay(float seconds) {
  if (seconds > 0) options_.MuxMaxDelay = seconds;
}

void TCustomFFmpeg::SetMuxPreload(float seconds) {
  if (seconds > 0) options_.MuxPreload = seconds;
}



